/*
 * Checks how the settings document is read, merged and stored on disk. save_settings merges the
 * new value into what is stored and puts the result at the file's name; get_settings reads it back
 * and, when the text does not parse, also writes an event to the error log. The tests plant bytes,
 * links or folders at that name, call the two functions and then look at the answer, the raw file,
 * its mode or the log. Paths come from the environment on each call, which the fixture points at a
 * scratch folder.
 */
#include "core/settings/settings.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/logging/test_support.hpp"

namespace mq::settings {
namespace {

using mq::testing::EnvVar;
using mq::testing::TempDir;
using mq::testing::TempHome;

// event_count relies on one record per line and gives 0 when there is no log. stored() parses the
// file directly, so it checks a save without going through get_settings.
class SettingsDoc : public ::testing::Test {
 protected:
  TempHome dir;
  std::string file() const { return dir / "config/com.dorwick.marquill/settings.json"; }
  std::string error_log() const { return dir / "data/logs/error.log"; }
  size_t event_count() const {
    return mq::testing::split_lines(mq::testing::read_file(error_log())).size();
  }
  json::Value stored() const { return json::parse(mq::testing::read_file(file())).value(); }
  static json::Value j(const char* text) { return json::Value::parse(text); }
};

TEST_F(SettingsDoc, MissingFileReadsAsEmptyObjectAndFirstSaveCreatesThreeLines) {
  auto r = get_settings();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), json::Value::object());
  EXPECT_FALSE(std::filesystem::exists(dir / "config"));

  ASSERT_TRUE(save_settings(j(R"({"pathMappings":[]})")).ok());
  // The text is fixed to the byte: two spaces of indentation and no newline at the end.
  EXPECT_EQ(mq::testing::read_file(file()), "{\n  \"pathMappings\": []\n}");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsDoc, MergeRules) {
  struct Row {
    const char* name;
    const char* stored;
    const char* incoming;
    const char* result;
  };
  // Objects merge member by member at each depth; any other value, arrays included, replaces the
  // stored one. So a single new mapping takes the place of three, while auth keeps u when
  // plexToken is set to null.
  const std::vector<Row> rows = {
      {"siblings survive at every depth",
       R"({"ui":{"tv":{"seasonFolders":true,"x":1},"misc":{"characterReplacement":{"a":"b"}}},"auth":{"k":1}})",
       R"({"ui":{"tv":{"seasonFolders":false}}})",
       R"({"ui":{"tv":{"seasonFolders":false,"x":1},"misc":{"characterReplacement":{"a":"b"}}},"auth":{"k":1}})"},
      {"arrays replace whole", R"({"pathMappings":[{"a":1},{"b":2},{"c":3}]})",
       R"({"pathMappings":[{"z":9}]})", R"({"pathMappings":[{"z":9}]})"},
      {"null is stored, not removed", R"({"auth":{"plexToken":"t","u":"x"}})",
       R"({"auth":{"plexToken":null}})", R"({"auth":{"plexToken":null,"u":"x"}})"},
      {"null replaces the document", R"({"a":1})", "null", "null"},
      {"object replaces stored null", "null", R"({"a":1})", R"({"a":1})"},
      {"object replaces stored array", "[1,2]", R"({"a":1})", R"({"a":1})"},
      {"scalar replaces object member", R"({"a":{"b":1}})", R"({"a":5})", R"({"a":5})"},
      {"object replaces scalar member", R"({"a":5})", R"({"a":{"b":1}})", R"({"a":{"b":1}})"},
  };
  for (const auto& row : rows) {
    mq::testing::write_file(file(), row.stored);
    ASSERT_TRUE(save_settings(j(row.incoming)).ok()) << row.name;
    EXPECT_EQ(stored(), j(row.result)) << row.name;
    auto read = get_settings();
    ASSERT_TRUE(read.ok()) << row.name;
    EXPECT_EQ(read.value(), j(row.result)) << row.name;
  }
  // A document that is not an object is still returned as it stands.
  mq::testing::write_file(file(), "[1,2]");
  EXPECT_EQ(get_settings().value(), j("[1,2]"));
}

