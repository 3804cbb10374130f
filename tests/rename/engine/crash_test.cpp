// A batch killed at any moment must leave a log from which undo, in another process, brings
// every file back to its original path with its original bytes and under that one name, on
// every road a file system can force on the engine.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "rename/engine/crash_harness.hpp"
#include "rename/engine/engine_fixture.hpp"
#include "rename/engine/rollback_log.hpp"
#include "rename/subtitle/renames.hpp"

namespace mq::rename::video_rename::testing {
namespace {

constexpr int kFiles = 1000;
constexpr int kRuns = 20;

std::string num(int i) {
  char b[8];
  std::snprintf(b, sizeof b, "%04d", i);
  return b;
}

class CrashTest : public EngineTest, public ::testing::WithParamInterface<Road> {
 protected:
  OnRoad road{GetParam()};

  std::string src(int i) const { return lib + "/src/f" + num(i) + ".mkv"; }

  void populate(int files = kFiles) {
    std::string cmd = "rm -rf '" + lib + "' '" + logs + "' && mkdir -p '" + lib + "/src'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (int i = 0; i < files; ++i) write_file(src(i), "bytes of " + num(i));
  }

  // Renames into folders of their own, then a second move of every `again`th file in the same
  // batch: undo must walk the chain backwards.
  std::vector<RenameOperation> batch(int files = kFiles, int again = 100) const {
    std::vector<RenameOperation> ops;
    for (int i = 0; i < files; ++i) {
      ops.push_back(Op("rename", src(i), "Item " + num(i) + "/f" + num(i) + " renamed.mkv",
                       "video_" + num(i)));
    }
    for (int i = 0; i < files; i += again) {
      ops.push_back(Op("move", lib + "/Item " + num(i) + "/f" + num(i) + " renamed.mkv",
                       "Final/" + num(i) + ".mkv", "video_again_" + num(i)));
    }
    return ops;
  }

