#pragma once
// Percent-encoding of URL query values.
#include <string>
#include <string_view>

namespace mq::text {

// ASCII letters, digits and "-", ".", "_", "~" stay; every other byte becomes "%" and two
// upper-case hex digits.
std::string percent_encode(std::string_view bytes);

}  // namespace mq::text
