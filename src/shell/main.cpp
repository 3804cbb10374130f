#include "shell/shell.hpp"

// Command-line arguments are deliberately not read: nothing on the command line changes what
// the application does.
int main() { mq::shell::run(); }
