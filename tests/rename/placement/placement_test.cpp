// Movie destination placement through compute_movie_destinations: root matching, folders kept,
// the own-folder rule and its folder name, unmatched movies, and the argument errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/support.hpp"
#include "core/json/json.hpp"

namespace mq::rename::placement {
namespace {

// A failed parse is reported with EXPECT, because ASSERT can only leave a function that returns
// void. A default Value is then handed on so that the caller can still run.
json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? v.value() : json::Value();
}

command::Answer place(json::Value request) {
  json::Value args = json::Value::object();
  args["request"] = std::move(request);
  return test::call("compute_movie_destinations", std::move(args));
}

// An empty proposed means that the movie was not placed, which is still a successful answer.
struct Row {
  const char* what;
  std::vector<std::string> roots;
  std::string path;
  std::string title;
  const char* movies;  // the `movies` group as JSON
  std::string proposed;
};

constexpr const char* kOn = R"({"ownFolderPerMovie":true})";
constexpr const char* kOff = R"({"ownFolderPerMovie":false})";
const std::string kBase = "Heat (1995).mkv";

// One item per call, as the page sends it.
void expect_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The year goes along with each row but plays no part in the folder name: the title Heat gives
    // the folder Heat, and 1995 shows up only through base_name.
    json::Value item = {{"rating_key", "42"},
                        {"original_path", row.path},
                        {"base_name", kBase},
                        {"title", row.title},
                        {"year", 1995}};
    json::Value request = {{"settings", {{"movies", parse(row.movies)}}},
                           {"library_roots", row.roots},
                           {"items", json::Value::array({item})}};
    const command::Answer a = place(std::move(request));
    // ASSERT leaves this helper only, so the rows after a failed call are skipped while the
    // calling test goes on.
    ASSERT_TRUE(a.ok) << a.body;
    EXPECT_EQ(a.body, R"([{"rating_key":"42","proposed":)" + json::to_text(row.proposed) + "}]");
  }
}

// The path below the matched root loses its last segment, keeps the rest and gets base_name on the
// end: /media/Movies/Crime/Heat/heat.mkv leaves Crime/Heat. Since a folder is already there, kOn
// and kOff give the same result. If /media won over /media/Movies the answer would begin with
// Movies/, so both list orders are tried. Proposals use forward slashes even for backslash paths.
TEST(MoviePlacement, FoldersBelowTheRootStayAndTheBaseNameFollows) {
  expect_rows({
      {"existing folder, own folder on",
       {"/media/Movies/"},
       "/media/Movies/Heat (1995)/heat.mkv",
       "Heat",
       kOn,
       "Heat (1995)/Heat (1995).mkv"},
      {"existing folder, own folder off",
       {"/media/Movies/"},
       "/media/Movies/Heat (1995)/heat.mkv",
       "Heat",
       kOff,
       "Heat (1995)/Heat (1995).mkv"},
      {"nested folders",
       {"/media/Movies"},
       "/media/Movies/Crime/Heat/heat.mkv",
       "Heat",
       kOn,
       "Crime/Heat/Heat (1995).mkv"},
      {"doubled slashes",
       {"/media/Movies"},
       "/media/Movies//A///a.mkv",
       "Heat",
       kOn,
       "A/Heat (1995).mkv"},
      {"the longer root wins",
       {"/media", "/media/Movies"},
       "/media/Movies/A/a.mkv",
       "Heat",
       kOn,
       "A/Heat (1995).mkv"},
      {"the longer root wins, listed first",
       {"/media/Movies", "/media"},
       "/media/Movies/A/a.mkv",
       "Heat",
       kOn,
       "A/Heat (1995).mkv"},
      {"backslashes",
       {R"(D:\Movies\)"},
       R"(D:\Movies\Film\film.mkv)",
       "Heat",
       kOn,
       "Film/Heat (1995).mkv"},
      {"backslash root, slash path",
       {R"(D:\Movies)"},
       "D:/Movies/Film/film.mkv",
       "Heat",
       kOn,
       "Film/Heat (1995).mkv"},
  });
}

