/*
 * Reserves room for the quotes and some escapes, then lets the JSON writer append.
 */
#include "shell/js.hpp"

#include "core/json/json.hpp"

namespace mq::shell {

std::string js_string_literal(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + raw.size() / 8 + 2);
  json::append_script_string(out, raw);
  return out;
}

}  // namespace mq::shell
