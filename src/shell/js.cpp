#include "shell/js.hpp"

#include "core/text/utf8.hpp"

namespace mq::shell {

namespace {

// 0: written as is; 1: needs an escape; 2: the first byte of a non-ASCII sequence.
constexpr auto kClass = [] {
  struct Table {
    unsigned char c[256];
  } t{};
  for (int i = 0; i < 256; ++i) {
    const bool escape = i < 0x20 || i == '"' || i == '\\' || i == '<' || i == 0x7f;
    t.c[i] = escape ? 1 : (i >= 0x80 ? 2 : 0);
  }
  return t;
}();

void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
  }
}

}  // namespace

// One pass over the text: answers of a megabyte go through here on their way to the page.
std::string js_string_literal(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + raw.size() / 8 + 2);
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  const std::size_t n = raw.size();
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < n) {
    const unsigned char cls = kClass.c[p[i]];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 2) {
      std::size_t len = 0;
      const bool valid = text::utf8_step(p + i, n - i, len);
      // U+2028 and U+2029 end a line in older engines.
      const bool separator = valid && len == 3 && p[i] == 0xE2 && p[i + 1] == 0x80 &&
                             (p[i + 2] == 0xA8 || p[i + 2] == 0xA9);
      if (valid && !separator) {
        i += len;
        continue;
      }
      out.append(raw.data() + start, i - start);
      if (separator) {
        out += p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
      } else {
        out += "\xEF\xBF\xBD";
      }
      i += len;
      start = i;
      continue;
    }
    out.append(raw.data() + start, i - start);
    if (p[i] == '<') {
      out += "\\u003c";
    } else {
      append_escape(out, p[i]);
    }
    start = ++i;
  }
  out.append(raw.data() + start, n - start);
  out += '"';
  return out;
}

}  // namespace mq::shell
