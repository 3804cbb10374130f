#pragma once
// A small XML pull reader over one whole text.
//
// Server answers are read with the tolerance a browser-ish reader would show: an unknown entity,
// a bare "&" or a repeated attribute never stops the reading, and entities are never expanded
// beyond the five predefined ones and numeric references. Text content is skipped, not read.
// The one structural rule enforced is that every end tag names the innermost open element.
//
// Event views (names, attribute texts) point into the text given to the constructor and stay
// valid as long as that text does.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mq::plex::xml {

// An attribute as written. `malformed` marks one that a consumer must skip (a name repeated in
// the same tag, a missing "=" or an unquoted value).
struct Attribute {
  std::string_view name;
  std::string_view raw;  // between the quotes, still escaped
  bool malformed = false;

  // The value with the five predefined entities and numeric character references replaced;
  // nothing when it holds any other reference or an "&" that starts no complete reference.
  std::optional<std::string> unescaped() const;
};

enum class EventKind { Start, Empty, End, Eof };

struct Event {
  EventKind kind = EventKind::Eof;
  std::string_view name;
  // The raw text between the name and the closing ">" or "/>" of a start or empty tag.
  std::string_view attribute_text;

  // Parsed on request, in document order, malformed ones included (flagged).
  std::vector<Attribute> attributes() const;
};

// Unescapes one attribute value; see Attribute::unescaped.
std::optional<std::string> unescape(std::string_view raw);

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The next element event, Eof at the end of the text, or an error. After an error or Eof every
  // later call gives the same outcome again.
  Result<Event> next();

  // Byte offset of the next unread character (for error texts and tests).
  std::size_t position() const { return pos_; }

 private:
  Result<Event> fail(std::string text);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;  // names of the open elements, innermost last
  std::optional<std::string> error_;
};

// Hands each element event of `text` to `on_event`, in document order, until the end of the
// text or the first fault; the readers built on it keep what they gathered before a fault.
template <class F>
void for_each_event(std::string_view text, F&& on_event) {
  Reader reader(text);
  while (true) {
    auto ev = reader.next();
    if (!ev || ev->kind == EventKind::Eof) return;
    on_event(static_cast<const Event&>(*ev));
  }
}

}  // namespace mq::plex::xml
