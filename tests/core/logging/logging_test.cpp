/*
 * Checks that text bound for the error log loses addresses, tokens and folder names, and that
 * records reach the file whole. The first tests call the text rules directly; sanitize_value then
 * applies them through a JSON tree, and log_event runs them all and appends one line to a file
 * under the data home. Tests that write records steer that file through the environment, so the
 * variables have to be set before log_event is called. The last tests derive the log and cache
 * folders, down to an account with no home at all.
 */
#include "core/logging/logging.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "core/fs/fs.hpp"
#include "core/logging/test_support.hpp"

namespace mq::logging {
namespace {

using mq::testing::EnvVar;
using mq::testing::TempDir;

struct Row {
  std::string in;
  std::string out;
};

TEST(IpMask, MasksAddressesWithUnicodeDigitsAndWordBoundaries) {
  const std::vector<Row> rows = {
      {"connect 192.168.1.20:32400 failed", "connect xxx.xxx.xxx.xxx:32400 failed"},
      {"abc1.2.3.4", "abc1.2.3.4"},
      {"_10.0.0.1", "_10.0.0.1"},
      {"1234.5.6.7", "1234.5.6.7"},
      {"10.0.0.1.5", "xxx.xxx.xxx.xxx.5"},
      {"999.999.999.999", "xxx.xxx.xxx.xxx"},
      {"1.2.3", "1.2.3"},
      {"a 1.2.3.4 b 5.6.7.8", "a xxx.xxx.xxx.xxx b xxx.xxx.xxx.xxx"},
      {"1.2.3.4x", "1.2.3.4x"},
      {"(1.2.3.4)", "(xxx.xxx.xxx.xxx)"},
      // Arabic-Indic and full-width digits are decimal digits too.
      {"host \u0661\u0669\u0662.\u0661\u0666\u0668.\u0660.\u0661 down",
       "host xxx.xxx.xxx.xxx down"},
      {"\uff11\uff10.\uff10.\uff10.\uff11", "xxx.xxx.xxx.xxx"},
      {"fe80::1:2:3", "fe80::1:2:3"},
      {"2001:db8::1", "2001:db8::1"},
      // A combining mark is a word character: no boundary before the first digit.
      {"e\u03011.2.3.4", "e\u03011.2.3.4"},
      {" \u03011.2.3.4", " \u03011.2.3.4"},
      // A join control is a word character; a soft hyphen is not.
      {"1.2.3.4\u200d", "1.2.3.4\u200d"},
      {"1.2.3.4\u00ad", "xxx.xxx.xxx.xxx\u00ad"},
      {"caf\u00e9 1.2.3.4", "caf\u00e9 xxx.xxx.xxx.xxx"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(mask_text(row.in), row.out) << row.in;
}

TEST(IpMask, KeepsBytesOutsideMatchesAsTheyAre) {
  // 0xff and 0xfe never occur in UTF-8 and 0xc3 lacks its second byte here: the masker has to copy
  // undecodable bytes through, not drop or replace them.
  std::string bad = "\xff\xfe 10.0.0.1 \xc3";
  EXPECT_EQ(IpMasker(ip_re()).mask(bad), "\xff\xfe xxx.xxx.xxx.xxx \xc3");
}

TEST(TokenRedaction, ReplacesTheRunAfterTheMarker) {
  // The run ends before &, #, a quote, a closing parenthesis or white space, U+3000 included, and
  // that character is kept. An empty run still gets the placeholder, and the marker is
  // case-sensitive.
  const std::vector<Row> rows = {
      {"GET http://h:32400/library/sections?X-Plex-Token=abc123) failed",
       "GET http://h:32400/library/sections?X-Plex-Token=<redacted>) failed"},
      {"/a?X-Plex-Token=abc&b=1&c=2", "/a?X-Plex-Token=<redacted>&b=1&c=2"},
      {"X-Plex-Token=", "X-Plex-Token=<redacted>"},
      {"X-Plex-Token=&x=1", "X-Plex-Token=<redacted>&x=1"},
      {"X-Plex-Token=abc#frag", "X-Plex-Token=<redacted>#frag"},
      {"X-Plex-Token=abc def", "X-Plex-Token=<redacted> def"},
      {"\"X-Plex-Token=abc\"", "\"X-Plex-Token=<redacted>\""},
      {"X-Plex-Token=ab\u3000cd", "X-Plex-Token=<redacted>\u3000cd"},
      {"X-Plex-Token=a\tb", "X-Plex-Token=<redacted>\tb"},
      {"X-Plex-Token=1&X-Plex-Token=2", "X-Plex-Token=<redacted>&X-Plex-Token=<redacted>"},
      {"x-plex-token=abc", "x-plex-token=abc"},
      {"X-Plex-Token=t\u00e9st/%20", "X-Plex-Token=<redacted>"},
  };
  for (const auto& row : rows) EXPECT_EQ(redact_token(row.in), row.out) << row.in;
  // mask_text applies both rules: a token shaped like an address must end as the placeholder, not
  // as a masked address.
  EXPECT_EQ(mask_text("http://10.0.0.5:32400/?X-Plex-Token=10.0.0.5"),
            "http://xxx.xxx.xxx.xxx:32400/?X-Plex-Token=<redacted>");
}

TEST(PathRedaction, KeepsOnlyTheFileName) {
  // Only / separates, so a Windows path counts as one file name and is kept whole. Trailing and
  // doubled slashes and a final . are skipped: a/b/. gives b. With no final name, as for / or
  // a/b/.., the placeholder stands alone.
  const std::vector<Row> rows = {
      {"/media/tv/Show/Season 01/Show - S01E01.mkv", "<redacted>/Show - S01E01.mkv"},
      {"/media/tv/Show/", "<redacted>/Show"},
      {"/", "<redacted>"},
      {"", "<redacted>"},
      {"C:\\media\\tv\\x.mkv", "<redacted>/C:\\media\\tv\\x.mkv"},
      {"a/b/..", "<redacted>"},
      {"a/b/.", "<redacted>/b"},
      {"a//b", "<redacted>/b"},
      {"x.mkv", "<redacted>/x.mkv"},
      {"/srv/10.0.0.1", "<redacted>/10.0.0.1"},
  };
  for (const auto& row : rows) EXPECT_EQ(redact_path(row.in), row.out) << row.in;
}

TEST(SanitizeValue, WalksEverythingButNonStringPathValues) {
  // Path keys are case-sensitive: location and local_root lose their folders, Location is ordinary
  // text. A value under a path key that is not a string is left alone with all it holds, so the
  // addresses inside plexPath and filePath survive. Strings under other keys get the address and
  // token rules at any depth shown here.
  auto v = json::Value::parse(R"({
    "location": "/media/tv/Show/Season 01/Show - S01E01.mkv",
    "file": 5, "new_path": null, "plexPath": ["10.0.0.1"], "filePath": {"a": "10.0.0.1"},
    "backup_path": true,
    "server": "http://10.0.0.5:32400",
    "nested": [{"deeper": ["1.1.1.1", {"local_root": "/mnt/x/y"}]}],
    "url": "http://h/?X-Plex-Token=secret",
    "Location": "/not/a/path/key"
  })");
  sanitize_value(v);
  auto want = json::Value::parse(R"({
    "location": "<redacted>/Show - S01E01.mkv",
    "file": 5, "new_path": null, "plexPath": ["10.0.0.1"], "filePath": {"a": "10.0.0.1"},
    "backup_path": true,
    "server": "http://xxx.xxx.xxx.xxx:32400",
    "nested": [{"deeper": ["xxx.xxx.xxx.xxx", {"local_root": "<redacted>/y"}]}],
    "url": "http://h/?X-Plex-Token=<redacted>",
    "Location": "/not/a/path/key"
  })");
  EXPECT_EQ(v, want);
}

TEST(Timestamp, FractionDigitsFollowTheClockReading) {
  struct TsRow {
    long long secs;
    long nanos;
    std::string out;
  };
  // The fraction takes the fewest of 0, 3, 6 or 9 digits that lose nothing: 5000000 ns is 5 ms and
  // prints .005, while a single nanosecond needs nine digits. 951782400 falls on a leap day in a
  // century year.
  const std::vector<TsRow> rows = {
      {0, 0, "1970-01-01T00:00:00+00:00"},
      {1700000000, 5000000, "2023-11-14T22:13:20.005+00:00"},
      {1700000000, 123456000, "2023-11-14T22:13:20.123456+00:00"},
      {1700000000, 1, "2023-11-14T22:13:20.000000001+00:00"},
      {951782400, 999999999, "2000-02-29T00:00:00.999999999+00:00"},
  };
  for (const auto& r : rows) EXPECT_EQ(format_timestamp(r.secs, r.nanos), r.out);
  EXPECT_TRUE(std::regex_match(
      timestamp_now(),
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
}

// Sends the log to a scratch folder. dir has to stay declared before xdg: members are initialised
// in that order, and xdg takes its value from dir.path().
class EventLog : public ::testing::Test {
 protected:
  TempDir dir;
  EnvVar xdg{"XDG_DATA_HOME", dir.path()};
  std::string log_path() const { return dir / "logs/error.log"; }
};

TEST_F(EventLog, WritesOneCompactRecordPerLine) {
  log_event("ERROR", "list_libraries", "GET http://192.168.1.2:32400/x?X-Plex-Token=abc failed",
            json::Value::parse(R"({"location": "/a/b/c.mkv", "z": {"b": 1, "a": "10.1.1.1"}})"));
  log_event("ERROR", "get_settings", "second", json::Value::object());
  std::string text = mq::testing::read_file(log_path());
  auto lines = mq::testing::split_lines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(text.back(), '\n');
  const std::string& first = lines[0];
  // Keys come out sorted, whatever order the caller used, so ts is last: all that is predictable
  // forms a fixed prefix, and the time is left to the pattern below.
  std::string prefix =
      R"({"component":"list_libraries","context":{"location":"<redacted>/c.mkv","z":{"a":"xxx.xxx.xxx.xxx","b":1}},"level":"ERROR","message":"GET http://xxx.xxx.xxx.xxx:32400/x?X-Plex-Token=<redacted> failed","ts":")";
  EXPECT_EQ(first.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(std::regex_match(first.substr(prefix.size()),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00"\})")))
      << first;
  const std::string second =
      R"({"component":"get_settings","context":{},"level":"ERROR","message":"second","ts":")";
  EXPECT_EQ(lines[1].substr(0, second.size()), second);
}

// A record stays small whatever the caller hands over; what it keeps is masked as usual, also
// where an address or a token runs across the cut.
TEST_F(EventLog, EachTextOfARecordIsCut) {
  const std::size_t big = 50u << 20;
  std::string url = "http://10.0.0.5:32400/library/sections/";
  url.append(big - url.size(), 'k');
  std::string across =
      std::string(kMaxRecordText - 5, 'a') + " 192.168.100.200 X-Plex-Token=secret-token";
  // A two-byte character that the cut falls into is left out whole.
  std::string split = std::string(kMaxRecordText - 1, 'b') + "\xC3\xA9" + std::string(10, 'b');
  log_event("ERROR", "fetch_library_content", url,
            json::Value{{"url", url},
                        {"list", {across, "short 10.0.0.1"}},
                        {"split", split},
                        {"location", "/media/" + std::string(big, 'f') + ".mkv"}});
  const std::string text = mq::testing::read_file(log_path());
  // Five long texts are kept (message, url, the first list item, split and location); a sixth
  // share and the extra bytes leave room for the notes and the JSON around them.
  EXPECT_LT(text.size(), 6 * (kMaxRecordText + 100));
  auto record = json::parse(text.substr(0, text.size() - 1));
  ASSERT_TRUE(record.ok()) << text.substr(0, 300);
  const json::Value& r = record.value();
  const std::string note = "... (cut: " + std::to_string(big) + " bytes in all)";
  const std::string kept_url = "http://xxx.xxx.xxx.xxx:32400/library/sections/" +
                               std::string(kMaxRecordText - 46, 'k') + note;
  EXPECT_EQ(r["message"], kept_url);
  EXPECT_EQ(r["context"]["url"], kept_url);
  // Five bytes remain after the filler: a space and xxx. from the mask. The next three dots belong
  // to the note, which quotes the size before masking.
  EXPECT_EQ(r["context"]["list"][0], std::string(kMaxRecordText - 5, 'a') + " xxx.... (cut: " +
                                         std::to_string(across.size()) + " bytes in all)");
  EXPECT_EQ(r["context"]["list"][1], "short xxx.xxx.xxx.xxx");
  EXPECT_EQ(r["context"]["split"], std::string(kMaxRecordText - 1, 'b') + "... (cut: " +
                                       std::to_string(split.size()) + " bytes in all)");
  const std::string location = r["context"]["location"];
  EXPECT_TRUE(location.starts_with("<redacted>/fff")) << location.substr(0, 40);
  // /media/ adds 7 bytes and .mkv 4, hence big + 11: the note counts the path as handed over,
  // folders included.
  EXPECT_TRUE(location.ends_with("... (cut: " + std::to_string(big + 11) + " bytes in all)"))
      << location.substr(4000);
  EXPECT_LE(location.size(), kMaxRecordText + 40);
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("192.168"), std::string::npos);
}

TEST_F(EventLog, ConcurrentWritersNeverSplitALine) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread has its own letter and component name, so lost or mixed-up records show in the
    // parsing, the line total of 8 times 1000 or the counts per component.
    threads.emplace_back([t] {
      for (int i = 0; i < 1000; ++i)
        log_event("ERROR", "thread" + std::to_string(t), std::string(200, 'a' + t),
                  json::Value{{"i", i}, {"server", "10.0.0.1"}});
    });
  }
  for (auto& th : threads) th.join();
  auto lines = mq::testing::split_lines(mq::testing::read_file(log_path()));
  ASSERT_EQ(lines.size(), 8000u);
  std::map<std::string, int> per_component;
  for (const auto& line : lines) {
    auto v = json::parse(line);
    ASSERT_TRUE(v.ok()) << line;
    per_component[v.value()["component"].get<std::string>()]++;
  }
  for (int t = 0; t < 8; ++t) EXPECT_EQ(per_component["thread" + std::to_string(t)], 1000);
}

