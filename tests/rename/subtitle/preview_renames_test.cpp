// The subtitle preview on real trees: the settings it checks and acts on, the names it proposes
// and the conversions it asks for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "rename/subtitle/renames.hpp"
#include "rename/test_util.hpp"

namespace mq::rename::subtitle {
namespace {

using records::PreviewRenamesRequest;
using records::PreviewResult;
using records::RenameOperation;
using namespace testutil;

// The smallest settings a preview accepts: all three groups present, each an empty object.
// SettingsGroupsInOrderThenSkip shows that dropping one of them gets the preview refused.
json::Value groups() {
  return {{"general", json::Value::object()},
          {"movies", json::Value::object()},
          {"tv", json::Value::object()}};
}

// The three groups with the subtitle settings given.
json::Value with_subtitles(json::Value general, json::Value movies) {
  // Starts from the complete groups, so a test that sets only subtitle options is not refused for
  // a missing group.
  json::Value s = groups();
  s["general"]["subtitles"] = std::move(general);
  s["movies"]["subtitles"] = std::move(movies);
  return s;
}

// (original name, new name, type, backup) of each operation, by original name, for comparing.
using Row = std::tuple<std::string, std::string, std::string, bool>;

// Holds one folder with one video; each test adds the subtitles it needs beside it. `preview` runs
// the call and `rows` turns its operations into comparable tuples, checking on the way what must
// hold for every operation.
class PreviewRenames : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tmp / "m/Movie";
    make_dirs(dir);
    write_file(dir + "/Movie.mkv", "video");
  }

  // An empty `scope` stands for the fixture's own video, so this helper cannot ask for a preview
  // of no files. The default is built from `dir` at the time of the call and follows a test that
  // changes `dir`.
  Result<PreviewResult> preview(json::Value settings, std::string library = "movies",
                                std::vector<std::string> scope = {}) {
    if (scope.empty()) scope = {dir + "/Movie.mkv"};
    return preview_renames(
        PreviewRenamesRequest{std::move(library), std::move(scope), std::move(settings), "srv"});
  }

