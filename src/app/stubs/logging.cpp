// Placeholder for the log-directory command until the logging module provides it.
#include "app/commands.hpp"
#include "app/stubs/stub.hpp"

namespace mq::cmd {

app::Answer get_logs_directory_path(app::Call& call) { return app::stubs::not_built(call); }

}  // namespace mq::cmd
