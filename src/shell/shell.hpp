#pragma once
namespace mq::shell {
// The process start-up routine: builds the context, starts the window and runs the event loop.
// Never returns: closing the window ends the process with status 0, a failed start with 101.
[[noreturn]] void run();
}  // namespace mq::shell
