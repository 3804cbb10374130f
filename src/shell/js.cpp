#include "shell/js.hpp"

#include "core/json/json.hpp"

namespace mq::shell {

std::string js_string_literal(std::string_view raw) {
  std::string json;
  json.reserve(raw.size() + 2);
  json::append_string(json, raw);
  // A JSON string is a JavaScript string already; what a script spliced into a page must not
  // show raw on top of that is "<" (a "</script>" ends the element) and the two line separators
  // that end a line in older engines. DEL is escaped for whoever reads the script.
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '\x7f') {
      out += "\\u007f";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace mq::shell
