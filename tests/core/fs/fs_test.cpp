/*
 * Checks the file helpers of mq::fs against the real file system: each test that touches the disk
 * builds its own temporary folder, calls a helper, then compares the result with what is on disk.
 * Failures are matched by their whole text, mostly the system's message with its Linux error
 * number, so changed wording or a different failing call shows up here. Listing the folder
 * afterwards shows stray temporary files and half-made targets. Some tests change state of the
 * whole process, such as the umask or the switch that refuses mappings, and put it back so that
 * later tests run unaffected.
 */
#include "core/fs/fs.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/logging/test_support.hpp"

namespace mq::fs {
namespace {

using mq::testing::ends_within;
using mq::testing::read_file;
using mq::testing::TempDir;
using mq::testing::write_file;

// Success becomes the empty string, so one expected text per table row covers both outcomes.
std::string error_of(const Status& s) { return s.ok() ? std::string() : s.error(); }

// The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
// bits, so the result compares directly with an octal mode.
mode_t mode_of(const std::string& path) {
  // Zeroed first because the result of stat is not checked: a path that cannot be read gives mode
  // 0, which matches none of the modes expected here.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Only the files a test made itself: no temporary file may be left beside a target.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    out.push_back(e.path().filename().string());
  }
  // A folder is listed in no fixed order. Sorting by bytes lets tests compare with a literal list,
  // in which names starting with a dot come before those starting with a letter.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PathText, Table) {
  struct Row {
    std::string path, parent, name;
  };
  // Repeated and trailing slashes count as one separator or none: "a/b/" still has the name "b" in
  // "a". The root has neither parent nor name, and a bare name has an empty parent, not ".".
  const Row rows[] = {
      {"", "", ""},      {"x", "", "x"},     {"/", "", ""},      {"/x", "/", "x"},
      {"//x", "/", "x"}, {"a/b/", "a", "b"}, {"a//b", "a", "b"}, {"/a/b/c", "/a/b", "c"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(parent_of(r.path), r.parent) << r.path;
    EXPECT_EQ(file_name_of(r.path), r.name) << r.path;
  }
  // An empty folder adds no slash; "/b" would turn a relative path into one at the root.
  EXPECT_EQ(join("", "b"), "b");
  EXPECT_EQ(join("/a/", "b"), "/a/b");
  EXPECT_EQ(join("/a", "b"), "/a/b");
  for (const char* yes : {"rollback_1.json", "a.b.json", "x.json"}) {
    EXPECT_TRUE(has_json_extension(yes)) << yes;
  }
  // The extension needs a name before it, must be in lower case and must come last.
  for (const char* no : {".json", "json", "a.JSON", "a.json.bak", "a.jsonl", ""}) {
    EXPECT_FALSE(has_json_extension(no)) << no;
  }
}

TEST(CreateDirAll, ReportsTheErrorOfTheFolderItWasAskedFor) {
  TempDir dir;
  write_file(dir / "file", "x");
  std::filesystem::create_directories(dir / "have");
  struct DirRow {
    std::string path;
    std::string error;  // empty: success
  };
  // The length given with the NUL row keeps all five bytes; built from a plain literal, the string
  // would end at "nul" and test nothing.
  const std::vector<DirRow> rows = {
      {"", ""},
      {dir / "have", ""},
      {dir / "new/a/b", ""},
      {dir / "file", "File exists (os error 17)"},
      // A plain file on the way: the system's answer for the folder asked for.
      {dir / "file/logs", "Not a directory (os error 20)"},
      {dir / "file/a/b", "Not a directory (os error 20)"},
      {dir / std::string("nul\0x", 5), "file name contained an unexpected NUL byte"},
  };
  for (const auto& row : rows) {
    auto r = create_dir_all(row.path);
    EXPECT_EQ(error_of(r), row.error) << row.path;
    // The empty path succeeds without making a folder, so there is nothing on disk to look for.
    if (row.error.empty() && !row.path.empty()) {
      EXPECT_TRUE(std::filesystem::is_directory(row.path)) << row.path;
    }
  }
  // A path handed to the system as a C string ends at its first NUL, which would have made a
  // folder called "nul". The refusal has to come before that.
  EXPECT_FALSE(std::filesystem::exists(dir / "nul"));
}

// The last argument is how many trailing levels may be created. With 2, "root/a/b" may gain "a"
// and "b" but needs "root" to be there; with 0 the call only succeeds on a folder that exists.
TEST(CreateDirAll, MakesNothingAboveTheLevelsAskedFor) {
  TempDir dir;
  const std::string root = dir / "root";
  std::vector<std::string> made;
  // The folder above the two levels is missing: it is not made, nor anything below it.
  EXPECT_EQ(error_of(create_dir_all(root + "/a/b", &made, 2)),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_EQ(error_of(create_dir_all(root, nullptr, 0)), "No such file or directory (os error 2)");
  std::filesystem::create_directories(root);
  EXPECT_TRUE(create_dir_all(root, nullptr, 0).ok());
  EXPECT_TRUE(create_dir_all(root + "/a/b", &made, 2).ok());
  // Folders are reported from the outermost inwards. The same vector went through the failed call
  // above, so this also shows that nothing from that call remains in it.
  EXPECT_EQ(made, (std::vector<std::string>{root + "/a", root + "/a/b"}));
}

// Only a sure "nothing there" counts: undo sets an entry aside on it.
TEST(SurelyMissing, OnlyTheFileSystemsOwnNoSuchName) {
  TempDir dir;
  write_file(dir / "file", "x");
  std::filesystem::create_directories(dir / "folder");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  // Two links that point at each other: resolving a path through either one ends in an error, not
  // in an answer about the name.
  std::filesystem::create_symlink(dir / "loop2", dir / "loop1");
  std::filesystem::create_symlink(dir / "loop1", dir / "loop2");
  struct Row {
    std::string path;
    bool missing;
  };
  // False covers both "it is there" and "cannot tell", so a caller must not read it as proof that
  // the entry exists.
  const std::vector<Row> rows = {
      {dir / "gone", true},
      {dir / "gone/deeper", true},
      {dir / "file/below", true},  // a plain file on the way: no folder, so no name below it
      {dir / "file", false},
      {dir / "folder", false},
      {dir / "dangling", false},  // the link itself is there
      {dir / "loop1/x", false},   // no answer: too many links
      {dir / std::string("nul\0x", 5), false},
  };
  for (const auto& row : rows) EXPECT_EQ(surely_missing(row.path), row.missing) << row.path;
}

TEST(WriteWhole, ReplacesWithTheModeAskedFor) {
  TempDir dir;
  const std::string doc = dir / "settings.json";
  write_file(doc, "old");
  ::chmod(doc.c_str(), 0644);
  // The old file was set to 0644, so 0600 afterwards comes from the argument and not from the file
  // being replaced.
  ASSERT_TRUE(write_whole(doc, "new", 0600, true).ok());
  EXPECT_EQ(read_file(doc), "new");
  EXPECT_EQ(mode_of(doc), 0600u);

  // With no mode given the umask applies: 027 takes write from the group and everything from
  // others, which leaves 0640. The umask belongs to the whole process, hence the reset straight
  // after the write.
  const mode_t old_mask = ::umask(027);
  ASSERT_TRUE(write_whole(dir / "cache.json", "c").ok());
  ::umask(old_mask);
  EXPECT_EQ(mode_of(dir / "cache.json"), 0640u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"cache.json", "settings.json"}));
}

TEST(WriteWhole, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
  TempDir dir;
  const std::string doc = dir / "doc.json";
  write_file(doc, "old");
  {
    // The text is 22 bytes long, so the write fails after the target already exists with its old
    // content; that content is checked at the end.
    mq::testing::FileSizeLimit limit(4);
    EXPECT_EQ(error_of(write_whole(doc, "longer than four bytes")), "File too large (os error 27)");
  }
  std::filesystem::create_directories(dir / "folder");
  // A folder is not replaced by a file, and a missing folder on the way to the target is not
  // created.
  EXPECT_EQ(error_of(write_whole(dir / "folder", "x")), "Is a directory (os error 21)");
  EXPECT_EQ(error_of(write_whole(dir / "missing/doc.json", "x")),
            "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(doc), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"doc.json", "folder"}));
}

TEST(ReadBytes, ALongerFileThanTheLimitIsNotRead) {
  TempDir dir;
  write_file(dir / "ten", "0123456789");
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9. Too long a file is
  // an error, never a shortened result.
  auto exact = read_bytes(dir / "ten", nullptr, 10);
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(*exact, "0123456789");
  auto over = read_bytes(dir / "ten", nullptr, 9);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "the file is longer than the limit of 9 bytes");
  // Files whose size the system does not tell are cut off while reading.
  auto proc = read_bytes("/proc/self/status", nullptr, 16);
  ASSERT_FALSE(proc.ok());
  EXPECT_EQ(proc.error(), "the file is longer than the limit of 16 bytes");
  EXPECT_EQ(error_of(copy_noreplace(dir / "ten", dir / "copy", 9)),
            "the file is longer than the limit of 9 bytes");
  // The refused copy left neither a target nor a part of one.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"ten"}));
}

TEST(CopyNoreplace, CopiesBytesAndModeAndNeverReplaces) {
  TempDir dir;
  write_file(dir / "a.srt", "subtitle");
  ::chmod((dir / "a.srt").c_str(), 0640);
  write_file(dir / "taken", "someone's");
  ASSERT_TRUE(copy_noreplace(dir / "a.srt", dir / "a.srt.backup").ok());
  EXPECT_EQ(read_file(dir / "a.srt.backup"), "subtitle");
  EXPECT_EQ(mode_of(dir / "a.srt.backup"), 0640u);
  // An existing target is an error and keeps its bytes, so a caller can rely on this call not to
  // overwrite a file it did not make.
  EXPECT_EQ(error_of(copy_noreplace(dir / "a.srt", dir / "taken")), "File exists (os error 17)");
  EXPECT_EQ(read_file(dir / "taken"), "someone's");
  EXPECT_EQ(error_of(copy_noreplace(dir / "missing", dir / "b")),
            "No such file or directory (os error 2)");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.srt", "a.srt.backup", "taken"}));
}

TEST(RenameNoreplace, SaysWhatKindOfFailureItWas) {
  TempDir dir;
  write_file(dir / "a", "A");
  write_file(dir / "b", "B");
  struct Row {
    std::string from, to;
    Cause cause;
    std::string error;
  };
  // A missing source and a missing target folder both give Cause::missing, so the cause alone does
  // not say which side was absent. A plain file on the way is Cause::other here, although
  // surely_missing counts that case as missing.
  const Row rows[] = {
      {dir / "a", dir / "b", Cause::exists, "File exists (os error 17)"},
      {dir / "gone", dir / "c", Cause::missing, "No such file or directory (os error 2)"},
      {dir / "a", dir / "no/c", Cause::missing, "No such file or directory (os error 2)"},
      {dir / "a", dir / "b/c", Cause::other, "Not a directory (os error 20)"},
  };
  for (const auto& r : rows) {
    // Set afresh for each row, so a cause left from the row before cannot satisfy a row that
    // expects exists or missing.
    Cause cause = Cause::other;
    EXPECT_EQ(error_of(rename_noreplace(r.from, r.to, &cause)), r.error) << r.to;
    EXPECT_EQ(cause, r.cause) << r.to;
  }
  EXPECT_EQ(read_file(dir / "b"), "B");
}

TEST(RemoveFile, AFileAlreadyGoneIsSuccess) {
  TempDir dir;
  write_file(dir / "f", "x");
  std::filesystem::create_directories(dir / "folder");
  EXPECT_TRUE(remove_file(dir / "f").ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "f"));
  // The second call finds nothing and still succeeds, so a removal can be repeated without
  // checking first.
  EXPECT_TRUE(remove_file(dir / "f").ok());
  EXPECT_EQ(error_of(remove_file(dir / "folder")), "Is a directory (os error 21)");
}

