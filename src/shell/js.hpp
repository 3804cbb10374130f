#pragma once
#include <string>
#include <string_view>

namespace mq::shell {

// `text` as a double-quoted JavaScript string literal that is safe to splice into a script:
// quotes, backslashes, control characters, U+2028/U+2029 and "</" are escaped, and bytes that
// are not UTF-8 become U+FFFD.
std::string js_string_literal(std::string_view text);

}  // namespace mq::shell
