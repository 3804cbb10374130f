#include "shell/handover.hpp"

#include <random>
#include <utility>

namespace mq::shell {

namespace {

// 128 random bits: a name only the page that is handed it can know.
std::string random_id() {
  static std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (int i = 0; i < 4; ++i) {
    unsigned bits = device();
    for (int j = 0; j < 8; ++j, bits >>= 4) id += kHex[bits & 0xF];
  }
  return id;
}

}  // namespace

std::string Handover::put(std::string text, Clock::time_point now) {
  std::erase_if(held_, [&](const auto& entry) { return now - entry.second.at > keep_; });
  std::string id = random_id();
  while (held_.contains(id)) id = random_id();
  held_.emplace(id, Held{std::move(text), now});
  return id;
}

std::optional<std::string> Handover::take(std::string_view id) {
  auto it = held_.find(id);
  if (it == held_.end()) return std::nullopt;
  std::string text = std::move(it->second.text);
  held_.erase(it);
  return text;
}

Handover& uploaded_args() {
  static Handover store;
  return store;
}

Handover& large_answers() {
  static Handover store;
  return store;
}

}  // namespace mq::shell
