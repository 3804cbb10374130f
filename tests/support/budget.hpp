#pragma once
// How long a test waits. A functional test makes no guess at the machine's speed: a wait for
// something that must come lasts as long as the CTest entry may still run, so a loaded machine
// makes a test slow but never fails it; a wait that must end (a time-out fires, a window closes)
// is checked from above only loosely, against kPrompt.
#include <chrono>

namespace mq::testing {

// When this process's CTest entry runs out of time (MQ_TEST_TIMEOUT in cmake/marquill.cmake,
// counted from the start of the process), less a margin in which the test still reports what it
// waited for and cleans up.
std::chrono::steady_clock::time_point entry_deadline();

// What is left until entry_deadline(), never less than zero: the bound of a wait for something
// that must come.
std::chrono::milliseconds time_left();

// The bound on a step that takes moments on a quiet machine and that a fault would make last for
// minutes or for ever (a time-out that does not fire, a stop that does not release a thread): far
// above what the step takes on a machine five times oversubscribed, far below the entry's
// time-out. Whatever the step stands in contrast to (a server's delay, a time-out meant to stay
// out of reach) is made to last longer than this.
inline constexpr std::chrono::seconds kPrompt{30};

}  // namespace mq::testing