  // Every file back where it was, with its bytes, under that one name, and nothing left anywhere
  // else.
  ::testing::AssertionResult all_restored(int files = kFiles) {
    for (int i = 0; i < files; ++i) {
      if (read_file(src(i)) != "bytes of " + num(i)) return ::testing::AssertionFailure() << src(i);
    }
    if (count_files(lib) != files) return ::testing::AssertionFailure() << "stray files";
    if (files_under_two_names(lib) != 0) {
      return ::testing::AssertionFailure() << "files left under two names";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_P(CrashTest, KilledAtRandomMomentsUndoRestoresEverything) {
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
    const long wait_us = delay(rng);
    if (!in_this_slice(run, kRuns)) continue;
    populate();
    const auto ops = batch();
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
TEST_P(CrashTest, UndoKilledPartWayIsFinishedByTheNextUndo) {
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
    if (files_under_two_names(lib) != 0) {
      return ::testing::AssertionFailure() << "files left under two names";
    }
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
  constexpr int kRuns = 10;
  for (int run = 0; run < kRuns; ++run) {
    const long wait_us = delay(rng);
    if (!in_this_slice(run, kRuns)) continue;
    populate_pairs();
    ASSERT_TRUE(apply(ops).ok());
    ASSERT_TRUE(kill_after(wait_us, [&] { (void)undo(); }));

    int rc = undo_in_fresh_process([&] { return undo(); });
    EXPECT_EQ(rc, 0) << "run " << run << ", killed after " << wait_us << " us";
    EXPECT_TRUE(restored()) << "run " << run << ", killed after " << wait_us << " us";
    EXPECT_TRUE(rollback_logs().empty()) << "run " << run;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, CrashTest, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return road_name(info.param); });

// Killed exactly between the `link` and the `unlink` of a fallback rename, the batch leaves a
// file under both of its names: undo takes away the name the batch added, whichever operation
// and whichever moment it was, and so does the undo after an undo killed there.
class HalfDoneFallback : public CrashTest {
 protected:
  static constexpr int kSmall = 12;
};

TEST_P(HalfDoneFallback, ApplyKilledBetweenLinkAndUnlink) {
  const int renames = static_cast<int>(batch(kSmall, 3).size());
  for (int nth = 1; nth <= renames; ++nth) {
    populate(kSmall);
    const int rc = in_child([&] {
      die_after_link(nth);
      (void)apply(batch(kSmall, 3));
      return 0;
    });
    ASSERT_EQ(rc, 100 + SIGKILL) << "rename " << nth;
    ASSERT_EQ(files_under_two_names(lib), 1) << "rename " << nth;  // one file, two names
    EXPECT_EQ(undo_in_fresh_process([&] { return undo(); }), 0) << "rename " << nth;
    EXPECT_TRUE(all_restored(kSmall)) << "rename " << nth;
    EXPECT_TRUE(rollback_logs().empty()) << "rename " << nth;
  }
}

TEST_P(HalfDoneFallback, UndoKilledBetweenLinkAndUnlink) {
  const int renames = static_cast<int>(batch(kSmall, 3).size());
  for (int nth = 1; nth <= renames; ++nth) {
    populate(kSmall);
    ASSERT_TRUE(apply(batch(kSmall, 3)).ok());
    const int rc = in_child([&] {
      die_after_link(nth);
      (void)undo();
      return 0;
    });
    ASSERT_EQ(rc, 100 + SIGKILL) << "rename " << nth;
    ASSERT_EQ(files_under_two_names(lib), 1) << "rename " << nth;
    EXPECT_EQ(undo_in_fresh_process([&] { return undo(); }), 0) << "rename " << nth;
    EXPECT_TRUE(all_restored(kSmall)) << "rename " << nth;
    EXPECT_TRUE(rollback_logs().empty()) << "rename " << nth;
  }
}

// Only a name the batch's own `link` added goes: the journal knows how many names the file had
// before, and a name that was the file's already (a user's hard link), or a file that took the
// name since, stays.
TEST_P(HalfDoneFallback, OnlyTheNameTheBatchAddedGoes) {
  struct Row {
    const char* what;
    std::uint64_t links_before;  // as the journal recorded them
    bool replaced_since;         // another file at the new name since
    bool new_name_stays;
  };
  const Row rows[] = {
      {"the batch's link", 1, false, false},
      {"a second name from before the batch", 2, false, true},
      {"a name linked by someone else too", 0, false, true},
      {"another file at the new name", 1, true, true},
  };
  for (const auto& r : rows) {
    std::string cmd =
        "rm -rf '" + lib + "' '" + logs + "' && mkdir -p '" + lib + "' '" + logs + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string a = lib + "/a.mkv", b = lib + "/b.mkv";
    write_file(a, "A");
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    {
      // A batch cut off after its intent, as the journal of a killed batch reads.
      auto batch = RollbackBatch::begin(logs, now, 1);
      ASSERT_TRUE(batch.ok()) << batch.error();
      ASSERT_TRUE(batch->intend(Op("rename", a, b), stamp_of(a), r.links_before).ok());
    }
    if (r.replaced_since) {
      ASSERT_EQ(::unlink(b.c_str()), 0);
      write_file(b, "B, someone else's");
    }
    auto u = undo();
    ASSERT_TRUE(u.ok()) << r.what << ": " << u.error();
    EXPECT_EQ(read_file(a), "A") << r.what;
    EXPECT_EQ(exists(b), r.new_name_stays) << r.what;
    if (r.replaced_since) {
      EXPECT_EQ(read_file(b), "B, someone else's") << r.what;
    }
    EXPECT_EQ(u->operations_applied, r.new_name_stays ? 0u : 1u) << r.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, HalfDoneFallback, ::testing::Values(kRoads[1], kRoads[3]),
                         [](const auto& info) { return road_name(info.param); });

// A subtitle batch cut off inside a conversion, in place and to a new name: at every step of its
// temporary files (the name noted, the file made, each write, the flush, the placing) and, on the
// roads that place by `link` + `unlink`, between the two. Undo in a fresh process brings every
// file home with its bytes and leaves no temporary of ours; a user's own files whose names look
// like ours stay, even at the very names the batch would have taken first.
class ConversionKilled : public CrashTest {
 protected:
  static constexpr int kLinks = 4;  // two backups, the output beside its original, one rename
  static constexpr int kLookAlikesEach = 3;
  static inline const std::string kUsers = "the user's own file";
  static inline const std::string kUtf16 = std::string(
      "\xFF\xFE"
      "A\0B\0",
      6);
  static inline const char* const kTargets[] = {"a.srt", "a.srt.backup", "b.srt.backup",
                                                "b.en.srt"};

  std::string dir() const { return lib + "/s"; }

  void populate() {
    std::string cmd = "rm -rf '" + lib + "' '" + logs + "' && mkdir -p '" + dir() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    write_file(dir() + "/a.srt", kUtf16);
    write_file(dir() + "/b.srt", kUtf16);
    write_file(dir() + "/c.srt", "C");
    // Named like a temporary of another process of ours.
    write_file(dir() + "/.b.en.srt.mqtmp-1-1", kUsers);
  }

  // In the process about to run the batch: the user's files at the names its temporaries would
  // take first.
  void look_alikes_ahead() const {
    for (const char* target : kTargets) {
      for (unsigned ahead = 0; ahead < kLookAlikesEach; ++ahead) {
        write_file(fs::testing::next_temp_name(dir() + "/" + target, ahead), kUsers);
      }
    }
  }

  Result<ApplyResult> apply_batch() {
    const std::string s = "/data/Movies/s/";
    return subtitle::apply_renames(
        {{Op("convert", s + "a.srt", s + "a.srt", "subtitle_a", s + "a.srt.backup"),
          Op("convert", s + "b.srt", s + "b.en.srt", "subtitle_b", s + "b.srt.backup"),
          Op("rename", s + "c.srt", s + "c.en.srt", "subtitle_c")},
         "srv",
         nullptr},
        ctx());
  }

  ::testing::AssertionResult home() {
    if (read_file(dir() + "/a.srt") != kUtf16 || read_file(dir() + "/b.srt") != kUtf16 ||
        read_file(dir() + "/c.srt") != "C") {
      return ::testing::AssertionFailure() << "a file is not back";
    }
    for (const char* gone : {"a.srt.backup", "b.srt.backup", "c.en.srt"}) {
      if (exists(dir() + "/" + gone)) return ::testing::AssertionFailure() << gone << " is left";
    }
    // The output beside its original stays, whole, as after any undo of it.
    const bool output = exists(dir() + "/b.en.srt");
    if (output && read_file(dir() + "/b.en.srt") !=
                      "\xEF\xBB\xBF"
                      "AB") {
      return ::testing::AssertionFailure() << "b.en.srt is not the whole conversion";
    }
    int users = 0, others = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir())) {
      const std::string name = e.path().filename();
      if (name.find(".mqtmp-") == std::string::npos) {
        ++others;
      } else if (read_file(e.path()) == kUsers) {
        ++users;
      } else {
        return ::testing::AssertionFailure() << "a temporary of ours is left: " << name;
      }
    }
    if (users != 1 + kLookAlikesEach * static_cast<int>(std::size(kTargets))) {
      return ::testing::AssertionFailure() << "a user's look-alike is gone: " << users << " left";
    }
    if (others != 3 + output) return ::testing::AssertionFailure() << "stray files";
    if (files_under_two_names(lib) != 0) {
      return ::testing::AssertionFailure() << "files left under two names";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_P(ConversionKilled, AtEveryStepUndoLeavesNoTemporary) {
  // The whole batch, counting its steps; and its undo.
  populate();
  int steps = 0;
  const int counted = in_child([&] {
    look_alikes_ahead();
    die_at_temp_step(0, &steps);
    auto r = apply_batch();
    return r.ok() && r->success ? steps : 255;
  });
  ASSERT_GT(counted, 0);
  ASSERT_LT(counted, 255) << "the batch failed";
  EXPECT_EQ(undo_in_fresh_process([&] { return undo(); }), 0);
  EXPECT_TRUE(home());

  struct Kill {
    bool at_link;
    int nth;
  };
  std::vector<Kill> kills;
  for (int nth = 1; nth <= counted; ++nth) kills.push_back({false, nth});
  if (GetParam().fallback_level >= 1) {
    for (int nth = 1; nth <= kLinks; ++nth) kills.push_back({true, nth});
  }
  for (const Kill& k : kills) {
    const std::string at = (k.at_link ? "link " : "step ") + std::to_string(k.nth);
    populate();
    const int rc = in_child([&] {
      look_alikes_ahead();
      if (k.at_link) {
        die_after_link(k.nth);
      } else {
        die_at_temp_step(k.nth);
      }
      (void)apply_batch();
      return 0;
    });
    ASSERT_EQ(rc, 100 + SIGKILL) << at;
    EXPECT_EQ(undo_in_fresh_process([&] { return undo(); }), 0) << at;
    EXPECT_TRUE(home()) << at;
    EXPECT_TRUE(rollback_logs().empty()) << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ConversionKilled, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return road_name(info.param); });

}  // namespace
}  // namespace mq::rename::video_rename::testing