TEST(ListDir, NamesEveryEntryWithTheTypeTheFolderGives) {
  TempDir dir;
  write_file(dir / "file", "x");
  std::filesystem::create_directories(dir / "folder");
  // The link points at a plain file but must be listed as a symlink: entries are described
  // themselves, without being followed.
  std::filesystem::create_symlink(dir / "file", dir / "link");
  std::vector<std::pair<std::string, EntryType>> seen;
  ASSERT_TRUE(list_dir(dir.path(), [&](const DirEntry& e) {
                seen.emplace_back(std::string(e.name), e.type);
                return true;
              }).ok());
  // Entries arrive in whatever order the folder gives them.
  std::sort(seen.begin(), seen.end());
  // Local disks say what each entry is; "." and ".." are no entries of their own.
  const std::vector<std::pair<std::string, EntryType>> want = {
      {"file", EntryType::file}, {"folder", EntryType::dir}, {"link", EntryType::symlink}};
  EXPECT_EQ(seen, want);

  int calls = 0;
  // Returning false stops the walk and is not an error. Of three entries the first call gives 1 <
  // 2 and goes on, the second gives 2 < 2 and stops, so the count ends at 2.
  EXPECT_TRUE(list_dir(dir.path(), [&](const DirEntry&) { return ++calls < 2; }).ok());
  EXPECT_EQ(calls, 2);

  // Fails the test if it is called at all: a folder that cannot be opened must be reported before
  // any entry is.
  auto never = [](const DirEntry&) {
    ADD_FAILURE();
    return true;
  };
  EXPECT_EQ(error_of(list_dir(dir / "missing", never)), "No such file or directory (os error 2)");
  EXPECT_EQ(error_of(list_dir(dir / "file", never)), "Not a directory (os error 20)");
}

