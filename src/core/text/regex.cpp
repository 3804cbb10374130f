/*
 * Wraps ICU matching: the constructor compiles a pattern, over() makes a matcher from it, and the
 * free functions read capture groups after the caller has run a match.
 */
#include "core/text/regex.hpp"

#include <cstdlib>

namespace mq::text {

Regex::Regex(std::u16string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  pattern_.reset(icu::RegexPattern::compile(
      icu::UnicodeString(pattern.data(), static_cast<int32_t>(pattern.size())), 0, where, status));
  if (U_FAILURE(status) || !pattern_) std::abort();
}

std::unique_ptr<icu::RegexMatcher> Regex::over(const icu::UnicodeString& text) const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
  if (U_FAILURE(status) || !m) std::abort();  // only allocation failure gets here
  return m;
}

// ICU reports start -1 for a group that took no part, and an error status without a match; both
// answer false.
bool group_matched(icu::RegexMatcher& m, int32_t group) {
  UErrorCode status = U_ZERO_ERROR;
  return m.start(group, status) >= 0 && U_SUCCESS(status);
}

icu::UnicodeString group_text(icu::RegexMatcher& m, int32_t group) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString g = m.group(group, status);
  return U_SUCCESS(status) ? g : icu::UnicodeString();
}

}  // namespace mq::text
