/*
 * Pins down the on-disk behaviour of the show mapping cache: which file a server and library pair
 * maps to, the exact JSON written, and the exact error texts for content that can't be read. Each
 * test gets its own TempHome, plants files by hand or through save_show_mapping_cache, then checks
 * the answers of load, invalidate and clear together with what is left in the folder. A load has
 * three outcomes that the tests keep apart: a record, an ok result holding nothing, and an error.
 * Error texts and printed reports are compared character by character, so rewording one breaks a
 * test.
 */
#include "core/settings/show_mapping_cache.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "core/logging/test_support.hpp"

namespace mq::settings {
namespace {

using mq::testing::EnvVar;
using mq::testing::TempHome;

// The expected folder is spelled out here instead of being asked from get_cache_directory_path, so
// a change of location in the code under test shows up as a failure.
class Caches : public ::testing::Test {
 protected:
  TempHome dir;
  std::string cache_dir() const { return dir / "config/com.dorwick.marquill/cache/show-mappings"; }
};

// A cache that was never saved is no error: the result is ok and its optional is empty. The folder
// must exist after the load, yet no placeholder file may appear in it.
TEST_F(Caches, LoadingANeverSavedLibraryAnswersNullAndLeavesTheFolder) {
  auto r = load_show_mapping_cache("nas.local", "2");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r.value().has_value());
  EXPECT_TRUE(std::filesystem::is_directory(cache_dir()));
  EXPECT_TRUE(std::filesystem::is_empty(cache_dir()));
}

// A FIFO at a cache file's name would hold the command that reads it for ever: refused at once.
TEST_F(Caches, ASpecialFileIsRefusedAtOnce) {
  std::filesystem::create_directories(cache_dir());
  ASSERT_EQ(::mkfifo((cache_dir() + "/nas.local_2.json").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer turns up, hence the time limit. The
  // lambda signals a wrong answer with _exit(1), which ends the process at once without running
  // destructors or exit handlers.
  EXPECT_TRUE(mq::testing::ends_within(std::chrono::seconds(60), [] {
    auto r = load_show_mapping_cache("nas.local", "2");
    if (r.ok() || r.error() != "not a regular file") ::_exit(1);
  }));
}

TEST_F(Caches, FileNamesFlattenSeparators) {
  struct Row {
    std::string server, library, name;
  };
  // The name is server, underscore, library, then .json, with both kinds of slash turned into
  // underscores. In the last row ".." and "/.." give "..", "_", "_.." and ".json", so dots stay
  // but no separator is left that could lead out of the folder.
  const std::vector<Row> rows = {
      {"nas.local", "2", "nas.local_2.json"},
      {"a/b", "1", "a_b_1.json"},
      {"a\\b", "1", "a_b_1.json"},
      {"..", "/..", "..__...json"},
  };
  for (const auto& row : rows) {
    auto p = cache_path(row.server, row.library);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.value(), cache_dir() + "/" + row.name);
  }
}

TEST_F(Caches, SaveThenLoadGivesTheSameRecordInDeclaredOrder) {
  ShowMappingCache cache;
  // The largest unsigned 64-bit value; a detour through a double or a signed integer would change
  // it.
  cache.lastUpdated = 18446744073709551615ull;
  cache.mappingsChecksum = "4cc18e4b1140bc51";
  // Initialised by position, so the values must follow the member order of ShowMappingData. The
  // nullopt between filled optionals shows that one empty member doesn't shift its neighbours.
  ShowMappingData full{true,
                       "/data/tv/Show/S01E01.mkv",
                       1700000000000,
                       "/library/metadata/7/thumb",
                       std::nullopt,
                       1999u,
                       "Drama",
                       "HBO",
                       std::vector<std::string>{"A", "B"},
                       "1999-2003"};
  ShowMappingData bare{false, "", 0, {}, {}, {}, {}, {}, {}, {}};
  cache.shows["7"] = full;
  cache.shows["8"] = bare;
  ASSERT_TRUE(save_show_mapping_cache("nas.local", "2", cache).ok());
  auto loaded = load_show_mapping_cache("nas.local", "2");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_TRUE(loaded.value().has_value());
  EXPECT_EQ(*loaded.value(), cache);

  std::string text = mq::testing::read_file(cache_dir() + "/nas.local_2.json");
  // rfind with start position 0 can match only at the beginning, so this is a prefix test. It
  // fixes the member order and the two-space indentation.
  EXPECT_EQ(text.rfind("{\n  \"lastUpdated\": 18446744073709551615,\n  \"mappingsChecksum\": "
                       "\"4cc18e4b1140bc51\",\n  \"shows\": {\n",
                       0),
            0u)
      << text;
  // Empty optionals are written as explicit nulls, not left out, and empty strings and zeros are
  // kept too.
  EXPECT_NE(
      text.find(
          "\"8\": {\n      \"isMapped\": false,\n      \"location\": \"\",\n      "
          "\"lastChecked\": 0,\n      \"posterUrl\": null,\n      \"cachedPosterUrl\": null,\n"
          "      \"year\": null,\n      \"genre\": null,\n      \"studio\": null,\n"
          "      \"creators\": null,\n      \"yearsRunning\": null\n    }"),
      std::string::npos)
      << text;
  // The file ends with the closing brace, without a final newline.
  EXPECT_EQ(text.back(), '}');
}

TEST_F(Caches, FilesThatAreNotRecordsFailWithThePositionedReaderText) {
  struct Row {
    std::string content;
    std::string error;  // empty: answers null
  };
  const std::vector<Row> rows = {
      {"{\n  \"lastUpdated\": -1,\n  \"mappingsChecksum\": \"x\",\n  \"shows\": {}\n}",
       "invalid value: integer `-1`, expected u64 at line 2 column 19"},
      {"{\n  \"lastUpdated\": 1,\n  \"shows\": {}\n}",
       "missing field `mappingsChecksum` at line 4 column 1"},
      {"{\n  \"lastUpdated\": 1,\n  \"mappingsChecksum\": \"x\",\n  \"shows\": {\n    \"5\": {\n"
       "      \"isMapped\": true,\n      \"location\": \"a\",\n      \"lastChecked\": 1,\n"
       "      \"year\": 1999.0\n    }\n  }\n}",
       "invalid type: floating point `1999.0`, expected u32 at line 9 column 20"},
      {"null", "invalid type: null, expected struct ShowMappingCache at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {" \n\t", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    mq::testing::write_file(cache_dir() + "/s_1.json", row.content);
    auto r = load_show_mapping_cache("s", "1");
    if (row.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_FALSE(r.value().has_value());
    } else {
      ASSERT_FALSE(r.ok()) << row.content;
      EXPECT_EQ(r.error(), row.error);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "data/logs"));  // nothing is logged
  // The byte 0xFF can't occur in UTF-8. The message carries no line or column, unlike the reader
  // errors above.
  mq::testing::write_file(cache_dir() + "/s_1.json", "\"\xff\"");
  EXPECT_EQ(load_show_mapping_cache("s", "1").error(), "stream did not contain valid UTF-8");
}

TEST_F(Caches, CheckedReaderTextsForCacheFiles) {
  auto doc = [](std::string line2, std::string line3, std::string line4) {
    return "{\n  " + line2 + ",\n  " + line3 + ",\n  " + line4 + "\n}";
  };
  auto show = [](std::string members) {
    return "{\n  \"lastUpdated\": 1,\n  \"mappingsChecksum\": \"x\",\n  \"shows\": {\n    \"5\": "
           "{\n" +
           members + "\n    }\n  }\n}";
  };
  struct Row {
    std::string content;
    std::string error;
  };
  // A duplicate is reported at the end of the repeated key, before its value is read. Records may
  // also be arrays in member order: too few elements fail at the closing bracket, a surplus one
  // where it starts, as the 4 at column 14. The last row shows that the value of an unknown member
  // must still be valid JSON.
  const std::vector<Row> rows = {
      {doc("\"lastUpdated\": 1.0", "\"mappingsChecksum\": \"x\"", "\"shows\": {}"),
       "invalid type: floating point `1.0`, expected u64 at line 2 column 20"},
      {"{\n  \"lastUpdated\": 1,\n  \"lastUpdated\": 2,\n  \"mappingsChecksum\": \"x\",\n  "
       "\"shows\": {}\n}",
       "duplicate field `lastUpdated` at line 3 column 15"},
      {show("      \"isMapped\": true,\n      \"lastChecked\": 1"),
       "missing field `location` at line 8 column 5"},
      {show("      \"isMapped\": true,\n      \"isMapped\": true,\n      \"location\": \"a\",\n    "
            "  \"lastChecked\": 1"),
       "duplicate field `isMapped` at line 7 column 16"},
      {doc("\"lastUpdated\": 1", "\"mappingsChecksum\": \"x\"", "\"shows\": []"),
       "invalid type: sequence, expected a map at line 4 column 11"},
      {doc("\"lastUpdated\": 1", "\"mappingsChecksum\": \"x\"", "\"shows\": {\"1\": \"str\"}"),
       "invalid type: string \"str\", expected struct ShowMappingData at line 4 column 22"},
      {doc("\"lastUpdated\": 1", "\"mappingsChecksum\": 5", "\"shows\": {}"),
       "invalid type: integer `5`, expected a string at line 3 column 23"},
      {doc("\"lastUpdated\": \"1\"", "\"mappingsChecksum\": \"x\"", "\"shows\": {}"),
       "invalid type: string \"1\", expected u64 at line 2 column 20"},
      {"\"x\"", "invalid type: string \"x\", expected struct ShowMappingCache at line 1 column 3"},
      {"[1, \"c\"]",
       "invalid length 2, expected struct ShowMappingCache with 3 elements at line 1 column 8"},
      {"[1, \"c\", {}, 4]", "trailing characters at line 1 column 14"},
      {"[1, \"c\", {\"7\": [true, \"/a\", 5]}]",
       "invalid length 3, expected struct ShowMappingData with 10 elements at line 1 column 30"},
      {"{\"lastUpdated\": 1, \"other\": [1,, 2]}", "expected value at line 1 column 32"},
  };
  for (const auto& row : rows) {
    mq::testing::write_file(cache_dir() + "/s_1.json", row.content);
    auto r = load_show_mapping_cache("s", "1");
    ASSERT_FALSE(r.ok()) << row.content;
    EXPECT_EQ(r.error(), row.error) << row.content;
  }
  // 4294967296 is 2 to the power of 32, one more than a u32 can hold. Only the start of the
  // message is compared, which leaves the column open.
  mq::testing::write_file(cache_dir() + "/s_1.json",
                          show("      \"isMapped\": true,\n      \"location\": \"a\",\n      "
                               "\"lastChecked\": 1,\n      \"year\": 4294967296"));
  EXPECT_EQ(load_show_mapping_cache("s", "1").error().rfind(
                "invalid value: integer `4294967296`, expected u32 at line 9 column ", 0),
            0u);
  // Both shows are written as arrays, and both use the key "1". Unlike a repeated struct field, a
  // repeated map key is accepted and the later entry wins.
  mq::testing::write_file(
      cache_dir() + "/s_1.json",
      R"({"lastUpdated": 1, "mappingsChecksum": "c", "shows": {"1": [false, "a", 1, null, null, null, null, null, null, null], "1": [true, "b", 2, null, null, null, null, null, null, null]}})");
  auto twice = load_show_mapping_cache("s", "1");
  ASSERT_TRUE(twice.ok()) << twice.error();
  EXPECT_EQ(twice.value()->shows.at("1").location, "b");
}

TEST_F(Caches, IdsHoldingNulNeverCutTheNameShort) {
  // The explicit length keeps the NUL and the x after it; built from the bare literal, the string
  // would stop at "nas".
  const std::string server("nas\0x", 5);
  ASSERT_TRUE(save_show_mapping_cache("nas", "1", ShowMappingCache{1, "c", {}}).ok());
  auto saved = save_show_mapping_cache(server, "1", ShowMappingCache{2, "d", {}});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "file name contained an unexpected NUL byte");
  // No file can bear such a name, so loading answers as for a cache never saved and invalidating
  // succeeds as for one already gone. Only saving has to fail, since its data would be lost.
  auto loaded = load_show_mapping_cache(server, "1");
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded.value().has_value());
  EXPECT_TRUE(invalidate_show_mapping_cache(server, "1").ok());
  EXPECT_EQ(load_show_mapping_cache("nas", "1").value()->mappingsChecksum, "c");
  // A single entry means that no file under a shortened name was created beside nas_1.json.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache_dir()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(Caches, InvalidateRemovesOnlyThatFile) {
  ShowMappingCache cache{1, "c", {}};
  ASSERT_TRUE(save_show_mapping_cache("s", "1", cache).ok());
  ASSERT_TRUE(save_show_mapping_cache("s", "2", cache).ok());
  ASSERT_TRUE(invalidate_show_mapping_cache("s", "1").ok());
  ASSERT_TRUE(invalidate_show_mapping_cache("s", "1").ok());  // already gone: still fine
  EXPECT_FALSE(std::filesystem::exists(cache_dir() + "/s_1.json"));
  EXPECT_TRUE(std::filesystem::exists(cache_dir() + "/s_2.json"));
}

TEST_F(Caches, ClearAllRemovesOnlyJsonFilesAndReports) {
  // The suffix match is case-sensitive, so old.JSON survives. The total of 4 in the report counts
  // every entry, including the folder sub made below, and still includes the file just removed.
  for (const char* name : {"x_1.json", "notes.txt", "old.JSON"})
    mq::testing::write_file(cache_dir() + "/" + name, "{}");
  std::filesystem::create_directories(cache_dir() + "/sub");
  std::ostringstream out;
  ASSERT_TRUE(clear_all_show_mapping_caches(out).ok());
  EXPECT_EQ(out.str(), "🔍 Cache directory path: \"" + cache_dir() +
                           "\"\n"
                           "📁 Cache directory exists: true\n"
                           "🗑️  Removing cache file: x_1.json\n"
                           "📊 Found 4 total files in cache directory\n"
                           "✅ Successfully removed 1 cache files: [\"x_1.json\"]\n");
  EXPECT_FALSE(std::filesystem::exists(cache_dir() + "/x_1.json"));
  for (const char* name : {"notes.txt", "old.JSON", "sub"})
    EXPECT_TRUE(std::filesystem::exists(cache_dir() + "/" + name)) << name;

  std::ostringstream again;
  ASSERT_TRUE(clear_all_show_mapping_caches(again).ok());
  EXPECT_NE(again.str().find(
                "📊 Found 3 total files in cache directory\n✅ No cache files found to remove\n"),
            std::string::npos);
}

TEST_F(Caches, ClearAllWithoutTheFolderPrintsFourLinesAndCreatesNothing) {
  // Points the configuration folder at a name holding a quote and a backslash, which the report
  // must print escaped. Neither clearing nor asking for the path may create that folder.
  EnvVar quoted_config("XDG_CONFIG_HOME", dir / "co\"n\\fig");
  std::ostringstream out;
  ASSERT_TRUE(clear_all_show_mapping_caches(out).ok());
  EXPECT_EQ(out.str(), "🔍 Cache directory path: \"" + dir.path() +
                           "/co\\\"n\\\\fig/com.dorwick.marquill/cache/show-mappings\"\n"
                           "📁 Cache directory exists: false\n"
                           "📁 Cache directory does not exist - no cache files to remove\n"
                           "✅ No cache files found to remove\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "co\"n\\fig"));
  EXPECT_TRUE(get_cache_directory_path().ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "co\"n\\fig"));
}

TEST_F(Caches, FailingSaveKeepsThePreviousFile) {
  ShowMappingCache cache{1, "old", {}};
  ASSERT_TRUE(save_show_mapping_cache("s", "1", cache).ok());
  std::string before = mq::testing::read_file(cache_dir() + "/s_1.json");
  // 4096 characters can't fit under the 1024-byte limit set below, so the write is bound to fail,
  // while the first record was small enough to be saved beforehand.
  ShowMappingCache big{2, std::string(4096, 'n'), {}};
  Status r = ok_status();
  {
    // The limit ends with this block, so the checks after it run under normal conditions. Status
    // is declared outside so that the result outlives the block.
    mq::testing::FileSizeLimit limit(1024);
    r = save_show_mapping_cache("s", "1", big);
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File too large (os error 27)");
  EXPECT_EQ(mq::testing::read_file(cache_dir() + "/s_1.json"), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache_dir()),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left behind
}

}  // namespace
}  // namespace mq::settings
