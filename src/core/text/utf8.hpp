#pragma once
// UTF-8 shared by the JSON and XML readers, the HTTP client and the keyring: one decoding step
// under the rules of the Unicode standard (maximal subparts), validation, lossy decoding, and
// the encoder the readers' escapes need.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mq::text {

// Looks at the sequence starting at p (avail > 0 bytes). Valid: returns true, `len` is its
// length. Invalid: returns false, `len` is the length of its maximal subpart (at least 1), the
// bytes one U+FFFD stands for.
inline bool utf8_step(const unsigned char* p, std::size_t avail, std::size_t& len,
                      std::uint32_t* cp = nullptr) {
  const unsigned char b = p[0];
  if (b < 0x80) {
    len = 1;
    if (cp) *cp = b;
    return true;
  }
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  std::uint32_t v;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2;
    v = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3;
    v = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4;
    v = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    len = 1;
    return false;
  }
  std::size_t k = 1;
  for (; k < need; ++k) {
    if (k >= avail) {
      len = k;
      return false;
    }
    const unsigned char c = p[k];
    if (c < lo || c > hi) {
      len = k;
      return false;
    }
    lo = 0x80;
    hi = 0xBF;
    v = (v << 6) | (c & 0x3F);
  }
  len = need;
  if (cp) *cp = v;
  return true;
}

// True when every sequence is valid (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Valid text as it is; each maximal subpart of an invalid sequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// True for the code points with the Unicode White_Space property.
inline bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Appends the UTF-8 form of `cp` (at most U+10FFFF; callers decide whether surrogates are welcome).
void append_utf8(std::string& out, char32_t cp);

}  // namespace mq::text
