// The video rename preview: settings checks, the items made from scope paths, warnings and
// blocking errors, and the subtitle operations found on a real tree.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "rename/engine/engine_fixture.hpp"
#include "rename/video_rename/preview.hpp"

namespace mq::rename::video_rename::testing {
namespace {

using records::PreviewRenamesRequest;
using records::PreviewResult;
using namespace std::string_literals;

// The least that passes the settings checks: three sections, all empty. With no templates given,
// the default ones apply.
json::Value ui_settings() {
  return {{"general", json::Value::object()},
          {"movies", json::Value::object()},
          {"tv", json::Value::object()}};
}

class Preview : public EngineTest {
 protected:
  // Scope paths are sent for the server srv. A test that passes counts can read afterwards how
  // many listings and stats the subtitle search needed.
  Result<PreviewResult> preview(std::vector<std::string> scope, json::Value ui = ui_settings(),
                                subtitle::DiscoveryCounts* counts = nullptr) {
    return preview_video_renames(PreviewRenamesRequest{"1", std::move(scope), std::move(ui), "srv"},
                                 ctx(), counts);
  }
  // For calls that should succeed. A failure is recorded without ending the test, and the empty
  // result lets the caller's own checks run on.
  PreviewResult ok(std::vector<std::string> scope, json::Value ui = ui_settings()) {
    auto r = preview(std::move(scope), std::move(ui));
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : PreviewResult{};
  }
  // Takes a path relative to lib. The parent folder has to be made first where a test needs one
  // below lib.
  void touch(const std::string& rel) { write_file(lib + "/" + rel, "x"); }
};

TEST_F(Preview, SettingsAreCheckedFirstAndInOrder) {
  // The sections are looked for in the order general, movies, tv, and the first one absent gives
  // the error. Being present is enough: null and 1 both count, and settings that are not an object
  // have no sections at all.
  const struct {
    json::Value ui;
    const char* error;
  } rows[] = {
      {json::Value::array(), "Missing general settings"},
      {"settings", "Missing general settings"},
      {json::Value::object(), "Missing general settings"},
      {{{"movies", 1}, {"tv", 1}}, "Missing general settings"},
      {{{"general", nullptr}, {"tv", 1}}, "Missing movie settings"},
      {{{"general", nullptr}, {"movies", nullptr}}, "Missing TV settings"},
  };
  for (const auto& row : rows) {
    auto r = preview({"/m/Film.mkv"}, row.ui);
    ASSERT_FALSE(r.ok()) << row.ui.dump();
    EXPECT_EQ(r.error(), row.error) << row.ui.dump();
    // An empty scope does not skip the checks.
    EXPECT_FALSE(preview({}, row.ui).ok());
  }
  auto empty = ok({}, {{"general", nullptr}, {"movies", nullptr}, {"tv", nullptr}});
  EXPECT_TRUE(empty.video_operations.empty() && empty.subtitle_operations.empty() &&
              empty.warnings.empty() && empty.blocking_errors.empty());
}

TEST_F(Preview, ScopeItemsSharedVectors) {
  std::ifstream f(std::string(MQ_SOURCE_DIR) + "/tests/vectors/templates.json");
  std::stringstream ss;
  ss << f.rdbuf();
  auto doc = json::parse(ss.str());
  ASSERT_TRUE(doc.ok());
  const json::Value& rows = (*doc)["engine_scope_items"];
  // Without this, an empty table would let the loop pass with nothing tested.
  ASSERT_FALSE(rows.empty());
  for (const json::Value& row : rows) {
    const std::string path = row["path"].get<std::string>();
    auto item = scope_item(path);
    // Rows of another kind are taken as episodes. The item is a variant, so get_if gives null when
    // the path was sorted into the wrong kind.
    if (row["kind"] == "movie") {
      auto* m = std::get_if<naming::MovieItem>(&item);
      ASSERT_NE(m, nullptr) << path;
      EXPECT_EQ(m->title, row["title"].get<std::string>()) << path;
      // A path alone carries no key from a server, so the fixed word local stands in. It is also
      // why the operation ids below end in _local.
      EXPECT_EQ(m->rating_key, "local");
      EXPECT_EQ(m->path, path);
      // Nothing beyond the title is filled in; a year in the file name is not split off into its
      // own field.
      EXPECT_TRUE(m->genres.empty() && !m->year && !m->collection && !m->imdb);
      continue;
    }
    auto* e = std::get_if<naming::EpisodeItem>(&item);
    ASSERT_NE(e, nullptr) << path;
    EXPECT_EQ(e->title, row["title"].get<std::string>()) << path;
    EXPECT_EQ(e->show_title, row["show_title"].get<std::string>()) << path;
    EXPECT_EQ(e->season, row["season"].get<int>()) << path;
    EXPECT_EQ(e->season_title, row["season_title"].get<std::string>()) << path;
    EXPECT_EQ(e->episode, row["episode"].get<int>()) << path;
    EXPECT_EQ(e->rating_key, "local");
    EXPECT_EQ(e->path, path);
  }
}

TEST_F(Preview, ProposalsWithTheRequestsTemplates) {
  const std::vector<std::string> scope = {"/m/Film (2010).mkv",
                                          "/tv/Show/Season 0/Show s01e03.mkv"};
  auto defaults = ok(scope);
  ASSERT_EQ(defaults.video_operations.size(), 2u);
  EXPECT_EQ(defaults.video_operations[0].new_path, "Film (2010)/Film (2010).mkv");
  EXPECT_EQ(defaults.video_operations[0].operation_id, "movie_local");
  EXPECT_EQ(defaults.video_operations[0].original_path, scope[0]);
  // The folder Season 0 wins over the s01 in the file name, giving S00 and the folder Specials,
  // while the episode number 3 comes from e03.
  EXPECT_EQ(defaults.video_operations[1].new_path, "Specials/Show - S00E03 - Show s01e03.mkv");
  EXPECT_EQ(defaults.video_operations[1].operation_id, "episode_local");

  json::Value ui = ui_settings();
  // The movie template has no {ext}, so .mkv is added at the end, and the square brackets are
  // dropped from the name. The episode template is not a string and is passed over for the
  // default.
  ui["templates"] = {{"movie", "{title} [x]"}, {"episode", 5}};
  auto chosen = ok(scope, ui);
  ASSERT_EQ(chosen.video_operations.size(), 2u);
  EXPECT_EQ(chosen.video_operations[0].new_path, "Film (2010)/Film (2010) x.mkv");
  EXPECT_EQ(chosen.video_operations[1].new_path, "Specials/Show - S00E03 - Show s01e03.mkv");

  // Empty templates leave the extension alone, a hidden name: both proposals are refused.
  ui["templates"] = {{"movie", ""}, {"episode", ""}};
  auto empty = ok(scope, ui);
  EXPECT_TRUE(empty.video_operations.empty());
  EXPECT_EQ(empty.blocking_errors,
            (std::vector<std::string>{"Failed to compute movie proposal for Film (2010)",
                                      "Failed to compute episode proposal for Show s01e03"}));
}

TEST_F(Preview, PathLengthWarningsForEpisodesOnly) {
  json::Value ui = ui_settings();
  // Without season folders the proposed path is the bare file name, which makes its length easy to
  // set.
  ui["tv"] = {{"seasonFolders", false}};
  ui["templates"] = {{"episode", "{title}{ext}"}, {"movie", "{title}{ext}"}};
  // 251 letters and .mkv make 255, the longest length that passes; 252 letters make 256 and are
  // warned about. The movie name has 304 characters and gets no warning.
  const std::string ep255 = "/tv/Show/Season 1/" + std::string(251, 'a') + ".mkv";
  const std::string ep256 = "/tv/Show/Season 1/" + std::string(252, 'b') + ".mkv";
  const std::string movie = "/m/" + std::string(300, 'c') + ".mkv";
  const std::string long_path = std::string(252, 'b') + ".mkv";

  // On unless it is a real false.
  const json::Value generals[] = {
      json::Value::object(),
      nullptr,
      {{"safety", 1}},
      {{"safety", {{"pathLengthCheck", true}}}},
      {{"safety", {{"pathLengthCheck", "false"}}}},
      {{"safety", {{"pathLengthCheck", 0}}}},
      {{"safety", {{"pathLengthCheck", nullptr}}}},
  };
  for (const json::Value& general : generals) {
    json::Value u = ui;
    u["general"] = general;
    auto r = ok({ep255, ep256, movie}, u);
    EXPECT_EQ(r.warnings, std::vector<std::string>{"Path too long (256): " + long_path})
        << general.dump();
    // A warning does not hold back the operation.
    EXPECT_EQ(r.video_operations.size(), 3u);
  }
  ui["general"] = {{"safety", {{"pathLengthCheck", false}}}};
  EXPECT_TRUE(ok({ep255, ep256, movie}, ui).warnings.empty());
}

// A proposal is refused when it is absolute, holds a dot or dot-dot part, or is empty. The last
// row gets an empty path because its template is empty, no movie folder is added, and the scope
// path has no extension.
TEST_F(Preview, UnsafeProposalsAreBlockedAndGetNoOperation) {
  touch("Film.mkv");
  touch("Film.en.srt");
  const std::string film = lib + "/Film.mkv";
  const struct {
    const char* movie_template;
    json::Value movies;
    std::string scope;
    std::string error;
  } rows[] = {
      {"/{title}{ext}", json::Value::object(), film, "Unsafe proposed path for Film: /Film.mkv"},
      {"../{title}{ext}", json::Value::object(), film,
       "Unsafe proposed path for Film: ../Film.mkv"},
      {"a/./{title}{ext}", json::Value::object(), film,
       "Unsafe proposed path for Film: a/./Film.mkv"},
      {"", {{"ownFolderPerMovie", false}}, "/m/Film", "Unsafe proposed path for Film: "},
  };
  for (const auto& row : rows) {
    json::Value ui = ui_settings();
    ui["movies"] = row.movies;
    ui["templates"] = {{"movie", row.movie_template}};
    auto r = ok({row.scope}, ui);
    EXPECT_TRUE(r.video_operations.empty()) << row.movie_template;
    EXPECT_EQ(r.blocking_errors, std::vector<std::string>{row.error});
    // The subtitles are looked up all the same.
    EXPECT_EQ(r.subtitle_operations.size(), row.scope == film ? 1u : 0u);
  }
  json::Value ui = ui_settings();
  // Dot-dot in the middle is refused too, although e/../x.mkv would collapse to a harmless x.mkv.
  ui["templates"] = {{"episode", "{title}/../x"}};
  auto ep = ok({"/tv/Show/Season 1/e.mkv"}, ui);
  EXPECT_TRUE(ep.video_operations.empty());
  EXPECT_EQ(ep.blocking_errors, std::vector<std::string>{"Unsafe proposed path for e: e/../x.mkv"});
}

TEST_F(Preview, APathHoldingNulIsSkippedWithAWarning) {
  touch("Film.mkv");
  touch("Film.en.srt");
  // The s suffix keeps the NUL and what follows it. As a plain C string the path would end there
  // and read as the real Film.mkv.
  auto r = ok({lib + "/Film.mkv\0/x.mkv"s, lib + "/Film.mkv"});
  // In the warning the NUL is written as a backslash and a zero, so the text stays printable. The
  // path gets no operation of either kind, and the next path is handled as usual.
  EXPECT_EQ(r.warnings, std::vector<std::string>{"Skipped " + lib +
                                                 "/Film.mkv\\0/x.mkv: file name contained an "
                                                 "unexpected NUL byte"});
  ASSERT_EQ(r.video_operations.size(), 1u);
  EXPECT_EQ(r.video_operations[0].original_path, lib + "/Film.mkv");
  EXPECT_EQ(r.subtitle_operations.size(), 1u);
}

// "subtitle_" and a version-4 UUID, hyphenated lower-case.
bool is_subtitle_id(const std::string& id) {
  const std::string prefix = "subtitle_";
  // The length is settled first, so the fixed positions read below are in range.
  if (id.rfind(prefix, 0) != 0 || id.size() != prefix.size() + 36) return false;
  const std::string u = id.substr(prefix.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // isxdigit also accepts A to F, hence the extra test for upper case. It runs only on
    // characters already known to be hex digits.
    if (dash ? u[i] != '-'
             : !std::isxdigit(static_cast<unsigned char>(u[i])) || std::isupper(u[i])) {
      return false;
    }
  }
  // Position 14 opens the third group and holds the version; position 19 opens the fourth and
  // holds the variant, one of 8, 9, a or b.
  return u[14] == '4' && std::string("89ab").find(u[19]) != std::string::npos;
}

// The subtitle operations as (original, new) pairs relative to the library folder.
std::vector<std::pair<std::string, std::string>> moves(const PreviewResult& r,
                                                       const std::string& lib) {
  std::vector<std::pair<std::string, std::string>> out;
  // The fields that are the same for each subtitle operation are checked on the way, so tests that
  // use this helper only need to compare names.
  for (const auto& op : r.subtitle_operations) {
    EXPECT_EQ(op.operation_type, "rename");
    EXPECT_EQ(op.backup_path, std::nullopt);
    EXPECT_TRUE(is_subtitle_id(op.operation_id)) << op.operation_id;
    EXPECT_EQ(op.original_path.rfind(lib + "/", 0), 0u) << op.original_path;
    EXPECT_EQ(op.new_path.rfind(lib + "/", 0), 0u) << op.new_path;
    out.emplace_back(op.original_path.substr(lib.size() + 1), op.new_path.substr(lib.size() + 1));
  }
  return out;
}

TEST_F(Preview, SubtitleOperationsOnARealTree) {
  // Near misses stand among the real matches. A Beautiful Mind.en.srt does not belong to A.mkv,
  // and Movie.Extended.en.srt belongs to the longer video name, not to Movie.mkv. One name holds a
  // byte that is not valid UTF-8 and gets no operation, while the name with the real replacement
  // character does.
  for (const char* n :
       {"Film.mkv", "Film.en.srt", "Film_eng.SRT", "Film.srt", "A.mkv", "A Beautiful Mind.en.srt",
        "Movie.mkv", "Movie.Extended.mkv", "Movie.Extended.en.srt", "Movie.fr.srt", "x.mkv",
        "Film.\xFF.srt", "Film.\xEF\xBF\xBD.srt", "Name.mkv", "Name.eng.sdh.srt"}) {
    touch(n);
  }
  // A folder with a subtitle's name and a link that leads nowhere are both left out of the
  // operations.
  make_dirs(lib + "/x.en.srt");
  ASSERT_EQ(symlink((lib + "/nowhere").c_str(), (lib + "/Film.de.srt").c_str()), 0);
  make_dirs(lib + "/Show/Season 1");
  // Ep1 is in the scope and Ep10 is not; Ep10.en.srt must not be taken for a subtitle of Ep1.
  for (const char* n : {"Ep1.mkv", "Ep10.mkv", "Ep1.en.srt", "Ep10.en.srt"}) {
    touch("Show/Season 1/"s + n);
  }

  // Server paths resolve through the mapping; a local path is used as it is.
  const std::vector<std::string> scope = {
      "/data/Movies/Film.mkv", lib + "/A.mkv",          "/data/Movies/Movie.mkv",
      "/data/Movies/x.mkv",    "/data/Movies/Name.mkv", "/data/Movies/Show/Season 1/Ep1.mkv"};
  auto r = ok(scope);
  EXPECT_TRUE(r.blocking_errors.empty());
  EXPECT_EQ(r.video_operations.size(), scope.size());

  using P = std::vector<std::pair<std::string, std::string>>;
  // The order within one folder is whatever the file system lists, so the expected rows are sorted
  // the same way. Across videos the order follows the scope. New names stay in the subtitle's
  // folder: Film_eng.SRT turns its underscore into a dot and keeps the upper-case extension.
  P want = in_listing_order(lib,
                            P{{"Film.en.srt", "Film.en.srt"},
                              {"Film_eng.SRT", "Film.eng.SRT"},
                              {"Film.srt", "Film.srt"},
                              {"Film.\xEF\xBF\xBD.srt", "Film.srt"}},
                            [](const auto& p) { return p.first; });
  want.push_back({"Movie.fr.srt", "Movie.fr.srt"});
  want.push_back({"Name.eng.sdh.srt", "Name.eng.sdh.srt"});
  want.push_back({"Show/Season 1/Ep1.en.srt", "Show/Season 1/Ep1.en.srt"});
  EXPECT_EQ(moves(r, lib), want);

  // New ids every call.
  auto again = ok(scope);
  ASSERT_EQ(again.subtitle_operations.size(), r.subtitle_operations.size());
  for (std::size_t i = 0; i < r.subtitle_operations.size(); ++i) {
    EXPECT_NE(again.subtitle_operations[i].operation_id, r.subtitle_operations[i].operation_id);
  }
}

// A row the server still lists under an old name: its path, as given, is told missing. Only paths
// the mappings lead to are looked for; a folder or a link to a file counts as there.
TEST_F(Preview, MissingPathsAreTheScopePathsWithNoFileBehindThem) {
  touch("Here.mkv");
  make_dirs(lib + "/Folder.mkv");
  // Links are followed, so the one to Here.mkv counts as there and the one to nowhere counts as
  // missing.
  ASSERT_EQ(symlink((lib + "/Here.mkv").c_str(), (lib + "/Link.mkv").c_str()), 0);
  ASSERT_EQ(symlink((lib + "/nowhere").c_str(), (lib + "/Dangling.mkv").c_str()), 0);
  const std::vector<std::string> scope = {
      "/data/Movies/Here.mkv",   "/data/Movies/Gone.mkv",       lib + "/Gone too.mkv",
      "/data/Movies/Folder.mkv", "/data/Movies/Link.mkv",       "/data/Movies/Dangling.mkv",
      "/elsewhere/Unmapped.mkv", "/data/Movies/Gone/Deeper.mkv"};
  auto r = ok(scope);
  // The answer keeps the scope's order and spelling, so server paths are not turned into local
  // ones. The path under /elsewhere has no mapping and is not reported.
  EXPECT_EQ(r.missing_paths, (std::vector<std::string>{
                                 "/data/Movies/Gone.mkv", lib + "/Gone too.mkv",
                                 "/data/Movies/Dangling.mkv", "/data/Movies/Gone/Deeper.mkv"}));
  // Missing and unmapped paths still get their video operations.
  EXPECT_EQ(r.video_operations.size(), scope.size());
}

TEST_F(Preview, UnreadableSettingsMeanNoMappings) {
  touch("Film.mkv");
  touch("Film.en.srt");
  // Unlike the folder cleanup, the preview goes on without settings. The server path then leads to
  // no subtitles, while the local path still finds its own, and no event is recorded.
  settings_error = "Failed to parse settings.json: nope";
  auto r = ok({"/data/Movies/Film.mkv", lib + "/Film.mkv"});
  EXPECT_TRUE(r.warnings.empty() && r.blocking_errors.empty());
  EXPECT_EQ(moves(r, lib),
            (std::vector<std::pair<std::string, std::string>>{{"Film.en.srt", "Film.en.srt"}}));
  EXPECT_TRUE(events.empty());
}

TEST_F(Preview, OneListingPerFolderAndStatsOnlyForCandidates) {
  // 2,000 entries, 20 videos, each with one plain subtitle and one linked subtitle.
  std::vector<std::string> scope;
  // Filler that must cost no stat: 1,900 files here and five entries for each of the 20 videos
  // make 2,000.
  for (int i = 0; i < 1900; ++i) touch("other" + std::to_string(i) + ".nfo");
  for (int i = 0; i < 20; ++i) {
    const std::string v = "Video " + std::to_string(i);
    touch(v + ".mkv");
    touch(v + ".en.srt");
    touch(v + ".txt");
    touch(v + ".jpg");
    // A directory listing does not tell whether a link leads to a file, so each linked subtitle
    // needs a stat.
    ASSERT_EQ(symlink((lib + "/" + v + ".en.srt").c_str(), (lib + "/" + v + ".fr.srt").c_str()), 0);
    scope.push_back("/data/Movies/" + v + ".mkv");
  }
  subtitle::DiscoveryCounts counts;
  auto r = preview(scope, ui_settings(), &counts);
  ASSERT_TRUE(r.ok());
  // Two subtitles for each of 20 videos. Video 1 must not also claim those of Video 10 to Video
  // 19, or the count would be higher.
  EXPECT_EQ(r->subtitle_operations.size(), 40u);
  // All 20 videos share one listing of lib.
  EXPECT_EQ(counts.listings, 1u);
  // One stat for each linked subtitle; the plain ones and the other files need none.
  EXPECT_EQ(counts.stats, 20u);
}

}  // namespace
}  // namespace mq::rename::video_rename::testing
