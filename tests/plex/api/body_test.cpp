/*
 * Turns response bodies into JSON documents and compares them with expected JSON text, one table
 * of bodies per entry point. JSON text is parsed, and XML goes through a converter that the caller
 * picks or the entry point implies. The entry points part ways on text that is neither:
 * answer_body_document keeps it under `_raw`, while content_body_document and
 * collection_body_document give it back as a JSON string. They also differ on JSON that does not
 * parse, which is `_raw` for the first and an error for the other two.
 */
#include "plex/api/body.hpp"

#include <gtest/gtest.h>

namespace mq::plex::api {
namespace {

using json::Value;

// Encoding works byte by byte with upper-case hex digits, so the two UTF-8 bytes of one accented
// letter give `%C3%A9`. A space becomes `%20`, never a plus sign, and a literal plus must become
// `%2B` so that a query parser cannot read it as a space.
TEST(ReadBody, PercentEncode) {
  EXPECT_EQ(percent_encode("abcXYZ019-._~"), "abcXYZ019-._~");
  EXPECT_EQ(percent_encode("a+b/c d=&?%"), "a%2Bb%2Fc%20d%3D%26%3F%25");
  EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(percent_encode(""), "");
}

TEST(ReadBody, ShowsAnswers) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  // Trimming serves the parser only. A body of white space, `{"a":1}` and a no-break space (bytes
  // C2 A0) parses as the object, but a body of space, tab, space comes back under `_raw` with its
  // three characters intact.
  const Case cases[] = {
      {"Directory list kept, other members dropped",
       R"({"MediaContainer":{"size":2,"Directory":[{"title":"a"},{"title":"b"}],"Metadata":[{"x":1}]}})",
       R"({"MediaContainer":{"Directory":[{"title":"a"},{"title":"b"}]}})"},
      {"Directory as one object becomes a one-element list",
       R"({"MediaContainer":{"Directory":{"title":"a"}}})",
       R"({"MediaContainer":{"Directory":[{"title":"a"}]}})"},
      {"Metadata-only answers move under Directory",
       R"({"MediaContainer":{"Metadata":[{"title":"m"}]}})",
       R"({"MediaContainer":{"Directory":[{"title":"m"}]}})"},
      {"Directory a string and no Metadata list gives an empty list",
       R"({"MediaContainer":{"Directory":"x","Metadata":{"a":1}}})",
       R"({"MediaContainer":{"Directory":[]}})"},
      {"MediaContainer not an object gives an empty list", R"({"MediaContainer":5})",
       R"({"MediaContainer":{"Directory":[]}})"},
      {"no MediaContainer: unchanged", R"({"errors":[1]})", R"({"errors":[1]})"},
      {"array: unchanged", R"([1,{"MediaContainer":{}}])", R"([1,{"MediaContainer":{}}])"},
      {"white space around JSON", " \n {\"a\":1}\xC2\xA0", R"({"a":1})"},
      {"invalid JSON starting with a brace", "{\"a\":", R"({"_raw":"{\"a\":"})"},
      {"empty body", "", R"({"_raw":""})"},
      {"white space only keeps the white space", " \t ", R"({"_raw":" \t "})"},
      {"plain text", "OK", R"({"_raw":"OK"})"},
      {"XML show list",
       R"(  <MediaContainer><Directory ratingKey="1" title="S"/></MediaContainer>)",
       R"({"MediaContainer":{"Directory":[{"ratingKey":"1","title":"S"}]}})"},
  };
  // Both sides are parsed values, so spacing in the expected text does not count. EXPECT rather
  // than ASSERT lets the later rows run after a mismatch, with the row's name in the message.
  for (const auto& c : cases)
    EXPECT_EQ(answer_body_document(c.body, Converter::Shows), Value::parse(c.expected)) << c.name;
}

// JSON passes through untouched for Media and Search, extra members such as `size` included,
// whereas Shows rebuilds the document around its Directory list. The Search converter may decline
// an XML text, and the body then ends up under `_raw`.
TEST(ReadBody, EpisodeAndSearchAnswers) {
  struct Case {
    const char* name;
    Converter converter;
    std::string body;
    std::string expected;
  };
  // The last row has balanced brackets, so its depth of 200 alone makes it unparseable. The
  // expected text holds those brackets inside a string, where they add no nesting and parse
  // normally.
  const Case cases[] = {
      {"episode JSON unchanged", Converter::Media, R"({"MediaContainer":{"size":1,"Metadata":[]}})",
       R"({"MediaContainer":{"size":1,"Metadata":[]}})"},
      {"episode XML is the media document", Converter::Media,
       R"(<MediaContainer size="1"><Video title="E" index="3"><Media><Part file="/e.mkv"/></Media></Video></MediaContainer>)",
       R"({"MediaContainer":{"Metadata":[{"Media":[{"Part":[{"file":"/e.mkv"}]}],"index":3,"title":"E"}]}})"},
      {"search JSON unchanged", Converter::Search,
       R"({"MediaContainer":{"Hub":[{"type":"show"}]}})",
       R"({"MediaContainer":{"Hub":[{"type":"show"}]}})"},
      {"search XML with the word", Converter::Search, R"(<MediaContainer><Hub/></MediaContainer>)",
       R"({"MediaContainer":{"Hub":[]}})"},
      {"search XML without the word", Converter::Search, "<html>x</html>",
       R"({"_raw":"<html>x</html>"})"},
      {"JSON nested deeper than the limit is an unparseable answer", Converter::Media,
       std::string(200, '[') + std::string(200, ']'),
       R"({"_raw":")" + std::string(200, '[') + std::string(200, ']') + R"("})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answer_body_document(c.body, c.converter), Value::parse(c.expected)) << c.name;
}

// Text that opens like JSON must parse or the call fails, so a truncated answer is not mistaken
// for plain text. `OK` and blank text do not open that way and come back whole as strings, line
// break included.
TEST(ReadBody, ContentAnswers) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;  // JSON text of the answer, or the prefix of the error
    // Defaults to true so that only the failing rows have to spell it out.
    bool ok = true;
  };
  const Case cases[] = {
      {"JSON object", R"({"MediaContainer":{"Metadata":[{"title":"x"}]}})",
       R"({"MediaContainer":{"Metadata":[{"title":"x"}]}})"},
      {"JSON array", " [1,2] ", "[1,2]"},
      {"XML is the media document", R"(<MediaContainer><Video title="M"/></MediaContainer>)",
       R"({"MediaContainer":{"Metadata":[{"Media":[],"title":"M"}]}})"},
      {"plain text as a JSON string", "OK", R"("OK")"},
      {"white space as a JSON string", "  \n", R"("  \n")"},
      {"empty text", "", R"("")"},
      {"cut-short JSON fails", R"({"MediaContainer":{)", "JSON parse error: ", false},
      {"JSON deeper than the limit fails", std::string(200, '[') + std::string(200, ']'),
       "JSON parse error: recursion limit exceeded", false},
  };
  for (const auto& c : cases) {
    auto r = content_body_document(c.body);
    if (c.ok) {
      // ASSERT leaves the test here on failure, because the next line dereferences the result.
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(*r, Value::parse(c.expected)) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      // Only the start is compared, since the parser's own detail follows the prefix.
      EXPECT_TRUE(r.error().starts_with(c.expected)) << c.name << ": " << r.error();
    }
  }
}

TEST(ReadBody, CollectionAnswers) {
  struct Case {
    const char* name;
    CollectionConverter converter;
    std::string body;
    std::string expected;  // JSON text of the answer, or the prefix of the error
    bool ok = true;
  };
  using enum CollectionConverter;
  // `</Video>` does not match the open `<Directory>`. The text is named because its row needs it
  // twice: as the body, and dumped as the JSON string expected back.
  const std::string broken = "<MediaContainer><Directory ratingKey=\"1\"></Video></MediaContainer>";
  const Case cases[] = {
      {"JSON after white space and line breaks, written again in key order", Collections,
       "\n\r\t "
       "{\"MediaContainer\":{\"size\":1,\"Metadata\":[{\"title\":\"C\",\"ratingKey\":\"9\"}]}}\n",
       R"({"MediaContainer":{"Metadata":[{"ratingKey":"9","title":"C"}],"size":1}})"},
      {"XML collections", Collections,
       R"(<MediaContainer><Directory ratingKey="1" title="A"></Directory></MediaContainer>)",
       R"({"MediaContainer":{"Metadata":[{"ratingKey":"1","title":"A"}]}})"},
      {"XML items", Items,
       R"( <MediaContainer><Video ratingKey="3" title="x"></Video></MediaContainer>)",
       R"({"MediaContainer":{"Metadata":[{"ratingKey":"3"}]}})"},
      {"broken XML is the whole text as a JSON string", Items, broken, json::Value(broken).dump()},
      {"plain text as a JSON string", Collections, "Unauthorized", R"("Unauthorized")"},
      {"white space only, untrimmed", Collections, " \n ", R"(" \n ")"},
      {"empty", Items, "", R"("")"},
      {"JSON that does not parse fails", Collections, "[1,", "JSON parse error: ", false},
  };
  for (const auto& c : cases) {
    auto r = collection_body_document(c.body, c.converter);
    if (c.ok) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      // Serialised text is compared here, so member order counts too: the first row sends `size`
      // before `Metadata` and expects it after.
      EXPECT_EQ(r->dump(), Value::parse(c.expected).dump()) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().starts_with(c.expected)) << c.name << ": " << r.error();
    }
  }
}

}  // namespace
}  // namespace mq::plex::api
