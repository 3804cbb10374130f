/*
 * Checks what the diagnostic exports collect, how they redact it and what they leave on disk. The
 * redaction tests work on JSON values in memory. The others get a temporary home each, put
 * settings and logs where the exporters look, run an export and parse the written file back.
 * Archives are read with minizip and their entries compressed again with zlib, so that the stored
 * bytes can be compared too. Modification times decide which logs are taken, so tests set them
 * explicitly wherever order matters.
 */
#include "core/diagnostics/diagnostics.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <minizip/unzip.h>
#include <zlib.h>

#include <regex>
#include <set>

#include "app/support.hpp"
#include "core/logging/test_support.hpp"
#include "core/version/version.hpp"

namespace mq::diagnostics {
namespace {

using mq::testing::EnvVar;
using mq::testing::TempDir;
using mq::testing::TempHome;

// Gives the value itself, where json::parse gives a result that has to be checked first.
json::Value j(const std::string& text) { return json::Value::parse(text); }

// The log folder is deliberately not created here: several tests check whether an export creates
// it, or how it copes without one.
class Exports : public ::testing::Test {
 protected:
  TempHome dir;
  std::string logs() const { return dir / "data/logs"; }
  std::string settings_file() const { return dir / "config/com.dorwick.marquill/settings.json"; }

  // Writes a file into the log folder with a modification time `age` seconds in the past.
  void log_file(const std::string& name, const std::string& content, int age) {
    std::string path = logs() + "/" + name;
    mq::testing::write_file(path, content);
    struct timespec times[2];
    // Ages count back from a constant moment, not from now: age 1 gives 1699999999 and age 7 gives
    // 1699999993. Anything written without a set time is therefore newer than these files.
    times[0].tv_sec = times[1].tv_sec = 1700000000 - age;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
};

TEST(Anonymizer, RewritesStringsPathKeysAndImageKeys) {
  Anonymizer anon;
  // Each member probes one rule: image keys with null, number and object values, a key differing
  // only in case, a path key holding an array, and path keys nested in arrays.
  auto v = j(R"({
    "server": "http://10.0.0.5:32400/?X-Plex-Token=abc",
    "thumb": null, "posterUrl": 5, "cachedPosterUrl": {"a": "b"}, "Thumb": "10.0.0.1",
    "filePath": "/mnt/nas/Movies/Film (2001).mkv", "plexPath": ["10.0.0.1"],
    "nested": [[{"original_path": "/a/b/c.srt", "note": "from 192.168.0.9"}]],
    "n": 1.5, "b": true, "z": null
  })");
  anon.value(v);
  // Image members are replaced whatever their type, while "Thumb" is not an image key and only has
  // its address masked. A path keeps its last component. The array under plexPath stays as it was,
  // address included.
  EXPECT_EQ(v, j(R"({
    "server": "http://xxx.xxx.xxx.xxx:32400/?X-Plex-Token=<redacted>",
    "thumb": "<image-redacted>", "posterUrl": "<image-redacted>",
    "cachedPosterUrl": "<image-redacted>", "Thumb": "xxx.xxx.xxx.xxx",
    "filePath": "<redacted>/Film (2001).mkv", "plexPath": ["10.0.0.1"],
    "nested": [[{"original_path": "<redacted>/c.srt", "note": "from xxx.xxx.xxx.xxx"}]],
    "n": 1.5, "b": true, "z": null
  })"));
}

TEST(Anonymizer, SettingsLoseTheTokenAndLastServer) {
  struct Row {
    const char* in;
    const char* out;
  };
  // The token goes even when it is null, and other members of auth stay. Where auth is a string or
  // the whole document is an array, there is nothing to remove and only the general redaction
  // applies.
  const std::vector<Row> rows = {
      {R"({"auth":{"plexToken":"t","lastServer":{"address":"10.0.0.2"},"user":"me"}})",
       R"({"auth":{"user":"me"}})"},
      {R"({"auth":{"plexToken":null}})", R"({"auth":{}})"},
      {R"({"auth":"10.0.0.3"})", R"({"auth":"xxx.xxx.xxx.xxx"})"},
      {R"({"pathMappings":[{"server_id":"s","plex_root":"/data/media","local_root":"/mnt/nas/media"}]})",
       R"({"pathMappings":[{"server_id":"s","plex_root":"<redacted>/media","local_root":"<redacted>/media"}]})"},
      {R"(["10.0.0.4"])", R"(["xxx.xxx.xxx.xxx"])"},
  };
  for (const auto& row : rows) {
    // A new Anonymizer for each row keeps the rows independent of one another.
    Anonymizer anon;
    auto v = j(row.in);
    anonymize_settings(v, anon);
    EXPECT_EQ(v, j(row.out)) << row.in;
  }
}

TEST_F(Exports, SettingsAreReadWithTheirOwnRules) {
  // No settings file exists yet, which counts as empty settings and not as an error.
  auto r = load_settings();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), json::Value::object());
  // A file of nothing but white space is treated like a missing one.
  mq::testing::write_file(settings_file(), " \n ");
  EXPECT_EQ(load_settings().value(), json::Value::object());
  // Broken JSON, in contrast, stops the export with the parser's own text and position.
  mq::testing::write_file(settings_file(), "{");
  auto bad = export_diagnostic_bundle();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "EOF while parsing an object at line 1 column 1");
  // This holds only while the settings are read before the log folder is created.
  EXPECT_FALSE(std::filesystem::exists(logs()));  // no folder, no event record
  // The archive export fails the same way, before anything appears at its target.
  auto zip = export_diagnostic_bundle_zip(dir / "out.zip");
  EXPECT_EQ(zip.error(), "EOF while parsing an object at line 1 column 1");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.zip"));
}

