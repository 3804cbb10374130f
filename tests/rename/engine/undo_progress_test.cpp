// The undo progress file as a killed undo leaves it: whole lines name the entries already
// reversed, a line cut short names none, and marks written after it never run into it.
#include "rename/engine/undo_progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rename/test_util.hpp"

namespace mq::rename::engine {
namespace {

using namespace rename::testutil;

constexpr std::uint64_t kFingerprint = 0x1234;
const std::string kHeader = "undo-of 0000000000001234\n";

std::vector<std::size_t> done_of(const std::string& log, std::size_t upto) {
  UndoProgress progress(log, kFingerprint, upto);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < upto; ++i) {
    if (progress.done(i)) out.push_back(i);
  }
  return out;
}

TEST(UndoProgress, ACutOffLineNamesNoEntryNowOrAfterMoreMarks) {
  TempDir tmp;
  const std::string log = tmp / "rollback_1.json";
  struct Row {
    std::string after_header;  // as a killed undo left the file
    std::vector<std::size_t> done;
  };
  const Row rows[] = {
      {"", {}},
      {"3\n", {3}},
      // Appended lines, the last one cut short.
      {"0\n2\n1", {0, 2}},
      // Marks in place: the room left for the others is NUL bytes, a cut-off line before them.
      {std::string("0\n12") + std::string(40, '\0'), {0}},
      {"x\n\n5\n", {5}},
  };
  for (const auto& r : rows) {
    write_file(log + ".undo", kHeader + r.after_header);
    EXPECT_EQ(done_of(log, 30), r.done) << r.after_header;
    // A mark after it stands on its own line: "12" followed by "4" must not read as 124 or 41.
    {
      UndoProgress progress(log, kFingerprint, 30);
      progress.mark(4);
      progress.mark(1);
    }
    auto want = r.done;
    want.insert(want.end(), {1, 4});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(done_of(log, 200), want) << r.after_header;
  }
  // Another log's progress is started afresh.
  write_file(log + ".undo", "undo-of 0000000000000001\n3\n");
  EXPECT_EQ(done_of(log, 30), std::vector<std::size_t>{});
}

TEST(UndoProgress, MarksBeyondTheRoomMadeStillCount) {
  TempDir tmp;
  const std::string log = tmp / "rollback_1.json";
  {
    UndoProgress progress(log, kFingerprint, 1);
    for (std::size_t i = 0; i < 5000; i += 2) progress.mark(i);
  }
  auto done = done_of(log, 5000);
  ASSERT_EQ(done.size(), 2500u);
  EXPECT_EQ(done.front(), 0u);
  EXPECT_EQ(done.back(), 4998u);
  UndoProgress progress(log, kFingerprint);
  progress.remove();
  EXPECT_FALSE(exists(log + ".undo"));
}

// A damaged progress file: a line that is no mark, or a mark of no entry of the log, counts for
// nothing and is told once; the marks around it still count, and nothing throws.
TEST(UndoProgress, DamagedLinesCountForNothing) {
  TempDir tmp;
  const std::string log = tmp / "rollback_1.json";
  struct Row {
    std::string after_header;
    std::vector<std::size_t> done;
    std::size_t ignored;
  };
  const Row rows[] = {
      {"999999999999999999\n", {}, 1},
      {"1\n18446744073709551615\n99999999999999999999999999\n2\n", {1, 2}, 2},
      {"30\n29\n", {29}, 1},  // the log has 30 entries: 0 to 29
      {"-1\n+2\n 3\n1e1\n0x4\n\n5\n", {5}, 6},
      {std::string("4\n\0\0\n6\n", 7), {4, 6}, 1},
  };
  for (const auto& r : rows) {
    write_file(log + ".undo", kHeader + r.after_header);
    UndoProgress progress(log, kFingerprint, 30);
    std::vector<std::size_t> done;
    for (std::size_t i = 0; i < 40; ++i) {
      if (progress.done(i)) done.push_back(i);
    }
    EXPECT_EQ(done, r.done) << r.after_header;
    EXPECT_EQ(progress.ignored(), r.ignored) << r.after_header;
  }
}

}  // namespace
}  // namespace mq::rename::engine
