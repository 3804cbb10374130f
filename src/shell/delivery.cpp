/*
 * Turns answers and events into script entries and packs these into batches. Each entry is an
 * array literal whose strings are already escaped, so a batch is built by plain concatenation.
 */
#include "shell/delivery.hpp"

#include <utility>

#include "core/json/json.hpp"
#include "shell/handover.hpp"
#include "shell/js.hpp"

namespace mq::shell {

OutAnswer make_answer(std::string_view call_id, command::Answer a) {
  std::string text = std::move(a.body);
  text.insert(0, 1, a.ok ? 'o' : 'e');
  OutAnswer out;
  out.call_id = js_string_literal(call_id);
  // The size includes the tag byte: a body of 1,048,575 bytes still goes inline, one of 1,048,576
  // is handed over.
  if (text.size() > kHandOverAbove) {
    if (!json::is_valid_utf8(text)) text = json::lossy_utf8(text);
    out.large = std::move(text);
  } else {
    // The literal writes what is not UTF-8 as U+FFFD itself.
    out.reply = js_string_literal(text);
  }
  return out;
}

std::string event_entry(std::string_view name, std::string_view payload_json) {
  return "[0," + js_string_literal(name) + ',' + js_string_literal(payload_json) + ']';
}

std::string answer_entry(const OutAnswer& a, std::string_view reply_literal) {
  std::string entry;
  entry.reserve(a.call_id.size() + reply_literal.size() + 6);
  entry += "[1,";
  entry += a.call_id;
  entry += ',';
  entry += reply_literal;
  entry += ']';
  return entry;
}

void DeliveryScripts::add(std::string_view entry) {
  // Flushing comes before adding, so an entry is never split; one larger than the budget goes out
  // in a script of its own.
  if (!batch_.empty() && batch_.size() + entry.size() > budget_) flush();
  batch_ += batch_.empty() ? "void(window.__mq_ipc_deliver&&window.__mq_ipc_deliver([" : ",";
  batch_ += entry;
}

void DeliveryScripts::flush() {
  if (batch_.empty()) return;
  batch_ += "]))";
  // The exchange leaves the batch empty, which makes the next add write the opening again.
  send_(std::exchange(batch_, {}));
}

}  // namespace mq::shell
