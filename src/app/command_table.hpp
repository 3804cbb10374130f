#pragma once
// The fixed table the dispatcher routes by. Internal to src/app and its tests.
#include <span>
#include <string_view>

#include "core/command/call.hpp"

namespace mq::app {

// Where a command runs; whatever handler a table entry points to runs there. A command that can
// wait on the network or on a file system it does not own (a user's folder may sit on a dead
// network mount) is Long, so that it never holds up the quick commands behind it.
enum class Run {
  Quick,  // one at a time, in delivery order, on the command thread
  Long,   // on a thread of its own; may block for a long time
};

using Handler = command::Answer (*)(command::Call&);

struct Command {
  std::string_view name;
  Handler handler;
  Run run;
};

// The application's 39 commands.
std::span<const Command> command_table();

// Test-only long commands; empty unless MARQUILL_TEST_COMMANDS=1 was set when first asked.
std::span<const Command> test_command_table();

// Exact, case-sensitive lookup over the application's commands and the enabled test commands.
const Command* find_command(std::string_view name);

// Looks `name` up in `table` only.
const Command* find_in(std::span<const Command> table, std::string_view name);

}  // namespace mq::app
