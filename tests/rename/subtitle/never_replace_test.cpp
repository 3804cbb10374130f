/*
 * Applies and undoes single renames and moves on real temporary files and compares the outcome
 * with exact error texts. One test is run once for each fallback level of the file system layer,
 * and the others loop over the same levels themselves. The level is shared state that has to be
 * set before the operation it is meant for. Under each level a target that exists is kept and a
 * failed operation leaves its source in place.
 */
#include "core/fs/fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "rename/subtitle/subtitle.hpp"
#include "rename/test_util.hpp"

namespace mq::rename::subtitle {
namespace {

using namespace rename::testutil;

// Every rename goes through the same never-replace rule whichever fallback the file system
// forces: the flag itself, link + unlink, or a check and then a plain rename.
class RenameFallback : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { fs::testing::set_fallback_level(GetParam()); }
  // The level would stay set after the test, so it is put back for the tests that follow.
  void TearDown() override { fs::testing::set_fallback_level(0); }
};

TEST_P(RenameFallback, NeverReplacesAndReportsTheTexts) {
  TempDir t;
  struct Case {
    const char* type;
    const char* from;
    const char* to;
    std::string want_error;  // empty: success
  };
  write_file(t / "a.mkv", "A");
  write_file(t / "b.mkv", "B");
  write_file(t / "c.mkv", "C");
  write_file(t / "same.mkv", "S");
  write_file(t / "h1.mkv", "H");
  ASSERT_EQ(link((t / "h1.mkv").c_str(), (t / "h2.mkv").c_str()), 0);
  const Case cases[] = {
      {"rename", "a.mkv", "b.mkv",
       "Failed to rename " + (t / "a.mkv") + " to " + (t / "b.mkv") +
           ": File exists (os error 17)"},
      {"move", "c.mkv", "b.mkv",
       "Failed to move " + (t / "c.mkv") + " to " + (t / "b.mkv") + ": File exists (os error 17)"},
      {"rename", "same.mkv", "same.mkv", ""},
      // Another hard link of the file is another name: renaming onto it would change nothing
      // and leave both names, so it is an existing file like any other.
      {"rename", "h1.mkv", "h2.mkv",
       "Failed to rename " + (t / "h1.mkv") + " to " + (t / "h2.mkv") +
           ": File exists (os error 17)"},
      {"rename", "h1.mkv", "./h1.mkv", ""},  // one name, spelled another way
      {"move", "c.mkv", "missing/c.mkv",
       "Failed to move " + (t / "c.mkv") + " to " + (t / "missing/c.mkv") +
           ": No such file or directory (os error 2)"},
      {"Rename", "c.mkv", "d.mkv", "Unknown operation type: Rename"},
      {"rename", "c.mkv", "d.mkv", ""},
  };
  // The cases share one folder and run in order: c.mkv has to survive three refused operations
  // before the last case renames it to d.mkv.
  for (const auto& c : cases) {
    auto s = apply_single_operation(Op(c.type, t / c.from, t / c.to));
    EXPECT_EQ(s.ok() ? "" : s.error(), c.want_error) << c.type << " " << c.from << " " << c.to;
  }
  EXPECT_EQ(read_file(t / "a.mkv"), "A");
  EXPECT_EQ(read_file(t / "b.mkv"), "B");
  EXPECT_EQ(read_file(t / "d.mkv"), "C");
  EXPECT_FALSE(exists(t / "c.mkv"));
  EXPECT_EQ(read_file(t / "same.mkv"), "S");
  // A missing target folder is an error and is not created on the way.
  EXPECT_FALSE(is_dir(t / "missing"));
  EXPECT_EQ(read_file(t / "h1.mkv"), "H");
  EXPECT_EQ(read_file(t / "h2.mkv"), "H");

  // Undo puts the file back and refuses to overwrite what has appeared in its old place.
  EXPECT_TRUE(undo_single_operation(Op("rename", t / "c.mkv", t / "d.mkv")).ok());
  EXPECT_EQ(read_file(t / "c.mkv"), "C");
  write_file(t / "e.mkv", "E");
  ASSERT_TRUE(apply_single_operation(Op("rename", t / "e.mkv", t / "f.mkv")).ok());
  write_file(t / "e.mkv", "NEW");
  // Undo takes the same operation as apply and swaps its ends itself, which is why the text names
  // f.mkv first.
  auto u = undo_single_operation(Op("rename", t / "e.mkv", t / "f.mkv"));
  EXPECT_EQ(u.ok() ? "" : u.error(), "Failed to undo rename " + (t / "f.mkv") + " to " +
                                         (t / "e.mkv") + ": File exists (os error 17)");
  EXPECT_EQ(read_file(t / "e.mkv"), "NEW");
  EXPECT_EQ(read_file(t / "f.mkv"), "E");
}

INSTANTIATE_TEST_SUITE_P(Levels, RenameFallback, ::testing::Values(0, 1, 2));

TEST(FileOpsRename, AcrossFileSystemsFailsAndCopiesNothing) {
  struct stat a {
  }, b{};
  // Needs two file systems, told apart by st_dev. Where both folders are on one, the move would
  // simply work.
  if (stat("/tmp", &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
  }
  TempDir t;
  TempDir shm("/dev/shm");
  write_file(t / "x.mkv", "X");
  // Neither link nor rename works across file systems, so each level ends in errno 18, EXDEV, and
  // no copy is tried in their place.
  for (int level : {0, 1, 2}) {
    fs::testing::set_fallback_level(level);
    auto s = apply_single_operation(Op("move", t / "x.mkv", shm / "x.mkv"));
    EXPECT_EQ(s.ok() ? "" : s.error(), "Failed to move " + (t / "x.mkv") + " to " +
                                           (shm / "x.mkv") +
                                           ": Invalid cross-device link (os error 18)");
    EXPECT_EQ(read_file(t / "x.mkv"), "X");
    EXPECT_FALSE(exists(shm / "x.mkv"));
  }
  // A plain TEST has no TearDown to put the level back.
  fs::testing::set_fallback_level(0);
}

TEST(FileOpsRename, PermissionDeniedAsAnUnprivilegedUser) {
  TempDir t;
  make_dirs(t / "locked");
  write_file(t / "locked/x.mkv", "X");
  // Mode 0555 lets the folder be read and entered, but no name in it can be added or removed,
  // which is what a rename does.
  chmod((t / "locked").c_str(), 0555);
  const std::string from = t / "locked/x.mkv", to = t / "locked/y.mkv";
  const std::string want =
      "Failed to rename " + from + " to " + to + ": Permission denied (os error 13)";
  // Root would pass the permission check. The first level with another outcome ends the run with
  // 1.
  int rc = run_unprivileged([&] {
    for (int level : {0, 1, 2}) {
      fs::testing::set_fallback_level(level);
      auto s = apply_single_operation(Op("rename", from, to));
      if (s.ok() || s.error() != want) return 1;
    }
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(read_file(from), "X");
  EXPECT_FALSE(exists(to));
}

}  // namespace
}  // namespace mq::rename::subtitle
