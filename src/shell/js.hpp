#pragma once
#include <string>
#include <string_view>

namespace mq::shell {

// `text` as a double-quoted JavaScript string literal that is safe to splice into a script: the
// JSON writer's string (quotes, backslashes and control characters escaped, bytes that are not
// UTF-8 as U+FFFD) with "<", DEL and U+2028/U+2029 escaped as well.
std::string js_string_literal(std::string_view text);

}  // namespace mq::shell