TEST(RemoveEmptyDir, RemovesOnlyAnEmptyFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "full/inner");
  std::filesystem::create_directories(dir / "empty");
  write_file(dir / "file", "x");
  // A folder with content is refused, not emptied, while one already gone counts as success, as
  // with remove_file.
  EXPECT_EQ(error_of(remove_empty_dir(dir / "full")), "Directory not empty (os error 39)");
  EXPECT_EQ(error_of(remove_empty_dir(dir / "file")), "Not a directory (os error 20)");
  EXPECT_TRUE(remove_empty_dir(dir / "empty").ok());
  EXPECT_TRUE(remove_empty_dir(dir / "empty").ok());  // already gone
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"file", "full"}));
}

// The lines a reader takes from a line file: what ends in a newline, the room after it left out.
std::string lines_of(const std::string& text) { return text.substr(0, text.rfind('\n') + 1); }

// Both roads of a line file: mapped where the file system allows it, appended and synced where it
// refuses a shared writable mapping.
class LineFileRoads : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter is true for the road without mappings. The switch must be set before a test
  // opens its file, since the road shows in mapped() straight after opening.
  void SetUp() override { testing::refuse_mappings(GetParam()); }
  void TearDown() override { testing::refuse_mappings(false); }
  bool appends() const { return GetParam(); }
};

