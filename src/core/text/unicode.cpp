#include "core/text/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>

#include <cstdint>
#include <cstdlib>

#include "core/text/utf8.hpp"

namespace mq::text {

namespace {

// ICU reads ill-formed input in its own way; decide it here, once, for every caller.
std::string_view valid_view(std::string_view utf8, std::string& holder) {
  if (is_valid_utf8(utf8)) return utf8;
  holder = lossy_utf8(utf8);
  return holder;
}

icu::StringPiece piece(std::string_view s) {
  return icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size()));
}

// Start of the sequence that ends at byte end-1 (at most four bytes back).
std::size_t start_of_last(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  for (int steps = 0; i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
       ++steps) {
    --i;
  }
  return i;
}

// True when [at, end) is exactly one valid sequence and that character is white space.
bool whole_white_space(std::string_view s, std::size_t at, std::size_t end) {
  std::size_t len = 0;
  std::uint32_t cp = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return utf8_step(p + at, s.size() - at, len, &cp) && at + len == end && is_white_space(cp);
}

}  // namespace

std::string to_nfc(std::string_view utf8) {
  std::string holder;
  const std::string_view src = valid_view(utf8, holder);
  UErrorCode status = U_ZERO_ERROR;
  // The instance is process-wide, immutable and owned by ICU.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) std::abort();  // the data is built into the library
  if (nfc->isNormalizedUTF8(piece(src), status) && U_SUCCESS(status)) return std::string(src);
  status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(src.size()));
  nfc->normalizeUTF8(0, piece(src), sink, nullptr, status);
  if (U_FAILURE(status)) std::abort();  // only allocation failure gets here
  return out;
}

namespace {

std::string map_case(std::string_view utf8, bool upper) {
  std::string holder;
  const std::string_view src = valid_view(utf8, holder);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(src.size()));
  UErrorCode status = U_ZERO_ERROR;
  if (upper) {
    icu::CaseMap::utf8ToUpper("", 0, piece(src), sink, nullptr, status);
  } else {
    icu::CaseMap::utf8ToLower("", 0, piece(src), sink, nullptr, status);
  }
  if (U_FAILURE(status)) std::abort();  // only allocation failure gets here
  return out;
}

}  // namespace

std::string to_upper(std::string_view utf8) { return map_case(utf8, true); }

std::string to_lower(std::string_view utf8) { return map_case(utf8, false); }

std::string_view trim_white_space(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t b = 0;
  while (b < utf8.size()) {
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (!utf8_step(p + b, utf8.size() - b, len, &cp) || !is_white_space(cp)) break;
    b += len;
  }
  std::size_t e = utf8.size();
  while (e > b) {
    const std::size_t st = start_of_last(utf8, e);
    if (st < b || !whole_white_space(utf8, st, e)) break;
    e = st;
  }
  return utf8.substr(b, e - b);
}

}  // namespace mq::text
