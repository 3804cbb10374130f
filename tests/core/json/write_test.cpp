// Writers: number and string layout, key order, pretty form, bad UTF-8; UTF-8 helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json/json.hpp"

namespace mq::json {
namespace {

// Checks the text that the writers produce, and the UTF-8 helpers. Number, key order and layout
// tests mostly go from text through parse to a writer, with rewrite doing both steps for the
// compact form. Values that parsing cannot supply, such as infinities and malformed strings, are
// built directly. A parse failure in rewrite comes back as an "unparsable" string, so it shows up
// as a mismatch.
std::string rewrite(const std::string& text) {
  auto v = parse(text);
  return v ? write_compact(*v) : "unparsable: " + v.error();
}

TEST(JsonWrite, NumberLayout) {
  const std::pair<std::string, std::string> cases[] = {
      {"1.5e3", "1500.0"},
      {"1e15", "1000000000000000.0"},
      {"12.34", "12.34"},
      {"0.0001", "0.0001"},
      {"0.00001", "0.00001"},
      {"1e16", "1e16"},
      {"0.000001", "1e-6"},
      {"1.2e41", "1.2e41"},
      {"5e-324", "5e-324"},
      {"-0.0", "-0.0"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1.0", "1.0"},
      {"1", "1"},
      {"-1.5", "-1.5"},
      {"123456789012345678", "123456789012345678"},
      {"1234567890123456.7", "1234567890123456.8"},
      {"0.1e1", "1.0"},
      {"2.5E-3", "0.0025"},
      {"1e21", "1e21"},
      {"1.5e300", "1.5e300"},
      {"-1.2345e-7", "-1.2345e-7"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(rewrite(in), out) << in;
}

TEST(JsonWrite, NonFiniteDoublesBecomeNull) {
  // JSON has no notation for these values, and the parser refuses numbers that are too large, so
  // they have to be built in code.
  Value v = Value::array({std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()});
  EXPECT_EQ(write_compact(v), "[null,null,null]");
}

TEST(JsonWrite, StringEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/\x7f\xC3\xA9\xF0\x9F\x98\x80", "\"/\x7f\xC3\xA9\xF0\x9F\x98\x80\""},
      // Bad UTF-8 is replaced, one U+FFFD per maximal subpart.
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xF0\x9F\x98"
       "a",
       "\"\xEF\xBF\xBD"
       "a\""},
      {"\xE0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(write_compact(Value(in)), out) << in;
    // A plain string given to to_text must come out just like one wrapped in a Value.
    EXPECT_EQ(to_text(in), out) << in;
  }
}

TEST(JsonWrite, ObjectKeysInByteOrder) {
  EXPECT_EQ(rewrite(R"({"b":1,"B":2,"a":3})"), R"({"B":2,"a":3,"b":1})");
  // Order goes by byte value, not by alphabet: B is 42 hex, a is 61, and é starts with C3, so it
  // comes last.
  EXPECT_EQ(rewrite("{\"\xC3\xA9\":1,\"b\":2,\"a\":3,\"B\":4}"),
            "{\"B\":4,\"a\":3,\"b\":2,\"\xC3\xA9\":1}");
  Value v;
  // Assigning by key turns the fresh Value into an object.
  v["z"] = 1;
  v["Z"] = 2;
  EXPECT_EQ(write_compact(v), R"({"Z":2,"z":1})");
}

TEST(JsonWrite, PrettyForm) {
  // Empty lists and objects close on the same line, and no newline follows the last bracket.
  EXPECT_EQ(write_pretty(*parse(R"({"pathMappings":[]})")), "{\n  \"pathMappings\": []\n}");
  EXPECT_EQ(write_pretty(*parse(R"({"a":{"b":[1,{}],"c":null},"d":"x"})")),
            "{\n  \"a\": {\n    \"b\": [\n      1,\n      {}\n    ],\n    \"c\": null\n  },\n  "
            "\"d\": \"x\"\n}");
  EXPECT_EQ(write_pretty(*parse("[]")), "[]");
  EXPECT_EQ(write_pretty(*parse("7")), "7");
  EXPECT_EQ(write_compact(*parse(R"( { "a" : [ 1 , true , null ] } )")), R"({"a":[1,true,null]})");
}

TEST(JsonWrite, RoundTripOfParsedText) {
  // The text is already in the writer's own form, with sorted keys and two-space indentation, so
  // it must come back byte for byte.
  const std::string text =
      "{\n  \"a\": [\n    1,\n    -2,\n    3.5,\n    \"\xC3\xA9\\n\"\n  ],\n  \"b\": {\n    \"c\": "
      "false\n  }\n}";
  auto v = parse(text);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(write_pretty(*v), text);
  EXPECT_EQ(*parse(write_compact(*v)), *v);
}

TEST(JsonUtf8, ValidityAndLossyDecoding) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  // U+FFFD in UTF-8, the replacement character.
  const std::string R = "\xEF\xBF\xBD";
  // Counting replacements shows where a sequence breaks off. F8 begins no valid sequence, so each
  // of its five bytes is replaced alone; a cut-off E2 82 is a valid beginning and is replaced
  // once. Intact characters before or after the damage are kept.
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii text, long enough for the fast path", true,
       "plain ascii text, long enough for the fast path"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xC0\x80", false, R + R},                  // overlong
      {"\xED\xA0\x80", false, R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", false, R + R + R + R},  // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", false, R + R + R + R + R},
      {"a\xE2\x82", false, "a" + R},  // truncated at the end
      {"\xE2\x82"
       "a",
       false, R + "a"},
      {"\x80", false, R},
      {"\xF0\x9F\x98\x80\xF0\x9F", false, "\xF0\x9F\x98\x80" + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << c.bytes;
  }
}

}  // namespace
}  // namespace mq::json