TEST_F(EventLog, FailuresVanishWithoutTrace) {
  // A plain file stands where the logs folder belongs, so the folder cannot be made. The outcome
  // is judged by the file system: the blocker must be unchanged.
  mq::testing::write_file(dir / "logs", "not a folder");
  log_event("ERROR", "x", "y", json::Value::object());
  EXPECT_EQ(mq::testing::read_file(dir / "logs"), "not a folder");

  TempDir other;
  EnvVar xdg2("XDG_DATA_HOME", other.path());
  std::filesystem::create_directories(other / "logs/error.log");
  log_event("ERROR", "x", "y", json::Value::object());
  EXPECT_TRUE(std::filesystem::is_directory(other / "logs/error.log"));

  // A FIFO nobody reads: the record is dropped at once instead of waiting for a reader.
  TempDir third;
  EnvVar xdg3("XDG_DATA_HOME", third.path());
  std::filesystem::create_directories(third / "logs");
  ASSERT_EQ(::mkfifo((third / "logs/error.log").c_str(), 0600), 0);
  // Opening a FIFO for writing normally blocks until a reader comes, hence the child process. The
  // 60 seconds are a ceiling, not the expected time.
  EXPECT_TRUE(mq::testing::ends_within(
      std::chrono::seconds(60), [] { log_event("ERROR", "x", "y", json::Value::object()); }));
}