  // The operations as rows of names inside `dir`, sorted.
  std::vector<Row> rows(const PreviewResult& r) const {
    // These checks run for every test that compares rows: both paths lie in `dir`, and a backup
    // path is present exactly when the operation is a conversion. The rows themselves drop the
    // folder, so a changed folder would show up only here.
    std::vector<Row> out;
    for (const RenameOperation& op : r.subtitle_operations) {
      EXPECT_TRUE(op.original_path.starts_with(dir + "/")) << op.original_path;
      EXPECT_EQ(op.new_path.substr(0, dir.size() + 1), dir + "/");
      EXPECT_EQ(op.backup_path.has_value(), op.operation_type == "convert");
      if (op.backup_path) {
        EXPECT_EQ(*op.backup_path, op.original_path + ".backup");
      }
      // The extra 1 skips the slash after the folder: with `dir` as "/t/m/Movie", 10 characters,
      // the name starts at index 11.
      out.emplace_back(op.original_path.substr(dir.size() + 1), op.new_path.substr(dir.size() + 1),
                       op.operation_type, op.backup_path.has_value());
    }
    // A folder listing has no fixed order, so the rows are sorted by byte value and expected lists
    // must be written that way. '2' sorts before letters and '.' before '_', which puts
    // "Movie.2010.SRT" first and "Movie_eng.srt" last.
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir tmp;
  // Kept without a trailing slash, since the helpers add one themselves. A test may point it at
  // another folder, and `rows` then checks against that one.
  std::string dir;
};

TEST_F(PreviewRenames, SettingsGroupsInOrderThenSkip) {
  write_file(dir + "/Movie.en.srt", "x");
  // The rows fix the order of the checks: general, then movies, then tv. A group given as the
  // number 1 counts as present here, and settings that are a plain string are answered like an
  // object with no groups.
  const struct {
    json::Value settings;
    const char* error;
  } refused[] = {
      {json::Value::object(), "Missing general settings"},
      {{{"movies", 1}, {"tv", 1}}, "Missing general settings"},
      {{{"general", 1}, {"tv", 1}}, "Missing movie settings"},
      {{{"general", 1}, {"movies", 1}}, "Missing TV settings"},
      {"text", "Missing general settings"},
  };
  for (const auto& row : refused) {
    // The answer must not depend on the library: a TV group is demanded for "movies", and a movie
    // group for "2".
    for (const char* library : {"movies", "2"}) {
      auto r = preview(row.settings, library);
      ASSERT_FALSE(r) << row.settings.dump();
      EXPECT_EQ(r.error(), row.error);
    }
  }

  // Skipping answers four empty lists before looking at any file: an unreadable subtitle
  // brings no warning either.
  chmod((dir + "/Movie.en.srt").c_str(), 0);
  // Conversion is switched on because it is what makes a preview open the subtitle; with skipping
  // broken, mode 0 would then bring a warning. The child is needed because root could read the
  // file anyway. Status 1 means the preview was refused, 2 that some list was not empty.
  const int rc = run_unprivileged([&] {
    auto r = preview(with_subtitles({{"skipSubtitles", true}, {"convertToUtf8", true}}, {}));
    if (!r) return 1;
    return r->video_operations.empty() && r->subtitle_operations.empty() && r->warnings.empty() &&
                   r->blocking_errors.empty()
               ? 0
               : 2;
  });
  EXPECT_EQ(rc, 0);
  // Only the JSON value true skips.
  auto not_skipped = preview(with_subtitles({{"skipSubtitles", "true"}}, {}));
  // The file still has mode 0 here, which does not matter: without convertToUtf8 the preview has
  // no need to read it.
  ASSERT_TRUE(not_skipped) << not_skipped.error();
  EXPECT_EQ(not_skipped->subtitle_operations.size(), 1u);
}

// Seven subtitles are written but every case expects six rows: "Other.en.srt" does not start with
// the name of the video "Movie.mkv" and is left alone. A subtitle whose name is already right
// still gets an operation, with equal old and new names.
TEST_F(PreviewRenames, NamesAndMovieRules) {
  for (const char* name : {"Movie_eng.srt", "Movie.en.srt", "Movie.srt", "Movie.fr.sdh.srt",
                           "Movie.2010.SRT", "Movie.sdh.ass", "Other.en.srt"}) {
    write_file(dir + "/" + name, "subtitle");
  }
  auto rename = [](const char* from, const char* to) { return Row{from, to, "rename", false}; };
  // Each case runs on the same files, which works because a preview moves nothing. The number in
  // "Movie.2010.SRT" is dropped while the case of its extension is kept. With append_unk,
  // "Movie.srt" becomes "Movie.unk.srt", but "Movie.sdh.ass" gets no "unk" although it names no
  // language.
  const struct {
    const char* name;
    // The movie rules hang on the start of this id and on its case: "movie_library" gets them,
    // "Movies" does not.
    std::string library;
    json::Value movies;
    std::vector<Row> expected;
  } cases[] = {
      {"basic proposal; preserve changes nothing",
       "movies",
       {{"forcedSdhHandling", "preserve"}},
       {rename("Movie.2010.SRT", "Movie.SRT"), rename("Movie.en.srt", "Movie.en.srt"),
        rename("Movie.fr.sdh.srt", "Movie.fr.sdh.srt"), rename("Movie.sdh.ass", "Movie.sdh.ass"),
        rename("Movie.srt", "Movie.srt"), rename("Movie_eng.srt", "Movie.eng.srt")}},
      {"strip",
       "movies",
       {{"forcedSdhHandling", "strip"}},
       {rename("Movie.2010.SRT", "Movie.SRT"), rename("Movie.en.srt", "Movie.en.srt"),
        rename("Movie.fr.sdh.srt", "Movie.fr.srt"), rename("Movie.sdh.ass", "Movie.ass"),
        rename("Movie.srt", "Movie.srt"), rename("Movie_eng.srt", "Movie.eng.srt")}},
      {"normalize, with append_unk for the subtitles without a language",
       "movie_library",
       {{"forcedSdhHandling", "normalize"}, {"unknownSubtitleHandling", "append_unk"}},
       {rename("Movie.2010.SRT", "Movie.unk.SRT"), rename("Movie.en.srt", "Movie.en.srt"),
        rename("Movie.fr.sdh.srt", "Movie.fr.forced.srt"),
        rename("Movie.sdh.ass", "Movie.forced.ass"), rename("Movie.srt", "Movie.unk.srt"),
        rename("Movie_eng.srt", "Movie.eng.srt")}},
      {"a library whose id does not begin with movie gets no rule",
       "Movies",
       {{"forcedSdhHandling", "strip"}, {"unknownSubtitleHandling", "append_unk"}},
       {rename("Movie.2010.SRT", "Movie.SRT"), rename("Movie.en.srt", "Movie.en.srt"),
        rename("Movie.fr.sdh.srt", "Movie.fr.sdh.srt"), rename("Movie.sdh.ass", "Movie.sdh.ass"),
        rename("Movie.srt", "Movie.srt"), rename("Movie_eng.srt", "Movie.eng.srt")}},
      {"settings of another type count as none",
       "movies",
       {{"forcedSdhHandling", true},
        {"unknownSubtitleHandling", json::Value::array({"append_unk"})}},
       {rename("Movie.2010.SRT", "Movie.SRT"), rename("Movie.en.srt", "Movie.en.srt"),
        rename("Movie.fr.sdh.srt", "Movie.fr.sdh.srt"), rename("Movie.sdh.ass", "Movie.sdh.ass"),
        rename("Movie.srt", "Movie.srt"), rename("Movie_eng.srt", "Movie.eng.srt")}},
  };
  for (const auto& c : cases) {
    // The general subtitle settings stay empty, so no case skips or converts and every row is a
    // plain rename.
    auto r = preview(with_subtitles(json::Value::object(), c.movies), c.library);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(rows(*r), c.expected) << c.name;
    EXPECT_TRUE(r->video_operations.empty() && r->warnings.empty() && r->blocking_errors.empty())
        << c.name;
  }
}

// The rules rewrite the file name; a folder that happens to hold ".sdh" stays as it is.
TEST_F(PreviewRenames, SdhRulesLeaveFolders) {
  // SetUp has already made the other folder with its video; from here on `dir` names this one. A
  // rule applied to the whole path would hit the folder's ".sdh" before the one in the file name.
  dir = tmp / "m/x.sdh";
  make_dirs(dir);
  write_file(dir + "/Film.mkv", "video");
  write_file(dir + "/Film.sdh.srt", "s");
  write_file(dir + "/Film.en.srt", "s");
  for (const char* mode : {"strip", "normalize"}) {
    // The scope is given because the default would be "Movie.mkv" in the new `dir`, where no such
    // file exists.
    auto r =
        preview(with_subtitles({}, {{"forcedSdhHandling", mode}}), "movies", {dir + "/Film.mkv"});
    ASSERT_TRUE(r) << r.error();
    const std::string sdh = std::string(mode) == "strip" ? "Film.srt" : "Film.forced.srt";
    EXPECT_EQ(rows(*r), (std::vector<Row>{{"Film.en.srt", "Film.en.srt", "rename", false},
                                          {"Film.sdh.srt", sdh, "rename", false}}))
        << mode;
  }
}

TEST_F(PreviewRenames, ConversionsByDetectedEncoding) {
  // The length is given because the text holds zero bytes, at the first of which a string built
  // from the bare literal would end. The literal is split because a hex escape takes in every hex
  // digit after it, so "\xFEA" would be read as one escape.
  write_file(dir + "/Movie.le.srt", std::string("\xFF\xFE"
                                                "A\0B\0",
                                                6));
  write_file(dir + "/Movie.be.srt", std::string("\xFE\xFF\0A", 4));
  // Empty files are proposed for conversion too; the conversion gives them a byte order mark and
  // nothing else.
  write_file(dir + "/Movie.empty.srt", "");
  write_file(dir + "/Movie.bom.srt",
             "\xEF\xBB\xBF"
             "1\n");
  write_file(dir + "/Movie.plain.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
  auto convert = preview(with_subtitles({{"convertToUtf8", true}}, {}), "1");
  ASSERT_TRUE(convert) << convert.error();
  // Both UTF-16 files and the empty one are converted in place, with the backup beside them. UTF-8
  // stays a rename with or without a byte order mark.
  EXPECT_EQ(rows(*convert),
            (std::vector<Row>{{"Movie.be.srt", "Movie.be.srt", "convert", true},
                              {"Movie.bom.srt", "Movie.bom.srt", "rename", false},
                              {"Movie.empty.srt", "Movie.empty.srt", "convert", true},
                              {"Movie.le.srt", "Movie.le.srt", "convert", true},
                              {"Movie.plain.srt", "Movie.plain.srt", "rename", false}}));
  EXPECT_TRUE(convert->warnings.empty());

  // Without the setting (or with it not the value true) nothing is detected.
  for (json::Value general : {json::Value::object(), json::Value{{"convertToUtf8", 1}}}) {
    auto plain = preview(with_subtitles(general, {}), "1");
    ASSERT_TRUE(plain) << plain.error();
    // The UTF-16 files are still in the folder, so a rename for each of them shows that the
    // setting alone decides whether encodings are looked at.
    for (const Row& row : rows(*plain)) EXPECT_EQ(std::get<2>(row), "rename") << std::get<0>(row);
  }
}

TEST_F(PreviewRenames, UnreadableSubtitleGivesAWarningAndARename) {
  const std::string sub = dir + "/Movie_eng.srt";
  // These two bytes are the UTF-16 little-endian mark. Could the file be read, a conversion would
  // be proposed, so the rename below can only come from the failed detection.
  write_file(sub, std::string("\xFF\xFE", 2));
  chmod(sub.c_str(), 0);
  const int rc = run_unprivileged([&] {
    auto r = preview(with_subtitles({{"convertToUtf8", true}}, {}));
    // The order matters: the result is tested before it is used and the sizes before index 0 is
    // read. Status 1 means a wrong count, 2 a wrong operation, 3 a wrong warning.
    if (!r || r->subtitle_operations.size() != 1 || r->warnings.size() != 1) return 1;
    const RenameOperation& op = r->subtitle_operations[0];
    if (op.operation_type != "rename" || op.backup_path || op.new_path != dir + "/Movie.eng.srt")
      return 2;
    const std::string expected = "Could not detect encoding for " + sub + ": Failed to open file " +
                                 sub + ": Permission denied (os error 13)";
    return r->warnings[0] == expected ? 0 : 3;
  });
  EXPECT_EQ(rc, 0);
}

TEST_F(PreviewRenames, OperationIdsAndScopes) {
  write_file(dir + "/Movie.en.srt", "x");
  // Only the first scope yields an operation. A video in a folder that does not exist, a path as
  // the media server sees it and an empty path add nothing and do not fail the preview.
  auto first = preview(groups(), "movies",
                       {dir + "/Movie.mkv", tmp / "nowhere/Film.mkv", "/data/Movies/Film.mkv", ""});
  auto second = preview(groups());
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->subtitle_operations.size(), 1u);
  ASSERT_EQ(second->subtitle_operations.size(), 1u);
  const std::string id = first->subtitle_operations[0].operation_id;
  // "subtitle_" takes 9 characters and a UUID in text form 36.
  ASSERT_EQ(id.size(), 9u + 36u) << id;
  EXPECT_TRUE(id.starts_with("subtitle_")) << id;
  // In a UUID the version digit follows 8 digits, a dash, 4 digits and a dash, so it sits at index
  // 14; 4 marks a random one.
  EXPECT_EQ(id[9 + 14], '4') << id;
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef-", 9), std::string::npos) << id;
  // Ids are new for every preview, even when the proposed operation is the same.
  EXPECT_NE(id, second->subtitle_operations[0].operation_id);
  // Fixes the order of the fields in the JSON text and that an absent backup is written as null,
  // not left out.
  EXPECT_EQ(json::to_text(first->subtitle_operations[0]),
            R"({"operation_type":"rename","original_path":")" + dir +
                R"(/Movie.en.srt","new_path":")" + dir +
                R"(/Movie.en.srt","backup_path":null,"operation_id":")" + id + R"("})");
}

}  // namespace
}  // namespace mq::rename::subtitle