TEST_P(LineFileRoads, LinesAreInTheFileAtOnceAndSurviveGrowingAndReopening) {
  TempDir dir;
  const std::string path = dir / "marks";
  {
    // The second argument is how many bytes of the file to keep, the third the room to make for
    // lines. Three bytes of "ab\n" in a room of 4 leave one NUL at the end of the mapped file; the
    // appended file holds the line alone.
    auto f = LineFile::open(path, 0, 4);
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(f->mapped(), !appends());
    ASSERT_TRUE(f->append("ab\n").ok());
    // Read by another handle while the file is still open, as another process would.
    EXPECT_EQ(read_file(path), appends() ? "ab\n" : std::string("ab\n\0", 4));
    // Past the room made at first.
    ASSERT_TRUE(f->append("cdefgh\n").ok());
    // Seven more bytes make ten, beyond the room of 4, so the mapped file has to grow without
    // losing its first line.
    EXPECT_EQ(lines_of(read_file(path)), "ab\ncdefgh\n");
  }
  {
    // What follows the lines kept goes: a line cut short, the room left for more.
    write_file(path, read_file(path) + "cut");
    // Keeping 3 bytes keeps exactly "ab\n". The complete line "cdefgh\n" goes as well as "cut", so
    // the caller decides where the valid part ends.
    auto f = LineFile::open(path, 3, 16);
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE(f->append("xy\n").ok());
  }
  EXPECT_EQ(lines_of(read_file(path)), "ab\nxy\n");
  EXPECT_EQ(read_file(path).find("cut"), std::string::npos);
  // Keeping 0 bytes discards every line, even though the file already exists.
  ASSERT_TRUE(LineFile::open(path, 0, 3).ok());
  EXPECT_EQ(lines_of(read_file(path)), "");

  auto missing = LineFile::open(dir / "missing/marks", 0, 3);
  EXPECT_EQ(missing.ok() ? "" : missing.error(), "No such file or directory (os error 2)");
  // A handle that was never opened reports failure on append.
  auto closed = LineFile();
  EXPECT_FALSE(closed.append("z\n").ok());
}

