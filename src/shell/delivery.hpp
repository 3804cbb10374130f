#pragma once
// How answers and events reach the page: as text inside scripts the web view evaluates. The
// window's process makes no JavaScript value of its own to carry them; a reply value made in a
// VM of ours and handed to WebKit corrupted the web engine's heap after some tens of thousands
// of calls. The page names each call with an id of its own choosing; a script delivers a run of
// entries, in order: [0, event name, payload JSON text] and [1, call id, reply text], where the
// reply text is "o" and the JSON answer, "e" and the error text, or "r" and the name under which
// a large answer is handed over by GET (handover.hpp).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/command/command.hpp"
#include "shell/outbox.hpp"

namespace mq::shell {

// The outbox item for the answer `a` to the call `call_id`, made on the thread that answers, so
// that an answer of megabytes is checked and escaped there, not on the main thread. Text that is
// not UTF-8 becomes U+FFFD. A reply longer than kHandOverAbove is left whole in `large`.
OutAnswer make_answer(std::string_view call_id, command::Answer a);

// The delivery entries of an event and of an answer whose reply is already a script literal.
std::string event_entry(std::string_view name, std::string_view payload_json);
std::string answer_entry(const OutAnswer& a, std::string_view reply_literal);

// Gathers entries into scripts of at most about `budget` bytes and hands each finished script to
// `send`, in order.
class DeliveryScripts {
 public:
  static constexpr std::size_t kBudget = std::size_t{8} << 20;

  explicit DeliveryScripts(std::function<void(std::string)> send, std::size_t budget = kBudget)
      : send_(std::move(send)), budget_(budget) {}

  void add(std::string_view entry);
  void flush();

 private:
  std::function<void(std::string)> send_;
  std::size_t budget_;
  std::string batch_;
};

}  // namespace mq::shell