// Only a JSON false turns the extra folder off; absent, null, 0, the text "false" and a movies
// group that is no object leave it on. The last segment counts as the file even before a trailing
// slash, so in /media/Movies/Film/ the name Film is dropped, no folder remains, and the title
// supplies one.
TEST(MoviePlacement, AMovieDirectlyInItsRootGetsAFolderNamedAfterItsTitle) {
  expect_rows({
      {"own folder on",
       {"/media/Movies"},
       "/media/Movies/heat.mkv",
       "Heat",
       kOn,
       "Heat/Heat (1995).mkv"},
      {"own folder off",
       {"/media/Movies"},
       "/media/Movies/heat.mkv",
       "Heat",
       kOff,
       "Heat (1995).mkv"},
      {"setting absent",
       {"/media/Movies"},
       "/media/Movies/heat.mkv",
       "Heat",
       "{}",
       "Heat/Heat (1995).mkv"},
      {"setting null",
       {"/media/Movies"},
       "/media/Movies/heat.mkv",
       "Heat",
       R"({"ownFolderPerMovie":null})",
       "Heat/Heat (1995).mkv"},
      {"setting the text false",
       {"/media/Movies"},
       "/media/Movies/heat.mkv",
       "Heat",
       R"({"ownFolderPerMovie":"false"})",
       "Heat/Heat (1995).mkv"},
      {"setting 0",
       {"/media/Movies"},
       "/media/Movies/heat.mkv",
       "Heat",
       R"({"ownFolderPerMovie":0})",
       "Heat/Heat (1995).mkv"},
      {"movies null",
       {"/media/Movies"},
       "/media/Movies/heat.mkv",
       "Heat",
       "null",
       "Heat/Heat (1995).mkv"},
      {"movies not an object",
       {"/media/Movies"},
       "/media/Movies/heat.mkv",
       "Heat",
       "[false]",
       "Heat/Heat (1995).mkv"},
      {"path equals the root",
       {"/media/Movies"},
       "/media/Movies/",
       "Heat",
       kOn,
       "Heat/Heat (1995).mkv"},
      {"a trailing slash makes the last folder the file",
       {"/media/Movies"},
       "/media/Movies/Film/",
       "Heat",
       kOn,
       "Heat/Heat (1995).mkv"},
  });
}

// A forbidden character turns into a space unless white space already adjoins it, and a run of
// them gives a single one. In Face/Off: Redux? the slash yields a space, the colon adds none to
// the one after it, and the question mark leaves nothing at the end.
TEST(MoviePlacement, TheFolderNameReplacesForbiddenCharactersAndTrimsWhiteSpace) {
  // Root, path and setting are held constant, with the movie directly in its root, because only
  // then does the title supply a folder.
  auto row = [](const char* what, std::string title, std::string proposed) {
    return Row{what, {"/media/Movies"},  "/media/Movies/m.mkv", std::move(title),
               kOn,  std::move(proposed)};
  };
  // A name left empty, or equal to "." or "..", gives no folder, and the file goes straight into
  // the root. As path segments those two mean the current and the parent folder, whereas "..." is
  // an ordinary name.
  expect_rows({
      row("one space each, none beside white space", "Face/Off: Redux?", "Face Off Redux/" + kBase),
      row("a removed character leaves one space", "Nightfall : Redux", "Nightfall Redux/" + kBase),
      row("the title's own runs of spaces stay", "Two  Rivers: Part  II",
          "Two  Rivers Part  II/" + kBase),
      row("forbidden characters in a row", "A::B", "A B/" + kBase),
      row("all nine", R"(a"b*c/d:e<f>g?h\i|j)", "a b c d e f g h i j/" + kBase),
      row("other punctuation and letters stay", "Mr. Nobody & Am\xC3\xA9lie's (Cut)",
          "Mr. Nobody & Am\xC3\xA9lie's (Cut)/" + kBase),
      row("Unicode white space trimmed", "\xE3\x80\x80 Heat\xC2\xA0\t", "Heat/" + kBase),
      row("only forbidden characters", "**??", kBase),
      row("only white space", " \xE3\x80\x80 ", kBase),
      row("empty title", "", kBase),
      row("two full stops", "..", kBase),
      row("two full stops after trimming", " .. ", kBase),
      row("one full stop", ".", kBase),
      row("three full stops are a name", "...", ".../" + kBase),
  });
}

