#include "rename/naming/template.hpp"

#include <cstdint>
#include <optional>

#include "core/text/regex.hpp"
#include "core/text/unicode.hpp"

namespace mq::rename::naming {

namespace {

const text::Regex& placeholder_pattern() {
  static const text::Regex re(u"\\{([a-zA-Z0-9_]+)(?::(\\d+))?\\}");
  return re;
}

// Only a line feed ends a group early; ICU's "." would also stop at CR, U+0085, U+2028 and
// U+2029, which template texts may hold.
const text::Regex& group_pattern() {
  static const text::Regex re(u"\\[([^\\n]+?)\\]");
  return re;
}

// ASCII digits only (the pattern's \d also lets other scripts' digits through); nothing on
// overflow.
std::optional<std::uint64_t> read_width(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (v > (UINT64_MAX - 9) / 10) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

std::string one_placeholder(const std::string& key, const std::optional<std::string>& width,
                            const Values& values) {
  auto it = values.find(key);
  if (it == values.end() || it->second.empty()) return {};
  if (!width) return it->second;
  const auto w = read_width(*width);
  const auto n = read_i32(it->second);
  if (!w || !n || *w > kMaxPadWidth) return it->second;
  return zero_pad(*n, static_cast<std::size_t>(*w));
}

// The tidy-up halves the runs of spaces that rendering makes, not a value's own: a title
// «Two  Rivers» keeps its two spaces. A noncharacter in front of each space of a run inside a
// value keeps the run from being halved; the marks go once the name is tidied.
constexpr std::u16string_view kKeep = u"\uFDD0";

icu::UnicodeString keep_inner_spaces(const std::string& value) {
  icu::UnicodeString out = text::to_utf16(value);
  if (value.find("  ") == std::string::npos) return out;
  icu::UnicodeString marked;
  for (int32_t i = 0; i < out.length();) {
    if (out.charAt(i) != u' ') {
      marked.append(out.charAt(i++));
      continue;
    }
    int32_t end = i;
    while (end < out.length() && out.charAt(end) == u' ') ++end;
    const bool inner = i > 0 && end < out.length() && end - i >= 2;
    for (; i < end; ++i) {
      if (inner) marked.append(kKeep.data(), static_cast<int32_t>(kKeep.size()));
      marked.append(u' ');
    }
  }
  return marked;
}

std::string without_marks(std::string s) {
  static const std::string mark = text::to_utf8(icu::UnicodeString(kKeep.data(), 1));
  for (std::size_t at = s.find(mark); at != std::string::npos; at = s.find(mark, at)) {
    s.erase(at, mark.size());
  }
  return s;
}

// Every placeholder of `text`, left to right; what goes in is not looked at again.
icu::UnicodeString fill(const icu::UnicodeString& text, const Values& values) {
  auto m = placeholder_pattern().over(text);
  icu::UnicodeString out;
  int32_t copied = 0;
  UErrorCode status = U_ZERO_ERROR;
  while (m->find(status) && U_SUCCESS(status)) {
    const int32_t start = m->start(status);
    out.append(text, copied, start - copied);
    std::optional<std::string> width;
    if (text::group_matched(*m, 2)) width = text::to_utf8(text::group_text(*m, 2));
    out.append(
        keep_inner_spaces(one_placeholder(text::to_utf8(text::group_text(*m, 1)), width, values)));
    copied = m->end(status);
  }
  out.append(text, copied, text.length() - copied);
  return out;
}

bool has_ascii_alnum(const icu::UnicodeString& s) {
  for (int32_t i = 0; i < s.length(); ++i) {
    const char16_t c = s.charAt(i);
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      return true;
    }
  }
  return false;
}

// One left-to-right pass: each non-overlapping `pair` becomes its first half, so a run is
// halved rather than collapsed.
std::string halve(const std::string& s, std::string_view pair) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, pair.size(), pair) == 0) {
      out += pair.front();
      i += pair.size();
    } else {
      out += s[i++];
    }
  }
  return out;
}

}  // namespace

std::optional<std::int32_t> read_i32(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > std::int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::string zero_pad(std::int32_t n, std::size_t width) {
  const std::int64_t wide = n;
  const std::string digits = std::to_string(wide < 0 ? -wide : wide);
  const std::size_t sign = n < 0 ? 1 : 0;
  std::string out = n < 0 ? "-" : "";
  if (sign + digits.size() < width) out.append(width - sign - digits.size(), '0');
  return out + digits;
}

std::string render_template(std::string_view tmpl, const Values& values) {
  if (tmpl.empty()) return {};
  const icu::UnicodeString source = text::to_utf16(tmpl);

  icu::UnicodeString grouped;
  {
    auto m = group_pattern().over(source);
    int32_t copied = 0;
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status) && U_SUCCESS(status)) {
      const int32_t start = m->start(status);
      grouped.append(source, copied, start - copied);
      const icu::UnicodeString content = fill(text::group_text(*m, 1), values);
      if (has_ascii_alnum(content)) grouped.append(content);
      copied = m->end(status);
    }
    grouped.append(source, copied, source.length() - copied);
  }

  std::string out = text::to_utf8(fill(grouped, values));
  out = halve(out, "//");
  out = halve(out, "  ");
  return without_marks(std::string(text::trim_white_space(out)));
}

}  // namespace mq::rename::naming
