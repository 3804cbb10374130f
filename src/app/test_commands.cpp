// Commands that exist only for the end-to-end tests of the running application. They are
// reachable only when the test harness sets MARQUILL_TEST_COMMANDS=1 in the environment.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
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

// A text of exactly `size` bytes for the window's channel tests, which draw the same text in the
// page and compare: 256 pieces drawn by a xorshift generator from `seed`, repeated in turn, and
// once the next piece no longer fits, "a" to the end. The pieces cover runs of plain text as
// answers mostly hold, one- to four-byte characters, the characters a script literal must
// escape, and a byte that is not UTF-8 (which reaches the page as U+FFFD).
Answer test_blob(Call& call) {
  static constexpr std::string_view kPieces[] = {"abcdefghijklmnop",
                                                 "The quick brown fox ",
                                                 "Z",
                                                 "\xC3\xA9",
                                                 "\xE2\x82\xAC",
                                                 "\xF0\x9F\x98\x80",
                                                 std::string_view("\0", 1),
                                                 "\xE2\x80\xA8",
                                                 "\xE2\x80\xA9",
                                                 "\"",
                                                 "\\",
                                                 "<",
                                                 "\n",
                                                 "\xFF"};
  const std::uint64_t size = std::min<std::uint64_t>(call.get<std::uint64_t>("size"), 64u << 20);
  std::uint32_t x = static_cast<std::uint32_t>(call.get<std::uint64_t>("seed")) | 1u;
  std::string_view pattern[256];
  for (auto& piece : pattern) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    piece = kPieces[x % std::size(kPieces)];
  }
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; text.size() + pattern[i % 256].size() <= size; ++i) {
    text += pattern[i % 256];
  }
  text.append(size - text.size(), 'a');
  std::string json;
  json::append_string(json, text);
  return Answer::value_json(std::move(json));
}

constexpr Command kTestCommands[] = {
    {"__test_emit", &test_emit, Run::Long},
    {"__test_sleep", &test_sleep, Run::Long},
    {"__test_throw", &test_throw, Run::Long},
    {"__test_blob", &test_blob, Run::Quick},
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
