#pragma once
// Regular expressions with Unicode classes (\d is any decimal digit, classes work on code
// points), through ICU. A pattern is compiled once and shared by every thread; each search
// makes its own matcher.
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>

namespace mq::text {

class Regex {
 public:
  // Our patterns are literals in the code: one that does not compile is a programming error
  // and stops the process.
  explicit Regex(std::u16string_view pattern);

  // A matcher over `text`, which must outlive it.
  std::unique_ptr<icu::RegexMatcher> over(const icu::UnicodeString& text) const;

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

// The text of capture group `group` of the matcher's last match; empty when it took no part.
icu::UnicodeString group_text(icu::RegexMatcher& m, int32_t group);
bool group_matched(icu::RegexMatcher& m, int32_t group);

inline icu::UnicodeString to_utf16(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

inline std::string to_utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace mq::text