TEST(LogDir, FollowsTheDataHomeRule) {
  TempDir home;
  {
    EnvVar h("HOME", home.path());
    EnvVar x("XDG_DATA_HOME", std::string("/data/home/"));
    EXPECT_EQ(log_dir(), "/data/home/logs");
  }
  {
    EnvVar h("HOME", home.path());
    // A relative value is ignored as if the variable were unset.
    EnvVar x("XDG_DATA_HOME", std::string("relative/data"));
    EXPECT_EQ(log_dir(), home.path() + "/.local/share/logs");
  }
  {
    EnvVar h("HOME", home.path());
    EnvVar x("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(log_dir(), home.path() + "/.local/share/logs");
    EXPECT_FALSE(std::filesystem::exists(home / ".local"));
  }
  {
    // An empty HOME falls back to the account entry.
    EnvVar h("HOME", std::string(""));
    EnvVar x("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(log_dir(), fs::home_dir() + "/.local/share/logs");
    // Guards the comparison above, which two empty homes would also satisfy.
    EXPECT_FALSE(fs::home_dir().empty());
  }
}

TEST(LogDir, WithoutAnyHomeUsesTheLiteralRelativeFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an account without a home";
  // The child runs under another uid, so the folder is opened to everyone; the log has to be
  // created inside it.
  TempDir cwd;
  ::chmod(cwd.path().c_str(), 0777);
  std::string out = mq::testing::run_without_home(cwd.path(), [] {
    std::string dir = log_dir();
    log_event("ERROR", "c", "m", json::Value::object());
    return dir;
  });
  EXPECT_EQ(out, "~/.marquill/logs");
  // The tilde is a plain folder name under the working directory.
  EXPECT_TRUE(std::filesystem::exists(cwd / "~/.marquill/logs/error.log"));
}

TEST(CacheDir, FollowsTheCacheHomeRuleAndMayBeNone) {
  TempDir home;
  struct Case {
    std::optional<std::string> xdg;
    std::string dir;
  };
  // Unlike the log folder, the cache folder gets a subfolder of its own below the cache home. An
  // empty or relative XDG_CACHE_HOME counts as unset, so three of the cases end under HOME.
  const Case cases[] = {
      {"/cache/home/", "/cache/home/marquill"},
      {"relative/cache", home.path() + "/.cache/marquill"},
      {"", home.path() + "/.cache/marquill"},
      {std::nullopt, home.path() + "/.cache/marquill"},
  };
  for (const auto& c : cases) {
    EnvVar h("HOME", home.path());
    EnvVar x("XDG_CACHE_HOME", c.xdg);
    EXPECT_EQ(cache_dir(), c.dir) << c.xdg.value_or("(unset)");
  }
  EXPECT_FALSE(std::filesystem::exists(home / ".cache"));

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an account without a home";
  TempDir cwd;
  ::chmod(cwd.path().c_str(), 0777);
  // run_without_home leaves XDG_CACHE_HOME alone, so the body removes it itself. With no home
  // either, cache_dir has no answer, where log_dir falls back to a relative folder.
  std::string out = mq::testing::run_without_home(cwd.path(), [] {
    ::unsetenv("XDG_CACHE_HOME");
    return cache_dir().value_or("(none)");
  });
  EXPECT_EQ(out, "(none)");
}

}  // namespace
}  // namespace mq::logging
