#pragma once
// UTF-8 encoding shared by the JSON and XML readers (their escapes name code points).
#include <string>

namespace mq::text {

// Appends the UTF-8 form of `cp` (at most U+10FFFF; callers decide whether surrogates are welcome).
void append_utf8(std::string& out, char32_t cp);

}  // namespace mq::text