TEST_F(SettingsDoc, StoredFormKeepsByteOrderAndNumbers) {
  // Keys are sorted by byte value, so B (0x42) comes before a (0x61).
  ASSERT_TRUE(save_settings(j(R"({"b":1,"B":2,"a":3})")).ok());
  EXPECT_EQ(mq::testing::read_file(file()), "{\n  \"B\": 2,\n  \"a\": 3,\n  \"b\": 1\n}");

  mq::testing::write_file(
      file(),
      R"({"f":1.0,"i":1,"max":18446744073709551615,"over":18446744073709551616,"e":1.5e3,"s":"\/é"})");
  // Saving an empty object changes no member but rewrites the file, which shows how stored text is
  // normalised. 18446744073709551615 is the largest unsigned 64-bit value and stays an integer;
  // one more no longer fits and becomes a floating-point number. The escaped slash loses its
  // backslash.
  ASSERT_TRUE(save_settings(j("{}")).ok());
  EXPECT_EQ(mq::testing::read_file(file()),
            "{\n  \"e\": 1500.0,\n  \"f\": 1.0,\n  \"i\": 1,\n  \"max\": 18446744073709551615,\n"
            "  \"over\": 1.8446744073709552e19,\n  \"s\": \"/é\"\n}");
}

TEST_F(SettingsDoc, ExistingFileGetsOwnerOnlyMode) {
  mq::testing::write_file(file(), "{}");
  ::chmod(file().c_str(), 0644);
  ASSERT_TRUE(save_settings(j(R"({"a":1})")).ok());
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsDoc, UnparsableFileFailsEveryReadWithOneEventAndSaveKeepsACopy) {
  mq::testing::write_file(file(), "{");
  // A failed read is not remembered: the second call parses again and logs again, so the count
  // follows i.
  for (int i = 1; i <= 2; ++i) {
    auto r = get_settings();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "Failed to parse settings.json: EOF while parsing an object at line 1 column 1");
    EXPECT_EQ(event_count(), static_cast<size_t>(i));
  }
  auto line = json::parse(mq::testing::split_lines(mq::testing::read_file(error_log()))[0]).value();
  EXPECT_EQ(line["component"], "get_settings");
  EXPECT_EQ(line["level"], "ERROR");
  EXPECT_EQ(line["context"], json::Value::object());

  // The broken text cannot be merged, so the result is the new value alone, and the old bytes move
  // to a copy that only the owner can read or write.
  ASSERT_TRUE(save_settings(j(R"({"a":1})")).ok());
  EXPECT_EQ(stored(), j(R"({"a":1})"));
  EXPECT_EQ(event_count(), 2u);  // the save itself logs nothing
  std::vector<std::string> copies;
  for (const auto& e : std::filesystem::directory_iterator(dir / "config/com.dorwick.marquill"))
    if (e.path().filename().string().rfind("settings.json.corrupt-", 0) == 0)
      copies.push_back(e.path().string());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(mq::testing::read_file(copies[0]), "{");
  struct stat st {};
  ASSERT_EQ(::stat(copies[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsDoc, ReadEdgeCases) {
  struct Row {
    std::string content;
    bool ok;
    std::string value_or_error;
    size_t events;
  };
  // A byte order mark is not skipped and fails to parse. Content made up of white space, Unicode
  // kinds included, reads as {}, but U+00A0 before a document is an error. Parse errors log one
  // event; bytes that are not UTF-8 fail with their own text and no event. Of two equal keys the
  // last one wins.
  const std::vector<Row> rows = {
      {"\xEF\xBB\xBF{}", false, "Failed to parse settings.json: expected value at line 1 column 1",
       1},
      {"  \n\t\r\n ", true, "{}", 0},
      {"\u3000\u00a0\u2028", true, "{}", 0},  // Unicode white space, not JSON white space
      {"", true, "{}", 0},
      {"\u00a0{}", false, "Failed to parse settings.json: expected value at line 1 column 1", 1},
      {"{\"a\":\xff}", false, "stream did not contain valid UTF-8", 0},
      {"\n\n  {\"a\":1}\n", true, R"({"a":1})", 0},
      {"{\"a\":1,\"a\":2}", true, R"({"a":2})", 0},
      {"5", true, "5", 0},
  };
  for (const auto& row : rows) {
    // The log is removed so that the events counted belong to this row alone.
    std::filesystem::remove_all(dir / "data");
    mq::testing::write_file(file(), row.content);
    auto r = get_settings();
    EXPECT_EQ(r.ok(), row.ok) << row.content;
    if (r.ok())
      EXPECT_EQ(r.value(), j(row.value_or_error.c_str())) << row.content;
    else
      EXPECT_EQ(r.error(), row.value_or_error) << row.content;
    EXPECT_EQ(std::filesystem::exists(error_log()) ? event_count() : 0u, row.events) << row.content;
  }
}

TEST_F(SettingsDoc, BlankFileIsReplacedWithoutACopy) {
  mq::testing::write_file(file(), "   \n");
  ASSERT_TRUE(save_settings(j(R"({"a":1})")).ok());
  EXPECT_EQ(stored(), j(R"({"a":1})"));
  // The one entry is the document itself: neither a copy nor a temporary file may stay behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "config/com.dorwick.marquill"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(SettingsDoc, FileSystemFailuresAnswerTheirText) {
  // A plain file where the configuration folder should be.
  mq::testing::write_file(dir / "config/com.dorwick.marquill", "x");
  auto r = save_settings(j("{}"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File exists (os error 17)");
  EXPECT_EQ(get_settings().value(), json::Value::object());  // metadata failure: no file
  // The blocking file has to go first, since no folder can be made below it. Now a folder has the
  // document's name, and reading that is an error, not a missing document.
  std::filesystem::remove(dir / "config/com.dorwick.marquill");
  std::filesystem::create_directories(file());
  auto read = get_settings();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Is a directory (os error 21)");
}

// A settings.json that is a symbolic link (a user's dotfiles) stays one: a save goes to the file
// its links lead to. A link to a folder is kept aside as any folder at the name, the folder left.
TEST_F(SettingsDoc, ASaveGoesThroughASymbolicLinkToItsTarget) {
  namespace stdfs = std::filesystem;
  const std::string dotfiles = dir / "dotfiles";
  stdfs::create_directories(dotfiles);
  stdfs::create_directories(stdfs::path(file()).parent_path());
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it reads
    std::string target;
    std::string before;  // the target's content; none: no target yet
  };
  // A relative link is resolved from the folder that holds it: ../../dotfiles climbs from
  // config/com.dorwick.marquill to the scratch folder, and hop finds marquill.json beside itself.
  // The last link dangles, and the save has to create its target.
  const Row rows[] = {
      {"a relative link",
       {{file(), "../../dotfiles/marquill.json"}},
       dotfiles + "/marquill.json",
       R"({"a":1})"},
      {"a chain of links",
       {{file(), dotfiles + "/hop"}, {dotfiles + "/hop", "marquill.json"}},
       dotfiles + "/marquill.json",
       R"({"a":1})"},
      {"a link to a file not made yet",
       {{file(), dotfiles + "/new.json"}},
       dotfiles + "/new.json",
       ""},
  };
  for (const auto& r : rows) {
    // remove deletes a link without following it and accepts a name that does not exist, so the
    // first row needs no special case.
    for (const auto& l : r.links) stdfs::remove(l.first);
    stdfs::remove(r.target);
    for (const auto& l : r.links) stdfs::create_symlink(l.second, l.first);
    if (!r.before.empty()) mq::testing::write_file(r.target, r.before);
    ASSERT_TRUE(save_settings(j(R"({"b":2})")).ok()) << r.what;
    EXPECT_TRUE(stdfs::is_symlink(file())) << r.what;
    EXPECT_EQ(json::parse(mq::testing::read_file(r.target)).value(),
              r.before.empty() ? j(R"({"b":2})") : j(R"({"a":1,"b":2})"))
        << r.what;
    EXPECT_EQ(get_settings().value(), json::parse(mq::testing::read_file(r.target)).value())
        << r.what;
  }

  // With a folder behind it, the link gives way to a regular file at the document's name.
  stdfs::remove(file());
  stdfs::create_directories(dotfiles + "/a-folder");
  stdfs::create_symlink(dotfiles + "/a-folder", file());
  ASSERT_TRUE(save_settings(j(R"({"c":3})")).ok());
  EXPECT_EQ(stored(), j(R"({"c":3})"));
  EXPECT_FALSE(stdfs::is_symlink(file()));
  EXPECT_TRUE(stdfs::is_directory(dotfiles + "/a-folder"));
}

// A FIFO at the document's name: reading it would wait for a writer for ever, and hold every quick
// command behind it. It is refused at once, and a save keeps it aside as anything else there.
TEST_F(SettingsDoc, ASpecialFileIsRefusedAtOnce) {
  std::filesystem::create_directories(std::filesystem::path(file()).parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // Exit status 1 or 2 makes ends_within answer false. The child shares the scratch folder, so its
  // save already moves the FIFO aside and stores the document; the save after it meets a regular
  // file.
  EXPECT_TRUE(mq::testing::ends_within(std::chrono::seconds(60), [&] {
    auto r = get_settings();
    if (r.ok() || r.error() != "not a regular file") ::_exit(1);
    if (!save_settings(j(R"({"a":1})")).ok()) ::_exit(2);
  }));
  ASSERT_TRUE(save_settings(j(R"({"a":1})")).ok());
  EXPECT_EQ(get_settings().value(), j(R"({"a":1})"));
}

TEST_F(SettingsDoc, FailedWriteLeavesTheStoredDocument) {
  ASSERT_TRUE(save_settings(j(R"({"a":1})")).ok());
  // The limit applies to the whole process, so the block lifts it before the checks. The 4096-byte
  // string goes past 1024 bytes, and the write fails with EFBIG.
  Status r = ok_status();
  {
    mq::testing::FileSizeLimit limit(1024);
    r = save_settings(json::Value{{"big", std::string(4096, 'x')}});
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File too large (os error 27)");
  EXPECT_EQ(mq::testing::read_file(file()), "{\n  \"a\": 1\n}");
}

TEST_F(SettingsDoc, PathRule) {
  TempDir home;
  // HOME stays overridden for the whole test while the inner blocks vary XDG_CONFIG_HOME. Once
  // they end, the fixture's value applies again and wins over HOME, which gives file().
  EnvVar h("HOME", home.path());
  {
    EnvVar x("XDG_CONFIG_HOME", std::string("relative"));
    EXPECT_EQ(settings_path().value(), home.path() + "/.config/com.dorwick.marquill/settings.json");
  }
  {
    EnvVar x("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(config_dir().value(), home.path() + "/.config/com.dorwick.marquill");
  }
  // Resolved on every call.
  EXPECT_EQ(settings_path().value(), file());
}

TEST_F(SettingsDoc, ReaderNeverSeesAHalfWrittenDocument) {
  std::string big(20000, 'x');
  // The padding makes the document long enough to be caught half written. Later saves send just n
  // and the merge carries pad along, so a read without the full pad counts as a failure.
  ASSERT_TRUE(save_settings(json::Value{{"pad", big}, {"n", 0}}).ok());
  std::atomic<bool> done{false};
  std::atomic<int> failures{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      auto r = get_settings();
      if (!r.ok() || !r.value().is_object() || r.value()["pad"] != big) ++failures;
      ++reads;
    }
  });
  for (int i = 1; i <= 1000; ++i) ASSERT_TRUE(save_settings(json::Value{{"n", i}}).ok());
  done = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  // Without a single read, zero failures would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(stored()["n"], 1000);
  // A read that failed to parse would have left an event here.
  EXPECT_FALSE(std::filesystem::exists(error_log()));
}

TEST(SettingsNoHome, UnknownPath) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an account without a home";
  TempDir cwd;
  ::chmod(cwd.path().c_str(), 0777);
  // The child hands back one string, so both answers are joined. With no variable and no account
  // entry to go by, reading and saving fail alike, where log_dir falls back to a relative folder.
  std::string out = mq::testing::run_without_home(cwd.path(), [] {
    auto g = get_settings();
    auto s = save_settings(json::Value::object());
    return (g.ok() ? std::string("ok") : g.error()) + "|" +
           (s.ok() ? std::string("ok") : s.error());
  });
  EXPECT_EQ(out, "unknown path|unknown path");
}

}  // namespace
}  // namespace mq::settings