TEST_F(Exports, RecentLogsAreTheFiveNewestJsonFiles) {
  log_file("rollback_1.json",
           R"([{"backup_path":null,"new_path":"/mnt/tv/Show/S01E01.mkv","operation_id":"1",)"
           R"("operation_type":"rename","original_path":"/mnt/tv/old.mkv","status":"failed",)"
           R"("error":"host 10.0.0.8 gone"}])",
           1);
  log_file("notjson.json", "oops 192.168.1.1 X-Plex-Token=zzz", 2);
  log_file("folder.json", "", 3);
  // The folder that takes over this name gets the current time, not age 3, and so is the newest
  // candidate of all. It uses up one of the five places either way.
  std::filesystem::remove(logs() + "/folder.json");
  std::filesystem::create_directories(logs() + "/folder.json");  // selected, then unreadable
  log_file("five.json", "5", 4);
  log_file("bad-utf8.json", "\"\xff\"", 5);  // unreadable as text
  // The five places go to folder.json, rollback_1.json, notjson.json, five.json and bad-utf8.json.
  // Two of these cannot be read, yet six.json and seven.json do not move up.
  log_file("six.json", "6", 6);
  log_file("seven.json", "7", 7);
  // With age 0 these three would come ahead of rollback_1.json if their names counted, and they
  // would push others out of the five.
  log_file("report.JSON", "1", 0);
  log_file(".json", "1", 0);
  log_file("error.log", "{}", 0);

  Anonymizer anon;
  auto recent = load_recent_logs(anon);
  // Content that parses goes under "entries" whatever its type, even the plain number 5; other
  // text goes under "raw". Both are redacted.
  EXPECT_EQ(recent, j(R"([
    {"file": "rollback_1.json", "entries": [{"backup_path": null, "new_path": "<redacted>/S01E01.mkv",
      "operation_id": "1", "operation_type": "rename", "original_path": "<redacted>/old.mkv",
      "status": "failed", "error": "host xxx.xxx.xxx.xxx gone"}]},
    {"file": "notjson.json", "raw": "oops xxx.xxx.xxx.xxx X-Plex-Token=<redacted>"},
    {"file": "five.json", "entries": 5}
  ])"));
}

TEST_F(Exports, MissingLogFolderGivesEmptyArrays) {
  Anonymizer anon;
  EXPECT_EQ(load_recent_logs(anon), json::Value::array());
  EXPECT_EQ(load_error_excerpt(anon), json::Value::array());
  std::filesystem::create_directories(logs());
  // The file exists now, but its lines hold only white space and none of them counts.
  mq::testing::write_file(logs() + "/error.log", "\n \r\n\t\n");
  EXPECT_EQ(load_error_excerpt(anon), json::Value::array());
}

