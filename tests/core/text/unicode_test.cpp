// Unicode forms, case and white space of the shared text helpers.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <string>

#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

namespace mq::text {
namespace {

TEST(Nfc, ComposesAndKeepsWhatIsComposed) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"", ""},
      {"Heat (1995).mkv", "Heat (1995).mkv"},
      {"Ame\xCC\x81lie.mkv", "Am\xC3\xA9lie.mkv"},               // e + combining acute
      {"Am\xC3\xA9lie.mkv", "Am\xC3\xA9lie.mkv"},                // already composed
      {"\xE2\x84\xAB", "\xC3\x85"},                              // ANGSTROM SIGN -> A with ring
      {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", "\xED\x95\x9C"},  // Hangul jamo -> one syllable
      {"a\xCC\x87\xCC\xA3", "\xE1\xBA\xA1\xCC\x87"},             // marks reordered, then composed
      {"\xEF\xAC\x81", "\xEF\xAC\x81"},                          // a ligature is no canonical pair
      {"bad\xFF"
       "byte",
       "bad\xEF\xBF\xBD"
       "byte"},  // invalid UTF-8 -> U+FFFD
  };
  for (const auto& row : rows) {
    EXPECT_EQ(to_nfc(row.in), row.out) << row.in;
  }
}

TEST(Upper, FullCaseMappingUnderTheRootLocale) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"", ""},
      {"con", "CON"},
      {"Stra\xC3\x9F"
       "e",
       "STRASSE"},                 // sharp s becomes two letters
      {"\xEF\xAC\x81le", "FILE"},  // fi ligature
      {"\xC4\xB1", "I"},           // dotless i: no Turkish rules in the root locale
      {"i", "I"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
      {"x\xFFy", "X\xEF\xBF\xBDY"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(to_upper(row.in), row.out) << row.in;
  }
}

TEST(Lower, FullCaseMappingUnderTheRootLocale) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"", ""},
      {"DC", "dc"},
      {"4\xE2\x84\xAA", "4k"},    // Kelvin sign
      {"\xC4\xB0", "i\xCC\x87"},  // capital I with dot: i + combining dot
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
      {"X\xFFY", "x\xEF\xBF\xBDy"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(to_lower(row.in), row.out) << row.in;
  }
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"", ""},
      {" \t\n", ""},
      {"  Face Off  Redux ", "Face Off  Redux"},
      {"\xE3\x80\x80Title\xC2\xA0", "Title"},  // ideographic space, no-break space
      {"\xC2\x85"
       "a\xE2\x80\xA9",
       "a"},  // NEL, paragraph separator
      {"\xE2\x80\x8B"
       "a\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "a\xE2\x80\x8B"},    // ZWSP is no white space
      {" a\xA0", "a\xA0"},  // a stray byte is never white space
      {"\xA0 a", "\xA0 a"},
      {" {} ", "{}"},
      {"  \t\r\n", ""},
      {"\xC2\xA0\xE3\x80\x80<a/>\xE2\x80\xA8\xC2\x85", "<a/>"},  // NBSP, ideographic, LS, NEL
      {"x\xC3\xA9 ", "x\xC3\xA9"},  // a two-byte letter before the trimmed space
  };
  for (const auto& row : rows) {
    EXPECT_EQ(trim_white_space(row.in), row.out) << row.in;
  }
}

// The table behind is_white_space is the White_Space property of the character database.
TEST(WhiteSpace, TableAgreesWithTheCharacterDatabase) {
  for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
    ASSERT_EQ(is_white_space(static_cast<char32_t>(cp)), u_isUWhiteSpace(cp) != 0) << cp;
  }
}

}  // namespace
}  // namespace mq::text
