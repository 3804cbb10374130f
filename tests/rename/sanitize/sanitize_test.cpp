// The file-name sanitiser through sanitize_filename_cmd: every choice, the control characters,
// the trailing trim and the reserved device names, and the argument errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/support.hpp"
#include "core/json/json.hpp"

namespace mq::rename::sanitize {
namespace {

// The page's defaults: "-", "'", "-", "()", "-".
constexpr const char* kDefaults =
    R"j({"separators":"-","quotes":"'","wildcards":"-","brackets":"()","general":"-"})j";

// The settings are JSON text, either an object or an array in the order separators, quotes,
// wildcards, brackets, general. The j delimiter on the raw strings is needed because a choice such
// as "()" contains the two characters that would end a plain raw string.
command::Answer sanitize(const std::string& filename, const char* settings) {
  json::Value args = json::Value::object();
  args["filename"] = filename;
  auto choices = json::parse(settings);
  EXPECT_TRUE(choices.ok()) << settings;
  args["settings"] = choices.ok() ? choices.value() : json::Value();
  return test::call("sanitize_filename_cmd", std::move(args));
}

struct Row {
  // A std::string rather than a C string, so that a name can carry a zero byte.
  std::string filename;
  const char* settings;  // object or array form
  std::string expected;
};

void expect_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // The name is written as JSON so that control characters show up as escapes in a failure
    // message.
    SCOPED_TRACE(json::to_text(row.filename) + " with " + row.settings);
    const command::Answer a = sanitize(row.filename, row.settings);
    ASSERT_TRUE(a.ok) << a.body;
    EXPECT_EQ(a.body, json::to_text(row.expected));
  }
}