TEST_F(Exports, ErrorExcerptKeepsTheLast200Lines) {
  std::string text;
  // Odd lines end in CRLF and every tenth is followed by blank ones, so a stray carriage return or
  // a counted blank line would show in the results below.
  for (int i = 0; i < 250; ++i) {
    text += R"({"component":"c","context":{"location":"/a/b.mkv"},"level":"ERROR","message":"m)" +
            std::to_string(i) + R"( 10.0.0.1","ts":"x"})";
    text += (i % 2) ? "\r\n" : "\n";
    if (i % 10 == 0) text += "\n   \n";
  }
  // The tail has one line that is not JSON, one that is a bare number and one that breaks off
  // inside a UTF-8 sequence.
  text += "not json 10.0.0.1\n42\n\xe2\x82\n";
  mq::testing::write_file(logs() + "/error.log", text);
  Anonymizer anon;
  auto excerpt = load_error_excerpt(anon);
  // There are 250 messages and 3 tail lines, 253 in all. Dropping the first 53 makes m53 the first
  // kept, and index 196 is m249.
  ASSERT_EQ(excerpt.size(), 200u);
  EXPECT_EQ(excerpt[0]["message"], "m53 xxx.xxx.xxx.xxx");
  EXPECT_EQ(excerpt[0]["context"]["location"], "<redacted>/b.mkv");
  EXPECT_EQ(excerpt[196]["message"], "m249 xxx.xxx.xxx.xxx");
  EXPECT_EQ(excerpt[197], j(R"({"raw":"not json xxx.xxx.xxx.xxx"})"));
  EXPECT_EQ(excerpt[198], j("42"));
  // The two bytes of the unfinished sequence become a single replacement character.
  EXPECT_EQ(excerpt[199], j(R"({"raw":"\ufffd"})"));
}

TEST_F(Exports, BundleHoldsEverythingAndASecondBundleHoldsTheFirst) {
  mq::testing::write_file(
      settings_file(),
      R"({"auth":{"plexToken":"secret","lastServer":"x","keep":1},"ui":{"thumb":"a"}})");
  log_file("rollback_9.json", R"([{"original_path":"/x/y.mkv"}])", 100);
  std::filesystem::create_directories(logs());
  mq::testing::write_file(logs() + "/error.log", "{\"a\":\"10.1.2.3\"}\n");

  auto first = export_diagnostic_bundle();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(
      std::regex_match(first.value(), std::regex(logs() + "/diagnostic_bundle_\\d+\\.json")))
      << first.value();
  std::string text = mq::testing::read_file(first.value());
  // Searches the raw text, so the token would be found under any key.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  auto bundle = j(text);
  // Writing the parsed bundle again must give the same bytes, which pins the layout of the file as
  // well as its content.
  EXPECT_EQ(text, json::write_pretty(bundle));
  EXPECT_EQ(bundle["app_version"], version::kText);
  EXPECT_EQ(bundle["environment"], j(R"({"arch":"x86_64","os":"linux"})"));
  EXPECT_EQ(bundle["schema_version"], 1);
  EXPECT_EQ(bundle["settings"], j(R"({"auth":{"keep":1},"ui":{"thumb":"<image-redacted>"}})"));
  EXPECT_EQ(bundle["logs"],
            j(R"([{"file":"rollback_9.json","entries":[{"original_path":"<redacted>/y.mkv"}]}])"));
  EXPECT_EQ(bundle["error_log_excerpt"], j(R"([{"a":"xxx.xxx.xxx.xxx"}])"));
  // The time is in UTC with an explicit offset; the fraction of a second is optional.
  EXPECT_TRUE(std::regex_match(bundle["generated_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")));
  // The seven are the members checked above; a new one has to be added here too.
  EXPECT_EQ(bundle.size(), 7u);
  struct stat st {};
  ::stat(first.value().c_str(), &st);
  // The mode has to follow the umask of the running process: with 022, 0666 becomes 0644.
  EXPECT_EQ(
      st.st_mode & 0777, 0666u & ~[] {
        // The umask can only be read by setting it, so it is set to 0 and put back at once.
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
      }());

  // The first bundle is now the newest JSON file but one; a second export carries it, with the
  // `file` members inside it cut down like any path.
  struct timespec later[2] = {{1800000000, 0}, {1800000000, 0}};
  ::utimensat(AT_FDCWD, first.value().c_str(), later, 0);
  // Renaming keeps the modification time just set, so this file sorts ahead of rollback_9.json,
  // and its name is now known in advance.
  std::filesystem::rename(first.value(), logs() + "/diagnostic_bundle_1.json");
  auto second = export_diagnostic_bundle();
  ASSERT_TRUE(second.ok()) << second.error();
  auto b2 = j(mq::testing::read_file(second.value()));
  ASSERT_GE(b2["logs"].size(), 1u);
  EXPECT_EQ(b2["logs"][0]["file"], "diagnostic_bundle_1.json");
  // The name the second export adds itself stays bare, but the one inside the first bundle is now
  // ordinary content under a path key, and gets the prefix although it had no folder.
  EXPECT_EQ(b2["logs"][0]["entries"]["logs"][0]["file"], "<redacted>/rollback_9.json");
}

