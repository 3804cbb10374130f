#include "core/fs/fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/logging/test_support.hpp"

namespace mq::fs {
namespace {

using mq::testing::read_file;
using mq::testing::TempDir;
using mq::testing::write_file;

std::string error_of(const Status& s) { return s.ok() ? std::string() : s.error(); }

mode_t mode_of(const std::string& path) {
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
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PathText, Table) {
  struct Row {
    std::string path, parent, name;
  };
  const Row rows[] = {
      {"", "", ""},      {"x", "", "x"},     {"/", "", ""},      {"/x", "/", "x"},
      {"//x", "/", "x"}, {"a/b/", "a", "b"}, {"a//b", "a", "b"}, {"/a/b/c", "/a/b", "c"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(parent_of(r.path), r.parent) << r.path;
    EXPECT_EQ(file_name_of(r.path), r.name) << r.path;
  }
  EXPECT_EQ(join("", "b"), "b");
  EXPECT_EQ(join("/a/", "b"), "/a/b");
  EXPECT_EQ(join("/a", "b"), "/a/b");
  for (const char* yes : {"rollback_1.json", "a.b.json", "x.json"}) {
    EXPECT_TRUE(has_json_extension(yes)) << yes;
  }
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
    if (row.error.empty() && !row.path.empty()) {
      EXPECT_TRUE(std::filesystem::is_directory(row.path)) << row.path;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "nul"));
}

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
  EXPECT_EQ(made, (std::vector<std::string>{root + "/a", root + "/a/b"}));
}

TEST(WriteWhole, ReplacesWithTheModeAskedFor) {
  TempDir dir;
  const std::string doc = dir / "settings.json";
  write_file(doc, "old");
  ::chmod(doc.c_str(), 0644);
  ASSERT_TRUE(write_whole(doc, "new", 0600, true).ok());
  EXPECT_EQ(read_file(doc), "new");
  EXPECT_EQ(mode_of(doc), 0600u);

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
    mq::testing::FileSizeLimit limit(4);
    EXPECT_EQ(error_of(write_whole(doc, "longer than four bytes")), "File too large (os error 27)");
  }
  std::filesystem::create_directories(dir / "folder");
  EXPECT_EQ(error_of(write_whole(dir / "folder", "x")), "Is a directory (os error 21)");
  EXPECT_EQ(error_of(write_whole(dir / "missing/doc.json", "x")),
            "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(doc), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"doc.json", "folder"}));
}

TEST(ReadBytes, ALongerFileThanTheLimitIsNotRead) {
  TempDir dir;
  write_file(dir / "ten", "0123456789");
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
  const Row rows[] = {
      {dir / "a", dir / "b", Cause::exists, "File exists (os error 17)"},
      {dir / "gone", dir / "c", Cause::missing, "No such file or directory (os error 2)"},
      {dir / "a", dir / "no/c", Cause::missing, "No such file or directory (os error 2)"},
      {dir / "a", dir / "b/c", Cause::other, "Not a directory (os error 20)"},
  };
  for (const auto& r : rows) {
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
  EXPECT_TRUE(remove_file(dir / "f").ok());
  EXPECT_EQ(error_of(remove_file(dir / "folder")), "Is a directory (os error 21)");
}

TEST(ListDir, NamesEveryEntryWithTheTypeTheFolderGives) {
  TempDir dir;
  write_file(dir / "file", "x");
  std::filesystem::create_directories(dir / "folder");
  std::filesystem::create_symlink(dir / "file", dir / "link");
  std::vector<std::pair<std::string, EntryType>> seen;
  ASSERT_TRUE(list_dir(dir.path(), [&](const DirEntry& e) {
                seen.emplace_back(std::string(e.name), e.type);
                return true;
              }).ok());
  std::sort(seen.begin(), seen.end());
  // Local disks say what each entry is; "." and ".." are no entries of their own.
  const std::vector<std::pair<std::string, EntryType>> want = {
      {"file", EntryType::file}, {"folder", EntryType::dir}, {"link", EntryType::symlink}};
  EXPECT_EQ(seen, want);

  int calls = 0;
  EXPECT_TRUE(list_dir(dir.path(), [&](const DirEntry&) { return ++calls < 2; }).ok());
  EXPECT_EQ(calls, 2);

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
  EXPECT_EQ(error_of(remove_empty_dir(dir / "full")), "Directory not empty (os error 39)");
  EXPECT_EQ(error_of(remove_empty_dir(dir / "file")), "Not a directory (os error 20)");
  EXPECT_TRUE(remove_empty_dir(dir / "empty").ok());
  EXPECT_TRUE(remove_empty_dir(dir / "empty").ok());  // already gone
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"file", "full"}));
}

TEST(MappedFile, StoresAreInTheFileAtOnceAndSurviveGrowingAndReopening) {
  TempDir dir;
  const std::string path = dir / "marks";
  {
    auto m = MappedFile::open(path, 4, true);
    ASSERT_TRUE(m.ok()) << m.error();
    std::memcpy(m->data(), "ab", 2);
    // Read by another handle while the mapping is still open, as another process would.
    EXPECT_EQ(read_file(path), std::string("ab\0\0", 4));
    ASSERT_TRUE(m->grow(8).ok());
    std::memcpy(m->data() + 6, "yz", 2);
  }
  EXPECT_EQ(read_file(path), std::string("ab\0\0\0\0yz", 8));
  {
    auto kept = MappedFile::open(path, 2, false);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(std::string(kept->data(), 2), "ab");
  }
  EXPECT_EQ(read_file(path).size(), 8u);  // a smaller mapping leaves the file as it is
  ASSERT_TRUE(MappedFile::open(path, 3, true).ok());
  EXPECT_EQ(read_file(path), std::string(3, '\0'));
  EXPECT_EQ(MappedFile::open(dir / "missing/marks", 3, true).error(),
            "No such file or directory (os error 2)");
}

TEST(AppendFile, OpensAsAskedAndAppends) {
  TempDir dir;
  const std::string log = dir / "journal";
  auto missing = AppendFile::open(log, AppendFile::Open::existing);
  EXPECT_EQ(missing.ok() ? "" : missing.error(), "No such file or directory (os error 2)");
  {
    auto f = AppendFile::open(log, AppendFile::Open::create);
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE(f->append("one\n").ok());
  }
  {
    auto f = AppendFile::open(log, AppendFile::Open::existing);
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE(f->append("two\n").ok());
  }
  EXPECT_EQ(read_file(log), "one\ntwo\n");
  {
    auto f = AppendFile::open(log, AppendFile::Open::truncate);
    ASSERT_TRUE(f.ok()) << f.error();
    ASSERT_TRUE(f->append("three\n").ok());
    f->close();
    EXPECT_FALSE(f->is_open());
    EXPECT_FALSE(f->append("four\n").ok());
  }
  EXPECT_EQ(read_file(log), "three\n");
}

}  // namespace
}  // namespace mq::fs
