// Typed records: reading from values (arguments) and from text (files), and writing.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace fixture {

// Checks how C++ structs registered with MQ_JSON_RECORD are filled from JSON and written back.
// Reading has two routes: from_value converts an already parsed Value and reports errors without a
// position, while from_text starts from the text and adds line and column. The two also differ on
// repeated members and overlong arrays. value_error and text_error reduce each route to a string,
// either the error or "accepted", which the tables compare with their rows. to_text covers the way
// back. The order of members in the macro call matters, as it sets both the written order and the
// meaning of positions in array form.
struct ShowMappingData {
  bool isMapped = false;
  std::string location;
  std::uint64_t lastChecked = 0;
  std::optional<std::string> posterUrl;
  std::optional<std::string> cachedPosterUrl;
  std::optional<std::uint32_t> year;
  std::optional<std::string> genre;
  std::optional<std::string> studio;
  std::optional<std::vector<std::string>> creators;
  std::optional<std::string> yearsRunning;
};
// The default values in the struct do not make a member optional: an object without isMapped,
// location or lastChecked is refused, and only the std::optional members may be left out. In array
// form even those need a place, so all ten elements must be present.
MQ_JSON_RECORD(ShowMappingData, isMapped, location, lastChecked, posterUrl, cachedPosterUrl, year,
               genre, studio, creators, yearsRunning)

struct ShowMappingCache {
  std::uint64_t lastUpdated = 0;
  std::string mappingsChecksum;
  // Keys are free strings. Unlike a record's own members, a key that appears twice in the text is
  // accepted, and its later entry wins.
  std::map<std::string, ShowMappingData> shows;
};
// The struct's name and its number of members appear in error messages, so renaming it or adding a
// member changes expected texts below.
MQ_JSON_RECORD(ShowMappingCache, lastUpdated, mappingsChecksum, shows)

struct PathMappingDto {
  std::string serverId;
  std::string plexRoot;
  std::string localRoot;
  // The only member of this record that may be absent or null.
  std::optional<std::string> platform;
};
MQ_JSON_RECORD(PathMappingDto, serverId, plexRoot, localRoot, platform)

}  // namespace fixture