INSTANTIATE_TEST_SUITE_P(Roads, LineFileRoads, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Appended" : "Mapped"; });

TEST(LinkTarget, FollowsEveryLinkToWhereAWriteLands) {
  TempDir dir;
  const std::string d = dir.path();
  std::filesystem::create_directories(d + "/sub");
  write_file(d + "/file", "x");
  // A relative link is resolved from the folder that holds it. The ".." stays in the expected
  // target, because "sub/.." cut out as text would name another place if "sub" were itself a link.
  std::filesystem::create_symlink("sub/../file", d + "/relative");
  std::filesystem::create_symlink(d + "/relative", d + "/chain");
  // A write through this link would create the file it names, so the target is returned although
  // nothing is there yet.
  std::filesystem::create_symlink("sub/not-yet", d + "/dangling");
  std::filesystem::create_symlink("loop-b", d + "/loop-a");
  std::filesystem::create_symlink("loop-a", d + "/loop-b");
  struct Row {
    std::string path;
    // Empty when the links go round in a circle and no final place exists.
    std::optional<std::string> target;
  };
  const Row rows[] = {
      {d + "/file", d + "/file"},
      {d + "/missing", d + "/missing"},
      {d + "/relative", d + "/sub/../file"},
      {d + "/chain", d + "/sub/../file"},
      {d + "/dangling", d + "/sub/not-yet"},
      {d + "/loop-a", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(link_target(r.path), r.target) << r.path;
}

// What a placement cut off between the fallback's `link` and `unlink` leaves: its temporary
// file as a second name of the target. Only such second names go.
TEST(DropTempLinks, RemovesOnlyTemporaryNamesOfTheTargetsFile) {
  TempDir dir;
  const std::string target = dir / "a.srt.backup";
  write_file(target, "backup");
  const std::string second = dir / ".a.srt.backup.mqtmp-12-3";
  // A hard link gives one file two names, which is how a leftover is recognised as the target's
  // own.
  ASSERT_EQ(::link(target.c_str(), second.c_str()), 0);
  write_file(dir / ".a.srt.backup.mqtmp-12-4", "a temporary file of its own");
  write_file(dir / "b.srt", "another file");
  // A second name too, but of b.srt. Together with the file above, this shows that neither a
  // matching name nor being a link is enough: it must be a temporary name of this very target.
  ASSERT_EQ(::link((dir / "b.srt").c_str(), (dir / ".b.srt.mqtmp-12-5").c_str()), 0);
  drop_temp_links(target);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{".a.srt.backup.mqtmp-12-4", ".b.srt.mqtmp-12-5",
                                      "a.srt.backup", "b.srt"}));
  // Removing one name of a file leaves its content reachable under the other.
  EXPECT_EQ(read_file(target), "backup");
}

// A FIFO (or a device) where the application keeps a file of its own: every open would wait for
// the other end for ever. Each is refused at once; a folder still fails as its read does.
TEST(OwnFiles, SpecialFilesAreRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Each check has its own exit code, so a failure can be told apart from a wait that runs out of
  // time.
  EXPECT_TRUE(ends_within(std::chrono::seconds(60), [&] {
    auto bytes = read_bytes(fifo);
    if (bytes.ok() || bytes.error() != kNotRegularText) _exit(1);
    // This device never reaches an end, so reading it until end of file would not return.
    auto text = read_text("/dev/zero");
    if (text.ok() || text.error() != kNotRegularText) _exit(2);
    if (AppendFile::open(fifo, AppendFile::Open::create).ok()) _exit(3);
    auto lines = LineFile::open(fifo, 0, 16);
    if (lines.ok() || lines.error() != kNotRegularText) _exit(4);
  }));
  auto folder = read_bytes(dir.path());
  EXPECT_EQ(folder.ok() ? "" : folder.error(), "Is a directory (os error 21)");
}

TEST(AppendFile, OpensAsAskedAndAppends) {
  TempDir dir;
  const std::string log = dir / "journal";
  // Open::existing does not create the journal, so a caller can tell that there was none.
  auto missing = AppendFile::open(log, AppendFile::Open::existing);
  EXPECT_EQ(missing.ok() ? "" : missing.error(), "No such file or directory (os error 2)");
  {
    auto f = AppendFile::open(log, AppendFile::Open::create);
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE(f->append("one\n").ok());
  }
  {
    // Each block closes its handle before the next one opens; the second open must add after
    // "one\n", not write over it.
    auto f = AppendFile::open(log, AppendFile::Open::existing);
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE(f->append("two\n").ok());
  }
  EXPECT_EQ(read_file(log), "one\ntwo\n");
  {
    // Truncating drops both earlier lines as the file is opened.
    auto f = AppendFile::open(log, AppendFile::Open::truncate);
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE(f->append("three\n").ok());
    f->close();
    EXPECT_FALSE(f->is_open());
    // After close an append fails and writes nothing, so the file ends with "three\n".
    EXPECT_FALSE(f->append("four\n").ok());
  }
  EXPECT_EQ(read_file(log), "three\n");
}

}  // namespace
}  // namespace mq::fs
