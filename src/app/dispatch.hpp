#pragma once
// The command dispatcher: the one handler the shell hands every non-plug-in call to.
// It builds and tests without GTK: tests call `dispatch` directly.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/command/command.hpp"

namespace mq::app {

// Routes one call. Returns false, without touching payload or reply, when `name` is not one of
// the application's commands (the shell then rejects with "Command <name> not found").
// Quick commands run one at a time in delivery order on the command thread; long commands run
// on worker threads. `reply` is called exactly once, from whichever thread finished the call.
bool dispatch(std::string_view name, command::Payload payload, command::Reply reply,
              std::shared_ptr<command::AppHandle> app);

// Runs `job` on a worker thread of the long calls, for work of the shell's own that must not
// hold up the window. Throws when no thread can be started; the job has then not run.
void run_on_worker(std::function<void()> job);

// The text the shell rejects an unknown command with.
std::string unknown_command_text(std::string_view name);

}  // namespace mq::app
