/*
 * Checks how Plex section answers in JSON or XML become folder paths or sections with their
 * folders. Each table row feeds one text to a reader and compares the whole result, so order and
 * duplicates count too. The roots readers return bare paths, the list readers return
 * PlexLibraryDto values. The fallback readers take the same kinds of text but keep or drop other
 * sections, so their rows differ from those of sections_from_xml.
 */
#include "plex/api/sections.hpp"

#include <gtest/gtest.h>

namespace mq::plex::api {
namespace {

using json::Value;
using Paths = std::vector<std::string>;

// Location may be one object or a list of them; an entry without a usable path is passed over and
// does not spoil the rest.
TEST(SectionRoots, FromDirectoryEntry) {
  struct Case {
    const char* entry;
    Paths expected;
  };
  // In the long row the number 7, the empty path, the bare string, null and the entry with only an
  // id add nothing. That leaves /a, /b, /a: order is kept and a repeated folder is not merged.
  const Case cases[] = {
      {R"({"Location":{"id":1,"path":"/data/movies"}})", {"/data/movies"}},
      {R"({"Location":[{"path":"/a"},{"path":7},{"path":""},"x",null,{"id":2},{"path":"/b"},{"path":"/a"}]})",
       {"/a", "/b", "/a"}},
      {R"({"Location":"/not/a/list"})", {}},
      {R"({"Location":null})", {}},
      {R"({"key":"1"})", {}},
      {R"([{"Location":{"path":"/a"}}])", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_roots_from_directory_json(Value::parse(c.entry)), c.expected) << c.entry;
}

TEST(SectionRoots, FromJsonAnswer) {
  struct Case {
    const char* doc;
    // nullopt means there was no Directory member inside a MediaContainer; an empty list means
    // Directory was there but gave no folders, as with [] or "text".
    std::optional<Paths> expected;
  };
  const Case cases[] = {
      {R"({"MediaContainer":{"Directory":[{"Location":{"path":"/a"}},{"Location":[{"path":"/b"},{"path":"/c"}]}]}})",
       Paths{"/a", "/b", "/c"}},
      {R"({"MediaContainer":{"Directory":{"Location":{"path":"/one"}}}})", Paths{"/one"}},
      {R"({"MediaContainer":{"Directory":[]}})", Paths{}},
      {R"({"MediaContainer":{"Directory":"text"}})", Paths{}},
      {R"({"MediaContainer":{"size":0}})", std::nullopt},
      {R"({"errors":[{"code":401}]})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_roots_from_json(Value::parse(c.doc)), c.expected) << c.doc;
}

// A self-closing Location counts anywhere, an open one only inside an open Directory.
TEST(SectionRoots, FromXml) {
  struct Case {
    const char* name;
    const char* xml;
    Paths expected;
  };
  // In the mismatch row the stray end tag comes while Directory is open, so /b is never read but
  // /a stays. A path with an unknown entity is dropped whole, not shortened to "/".
  const Case cases[] = {
      {"self-closing then open Location in one Directory",
       R"(<MediaContainer><Directory key="1"><Location id="1" path="/A"/><Location id="2" path="/B"></Location></Directory></MediaContainer>)",
       {"/A", "/B"}},
      {"self-closing Location outside any Directory counts",
       R"(<MediaContainer><Location path="/top"/></MediaContainer>)",
       {"/top"}},
      {"open Location outside any Directory does not",
       R"(<MediaContainer><Location path="/top"></Location></MediaContainer>)",
       {}},
      {"entity in a path, unknown entity skipped, empty skipped",
       R"(<M><Directory><Location path="/Tom &amp; Jerry"/><Location path="/&bad;"/><Location path=""/></Directory></M>)",
       {"/Tom & Jerry"}},
      {"self-closing Directory does not open one",
       R"(<M><Directory key="1"/><Location path="/x"></Location></M>)",
       {}},
      {"breaks off at a mismatched end tag, keeping earlier paths",
       R"(<M><Directory><Location path="/a"/></Location><Location path="/b"/></Directory></M>)",
       {"/a"}},
      {"JSON text gives nothing", R"({"MediaContainer":{"size":0}})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_roots_from_xml(c.xml), c.expected) << c.name;
}

using Dtos = std::vector<PlexLibraryDto>;

TEST(SectionList, FromXml) {
  struct Case {
    const char* name;
    const char* xml;
    Dtos expected;
  };
  // Expected values are braced as key, type, title, folders. In the fault row section 2 is still
  // open when the stray end tag comes, so only the closed section 1 is returned.
  const Case cases[] = {
      {"two sections, each with its own folders",
       R"(<MediaContainer size="2"><Directory key="1" type="movie" title="Movies"><Location id="1" path="/m1"/><Location id="2" path="/m2"/></Directory>
          <Directory key="2" type="show" title="TV &amp; More"><Location path="/tv"></Location></Directory></MediaContainer>)",
       {{"1", "movie", "Movies", {"/m1", "/m2"}}, {"2", "show", "TV & More", {"/tv"}}}},
      {"missing type is empty; missing title drops the section",
       R"(<M><Directory key="1" title="A"></Directory><Directory key="2"><Location path="/x"/></Directory></M>)",
       {{"1", "", "A", {}}}},
      {"self-closing Directory gives a section without folders",
       R"(<M><Directory key="3" type="artist" title="Music"/></M>)",
       {{"3", "artist", "Music", {}}}},
      {"Location outside a Directory is not collected",
       R"(<M><Location path="/stray"/><Directory key="1" title="A"></Directory></M>)",
       {{"1", "", "A", {}}}},
      {"reading stops at a fault, keeping earlier sections",
       R"(<M><Directory key="1" title="A"></Directory><Directory key="2" title="B"></Location></Directory></M>)",
       {{"1", "", "A", {}}}},
      {"HTML page", "<html><body>Oops</body></html>", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sections_from_xml(c.xml), c.expected) << c.name;
}

TEST(SectionList, FallbackReadings) {
  // The numeric key 2 drops section B, while the numeric type 5 is merely read as an empty type,
  // so C stays.
  EXPECT_EQ(
      fallback_sections_from_json(Value::parse(
          R"({"MediaContainer":{"Directory":[{"key":"1","title":"A","Location":{"path":"/a"}},{"key":2,"title":"B"},{"key":"3","type":5,"title":"C"}]}})")),
      (Dtos{{"1", "", "A", {"/a"}}, {"3", "", "C", {}}}));
  // A lone Directory object gives no sections here, although parse_roots_from_json accepts that
  // shape.
  EXPECT_EQ(fallback_sections_from_json(
                Value::parse(R"({"MediaContainer":{"Directory":{"key":"1","title":"A"}}})")),
            Dtos{});
  struct Case {
    const char* name;
    const char* xml;
    Dtos expected;
  };
  // Two rows go the other way from sections_from_xml: a self-closing Directory is left out, and a
  // section still open at the fault is kept with /a, which was read before it.
  const Case cases[] = {
      {"start tags count with their folders; self-closing ones do not",
       R"(<M><Directory key="1" type="movie" title="A"><Location path="/a"/><Location path="/b"></Location></Directory><Directory key="2" title="B"/></M>)",
       {{"1", "movie", "A", {"/a", "/b"}}}},
      {"folders of an unusable section do not go to the one before",
       R"(<M><Directory key="1" title="A"></Directory><Directory key="2"><Location path="/x"/></Directory><Location path="/y"/></M>)",
       {{"1", "", "A", {}}}},
      {"a section cut short is kept with the folders read so far",
       R"(<M><Directory key="1" title="A"><Location path="/a"/></Oops><Location path="/b"/>)",
       {{"1", "", "A", {"/a"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(fallback_sections_from_xml(c.xml), c.expected) << c.name;
}

}  // namespace
}  // namespace mq::plex::api