// Replacement goes character by character, and the brackets choice is a pair whose first half
// stands for < and second half for >. Accepted choices differ by group: "_" works for separators
// and general but, given for wildcards, leaves the question mark in place.
TEST(SanitizeFilename, EachChoiceReplacesOrDeletesItsCharacters) {
  expect_rows({
      // separators
      {"Alien: Covenant.mkv", kDefaults, "Alien- Covenant.mkv"},
      {"Alien: Covenant.mkv", R"j(["remove","'","-","()","-"])j", "Alien Covenant.mkv"},
      {"Alien: Covenant.mkv", R"j(["_","'","-","()","-"])j", "Alien_ Covenant.mkv"},
      {"a::b.mkv", kDefaults, "a--b.mkv"},  // no collapsing of repeats
      // quotes
      {R"j(Say "Hi".mkv)j", kDefaults, "Say 'Hi'.mkv"},
      {R"j(Say "Hi".mkv)j", R"j(["-","`","-","()","-"])j", "Say `Hi`.mkv"},
      {R"j(Say "Hi".mkv)j", R"j(["-","remove","-","()","-"])j", "Say Hi.mkv"},
      // wildcards: an asterisk and a question mark alike
      {"Why?.mkv", kDefaults, "Why-.mkv"},
      {"Why?.mkv", R"j(["-","'","remove","()","-"])j", "Why.mkv"},
      {"*Why?*.mkv", R"j(["-","'","remove","()","-"])j", "Why.mkv"},
      {"Why?.mkv", R"j(["-","'","_","()","-"])j", "Why?.mkv"},  // not a wildcard choice
      // brackets
      {"<Title>.mkv", kDefaults, "(Title).mkv"},
      {"<Title>.mkv", R"j(["-","'","-","[]","-"])j", "[Title].mkv"},
      {"<Title>.mkv", R"j(["-","'","-","remove","-"])j", "Title.mkv"},
      // general: backslash, slash, vertical bar
      {R"j(AC/DC|Live\Set.mkv)j", kDefaults, "AC-DC-Live-Set.mkv"},
      {R"j(AC/DC|Live\Set.mkv)j", R"j(["-","'","-","()","_"])j", "AC_DC_Live_Set.mkv"},
      {R"j(AC/DC|Live\Set.mkv)j", R"j(["-","'","-","()","remove"])j", "ACDCLiveSet.mkv"},
  });
}

TEST(SanitizeFilename, ValuesAreComparedExactlyAndUnknownOnesChangeNothing) {
  // Holds each of the nine replaceable characters once, between letters, so one name exercises the
  // five groups together. An unrecognised choice is no error: its characters stay, and the result
  // may still hold a slash or a colon.
  const std::string all = R"j(a:b"c*d?e<f>g\h/i|j.mkv)j";
  expect_rows({
      {all, R"j(["","","","",""])j", all},
      {all, R"j(["Remove","REMOVE","Remove","( )"," -"])j", all},
      {all, R"j(["+","\"","+","<>","|"])j", all},  // a character as its own choice
      {all, R"j(["remove","remove","remove","remove","remove"])j", "abcdefghij.mkv"},
  });
}

TEST(SanitizeFilename, ControlCharactersGoButTabLineFeedAndCarriageReturnStay) {
  // The length 13 covers the twelve characters and the literal's own terminating zero, so the name
  // has a NUL at its end as well as inside, and both go. The literal is split because c and d are
  // hex digits and would otherwise be read as part of the escape before them.
  expect_rows({
      {std::string("a\0b\x1b"
                   "c\x7f"
                   "d\x01.mkv",
                   13),
       kDefaults, "abcd.mkv"},
      {"a\tb\nc\rd.mkv", kDefaults, "a\tb\nc\rd.mkv"},
      // C1 controls and other non-ASCII text pass unchanged.
      {"\xC2\x85"
       "Am\xC3\xA9lie\xC2\x9F.mkv",
       kDefaults,
       "\xC2\x85"
       "Am\xC3\xA9lie\xC2\x9F.mkv"},
  });
}

TEST(SanitizeFilename, TrailingFullStopsAndSpacesAreTrimmed) {
  // Full stops and spaces are cut in mixed runs. A name made of nothing else comes back empty from
  // a successful call, so a caller has to be ready for an empty answer.
  expect_rows({
      {"Title. . ", kDefaults, "Title"},
      {"Title.mkv.", kDefaults, "Title.mkv"},
      {"...", kDefaults, ""},
      {". . .", kDefaults, ""},
      {"", kDefaults, ""},
      {" .Title", kDefaults, " .Title"},  // leading ones stay
      {"Title\t", kDefaults, "Title\t"},  // other white space at the end stays
      {"Title\xC2\xA0", kDefaults, "Title\xC2\xA0"},
      {"Title?.", R"j(["-","'","remove","()","-"])j", "Title"},  // trimmed after the deletions
  });
}

TEST(SanitizeFilename, ReservedDeviceNamesGetASuffix) {
  // The device check works on the name as already replaced and trimmed: with separators removed,
  // con: becomes con and only then matches. Letter case is ignored, but the suffix is added to the
  // spelling as given. CON.mkv without its full stop reads CONmkv, which is no device name, so it
  // passes.
  expect_rows({
      {"con", kDefaults, "con_file"},
      {"LPT9", kDefaults, "LPT9_file"},
      {"Com1", kDefaults, "Com1_file"},
      {"aux", kDefaults, "aux_file"},
      {"prn", kDefaults, "prn_file"},
      {"nul.", kDefaults, "nul_file"},     // trimmed first
      {"c.o.n", kDefaults, "c.o.n_file"},  // compared without full stops, suffixed with them
      {".nul", kDefaults, ".nul_file"},
      {"con\x01", kDefaults, "con_file"},
      {"con:", R"j(["remove","'","-","()","-"])j", "con_file"},
      {"<con>", R"j(["-","'","-","remove","-"])j", "con_file"},
      // Not reserved.
      {"CON.mkv", kDefaults, "CON.mkv"},
      {"COM10", kDefaults, "COM10"},
      {"LPT0", kDefaults, "LPT0"},
      {"COM0", kDefaults, "COM0"},
      {"CONSOLE", kDefaults, "CONSOLE"},
      {"c o n", kDefaults, "c o n"},
      {"con\t", kDefaults, "con\t"},
  });
}

TEST(SanitizeFilename, ArgumentsAreCheckedBeforeTheSanitiserRuns) {
  // In the last row both arguments are bad, since an empty settings object lacks its members, yet
  // filename is the one reported. Arrays that are too short and too long have different messages.
  const struct {
    const char* args;
    const char* key;
    const char* detail;
  } rows[] = {
      {R"j({"filename":"a","settings":{"separators":"-","quotes":"'","wildcards":"-","brackets":"()"}})j",
       "settings", "missing field `general`"},
      {R"j({"filename":"a","settings":["-","'","-"]})j", "settings",
       "invalid length 3, expected struct CharacterReplacement with 5 elements"},
      {R"j({"filename":"a","settings":["-","'","-","()","-","x"]})j", "settings",
       "invalid length 6, expected fewer elements in array"},
      {R"j({"filename":"a","settings":"-"})j", "settings",
       R"j(invalid type: string "-", expected struct CharacterReplacement)j"},
      {R"j({"filename":"a","settings":null})j", "settings",
       "invalid type: null, expected struct CharacterReplacement"},
      {R"j({"filename":"a","settings":["-","'",1,"()","-"]})j", "settings",
       "invalid type: integer `1`, expected a string"},
      {R"j({"filename":"a"})j", "settings",
       "command sanitize_filename_cmd missing required key settings"},
      {R"j({"filename":5,"settings":{}})j", "filename",
       "invalid type: integer `5`, expected a string"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args);
    const command::Answer a = test::call_json("sanitize_filename_cmd", row.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.body, std::string("invalid args `") + row.key +
                          "` for command `sanitize_filename_cmd`: " + row.detail);
  }
}

TEST(SanitizeFilename, OtherMembersOfTheChoicesAreIgnored) {
  // Members of the object form are found by name, so the unknown colour ahead of the others does
  // not shift them, and the colon takes the "_" of separators.
  const command::Answer a = test::call_json(
      "sanitize_filename_cmd",
      R"j({"filename":"a:b","settings":{"colour":"red","separators":"_","quotes":"'",)j"
      R"j("wildcards":"-","brackets":"()","general":"-"}})j");
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(a.body, R"j("a_b")j");
}

// A group of names answers, name by name and in order, what the single command answers.
TEST(SanitizeFilenames, EachNameAsTheSingleCommandAnswersIt) {
  // The names cover replaced, unchanged, reserved, trimmed, empty and non-ASCII cases as well as
  // control characters.
  const std::vector<std::string> names = {
      "Alien: Covenant.mkv",
      "plain.mkv",
      "con",
      "c.o.n",
      "Dots... ",
      "a\x01"
      "b\tc",
      "",
      "Why?/Who*|<x>.mkv",
      "Caf\xc3\xa9: \"quoted\".mkv",
  };
  json::Value args = json::Value::object();
  args["filenames"] = json::Value::array();
  for (const std::string& name : names) args["filenames"].push_back(name);
  args["settings"] = json::parse(kDefaults).value();
  const command::Answer many = test::call("sanitize_filenames_cmd", std::move(args));
  ASSERT_TRUE(many.ok) << many.body;
  std::string expected = "[";
  for (const std::string& name : names) {
    // The single command supplies the expected text, so the two commands are held to each other
    // rather than to a fixed list.
    const command::Answer one = sanitize(name, kDefaults);
    ASSERT_TRUE(one.ok) << one.body;
    // The comma is left out only for the first name, when expected is still just "["; even an
    // empty name adds two quote marks.
    expected += (expected.size() > 1 ? "," : "") + one.body;
  }
  EXPECT_EQ(many.body, expected + "]");

  const command::Answer none = test::call_json(
      "sanitize_filenames_cmd", std::string(R"j({"filenames":[],"settings":)j") + kDefaults + "}");
  ASSERT_TRUE(none.ok) << none.body;
  EXPECT_EQ(none.body, "[]");
}

TEST(SanitizeFilenames, ArgumentsAreCheckedBeforeTheSanitiserRuns) {
  struct Bad {
    const char* args;
    const char* key;
    const char* detail;
  };
  // One element of the wrong type rejects the whole list. The settings in the last row lack four
  // members, and the error names the first of them, quotes.
  const Bad rows[] = {
      {R"j({"filenames":"a","settings":["-","'","-","()","-"]})j", "filenames",
       R"j(invalid type: string "a", expected a sequence)j"},
      {R"j({"filenames":["a",5],"settings":["-","'","-","()","-"]})j", "filenames",
       "invalid type: integer `5`, expected a string"},
      {R"j({"filenames":["a"],"settings":{"separators":"-"}})j", "settings",
       "missing field `quotes`"},
  };
  for (const Bad& row : rows) {
    SCOPED_TRACE(row.args);
    const command::Answer a = test::call_json("sanitize_filenames_cmd", row.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.body, std::string("invalid args `") + row.key +
                          "` for command `sanitize_filenames_cmd`: " + row.detail);
  }
}

}  // namespace
}  // namespace mq::rename::sanitize