namespace mq::json {
namespace {

using fixture::PathMappingDto;
using fixture::ShowMappingCache;
using fixture::ShowMappingData;

// Parses first and converts second. A row whose JSON is itself broken gets the "unparsable
// fixture" prefix, so a typing slip in a table cannot pass for a conversion error.
template <class T>
std::string value_error(const std::string& json_text) {
  auto v = parse(json_text);
  if (!v) return "unparsable fixture: " + v.error();
  auto r = from_value<T>(*v);
  return r.ok() ? "accepted" : r.error();
}

// Hands the text to from_text in one step, so syntax errors and conversion errors both arrive
// here, each with its position.
template <class T>
std::string text_error(const std::string& json_text) {
  auto r = from_text<T>(json_text);
  return r.ok() ? "accepted" : r.error();
}

// expected holds either the full error text or the word "accepted". In the quoting test it holds
// just the quoted form of the input.
struct Row {
  std::string input;
  std::string expected;
};

// A found value of the wrong kind, read into one argument type.
template <class T>
void expect_value_rows(std::initializer_list<Row> rows) {
  for (const Row& row : rows) EXPECT_EQ(value_error<T>(row.input), row.expected) << row.input;
}

// The wording separates two failures. "invalid type" means the wrong kind of value, such as a
// string for a number; "invalid value" means an integer that the target type cannot hold. The text
// shows the value found, except for sequences and maps, which are only named.
TEST(JsonRecordFromValue, ScalarArguments) {
  expect_value_rows<std::string>({
      {"null", "invalid type: null, expected a string"},
      {"5", "invalid type: integer `5`, expected a string"},
      {"true", "invalid type: boolean `true`, expected a string"},
      {"[1]", "invalid type: sequence, expected a string"},
      {R"({"a":1})", "invalid type: map, expected a string"},
      {"1.5", "invalid type: floating point `1.5`, expected a string"},
      {R"("ok")", "accepted"},
  });
  // A float is never taken for an integer, even when it is whole: 1e3 is refused as `1000.0`.
  // 18446744073709551616 is one more than the largest unsigned value, so the parser has already
  // made it a double and the error speaks of a floating point.
  expect_value_rows<usize>({
      {"-1", "invalid value: integer `-1`, expected usize"},
      {"1.0", "invalid type: floating point `1.0`, expected usize"},
      {"1e3", "invalid type: floating point `1000.0`, expected usize"},
      {"18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected usize"},
      {R"("5")", "invalid type: string \"5\", expected usize"},
      {"18446744073709551615", "accepted"},
  });
  expect_value_rows<std::uint64_t>({
      {"1e20", "invalid type: floating point `1e20`, expected u64"},
      {"-5", "invalid value: integer `-5`, expected u64"},
  });
  // 65535 is the largest value that fits in 16 bits. 70000 is of the right kind but too large,
  // which makes it an invalid value and not an invalid type.
  expect_value_rows<std::uint16_t>({
      {"70000", "invalid value: integer `70000`, expected u16"},
      {"65535", "accepted"},
  });
  // Both ends are checked: -2147483648 is the smallest 32-bit value and is accepted, while one
  // less is refused.
  expect_value_rows<std::int32_t>({
      {"3000000000", "invalid value: integer `3000000000`, expected i32"},
      {"-2147483649", "invalid value: integer `-2147483649`, expected i32"},
      {"-2147483648", "accepted"},
  });
  expect_value_rows<std::uint32_t>(
      {{"4294967296", "invalid value: integer `4294967296`, expected u32"}});
  expect_value_rows<bool>({{R"("true")", "invalid type: string \"true\", expected a boolean"}});
  // The opposite direction is allowed: a double accepts the integer -3.
  expect_value_rows<double>(
      {{R"("1")", "invalid type: string \"1\", expected f64"}, {"-3", "accepted"}});
  // An error inside a sequence is that of the element alone; it does not say which element failed.
  expect_value_rows<std::vector<std::string>>({
      {R"("a")", "invalid type: string \"a\", expected a sequence"},
      {R"(["a",1])", "invalid type: integer `1`, expected a string"},
  });
  // null gives an empty optional. Anything else is judged by the inner type, so the message for -1
  // names u16 and says nothing of the optional.
  expect_value_rows<std::optional<std::uint16_t>>(
      {{"null", "accepted"}, {"-1", "invalid value: integer `-1`, expected u16"}});
  // As with sequences, the message for a bad map value leaves out the key, here "b".
  expect_value_rows<std::map<std::string, std::uint32_t>>({
      {"[]", "invalid type: sequence, expected a map"},
      {R"({"a":1,"b":"x"})", "invalid type: string \"x\", expected u32"},
  });
}

TEST(JsonRecordFromValue, FoundStringsAreQuoted) {
  const Row rows[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r", R"("\n\t\r")"},
      {std::string(1, '\0'), R"("\0")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\xE2\x80\x8B\xC2\xA0\xC2\xAD\xEF\xBB\xBF", R"("\u{200b}\u{a0}\u{ad}\u{feff}")"},
      {"x\xCC\x81", R"("x\u{301}")"},
      {"\xCC\x81x", R"("\u{301}x")"},
      {"\xC3\xA9 \xF0\x9F\x98\x80 '", "\"\xC3\xA9 \xF0\x9F\x98\x80 '\""},
      {"\xE2\x80\xA8\xEE\x80\x80", R"("\u{2028}\u{e000}")"},
  };
  for (const Row& row : rows) {
    // The Value is built directly from the string, so the bytes reach the message without passing
    // through the parser. bool is a handy target because it refuses every string.
    auto r = from_value<bool>(Value(row.input));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid type: string " + row.expected + ", expected a boolean")
        << row.input;
  }
}

TEST(JsonRecordFromValue, RecordArguments) {
  // A record may come as an object or as an array in declared order. Unknown object members are
  // ignored. When several things are wrong one error is reported: with shows set to 5 and
  // lastUpdated to "x", it is the one for lastUpdated, although shows comes first in the text. An
  // array must match the member count exactly, and too few and too many elements have different
  // messages.
  expect_value_rows<ShowMappingCache>({
      {R"("x")", "invalid type: string \"x\", expected struct ShowMappingCache"},
      {"{}", "missing field `lastUpdated`"},
      {R"({"shows":5,"lastUpdated":"x"})", "invalid type: string \"x\", expected u64"},
      {R"({"lastUpdated":1,"mappingsChecksum":"c","shows":{"9":{"location":"a"}}})",
       "missing field `isMapped`"},
      {R"({"lastUpdated":1,"shows":{}})", "missing field `mappingsChecksum`"},
      {R"({"lastUpdated":1,"mappingsChecksum":"c","shows":[]})",
       "invalid type: sequence, expected a map"},
      {R"({"lastUpdated":1,"mappingsChecksum":"c","shows":{"1":"str"}})",
       "invalid type: string \"str\", expected struct ShowMappingData"},
      {R"({"lastUpdated":1,"mappingsChecksum":"c","shows":{"1":{"isMapped":true,"location":"","lastChecked":1,"year":1999.0}}})",
       "invalid type: floating point `1999.0`, expected u32"},
      {R"([1,"c",{}])", "accepted"},
      {"[1]", "invalid length 1, expected struct ShowMappingCache with 3 elements"},
      {"[]", "invalid length 0, expected struct ShowMappingCache with 3 elements"},
      {R"([1,"c",{},4])", "invalid length 4, expected fewer elements in array"},
      {R"([1,"c",{"7":[true,"/a",5]}])",
       "invalid length 3, expected struct ShowMappingData with 10 elements"},
      {R"({"lastUpdated":1,"mappingsChecksum":"c","shows":{},"extra":[1,2]})", "accepted"},
      {"null", "invalid type: null, expected struct ShowMappingCache"},
  });
  // The first element is valid and the second is not, which shows that one bad element refuses the
  // whole sequence.
  expect_value_rows<std::vector<PathMappingDto>>({
      {R"({"a":1})", "invalid type: map, expected a sequence"},
      {R"([{"serverId":"a","plexRoot":"b","localRoot":"c"},"x"])",
       "invalid type: string \"x\", expected struct PathMappingDto"},
      {R"([{"serverId":"a","plexRoot":"b"}])", "missing field `localRoot`"},
      {R"([{"serverId":"a","plexRoot":"b","localRoot":"c","platform":null}])", "accepted"},
  });
}

TEST(JsonRecordFromValue, ReadsEveryMember) {
  // Show "1" is given as an object and show "2" as an array, so both forms are read within one
  // map. The line breaks inside the raw string are plain JSON white space.
  auto v = parse(R"({"lastUpdated":18446744073709551615,"mappingsChecksum":"c","shows":{
      "1":{"isMapped":true,"location":"/m/a","lastChecked":3,"posterUrl":null,"year":1999,
           "creators":["x","y"],"yearsRunning":"1999-2001","unknown":{"deep":[1]}},
      "2":[false,"",0,"p",null,null,null,"s",null,null]}})");
  ASSERT_TRUE(v.ok()) << v.error();
  auto r = from_value<ShowMappingCache>(*v);
  ASSERT_TRUE(r.ok()) << r.error();
  // The largest 64-bit value must arrive exactly; a detour through double would round it up to
  // 18446744073709551616.
  EXPECT_EQ(r->lastUpdated, 18446744073709551615u);
  // The size is asserted before the lookups because at() throws when a key is absent.
  ASSERT_EQ(r->shows.size(), 2u);
  const ShowMappingData& a = r->shows.at("1");
  EXPECT_TRUE(a.isMapped);
  EXPECT_EQ(a.location, "/m/a");
  EXPECT_EQ(a.year, 1999u);
  EXPECT_FALSE(a.posterUrl.has_value());
  EXPECT_EQ(a.creators, (std::vector<std::string>{"x", "y"}));
  // Here members are found by position. Counting from zero, element 3 is "p" and lands in
  // posterUrl, element 7 is "s" and lands in studio, and the nulls leave their optionals empty.
  const ShowMappingData& b = r->shows.at("2");
  EXPECT_EQ(b.posterUrl, "p");
  EXPECT_EQ(b.studio, "s");
  EXPECT_FALSE(b.year.has_value());
}

