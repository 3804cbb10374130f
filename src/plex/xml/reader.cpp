/*
 * A pull reader for XML: each call of Reader::next skips text, comments, CDATA, declarations and
 * processing instructions and returns the next tag as an event. The position, the stack of open
 * element names and the first error are kept between calls; the stack checks that end tags match,
 * and an error, once set, is returned by every later call. Attributes are not parsed while
 * scanning: the event carries their raw text, Event::attributes splits it on request, and
 * Attribute::unescaped decodes a single value.
 */
#include "plex/xml/reader.hpp"

#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "core/text/utf8.hpp"

namespace mq::plex::xml {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that end a name inside a tag.
bool ends_name(char c) { return is_space(c) || c == '/' || c == '>' || c == '=' || c == '<'; }

// Decodes decimal and, after a lower-case "x", hexadecimal digits: "65" and "x41" (4 * 16 + 1)
// both give 65, the letter A. Empty digits, a stray character, zero, surrogates and values above
// 0x10FFFF give nullopt.
std::optional<std::uint32_t> numeric_reference(std::string_view body) {
  // body is what stands between "&#" and ";"
  int base = 10;
  if (!body.empty() && body[0] == 'x') {
    base = 16;
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  std::uint32_t cp = 0;
  for (char c : body) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    cp = cp * base + d;
    // Checked after every digit, so the value before the next step is at most 0x10FFFF and
    // multiplying by 16 cannot overflow 32 bits, however long the reference is.
    if (cp > 0x10FFFF) return std::nullopt;
  }
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

}  // namespace

// Replaces the five predefined entities and numeric references; anything else after "&", or a
// missing ";", makes the whole result nullopt. For "a&lt;b", amp is 1 and semi is 4, so the entity
// is "lt", and copying resumes at index 5 with "b".
std::optional<std::string> unescape(std::string_view raw) {
  std::size_t amp = raw.find('&');
  if (amp == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (amp != std::string_view::npos) {
    out.append(raw.substr(i, amp - i));
    std::size_t semi = raw.find(';', amp + 1);
    if (semi == std::string_view::npos) return std::nullopt;
    std::string_view ent = raw.substr(amp + 1, semi - amp - 1);
    if (ent == "amp")
      out.push_back('&');
    else if (ent == "lt")
      out.push_back('<');
    else if (ent == "gt")
      out.push_back('>');
    else if (ent == "quot")
      out.push_back('"');
    else if (ent == "apos")
      out.push_back('\'');
    else if (!ent.empty() && ent[0] == '#') {
      auto cp = numeric_reference(ent.substr(1));
      if (!cp) return std::nullopt;
      text::append_utf8(out, *cp);
    } else {
      return std::nullopt;
    }
    // Continues behind the reference in the raw text, so decoded output is never scanned again:
    // "&amp;lt;" becomes "&lt;" and not "<".
    i = semi + 1;
    amp = raw.find('&', i);
  }
  out.append(raw.substr(i));
  return out;
}

std::optional<std::string> Attribute::unescaped() const { return unescape(raw); }

// Splits the tag's attribute text into entries in document order. Faulty ones are kept and flagged
// malformed instead of being dropped, so the caller decides what to do with them. Every round
// consumes at least a name character or an "=", which guarantees that the loop ends.
std::vector<Attribute> Event::attributes() const {
  std::vector<Attribute> out;
  std::unordered_set<std::string_view> seen;
  std::string_view s = attribute_text;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (true) {
    while (i < n && is_space(s[i])) ++i;
    if (i >= n) break;
    std::size_t name_start = i;
    while (i < n && !is_space(s[i]) && s[i] != '=') ++i;
    Attribute a;
    a.name = s.substr(name_start, i - name_start);
    while (i < n && is_space(s[i])) ++i;
    if (i >= n || s[i] != '=') {
      // A name with no value: flagged, and the next token starts afresh.
      a.malformed = true;
    } else {
      ++i;
      while (i < n && is_space(s[i])) ++i;
      if (i < n && (s[i] == '"' || s[i] == '\'')) {
        // The other kind of quote is ordinary text inside the value. No space is required after
        // the closing quote, so a="1"b="2" yields two attributes.
        char q = s[i++];
        std::size_t v0 = i;
        while (i < n && s[i] != q) ++i;
        a.raw = s.substr(v0, i - v0);
        if (i < n) ++i;  // the tag scanner only ends a tag outside quotes, so this always closes
      } else {
        // An unquoted value runs to the next space; it is recorded but flagged.
        std::size_t v0 = i;
        while (i < n && !is_space(s[i])) ++i;
        a.raw = s.substr(v0, i - v0);
        a.malformed = true;
      }
    }
    if (a.name.empty()) a.malformed = true;
    // A set, not a scan of the earlier attributes: a tag with many thousands of attributes
    // must not make the reading quadratic.
    if (!a.malformed && !seen.insert(a.name).second) a.malformed = true;
    out.push_back(a);
  }
  return out;
}

Result<Event> Reader::fail(std::string text) {
  error_ = std::move(text);
  return Error{*error_};
}

Result<Event> Reader::next() {
  // The position may already have moved past the faulty markup, so reading on after an error would
  // resume in an inconsistent state.
  if (error_) return Error{*error_};
  const std::string_view s = text_;
  const std::size_t n = s.size();
  while (true) {
    // Text content is not read: jump to the next markup.
    const void* lt = pos_ < n ? std::memchr(s.data() + pos_, '<', n - pos_) : nullptr;
    if (!lt) {
      // Leaves the position at the end, so further calls return the same default event.
      pos_ = n;
      return Event{};
    }
    const std::size_t start = static_cast<const char*>(lt) - s.data();
    std::size_t i = start + 1;
    if (i >= n) return fail("unclosed markup at byte " + std::to_string(start));
    const char c = s[i];

    if (c == '!') {
      std::string_view rest = s.substr(i + 1);
      std::size_t end;
      if (rest.starts_with("--")) {
        // The search begins behind the opening "<!--", so its own dashes cannot also serve as the
        // end: "<!-->" is still an open comment.
        end = s.find("-->", i + 3);
        if (end == std::string_view::npos)
          return fail("unclosed comment at byte " + std::to_string(start));
        pos_ = end + 3;
      } else if (rest.starts_with("[CDATA[")) {
        end = s.find("]]>", i + 8);
        if (end == std::string_view::npos)
          return fail("unclosed CDATA at byte " + std::to_string(start));
        pos_ = end + 3;
      } else {
        // A declaration (DOCTYPE and the like), possibly with an internal subset in brackets.
        // Its content is passed over: nothing declared there is ever expanded.
        std::size_t j = i + 1;
        // A ">" ends the declaration only outside quotes and brackets. In <!DOCTYPE r [<!ELEMENT r
        // ANY>]> the first ">" is met at depth 1 and passed over, and the last one at depth 0 ends
        // it.
        int depth = 0;
        char quote = 0;
        for (; j < n; ++j) {
          char d = s[j];
          if (quote) {
            if (d == quote) quote = 0;
          } else if (d == '"' || d == '\'') {
            quote = d;
          } else if (d == '[') {
            ++depth;
          } else if (d == ']') {
            if (depth > 0) --depth;
          } else if (d == '>' && depth == 0) {
            break;
          }
        }
        if (j >= n) return fail("unclosed declaration at byte " + std::to_string(start));
        pos_ = j + 1;
      }
      continue;
    }
    if (c == '?') {
      std::size_t end = s.find("?>", i + 1);
      if (end == std::string_view::npos)
        return fail("unclosed processing instruction at byte " + std::to_string(start));
      pos_ = end + 2;
      continue;
    }

    if (c == '/') {
      std::size_t gt = s.find('>', i + 1);
      if (gt == std::string_view::npos)
        return fail("unclosed end tag at byte " + std::to_string(start));
      std::string_view name = s.substr(i + 1, gt - i - 1);
      while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
      pos_ = gt + 1;
      if (open_.empty())
        return fail("end tag </" + std::string(name) + "> with no open element at byte " +
                    std::to_string(start));
      // Names are compared byte for byte, prefix and case included. Only trailing spaces were
      // trimmed, so "</a >" closes "<a>" but "</ a>" does not.
      if (open_.back() != name)
        return fail("end tag </" + std::string(name) + "> does not match <" +
                    std::string(open_.back()) + "> at byte " + std::to_string(start));
      open_.pop_back();
      Event e;
      e.kind = EventKind::End;
      e.name = name;
      return e;
    }

    // Start or empty element. The tag ends at the first ">" outside a quoted value.
    std::size_t name_end = i;
    while (name_end < n && !ends_name(s[name_end])) ++name_end;
    std::size_t j = name_end;
    // Quotes are tracked so that a ">" inside a value, as in <a t="x>y">, does not cut the tag
    // short. Event::attributes relies on this to find each quoted value closed.
    char quote = 0;
    for (; j < n; ++j) {
      char d = s[j];
      if (quote) {
        if (d == quote) quote = 0;
      } else if (d == '"' || d == '\'') {
        quote = d;
      } else if (d == '>') {
        break;
      }
    }
    if (j >= n) return fail("unclosed tag at byte " + std::to_string(start));
    Event e;
    e.name = s.substr(i, name_end - i);
    if (e.name.empty()) return fail("tag without a name at byte " + std::to_string(start));
    // A slash directly before the ">" marks an empty element. In <a b="1"/> the ">" is at 9 and
    // the slash at 8, so the attribute text is the range from 2 up to 8, without the slash.
    bool empty = s[j - 1] == '/' && j - 1 >= name_end;
    std::size_t attr_end = empty ? j - 1 : j;
    e.attribute_text =
        attr_end > name_end ? s.substr(name_end, attr_end - name_end) : std::string_view{};
    e.kind = empty ? EventKind::Empty : EventKind::Start;
    // An empty element is not pushed, because no End event follows it; callers have to treat
    // EventKind::Empty as both start and end.
    if (!empty) open_.push_back(e.name);
    pos_ = j + 1;
    return e;
  }
}

}  // namespace mq::plex::xml
