// Which subtitles belong to a video, and the language their names carry: the shared table of
// name cases, then real folders made by the test.
#include "rename/subtitle/discovery.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/json/json.hpp"
#include "rename/test_util.hpp"

namespace mq::rename::subtitle {
namespace {

using namespace rename::testutil;
using namespace std::string_literals;

// Returns an empty array when the file cannot be parsed or lacks the section. The callers assert
// that there are rows, so a renamed section fails the test instead of passing it with nothing
// checked.
json::Value section(const char* name) {
  std::ifstream f(std::string(MQ_SOURCE_DIR) + "/tests/vectors/templates.json");
  std::stringstream ss;
  ss << f.rdbuf();
  auto doc = json::parse(ss.str());
  EXPECT_TRUE(doc.ok());
  if (!doc || !doc->contains(name)) return json::Value::array();
  return (*doc)[name];
}

// A null in the table stands for a name that carries no language, which is not the same as an
// empty string.
std::optional<std::string> expected(const json::Value& row) {
  const json::Value& e = row["expected"];
  return e.is_null() ? std::nullopt : std::optional<std::string>(e.get<std::string>());
}

TEST(ClassifySubtitleFilename, SharedVectors) {
  const json::Value rows = section("engine_subtitle_language");
  ASSERT_FALSE(rows.empty());
  for (const json::Value& row : rows) {
    const std::string name = row["file_name"].get<std::string>();
    EXPECT_EQ(classify_subtitle_filename(name), expected(row)) << name;
  }
}

TEST(LanguageAfterStem, SharedVectors) {
  const json::Value rows = section("engine_subtitle_language_after_video");
  ASSERT_FALSE(rows.empty());
  for (const json::Value& row : rows) {
    const std::string name = row["file_name"].get<std::string>();
    // The function takes the length of the stem in bytes, not the stem itself, so the name has to
    // start with that stem.
    EXPECT_EQ(language_after_stem(name, row["video_stem"].get<std::string>().size()), expected(row))
        << name;
  }
}

// A folder lists its entries in an order the file system chooses, so the expected names are put in
// that order before they are compared.
std::vector<std::string> in_listing_order(const std::string& dir, std::vector<std::string> names) {
  return testutil::in_listing_order(dir, std::move(names), [](const std::string& n) { return n; });
}

// Strips the folder and the slash after it: with "/t", the path "/t/a.srt" gives "a.srt". On the
// way it checks that each file lies in the folder and that its proposed path is still its present
// one.
std::vector<std::string> names_of(const std::vector<SubtitleFile>& subs, const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& s : subs) {
    EXPECT_EQ(s.proposed_path, s.path);
    EXPECT_EQ(s.path.substr(0, dir.size() + 1), dir + "/");
    out.push_back(s.path.substr(dir.size() + 1));
  }
  return out;
}

class Discovery : public ::testing::Test {
 protected:
  void touch(const std::string& rel) { write_file(t / rel, "x"); }
  TempDir t;
};

// The stem must match in case but the extension need not: "show - s01e01.en.srt" is left out while
// ".SRT" and ".SsA" are taken. The video, the .idx, the .bak and a folder with a fitting name are
// left out too.
TEST_F(Discovery, CaseExtensionFolderAndTheVideoItself) {
  const std::string dir = t / "Season 1";
  make_dirs(dir);
  for (const char* n : {"Show - S01E01.mkv", "Show - S01E01.en.srt", "Show - S01E01.EN.SRT",
                        "Show - S01E01.forced.ass", "Show - S01E01_eng.vtt", "Show - S01E01.de.SsA",
                        "show - s01e01.en.srt", "Show - S01E01.en.idx", "Show - S01E01.srt.bak"}) {
    write_file(dir + "/" + n, "x");
  }
  make_dirs(dir + "/Show - S01E01.fr.srt");  // a folder

  const auto subs = find_subtitle_files(dir + "/Show - S01E01.mkv");
  EXPECT_EQ(names_of(subs, dir),
            in_listing_order(
                dir, {"Show - S01E01.en.srt", "Show - S01E01.EN.SRT", "Show - S01E01.forced.ass",
                      "Show - S01E01_eng.vtt", "Show - S01E01.de.SsA"}));
  // Looked up by name because the listing order varies. The language is kept as the name spells
  // it, "EN" and not "en", and a word such as "forced" passes for one.
  for (const auto& s : subs) {
    const std::string name = s.path.substr(dir.size() + 1);
    const std::optional<std::string> want = name == "Show - S01E01.en.srt"       ? "en"
                                            : name == "Show - S01E01.EN.SRT"     ? "EN"
                                            : name == "Show - S01E01.forced.ass" ? "forced"
                                            : name == "Show - S01E01_eng.vtt"    ? "eng"
                                                                                 : "de";
    EXPECT_EQ(s.language, want) << name;
  }
}

TEST_F(Discovery, TheNameMustContinueTheStemWithAFullStopOrUnderscore) {
  for (const char* n : {"Movie.mkv", "Movie2.srt", "Movie.extended.vtt", "Movie_en.srt",
                        "Movie-en.srt", "Movie.srt", "A.mkv", "A Beautiful Mind.en.srt"}) {
    touch(n);
  }
  EXPECT_EQ(names_of(find_subtitle_files(t / "Movie.mkv"), t.path()),
            in_listing_order(t.path(), {"Movie.extended.vtt", "Movie_en.srt", "Movie.srt"}));
  EXPECT_TRUE(find_subtitle_files(t / "A.mkv").empty());
}

TEST_F(Discovery, TheLongestVideoStemOfTheFolderTakesTheSubtitle) {
  for (const char* n : {"Movie.mkv", "Movie.Extended.mkv", "Movie.Extended.en.srt", "Movie.en.srt",
                        "Movie.Extended_fr.srt"}) {
    touch(n);
  }
  // Only Movie is asked about; its neighbour still keeps its own subtitles.
  const auto movie = find_subtitle_files(t / "Movie.mkv");
  // "Movie.Extended.en.srt" also continues "Movie" with a full stop, yet it belongs to the longer
  // stem that fits.
  EXPECT_EQ(names_of(movie, t.path()), std::vector<std::string>{"Movie.en.srt"});

  const auto extended = find_subtitle_files(t / "Movie.Extended.mkv");
  EXPECT_EQ(names_of(extended, t.path()),
            in_listing_order(t.path(), {"Movie.Extended.en.srt", "Movie.Extended_fr.srt"}));
  for (const auto& s : extended) EXPECT_TRUE(s.language == "en" || s.language == "fr");
}

TEST_F(Discovery, VideosOfTheBatchCompeteToo) {
  // "Clip.Long.ogx" has no video extension, but the batch asks about it.
  for (const char* n : {"Clip.mkv", "Clip.Long.en.srt", "Clip.en.srt"}) touch(n);
  SubtitleFinder finder({t / "Clip.mkv", t / "Clip.Long.ogx"});
  EXPECT_EQ(names_of(finder.find(t / "Clip.mkv"), t.path()),
            std::vector<std::string>{"Clip.en.srt"});
  EXPECT_EQ(names_of(finder.find(t / "Clip.Long.ogx"), t.path()),
            std::vector<std::string>{"Clip.Long.en.srt"});
  // Both videos share one folder, which is read once for the batch and not once for each find.
  EXPECT_EQ(finder.counts().listings, 1u);

  // Alone, Clip.mkv would take both.
  EXPECT_EQ(find_subtitle_files(t / "Clip.mkv").size(), 2u);
}

TEST_F(Discovery, EachSubtitleIsHandedOutOnce) {
  for (const char* n : {"Film.mkv", "Film.mp4", "Film.en.srt"}) touch(n);
  // Two videos share the stem "Film" and one of them is in the batch twice. The first find takes
  // the subtitle, so asking again gives nothing, even for the same video.
  SubtitleFinder finder({t / "Film.mkv", t / "Film.mp4", t / "Film.mkv"});
  EXPECT_EQ(finder.find(t / "Film.mkv").size(), 1u);
  EXPECT_TRUE(finder.find(t / "Film.mp4").empty());
  EXPECT_TRUE(finder.find(t / "Film.mkv").empty());
}

TEST_F(Discovery, LinksAndTheirStats) {
  for (const char* n : {"Film.mkv", "Film.en.srt", "target.txt"}) touch(n);
  // The link's own name decides, so one to "target.txt" counts as a subtitle. A link to nothing
  // and a link to a folder fit by name but are dropped because of what they point to.
  ASSERT_EQ(symlink((t / "target.txt").c_str(), (t / "Film.it.srt").c_str()), 0);
  ASSERT_EQ(symlink((t / "missing").c_str(), (t / "Film.de.srt").c_str()), 0);
  ASSERT_EQ(symlink(t.path().c_str(), (t / "Film.nl.srt").c_str()), 0);  // to a folder

  SubtitleFinder finder({t / "Film.mkv"});
  EXPECT_EQ(names_of(finder.find(t / "Film.mkv"), t.path()),
            in_listing_order(t.path(), {"Film.en.srt", "Film.it.srt"}));
  EXPECT_EQ(finder.counts().listings, 1u);
  EXPECT_EQ(finder.counts().stats, 3u);  // the three links; the listing told the rest
}

TEST_F(Discovery, NamesThatAreNotValidUtf8AreLeftOut) {
  // "\xEF\xBF\xBD" is the valid encoding of U+FFFD, the sign that decoders often put in place of
  // bad bytes. It must be kept while the raw \xFF is not, so the two may not be mixed up by
  // decoding.
  for (const char* n :
       {"Film.mkv", "Film.\xFF.srt", "Film.en.sr\xFF", "Film.\xEF\xBF\xBD.srt", "Film.en.srt"}) {
    touch(n);
  }
  const auto subs = find_subtitle_files(t / "Film.mkv");
  EXPECT_EQ(names_of(subs, t.path()),
            in_listing_order(t.path(), {"Film.\xEF\xBF\xBD.srt", "Film.en.srt"}));
  for (const auto& s : subs) {
    if (s.path.ends_with("\xBD.srt")) {
      EXPECT_EQ(s.language, std::nullopt);  // U+FFFD is no letter
    }
  }
  // What is named after a video whose name is not valid UTF-8 is not valid UTF-8 either.
  touch("V\xFE.mkv");
  touch("V\xFE.en.srt");
  EXPECT_TRUE(find_subtitle_files(t / "V\xFE.mkv").empty());
}

TEST_F(Discovery, NothingToListGivesNothing) {
  EXPECT_TRUE(find_subtitle_files("Movie.mkv").empty());  // no folder part
  EXPECT_TRUE(find_subtitle_files(t / "missing/Movie.mkv").empty());
  EXPECT_TRUE(find_subtitle_files("").empty());
  EXPECT_TRUE(find_subtitle_files("/").empty());
  touch(".en.srt");
  // The trailing slash leaves an empty stem, which ".en.srt" would continue with a full stop.
  EXPECT_TRUE(find_subtitle_files(t.path() + "/").empty());  // the folder as a "video"
  // The suffix s keeps the zero byte inside the string. A system call would stop at it and see
  // "x.mkv".
  EXPECT_TRUE(find_subtitle_files(t / "x.mkv\0y"s).empty());
}

TEST_F(Discovery, AFolderThatCannotBeReadGivesNothing) {
  make_dirs(t / "locked");
  write_file(t / "locked/Film.mkv", "x");
  write_file(t / "locked/Film.en.srt", "x");
  chmod((t / "locked").c_str(), 0);
  const std::string video = t / "locked/Film.mkv";
  // Root can read a folder of mode 0, so the search runs as an ordinary user, and its answer comes
  // back as an exit code.
  EXPECT_EQ(run_unprivileged([&] { return find_subtitle_files(video).empty() ? 0 : 1; }), 0);
}

}  // namespace
}  // namespace mq::rename::subtitle