// Exports of the same second never replace each other; and a FIFO among the files an export
// reads (a JSON file of the log folder, the event log) is passed over at once.
TEST_F(Exports, ExportsOfOneSecondKeepTheirOwnFilesAndSpecialFilesAreSkipped) {
  // A set drops repeats, so two exports answering the same path would leave fewer than three.
  std::set<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    auto snapshot = export_preview_snapshot(json::Value{{"n", i}});
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    paths.insert(snapshot.value());
  }
  // Three in a second or two: at most two share a second, so at least one name has a counter.
  ASSERT_EQ(paths.size(), 3u);
  // Different names alone do not prove different files; three distinct payloads show that no
  // export overwrote another.
  std::set<json::Value> payloads;
  for (const auto& p : paths) {
    EXPECT_TRUE(std::regex_match(p, std::regex(logs() + "/preview_snapshot_\\d+(_\\d+)?\\.json")))
        << p;
    payloads.insert(j(mq::testing::read_file(p))["payload"]);
  }
  EXPECT_EQ(payloads.size(), 3u);

  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here.
  ASSERT_EQ(::mkfifo((logs() + "/zz_newest.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((logs() + "/error.log").c_str(), 0600), 0);
  // The time limit turns a blocked export into a failure. Exit code 1 stands for an export that
  // failed, 2 for a bundle with the wrong content: the FIFO and three snapshots are the
  // candidates, so three logs must remain.
  EXPECT_TRUE(mq::testing::ends_within(std::chrono::seconds(60), [&] {
    auto bundle = export_diagnostic_bundle();
    if (!bundle.ok()) ::_exit(1);
    auto b = j(mq::testing::read_file(bundle.value()));
    // The FIFO is the newest JSON name and keeps its place among the five, left out.
    if (b["logs"].size() != 3u || !b["error_log_excerpt"].empty()) ::_exit(2);
  }));
}

TEST_F(Exports, PreviewSnapshot) {
  // A null payload is valid and has to appear in the file as null, not be left out.
  auto r = export_preview_snapshot(json::Value());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(std::regex_match(r.value(), std::regex(logs() + "/preview_snapshot_\\d+\\.json")));
  auto doc = j(mq::testing::read_file(r.value()));
  EXPECT_EQ(doc["kind"], "preview_snapshot");
  EXPECT_TRUE(doc["payload"].is_null());
  EXPECT_EQ(doc["schema_version"], 1);
  EXPECT_EQ(doc.size(), 5u);

  // The payload goes through the same redaction as settings and logs.
  r = export_preview_snapshot(j(
      R"({"items":[{"filePath":"/srv/a/b.mkv","server":"http://192.168.1.4:32400","thumb":"x"}]})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(
      j(mq::testing::read_file(r.value()))["payload"],
      j(R"({"items":[{"filePath":"<redacted>/b.mkv","server":"http://xxx.xxx.xxx.xxx:32400","thumb":"<image-redacted>"}]})"));

  // A plain file where the log folder should be.
  TempDir other;
  // The log folder is now "logs" directly below this folder, which is where the next line puts a
  // plain file.
  EnvVar moved("XDG_DATA_HOME", other.path());
  mq::testing::write_file(other / "logs", "x");
  EXPECT_EQ(export_preview_snapshot(json::Value()).error(),
            "Failed to create log directory: File exists (os error 17)");
  EXPECT_EQ(export_diagnostic_bundle().error(),
            "Failed to create log directory: File exists (os error 17)");
  // A plain file where the data folder should be: the folder asked for is "not a directory".
  EnvVar data_is_file("XDG_DATA_HOME", other / "logs");
  // The log folder would now be logs/logs, with a plain file as its parent, hence error 20 where
  // the case above gave 17.
  EXPECT_EQ(export_preview_snapshot(json::Value()).error(),
            "Failed to create log directory: Not a directory (os error 20)");
}

// Keeps each entry both unpacked and as stored, so a test can check the content and the
// compression separately.
struct ZipRead {
  std::string name;
  uLong method, dos_date, external_fa, version;
  std::string content;
  std::string compressed;
};

// An archive that cannot be opened gives an empty list, so callers check the number of entries
// before indexing.
std::vector<ZipRead> read_zip(const std::string& path) {
  std::vector<ZipRead> out;
  unzFile uf = unzOpen64(path.c_str());
  if (!uf) return out;
  for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
    unz_file_info64 info{};
    char name[512];
    unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    ZipRead e{name, info.compression_method, info.dosDate, info.external_fa, info.version, "", ""};
    int method = 0, level = 0;
    unzOpenCurrentFile2(uf, &method, &level, 1);  // raw: the stored Deflate bytes
    e.compressed.resize(info.compressed_size);
    unzReadCurrentFile(uf, e.compressed.data(), static_cast<unsigned>(e.compressed.size()));
    unzCloseCurrentFile(uf);
    // The entry is opened a second time, now with decoding, because the first pass consumed it in
    // raw form.
    unzOpenCurrentFile(uf);
    e.content.resize(info.uncompressed_size);
    unzReadCurrentFile(uf, e.content.data(), static_cast<unsigned>(e.content.size()));
    unzCloseCurrentFile(uf);
    out.push_back(std::move(e));
  }
  unzClose(uf);
  return out;
}

// Compresses in a single call. The buffer has the size deflateBound allows for the worst case, so
// Z_FINISH can complete at once; the result is then cut to the bytes produced.
std::string deflate_raw(const std::string& in, int level) {
  z_stream s{};
  // Negative window bits leave out the zlib header and checksum, as zip entries hold bare Deflate
  // data.
  deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, in.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

TEST_F(Exports, ZipHoldsThreeEntriesWithFixedAttributes) {
  mq::testing::write_file(settings_file(), R"({"discovery":{"servers":[{"address":"10.0.0.9"}]}})");
  log_file("rollback_5.json", R"([{"new_path":"/a/b.mkv"}])", 10);
  mq::testing::write_file(logs() + "/error.log", "plain line\n");
  // Neither exports nor new exists yet; the export has to create both.
  std::string target = dir / "exports/new/diag.zip";
  auto r = export_diagnostic_bundle_zip(target);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), target);

  auto entries = read_zip(target);
  ASSERT_EQ(entries.size(), 3u);
  const char* names[] = {"bundle.json", "logs/rollback_logs.json", "logs/error_excerpt.json"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].name, names[i]);
    EXPECT_EQ(entries[i].method, static_cast<uLong>(Z_DEFLATED));
    // The upper half is the date: year 0 counted from 1980, month 1 shifted left by 5 plus day 1
    // make 0x21. The lower half is midnight.
    EXPECT_EQ(entries[i].dos_date, 0x00210000u) << "1980-01-01 00:00:00";
    // The upper 16 bits carry the Unix mode: 0100000 for a regular file plus 0644.
    EXPECT_EQ(entries[i].external_fa >> 16, 0100644u);
    EXPECT_EQ(entries[i].version >> 8, 3u) << "made by Unix";
    // Byte equality requires level 6 and the same zlib settings on both sides, so changing the
    // exporter's compression means changing this line.
    EXPECT_EQ(entries[i].compressed, deflate_raw(entries[i].content, 6)) << names[i];
  }
  auto summary = j(entries[0].content);
  EXPECT_EQ(entries[0].content, json::write_pretty(summary));
  // Two fewer than in the JSON bundle: the logs and the error excerpt are entries of their own.
  EXPECT_EQ(summary.size(), 5u);
  EXPECT_EQ(summary["settings"], j(R"({"discovery":{"servers":[{"address":"xxx.xxx.xxx.xxx"}]}})"));
  // Members come out in alphabetical order, "entries" before "file", indented by two spaces.
  EXPECT_EQ(entries[1].content,
            "[\n  {\n    \"entries\": [\n      {\n        \"new_path\": \"<redacted>/b.mkv\"\n     "
            " }\n    ],\n"
            "    \"file\": \"rollback_5.json\"\n  }\n]");
  EXPECT_EQ(entries[2].content, "[\n  {\n    \"raw\": \"plain line\"\n  }\n]");
  // Only the archive is left in its folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "exports/new"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(Exports, ZipTargetRules) {
  // No log folder is created by the archive export.
  auto r = export_diagnostic_bundle_zip(dir / "a.zip");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(std::filesystem::exists(logs()));
  auto entries = read_zip(dir / "a.zip");
  ASSERT_EQ(entries.size(), 3u);
  // The log entries are present even when there is nothing to report, each holding an empty list.
  EXPECT_EQ(entries[1].content, "[]");
  EXPECT_EQ(entries[2].content, "[]");

  // An existing file is replaced.
  mq::testing::write_file(dir / "old.zip", "old content");
  ASSERT_TRUE(export_diagnostic_bundle_zip(dir / "old.zip").ok());
  EXPECT_EQ(read_zip(dir / "old.zip").size(), 3u);

  // A bare name is written in the working directory.
  auto cwd = std::filesystem::current_path();
  // The working directory is shared by the whole process, so it is restored before the result is
  // checked.
  std::filesystem::current_path(dir.path());
  auto bare = export_diagnostic_bundle_zip("bare.zip");
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(bare.ok()) << bare.error();
  // The answer repeats the target as given and does not make it absolute.
  EXPECT_EQ(bare.value(), "bare.zip");
  EXPECT_EQ(read_zip(dir / "bare.zip").size(), 3u);

  std::filesystem::create_directories(dir / "folder.zip");
  EXPECT_EQ(export_diagnostic_bundle_zip(dir / "folder.zip").error(),
            "Failed to create zip file: Is a directory (os error 21)");
  // The length 6 covers the x, the NUL and ".zip"; without it the literal would end at the x.
  EXPECT_EQ(export_diagnostic_bundle_zip(dir / std::string("x\0.zip", 6)).error(),
            "Failed to create zip file: file name contained an unexpected NUL byte");
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
  mq::testing::write_file(dir / "blocker", "x");
  // The parent of this target is a plain file, so the failure comes from creating the folder and
  // not from the archive.
  EXPECT_EQ(export_diagnostic_bundle_zip(dir / "blocker/x.zip").error(),
            "Failed to create target directory: File exists (os error 17)");
}

TEST_F(Exports, FailedZipWriteLeavesTheOldArchive) {
  std::string target = dir / "keep.zip";
  mq::testing::write_file(target, "previous archive");
  std::string big(1 << 20, 'x');
  // Generates letters that hardly compress: 26 equally likely ones need about 4.7 bits each, so
  // the megabyte stays near 600 KB. The initial run of x alone would shrink to about 1 KB and fit
  // under the limit. The constant seed gives the same text on every run.
  std::uint32_t seed = 12345;
  for (auto& c : big) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>('a' + (seed >> 16) % 26);
  }
  log_file("big.json", "\"" + big + "\"", 1);
  // Starts out as a success, so the check for failure below can pass only through the export's own
  // result.
  Result<std::string> r = std::string();
  {
    // The limit of 65536 bytes lasts for this block only, so the checks after it run without it.
    mq::testing::FileSizeLimit limit(64 * 1024);
    r = export_diagnostic_bundle_zip(target);
  }
  ASSERT_FALSE(r.ok());
  // The entry named is the one holding the big log, so bundle.json had been written before the
  // limit was hit. Only the start is compared, as the system's text follows.
  EXPECT_EQ(r.error().rfind("Failed to write rollback_logs.json to zip: ", 0), 0u) << r.error();
  EXPECT_EQ(mq::testing::read_file(target), "previous archive");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2);  // data and keep.zip: the temporary archive is gone
}

