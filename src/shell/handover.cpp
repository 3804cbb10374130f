/*
 * Keeps texts under random names until they are claimed once or swept out by age; two separate
 * process-wide stores serve the two directions.
 */
#include "shell/handover.hpp"

#include <utility>

#include "core/sys/random.hpp"

namespace mq::shell {

std::string Handover::put(std::string text, Clock::time_point now) {
  std::erase_if(held_, [&](const auto& entry) { return now - entry.second.at > keep_; });
  std::string id = sys::new_uuid_v4();
  held_.emplace(id, Held{std::move(text), now});
  return id;
}

// Age is not checked here: an overdue text can still be claimed until a put sweeps it.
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