// Cache files as the application writes them (pretty form).
std::string cache_text(const std::string& show_body) {
  return "{\n  \"lastUpdated\": 1,\n  \"mappingsChecksum\": \"x\",\n  \"shows\": {\n    \"7\": "
         "{\n" +
         show_body + "\n    }\n  }\n}";
}

// Positions follow the kind of error. A wrong scalar is reported at its last byte: in `
// "lastUpdated": -1` the digit is column 19. A missing field is reported at the record's closing
// brace, and a repeated one at the closing quote of its second key. A list found in place of a map
// is reported one column before its bracket.
TEST(JsonRecordFromText, CacheFileErrorsCarryPositions) {
  // Two results differ from the from_value route. A repeated record member is an error here,
  // whereas parse would keep the later one. An array with a fourth element gives "trailing
  // characters" at that element, not an invalid length. Skipped members also have their own
  // wording: [1,] inside an unknown member is "expected value", not "trailing comma".
  const Row rows[] = {
      {"{\n  \"lastUpdated\": -1,\n  \"mappingsChecksum\": \"x\",\n  \"shows\": {}\n}",
       "invalid value: integer `-1`, expected u64 at line 2 column 19"},
      {"{\n  \"lastUpdated\": 1.0,\n  \"mappingsChecksum\": \"x\",\n  \"shows\": {}\n}",
       "invalid type: floating point `1.0`, expected u64 at line 2 column 20"},
      {"{\n  \"lastUpdated\": 1,\n  \"shows\": {}\n}",
       "missing field `mappingsChecksum` at line 4 column 1"},
      {"{\n  \"lastUpdated\": 1,\n  \"lastUpdated\": 2,\n  \"mappingsChecksum\": \"x\",\n  "
       "\"shows\": {}\n}",
       "duplicate field `lastUpdated` at line 3 column 15"},
      {cache_text("      \"isMapped\": true,\n      \"location\": \"/a\",\n      \"lastChecked\": "
                  "2,\n      \"year\": 1999.0"),
       "invalid type: floating point `1999.0`, expected u32 at line 9 column 20"},
      {cache_text("      \"isMapped\": true,\n      \"lastChecked\": 2"),
       "missing field `location` at line 8 column 5"},
      {cache_text("      \"isMapped\": true,\n      \"isMapped\": false,\n      \"location\": "
                  "\"/a\",\n      \"lastChecked\": 2"),
       "duplicate field `isMapped` at line 7 column 16"},
      {cache_text("      \"isMapped\": true,\n      \"location\": \"/a\",\n      \"lastChecked\": "
                  "2,\n      \"year\": 4294967296"),
       "invalid value: integer `4294967296`, expected u32 at line 9 column 24"},
      {"{\n  \"lastUpdated\": 1,\n  \"mappingsChecksum\": \"x\",\n  \"shows\": []\n}",
       "invalid type: sequence, expected a map at line 4 column 11"},
      {"{\n  \"lastUpdated\": 1,\n  \"mappingsChecksum\": \"x\",\n  \"shows\": {\"1\": \"str\"}\n}",
       "invalid type: string \"str\", expected struct ShowMappingData at line 4 column 22"},
      {"{\n  \"lastUpdated\": 1,\n  \"mappingsChecksum\": 5,\n  \"shows\": {}\n}",
       "invalid type: integer `5`, expected a string at line 3 column 23"},
      {"{\n  \"lastUpdated\": \"1\",\n  \"mappingsChecksum\": \"x\",\n  \"shows\": {}\n}",
       "invalid type: string \"1\", expected u64 at line 2 column 20"},
      {"null", "invalid type: null, expected struct ShowMappingCache at line 1 column 4"},
      {R"("x")", "invalid type: string \"x\", expected struct ShowMappingCache at line 1 column 3"},
      {R"([1, "c"])",
       "invalid length 2, expected struct ShowMappingCache with 3 elements at line 1 column 8"},
      {R"([1, "c", {}, 4])", "trailing characters at line 1 column 14"},
      {R"([1, "c", {"7": [true, "/a", 5]}])",
       "invalid length 3, expected struct ShowMappingData with 10 elements at line 1 column 30"},
      {R"({"mappingsChecksum":"c","x":[1,, 2]})", "expected value at line 1 column 32"},
      // Syntax errors inside known members and after the record.
      {R"({"lastUpdated":1,"mappingsChecksum":"c","shows":{},})",
       "trailing comma at line 1 column 52"},
      {R"({"lastUpdated":1 "mappingsChecksum":"c"})", "expected `,` or `}` at line 1 column 18"},
      {R"({"lastUpdated":1,"mappingsChecksum":"c","shows":{}} x)",
       "trailing characters at line 1 column 53"},
      {R"({"lastUpdated":01})", "invalid number at line 1 column 17"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"lastUpdated\"", "EOF while parsing an object at line 1 column 14"},
      // A skipped member is scanned the way an ignored value is.
      {R"({"x":[1,],"lastUpdated":1})", "expected value at line 1 column 9"},
      {R"({"x":{"a":1,}})", "key must be a string at line 1 column 13"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":"\q"})", "invalid escape at line 1 column 8"},
      {R"({"x":1.})", "invalid number at line 1 column 8"},
      {R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
      {R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(text_error<ShowMappingCache>(row.input), row.expected) << row.input;
}

TEST(JsonRecordFromText, AcceptedShapes) {
  // Three liberties in one text: an unknown member with nested content comes first, the known
  // members are out of order, and key "1" occurs twice in the map.
  auto r = from_text<ShowMappingCache>(
      R"({"zz":{"a":[1,{"b":null}],"c":"\u00e9","d":-1.5e3},"shows":{"1":{"isMapped":true,"location":"a","lastChecked":1},
          "1":{"isMapped":false,"location":"b","lastChecked":2,"creators":null,"year":null}},
          "lastUpdated":7,"mappingsChecksum":"c"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->lastUpdated, 7u);
  ASSERT_EQ(r->shows.size(), 1u);
  EXPECT_EQ(r->shows.at("1").location, "b");  // the later of two equal keys wins
  EXPECT_FALSE(r->shows.at("1").year.has_value());

  // Array form works at both levels here. In the inner list, element 5 is the year and element 8
  // the creators.
  auto arr = from_text<ShowMappingCache>(
      R"([1, "c", {"7": [true, "/a", 5, null, null, 1999, null, null, ["w"], null]}])");
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_EQ(arr->shows.at("7").year, 1999u);
  EXPECT_EQ(arr->shows.at("7").creators, (std::vector<std::string>{"w"}));
}

TEST(JsonRecordFromText, DepthLimitAppliesToSkippedMembers) {
  // The record's own brace uses one level, so the 127th bracket is level 128. Five bytes come
  // before the brackets, which puts the error at column 5 + 127 = 132.
  std::string deep = "{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_EQ(text_error<ShowMappingCache>(deep), "recursion limit exceeded at line 1 column 132");
  // 126 brackets plus the enclosing brace make 127 levels, the most allowed. The required members
  // follow the skipped one, so "accepted" also shows that reading resumes correctly after it.
  std::string ok = "{\"x\":" + std::string(126, '[') + std::string(126, ']') +
                   ",\"lastUpdated\":1,\"mappingsChecksum\":\"\",\"shows\":{}}";
  EXPECT_EQ(text_error<ShowMappingCache>(ok), "accepted");
}

TEST(JsonRecordWrite, DeclaredOrderEveryMemberPresent) {
  ShowMappingCache c;
  c.lastUpdated = 5;
  c.mappingsChecksum = "c";
  ShowMappingData d;
  d.isMapped = true;
  d.location = "/a";
  d.lastChecked = 3;
  d.year = 1999;
  d.creators = std::vector<std::string>{"x"};
  c.shows["7"] = d;
  // Empty optionals are written as null and not left out, so the output always has the record's
  // full set of members.
  EXPECT_EQ(
      to_text(c),
      R"({"lastUpdated":5,"mappingsChecksum":"c","shows":{"7":{"isMapped":true,"location":"/a","lastChecked":3,"posterUrl":null,"cachedPosterUrl":null,"year":1999,"genre":null,"studio":null,"creators":["x"],"yearsRunning":null}}})");
  // The pretty form indents by two spaces per level and ends without a newline.
  EXPECT_EQ(to_text(PathMappingDto{"s", "/p", "/l", std::nullopt}, Style::Pretty),
            "{\n  \"serverId\": \"s\",\n  \"plexRoot\": \"/p\",\n  \"localRoot\": \"/l\",\n  "
            "\"platform\": null\n}");
  // Written text reads back to the same record.
  auto back = from_text<ShowMappingCache>(to_text(c, Style::Pretty));
  ASSERT_TRUE(back.ok()) << back.error();
  // The records are compared through their written text, which contains every member.
  EXPECT_EQ(to_text(*back), to_text(c));
  // An empty list stays on one line even in the pretty form.
  EXPECT_EQ(to_text(std::vector<PathMappingDto>{}, Style::Pretty), "[]");
  EXPECT_EQ(to_text(std::optional<ShowMappingCache>{}), "null");
}

struct WithValue {
  std::string name;
  // A Value takes JSON of any shape but is still required. A null counts as present, while leaving
  // the member out is an error.
  Value settings;
  std::optional<Value> extra;
};
MQ_JSON_RECORD(WithValue, name, settings, extra)

TEST(JsonRecordWrite, FreeValuesInsideRecordsAreSorted) {
  // settings precedes name in the input, yet the output follows the declared order. Inside the
  // free value the keys are sorted instead: a before b, and c before d.
  auto r = from_text<WithValue>(R"({"settings":{"b":1,"a":{"d":1,"c":2}},"name":"n"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(to_text(*r), R"({"name":"n","settings":{"a":{"c":2,"d":1},"b":1},"extra":null})");
  // The text is 12 bytes long, so the position is again the closing brace.
  EXPECT_EQ(text_error<WithValue>(R"({"name":"n"})"),
            "missing field `settings` at line 1 column 12");
  EXPECT_EQ(value_error<WithValue>(R"({"name":"n","settings":null})"), "accepted");
  EXPECT_EQ(value_error<WithValue>(R"({"name":"n"})"), "missing field `settings`");
}

// With 26 members this is the largest record here; it exercises the macro with a long member list.
struct Wide {
  int a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20,
      a21, a22, a23, a24, a25, a26;
};
MQ_JSON_RECORD(Wide, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17,
               a18, a19, a20, a21, a22, a23, a24, a25, a26)

TEST(JsonRecordWrite, WideRecords) {
  // The empty braces set every member to zero. The struct has no default values, so without them
  // to_text would read uninitialized integers.
  Wide w{};
  w.a26 = -26;
  const std::string text = to_text(w);
  // The last ten characters are exactly the final member and the closing brace, which shows that
  // the list was written to its end.
  EXPECT_EQ(text.substr(text.size() - 10), R"("a26":-26})");
  auto back = from_text<Wide>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->a26, -26);
}

}  // namespace
}  // namespace mq::json