TEST_F(Exports, CommandsAnswerPaths) {
  // A null snapshot is an argument that was given; the empty object further down lacks the key and
  // is refused as an argument error.
  auto a = test::call_json("export_preview_snapshot", R"({"snapshot":null})");
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_TRUE(
      std::regex_match(a.body, std::regex("\"" + logs() + "/preview_snapshot_\\d+\\.json\"")));
  EXPECT_TRUE(test::is_arg_error(test::call_json("export_preview_snapshot", "{}")));
  a = test::call_json("export_diagnostic_bundle", "{}");
  ASSERT_TRUE(a.ok) << a.body;
  a = test::call_json("export_diagnostic_bundle_zip",
                      json::write_compact(json::Value{{"targetPath", dir / "c.zip"}}));
  ASSERT_TRUE(a.ok) << a.body;
  // The command answers with the path as a JSON string, so the expected text is encoded the same
  // way.
  EXPECT_EQ(a.body, json::write_compact(dir / "c.zip"));
}

TEST(ExportsNoHome, UnknownPath) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an account without a home";
  // The folder is opened to all accounts below, because the export runs there under a different
  // one.
  TempDir cwd;
  ::chmod(cwd.path().c_str(), 0777);
  std::string out = mq::testing::run_without_home(cwd.path(), [] {
    auto b = export_diagnostic_bundle();
    return b.ok() ? std::string("ok") : b.error();
  });
  // Without a home there is no place for the data folder, and the export reports that instead of
  // choosing another location.
  EXPECT_EQ(out, "unknown path");
}

}  // namespace
}  // namespace mq::diagnostics