// A movie goes below a root only when it lies under it at a folder boundary; one under no root
// keeps its element with an empty proposal instead of being placed by its full server path.
TEST(MoviePlacement, OnlyRootsAtAFolderBoundaryPlaceAMovie) {
  // In the second row /media/Movies ends inside Movies2, so the shorter /media is used and
  // Movies2/Film is kept as folders. Roots that are empty or made of slashes alone match nothing,
  // although an absolute path does lie under "/".
  expect_rows({
      {"byte prefix only", {"/media/Movies"}, "/media/Movies2/Film/film.mkv", "Film", kOn, ""},
      {"byte prefix only, a shorter root matches",
       {"/media/Movies", "/media"},
       "/media/Movies2/Film/film.mkv",
       "Film",
       kOn,
       "Movies2/Film/Heat (1995).mkv"},
      {"no root matches", {"/media/Movies"}, "/srv/films/Old/old.mkv", "Old", kOn, ""},
      {"no roots at all", {}, "/media/Movies/Heat/heat.mkv", "Heat", kOn, ""},
      {"empty root", {""}, "/media/Movies/Heat/heat.mkv", "Heat", kOn, ""},
      {"root of slashes", {"/"}, "/media/Movies/Heat/heat.mkv", "Heat", kOn, ""},
      {"root of backslashes", {R"(\\)"}, "/media/Movies/Heat/heat.mkv", "Heat", kOn, ""},
      {"root longer than the path",
       {"/media/Movies/Heat/More"},
       "/media/Movies/Heat",
       "Heat",
       kOn,
       ""},
      {"case differs", {"/media/movies"}, "/media/Movies/Heat/heat.mkv", "Heat", kOn, ""},
  });
}

TEST(MoviePlacement, EveryItemIsAnsweredInOrder) {
  // Items with no year or a null one are accepted, and unknown members such as extra are ignored.
  // The unplaced second item keeps its slot, so answers line up with the request. A slash in
  // base_name passes through, which turns C and Sub/C.mkv into C/Sub/C.mkv.
  const command::Answer a = place(parse(R"({
    "settings": {"movies": {"ownFolderPerMovie": true}, "general": {}},
    "library_roots": ["/media/Movies"],
    "items": [
      {"rating_key": "1", "original_path": "/media/Movies/a.mkv", "base_name": "A.mkv", "title": "A"},
      {"rating_key": "2", "original_path": "/media/Movies2/b.mkv", "base_name": "B.mkv", "title": "B",
       "year": null},
      {"rating_key": "3", "original_path": "/media/Movies/C/c.mkv", "base_name": "Sub/C.mkv",
       "title": "C", "year": 2001, "extra": [1]}
    ]})"));
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(a.body, R"([{"rating_key":"1","proposed":"A/A.mkv"},)"
                    R"({"rating_key":"2","proposed":""},)"
                    R"({"rating_key":"3","proposed":"C/Sub/C.mkv"}])");

  // An empty movies group counts as present, so the answer is an empty list and not the missing
  // settings error.
  const command::Answer none =
      place(parse(R"({"settings":{"movies":{}},"library_roots":[],"items":[]})"));
  ASSERT_TRUE(none.ok) << none.body;
  EXPECT_EQ(none.body, "[]");
}

