#pragma once
// Unicode forms and case that depend on the character database (through ICU): Normalization
// Form C, full upper-casing, and trimming of White_Space. All of them are stateless and safe to
// call from any number of threads at once.
#include <string>
#include <string_view>

namespace mq::text {

// The text in Normalization Form C. Invalid UTF-8 sequences become U+FFFD first.
std::string to_nfc(std::string_view utf8);

// Full upper-casing under the root locale (one character may become several: "ß" -> "SS").
// Invalid UTF-8 sequences become U+FFFD first.
std::string to_upper(std::string_view utf8);

// Full lower-casing under the root locale ("İ" -> "i̇"). Invalid UTF-8 sequences become U+FFFD
// first.
std::string to_lower(std::string_view utf8);

// The text without White_Space characters at either end; bytes that are not valid UTF-8 are
// never white space and stop the trim.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace mq::text
