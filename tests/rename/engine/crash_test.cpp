// A batch killed at any moment must leave a log from which undo, in another process, brings
// every file back to its original path with its original bytes.
#include <chrono>
#include <cstdio>
#include <random>

#include "rename/engine/crash_harness.hpp"
#include "rename/engine/engine_fixture.hpp"

namespace mq::rename::video_rename::testing {
namespace {

constexpr int kFiles = 1000;
constexpr int kRuns = 20;

std::string num(int i) {
  char b[8];
  std::snprintf(b, sizeof b, "%04d", i);
  return b;
}

class CrashTest : public EngineTest {
 protected:
  void populate() {
    std::string cmd = "rm -rf '" + lib + "' '" + logs + "' && mkdir -p '" + lib + "/src'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (int i = 0; i < kFiles; ++i)
      write_file(lib + "/src/f" + num(i) + ".mkv", "bytes of " + num(i));
  }

  std::vector<RenameOperation> batch() const {
    std::vector<RenameOperation> ops;
    for (int i = 0; i < kFiles; ++i) {
      ops.push_back(Op("rename", "/data/Movies/src/f" + num(i) + ".mkv",
                       "Item " + num(i) + "/f" + num(i) + " renamed.mkv", "video_" + num(i)));
    }
    // A few files move a second time in the same batch: undo must walk the chain backwards.
    for (int i = 0; i < kFiles; i += 100) {
      ops.push_back(Op("move", lib + "/Item " + num(i) + "/f" + num(i) + " renamed.mkv",
                       "Final/" + num(i) + ".mkv", "video_again_" + num(i)));
    }
    return ops;
  }

  // Every file back where it was, with its bytes, and nothing left anywhere else.
  ::testing::AssertionResult all_restored() {
    for (int i = 0; i < kFiles; ++i) {
      const std::string p = lib + "/src/f" + num(i) + ".mkv";
      if (read_file(p) != "bytes of " + num(i)) return ::testing::AssertionFailure() << p;
    }
    std::string cmd = "test $(find '" + lib + "' -type f | wc -l) -eq " + std::to_string(kFiles);
    if (std::system(cmd.c_str()) != 0) return ::testing::AssertionFailure() << "stray files";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(CrashTest, KilledAtRandomMomentsUndoRestoresEverything) {
  // How long an uninterrupted batch takes here, to spread the kills over it.
  populate();
  auto t0 = std::chrono::steady_clock::now();
  auto full = apply(batch());
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(full.ok() && full->success) << (full.ok() ? "" : full.error());
  ASSERT_TRUE(undo().ok());
  ASSERT_TRUE(all_restored());
  const auto span_us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();

  int untouched = 0, cut_midway = 0, finished = 0;
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<long> delay(0, span_us + span_us / 5);
  for (int run = 0; run < kRuns; ++run) {
    populate();
    const auto ops = batch();
    const long wait_us = delay(rng);
    ASSERT_TRUE(kill_after(wait_us, [&] { (void)apply(ops); }));
    const int left = count_files(lib + "/src");
    if (left == kFiles)
      ++untouched;
    else if (left == 0)
      ++finished;
    else
      ++cut_midway;

    // A fresh process undoes whatever the log says.
    int rc = undo_in_fresh_process([&] { return undo(); });
    EXPECT_EQ(rc, 0) << "run " << run << ", killed after " << wait_us << " us";
    EXPECT_TRUE(all_restored()) << "run " << run << ", killed after " << wait_us << " us";
    EXPECT_TRUE(rollback_logs().empty()) << "run " << run;
  }
  // Where the kills landed, to see that they spread over the batch.
  std::printf("kills: %d before the first move, %d mid-batch, %d after the last\n", untouched,
              cut_midway, finished);
}

// Undo itself killed part-way: the batch swaps pairs of files through a third name, so an
// undo that ran its reversals a second time would swap them again.
TEST_F(CrashTest, UndoKilledPartWayIsFinishedByTheNextUndo) {
  constexpr int kPairs = 300;
  const std::string src = lib + "/src";
  auto populate_pairs = [&] {
    std::string cmd = "rm -rf '" + lib + "' '" + logs + "' && mkdir -p '" + src + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (int i = 0; i < kPairs; ++i) {
      write_file(src + "/x" + num(i) + ".mkv", "X" + num(i));
      write_file(src + "/y" + num(i) + ".mkv", "Y" + num(i));
    }
  };
  std::vector<RenameOperation> ops;
  for (int i = 0; i < kPairs; ++i) {
    const std::string x = src + "/x" + num(i) + ".mkv", y = src + "/y" + num(i) + ".mkv",
                      t = src + "/t" + num(i) + ".mkv";
    ops.push_back(Op("rename", x, t, "video_x" + num(i)));
    ops.push_back(Op("rename", y, x, "video_y" + num(i)));
    ops.push_back(Op("rename", t, y, "video_t" + num(i)));
  }
  auto restored = [&]() -> ::testing::AssertionResult {
    for (int i = 0; i < kPairs; ++i) {
      if (read_file(src + "/x" + num(i) + ".mkv") != "X" + num(i) ||
          read_file(src + "/y" + num(i) + ".mkv") != "Y" + num(i)) {
        return ::testing::AssertionFailure() << "pair " << i;
      }
    }
    if (count_files(lib) != 2 * kPairs) return ::testing::AssertionFailure() << "stray files";
    return ::testing::AssertionSuccess();
  };

  populate_pairs();
  ASSERT_TRUE(apply(ops).ok());
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(undo().ok());
  const auto span_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  ASSERT_TRUE(restored());

  std::mt19937 rng(17122026);
  std::uniform_int_distribution<long> delay(span_us / 10, span_us);
  for (int run = 0; run < 10; ++run) {
    populate_pairs();
    ASSERT_TRUE(apply(ops).ok());
    const long wait_us = delay(rng);
    ASSERT_TRUE(kill_after(wait_us, [&] { (void)undo(); }));

    int rc = undo_in_fresh_process([&] { return undo(); });
    EXPECT_EQ(rc, 0) << "run " << run << ", killed after " << wait_us << " us";
    EXPECT_TRUE(restored()) << "run " << run << ", killed after " << wait_us << " us";
    EXPECT_TRUE(rollback_logs().empty()) << "run " << run;
  }
}

}  // namespace
}  // namespace mq::rename::video_rename::testing
