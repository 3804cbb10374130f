// Commands that exist only for the end-to-end tests of the running application. They are
// reachable only when the test harness sets MARQUILL_TEST_COMMANDS=1 in the environment.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/command_table.hpp"

namespace mq::app {

using command::Answer;
using command::Call;

namespace {

Answer test_emit(Call& call) {
  const std::uint64_t count = call.get<json::usize>("count");
  for (std::uint64_t i = 0; i < count; ++i) {
    if (call.app().emit) call.app().emit("test_event", "{\"i\":" + std::to_string(i) + "}");
  }
  return Answer::value_json(std::to_string(count));
}

Answer test_sleep(Call& call) {
  const std::uint64_t ms = call.get<std::uint64_t>("ms");
  // Clamped so that a huge value cannot overflow the duration type.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint64_t>(ms, 86'400'000)));
  return Answer::null();
}

Answer test_throw(Call&) { throw std::runtime_error("test command failed on purpose"); }

constexpr Command kTestCommands[] = {
    {"__test_emit", &test_emit, Run::Long},
    {"__test_sleep", &test_sleep, Run::Long},
    {"__test_throw", &test_throw, Run::Long},
};

}  // namespace

std::span<const Command> test_command_table() {
  static const bool enabled = [] {
    const char* v = std::getenv("MARQUILL_TEST_COMMANDS");
    return v != nullptr && std::string_view(v) == "1";
  }();
  if (!enabled) return {};
  return kTestCommands;
}

}  // namespace mq::app