TEST(MoviePlacement, RequestAndItemsMayArriveAsArrays) {
  // Arrays are read by position: settings, library_roots, items, and within an item rating_key,
  // original_path, base_name, title, year. The null year has to be written out, since an item
  // array of four elements is rejected as too short.
  const command::Answer a = place(parse(
      R"([{"movies":{"ownFolderPerMovie":false}}, ["/media/Movies"],
          [["7", "/media/Movies/x.mkv", "X.mkv", "X", null], ["8", "/media/Movies/Y/y.mkv", "Y.mkv", "Y", 1999]]])"));
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(a.body,
            R"([{"rating_key":"7","proposed":"X.mkv"},{"rating_key":"8","proposed":"Y/Y.mkv"}])");
}

// These settings are present but hold no member named exactly movies, a case with its own message
// instead of the invalid args text. A movies member that is null passes, as the placement rows
// above show. The empty item list is tried too, so the error must not wait for a movie to place.
TEST(MoviePlacement, WithoutMovieSettingsNothingIsPlaced) {
  for (const char* settings : {"{}", R"({"Movies":{}})", "null", "[]", R"("movies")"}) {
    SCOPED_TRACE(settings);
    for (const char* items :
         {"[]", R"([{"rating_key":"1","original_path":"/m/a.mkv","base_name":"A","title":"A"}])"}) {
      const command::Answer a = place(parse(std::string(R"({"settings":)") + settings +
                                            R"(,"library_roots":["/m"],"items":)" + items + "}"));
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.body, "Missing movie settings");
    }
  }
}

TEST(MoviePlacement, AnIllTypedMemberRejectsTheWholeCall) {
  // Holds one valid item and leaves the items array open; each row that uses it adds a bad second
  // item and closes the JSON. The good first item must not bring a partial answer.
  const std::string item_head =
      R"({"settings":{"movies":{}},"library_roots":["/m"],"items":[)"
      R"({"rating_key":"1","original_path":"/m/a.mkv","base_name":"A","title":"A"},)";
  const struct {
    std::string request;
    const char* detail;
  } rows[] = {
      {item_head + R"({"rating_key":5,"original_path":"/m/b.mkv","base_name":"B","title":"B"}]})",
       "invalid type: integer `5`, expected a string"},
      {item_head +
           R"({"rating_key":"2","original_path":"/m/b.mkv","base_name":"B","title":"B","year":"1995"}]})",
       R"(invalid type: string "1995", expected i32)"},
      {item_head +
           R"({"rating_key":"2","original_path":"/m/b.mkv","base_name":"B","title":"B","year":1995.5}]})",
       "invalid type: floating point `1995.5`, expected i32"},
      {item_head + R"({"rating_key":"2","original_path":"/m/b.mkv","base_name":"B"}]})",
       "missing field `title`"},
      {item_head + R"(["2","/m/b.mkv","B","B"]]})",
       "invalid length 4, expected struct MovieDestinationItem with 5 elements"},
      {R"({"settings":{"movies":{}},"items":[]})", "missing field `library_roots`"},
      {R"({"settings":{"movies":{}},"library_roots":"/m","items":[]})",
       R"(invalid type: string "/m", expected a sequence)"},
      {R"({"library_roots":[],"items":[]})", "missing field `settings`"},
      {R"([{"movies":{}},[]])",
       "invalid length 2, expected struct MovieDestinationRequest with 3 elements"},
      {R"("r")", R"(invalid type: string "r", expected struct MovieDestinationRequest)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.request);
    const command::Answer a = place(parse(row.request));
    EXPECT_FALSE(a.ok);
    // The reason is compared in full, so type, missing member and array length each keep their own
    // wording. A missing settings member is reported here, whereas a null one gets as far as the
    // movie settings check.
    EXPECT_EQ(a.body,
              std::string("invalid args `request` for command `compute_movie_destinations`: ") +
                  row.detail);
  }
  // Sent as raw arguments, because place always adds the request key.
  const command::Answer missing = test::call_json("compute_movie_destinations", "{}");
  EXPECT_EQ(missing.body,
            "invalid args `request` for command `compute_movie_destinations`: "
            "command compute_movie_destinations missing required key request");
}

}  // namespace
}  // namespace mq::rename::placement
