// The subtitle apply on a mapped tree: server paths only, every path inside a local root of the
// request's server, the engine's rollback log and lock.
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "rename/subtitle/renames.hpp"
#include "rename/engine/crash_harness.hpp"
#include "rename/engine/engine_fixture.hpp"

namespace mq::rename::subtitle {
namespace {

using records::ApplyResult;
using records::RenameOperation;
using video_rename::testing::error_of;
using namespace testutil;

// The length is given because the text holds zero bytes, at which a plain C string would end. Two
// bytes of byte order mark and two for each of the letters A and B make 6. The literal is split
// after \xFE since the A that follows would otherwise be read as another hex digit of the escape.
const std::string kUtf16 = std::string(
    "\xFF\xFE"
    "A\0B\0",
    6);

// Sends batches through apply_renames. A refused batch comes back as an error in the Result, while
// operations that fail on disk leave the Result ok and are counted inside ApplyResult.
class SubtitleApply : public video_rename::testing::EngineTest {
 protected:
  Result<ApplyResult> apply_subs(std::vector<RenameOperation> ops, std::string server = "srv") {
    return apply_renames({std::move(ops), std::move(server), nullptr}, ctx());
  }
  // For a test that replaces a hook of the context, to hold a batch in the middle or to see how
  // far it has come.
  Result<ApplyResult> apply_subs(std::vector<RenameOperation> ops,
                                 const video_rename::EngineContext& c) {
    return apply_renames({std::move(ops), "srv", nullptr}, c);
  }
};

// Nothing moved, nothing to undo: no log stands in front of the batch before.
TEST_F(SubtitleApply, EmptyBatchKeepsNoLog) {
  auto r = apply_subs({});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(json::to_text(*r), R"({"success":true,"operations_applied":0,"operations_failed":0,)"
                               R"("rollback_log_path":"","errors":[]})");
  EXPECT_FALSE(exists(logs + "/rollback_1765700000.json"));
  EXPECT_TRUE(events.empty());
}

// Every operation goes to the single-operation applier, whatever its id: it creates no folder.
TEST_F(SubtitleApply, AppliesLogsAndUndoes) {
  make_dirs(lib + "/Film");
  write_file(lib + "/Film/a.srt", kUtf16);
  write_file(lib + "/Film/b_eng.srt", "B");
  write_file(lib + "/Film/c.srt", "C");
  write_file(lib + "/Film/d.srt", "D");
  // Two operations work and three fail, and the batch runs on past each failure. The last two can
  // share d.srt as their source because neither moves it: one aims into a folder that does not
  // exist, the other has a type whose capital letter is not accepted.
  auto r = apply_subs(
      {Op("convert", "/data/Movies/Film/a.srt", "/data/Movies/Film/a.srt", "subtitle_1",
          "/data/Movies/Film/a.srt.backup"),
       Op("rename", "/data/Movies/Film/b_eng.srt", "/data/Movies/Film/b.eng.srt", "subtitle_2"),
       Op("move", "/data/Movies/Film/c.srt", "/data/Movies/New/c.srt", "subtitle_3"),
       Op("rename", "/data/Movies/Film/d.srt", "/data/Movies/D/d.srt", "video_4"),
       Op("Rename", "/data/Movies/Film/d.srt", "/data/Movies/Film/e.srt", "subtitle_5")});
  ASSERT_TRUE(r.ok()) << r.error();
  const std::vector<std::string> errors = {"Failed to move " + lib + "/Film/c.srt to " + lib +
                                               "/New/c.srt: No such file or directory (os error 2)",
                                           "Failed to rename " + lib + "/Film/d.srt to " + lib +
                                               "/D/d.srt: No such file or directory (os error 2)",
                                           "Unknown operation type: Rename"};
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->operations_applied, 2u);
  EXPECT_EQ(r->operations_failed, 3u);
  EXPECT_EQ(r->errors, errors);
  // Converted in place to UTF-8: a byte order mark of 3 bytes, then "AB", 5 bytes in all, which is
  // the size the log must give for new_file.
  EXPECT_EQ(read_file(lib + "/Film/a.srt"),
            "\xEF\xBB\xBF"
            "AB");
  EXPECT_EQ(read_file(lib + "/Film/a.srt.backup"), kUtf16);
  EXPECT_EQ(read_file(lib + "/Film/b.eng.srt"), "B");
  EXPECT_FALSE(exists(lib + "/New"));
  EXPECT_FALSE(exists(lib + "/D"));

  auto log = json::parse(read_file(r->rollback_log_path));
  ASSERT_TRUE(log.ok());
  ASSERT_EQ(log->size(), 5u);
  // The conversion's output and backup are stamped, so undo can tell them from later files.
  json::Value first = (*log)[0];
  EXPECT_EQ(first["new_file"]["size"], 5);
  EXPECT_EQ(first["backup_file"]["size"], kUtf16.size());
  // With the two stamps taken out, the rest is compared as a whole, so a field added to the entry
  // or lost from it fails here as well.
  first.erase("new_file");
  first.erase("backup_file");
  EXPECT_EQ(first, (json::Value{{"backup_path", lib + "/Film/a.srt.backup"},
                                {"new_path", lib + "/Film/a.srt"},
                                {"operation_id", "subtitle_1"},
                                {"operation_type", "convert"},
                                {"original_path", lib + "/Film/a.srt"},
                                {"status", "success"}}));
  // Log entries are numbered by operation, errors by failure: entry 2, the move, is the first
  // failure and holds errors[0], entry 4 is the third and holds errors[2].
  EXPECT_EQ((*log)[2]["status"], "failed");
  EXPECT_EQ((*log)[2]["error"], errors[0]);
  EXPECT_EQ((*log)[4]["error"], errors[2]);

  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_TRUE(u->success) << json::to_text(*u);
  EXPECT_EQ(read_file(lib + "/Film/a.srt"), kUtf16);
  EXPECT_FALSE(exists(lib + "/Film/a.srt.backup"));
  EXPECT_EQ(read_file(lib + "/Film/b_eng.srt"), "B");
  EXPECT_FALSE(exists(lib + "/Film/b.eng.srt"));
}

// Paths are resolved for the whole batch before the first file is touched. Each case puts a bad
// operation behind two good ones, so if work began while paths were still being checked, the
// backup, the new name or the log folder would be there.
TEST_F(SubtitleApply, RejectsTheWholeBatchBeforeTouchingAnything) {
  const std::string other = tmp / "other";
  make_dirs(other);
  // A mapping of another server whose folder exists, so paths under it are refused for belonging
  // to the wrong server and not for being absent.
  settings["pathMappings"].push_back(
      {{"server_id", "elsewhere"}, {"plex_root", "/data/Other"}, {"local_root", other}});
  write_file(lib + "/keep.srt", kUtf16);
  const RenameOperation convert = Op("convert", "/data/Movies/keep.srt", "/data/Movies/keep.srt",
                                     "subtitle_1", "/data/Movies/keep.srt.backup");
  const RenameOperation rename =
      Op("rename", "/data/Movies/keep.srt", "/data/Movies/keep.en.srt", "subtitle_2");
  struct Case {
    RenameOperation bad;
    std::string text;
  };
  // The cases go through the original, the new and the backup path in turn. A matching prefix is
  // not enough: /data/Movies/../Other/x.srt starts with the mapped root but leaves it, and
  // /data/Movies is the root itself, with no file name below it.
  const Case cases[] = {
      {Op("rename", "/elsewhere/x.srt", "/data/Movies/x.srt", "subtitle_3"),
       "Failed to resolve original path: /elsewhere/x.srt"},
      // Already local paths are not taken as they are.
      {Op("rename", lib + "/keep.srt", "/data/Movies/x.srt", "subtitle_3"),
       "Failed to resolve original path: " + lib + "/keep.srt"},
      {Op("rename", "/data/Other/x.srt", "/data/Movies/x.srt", "subtitle_3"),
       "Failed to resolve original path: /data/Other/x.srt"},
      // No library-root fallback for a relative new path.
      {Op("rename", "/data/Movies/keep.srt", "keep.en.srt", "subtitle_3"),
       "Failed to resolve new path: keep.en.srt"},
      {Op("rename", "/data/Movies/keep.srt", "/data/Movies/../Other/x.srt", "subtitle_3"),
       "Failed to resolve new path: /data/Movies/../Other/x.srt"},
      {Op("rename", "/data/Movies/keep.srt", "/data/Movies", "subtitle_3"),
       "Failed to resolve new path: /data/Movies"},
      {Op("convert", "/data/Movies/keep.srt", "/data/Movies/keep.srt", "subtitle_3",
          "/tmp/evil.backup"),
       "Failed to resolve backup path: /tmp/evil.backup"},
      {Op("convert", "/data/Movies/keep.srt", "/data/Movies/keep.srt", "subtitle_3",
          other + "/keep.srt.backup"),
       "Failed to resolve backup path: " + other + "/keep.srt.backup"},
      {Op("convert", "/data/Movies/keep.srt", "/data/Movies/keep.srt", "subtitle_3",
          "/data/Other/keep.srt.backup"),
       "Failed to resolve backup path: /data/Other/keep.srt.backup"},
      {Op("convert", "/data/Movies/keep.srt", "/data/Movies/keep.srt", "subtitle_3",
          lib + "/../keep.srt.backup"),
       "Failed to resolve backup path: " + lib + "/../keep.srt.backup"},
  };
  for (const auto& c : cases) {
    events.clear();
    auto r = apply_subs({convert, rename, c.bad});
    EXPECT_EQ(error_of(r), c.text);
    EXPECT_EQ(read_file(lib + "/keep.srt"), kUtf16) << c.text;
    EXPECT_FALSE(exists(lib + "/keep.srt.backup")) << c.text;
    EXPECT_FALSE(exists(lib + "/keep.en.srt")) << c.text;
    EXPECT_FALSE(exists(logs)) << c.text;
    ASSERT_EQ(events.size(), 1u) << c.text;
    EXPECT_EQ(events[0].level, "ERROR");
    EXPECT_EQ(events[0].component, "apply_renames");
    EXPECT_EQ(events[0].message, c.text);
    // The event names the operation at fault, the third, and not the two good ones before it.
    EXPECT_EQ(json::write_compact(events[0].context), R"({"operation_id":"subtitle_3"})");
  }

  // A backup path no mapping resolves stands as sent when it lies inside the server's folders.
  auto r = apply_subs({Op("convert", "/data/Movies/keep.srt", "/data/Movies/keep.srt", "subtitle_1",
                          lib + "/saved/../keep.srt.old")});
  // Refused although, read as text, it comes to the same path as the one accepted next:
  // lib/saved/../keep.srt.old shortens to lib/keep.srt.old.
  EXPECT_EQ(error_of(r), "Failed to resolve backup path: " + lib + "/saved/../keep.srt.old");
  r = apply_subs({Op("convert", "/data/Movies/keep.srt", "/data/Movies/keep.srt", "subtitle_1",
                     lib + "/keep.srt.old")});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->success) << json::to_text(*r);
  EXPECT_EQ(read_file(lib + "/keep.srt.old"), kUtf16);
}

// Any server's mappings resolve, matched by host: one stored under "nas:32400" serves "nas".
TEST_F(SubtitleApply, ServerIdsMatchByHost) {
  settings["pathMappings"] = json::Value::array(
      {{{"server_id", "nas:32400"}, {"plex_root", "/data/Movies"}, {"local_root", lib}}});
  write_file(lib + "/a.srt", "A");
  // The request gives the bare host, then a scheme with the port, then a scheme without it. The
  // undo in each round puts a.srt back, without which the next round would find no source.
  for (const char* server : {"nas", "http://nas:32400", "https://nas"}) {
    auto r = apply_subs({Op("rename", "/data/Movies/a.srt", "/data/Movies/b.srt", "subtitle_1")},
                        server);
    ASSERT_TRUE(r.ok()) << server << ": " << r.error();
    EXPECT_TRUE(r->success) << server;
    ASSERT_TRUE(undo().ok());
  }
  EXPECT_EQ(error_of(apply_subs(
                {Op("rename", "/data/Movies/a.srt", "/data/Movies/b.srt", "subtitle_1")}, "other")),
            "Failed to resolve original path: /data/Movies/a.srt");
  EXPECT_EQ(read_file(lib + "/a.srt"), "A");
}

TEST_F(SubtitleApply, SettingsAndLogFolderFailures) {
  write_file(lib + "/a.srt", "A");
  settings_error = "EOF while parsing a value at line 1 column 0";
  auto r = apply_subs({Op("rename", "/data/Movies/a.srt", "/data/Movies/b.srt", "subtitle_1")});
  EXPECT_EQ(error_of(r), "Failed to get settings: EOF while parsing a value at line 1 column 0");
  EXPECT_TRUE(events.empty());  // the settings reader records its own failures

  settings_error.clear();
  // A plain file in the place of the log folder makes its creation fail with errno 17, EEXIST. The
  // batch must then move nothing, since no log could undo it.
  write_file(logs, "not a folder");
  r = apply_subs({Op("rename", "/data/Movies/a.srt", "/data/Movies/b.srt", "subtitle_1")});
  EXPECT_EQ(error_of(r), "Failed to create log directory: File exists (os error 17)");
  EXPECT_EQ(read_file(lib + "/a.srt"), "A");
  EXPECT_FALSE(exists(lib + "/b.srt"));
}

// A subtitle batch and a video batch started together: the second waits for the first's end,
// within the process (the engine's mutex) and across processes (the log folder's lock).
TEST_F(SubtitleApply, RunsOneAfterTheOtherWithVideoRenames) {
  write_file(lib + "/a.srt", "A");
  write_file(lib + "/b.mkv", "B");
  const RenameOperation sub =
      Op("rename", "/data/Movies/a.srt", "/data/Movies/a.en.srt", "subtitle_1");
  const RenameOperation video = Op("rename", "/data/Movies/b.mkv", "B/b.mkv", "video_1");

  for (bool subtitle_first : {true, false}) {
    SCOPED_TRACE(subtitle_first ? "subtitles first" : "videos first");
    std::atomic<bool> first_inside{false}, release{false}, second_started{false};
    auto holding = ctx();
    // The engine asks for the time while it holds its locks, so waiting in this hook keeps the
    // batch open for as long as the test needs.
    holding.now_secs = [&] {
      first_inside = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return now;
    };
    auto watching = ctx();
    auto read_settings = watching.get_settings;
    watching.get_settings = [&] {
      second_started = true;
      return read_settings();
    };
    std::thread first([&] {
      auto r = subtitle_first
                   ? apply_subs({sub}, holding)
                   : video_rename::apply_video_renames({{video}, "srv", nullptr}, holding);
      EXPECT_TRUE(r.ok() && r->success) << error_of(r);
    });
    while (!first_inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread second([&] {
      auto r = subtitle_first
                   ? video_rename::apply_video_renames({{video}, "srv", nullptr}, watching)
                   : apply_subs({sub}, watching);
      EXPECT_TRUE(r.ok() && r->success) << error_of(r);
      // Same second: the later batch takes the second name.
      if (r.ok()) {
        EXPECT_EQ(r->rollback_log_path, logs + "/rollback_1765700000_1.json");
      }
    });
    // Time for the second batch to get as far as it can. It has to wait before it reads its
    // settings, so that it works from what holds after the first batch has ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(second_started);
    release = true;
    first.join();
    second.join();
    EXPECT_EQ(read_file(lib + "/a.en.srt"), "A");
    EXPECT_EQ(read_file(lib + "/B/b.mkv"), "B");
    // One undo takes back one batch, so it takes two to have both files under their old names for
    // the next round.
    ASSERT_TRUE(undo().ok());
    ASSERT_TRUE(undo().ok());
    EXPECT_EQ(read_file(lib + "/a.srt"), "A");
    EXPECT_EQ(read_file(lib + "/b.mkv"), "B");
  }

  // Across processes: a subtitle batch held inside its run in a child keeps a video batch of
  // this process from starting its log.
  int go[2], inside[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(inside), 0);
  // Forked after both threads of the loop above are joined, because a child has only the thread
  // that called fork, and a lock held by another thread would stay locked in it.
  pid_t pid = fork();
  if (pid == 0) {
    auto held = ctx();
    held.now_secs = [&] {
      char c;
      (void)!write(inside[1], "x", 1);
      (void)!read(go[0], &c, 1);
      return now;
    };
    auto r = apply_subs({sub}, held);
    // Ends the child without exit handlers or the fixture's teardown, which belong to the parent.
    // The exit code carries the result.
    _exit(r.ok() && r->success ? 0 : 1);
  }
  char c;
  ASSERT_EQ(read(inside[0], &c, 1), 1);
  std::atomic<bool> logging{false};
  auto watching = ctx();
  // A call of this hook means that the video batch has reached its log. It answers one second
  // later than the child's clock, so the two logs are named after different seconds.
  watching.now_secs = [&] {
    logging = true;
    return now + 1;
  };
  std::thread video_batch([&] {
    auto r = video_rename::apply_video_renames({{video}, "srv", nullptr}, watching);
    EXPECT_TRUE(r.ok() && r->success) << error_of(r);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(logging);
  ASSERT_EQ(write(go[1], "x", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  video_batch.join();
  EXPECT_TRUE(logging);
  EXPECT_EQ(read_file(lib + "/a.en.srt"), "A");
  EXPECT_EQ(read_file(lib + "/B/b.mkv"), "B");
  for (int fd : {go[0], go[1], inside[0], inside[1]}) close(fd);
}

// A subtitle batch killed at any moment, on every road a file system can force on the engine:
// undo in a fresh process restores every file with its bytes, converted ones included, under
// one name, and leaves no backup behind.
class SubtitleCrash : public SubtitleApply, public ::testing::WithParamInterface<Road> {
 protected:
  // Built with the fixture and destroyed with it, so the road stays chosen from before the test
  // body until after it.
  OnRoad road{GetParam()};
};

TEST_P(SubtitleCrash, KilledMidBatchUndoRestoresEverything) {
  // The batch comes to 610 operations: 450 renames, 150 conversions, one for each third file, and
  // 10 moves, one for each 45 files.
  constexpr int kFiles = 450;
  constexpr int kRuns = 12;
  auto num = [](int i) {
    char b[8];
    std::snprintf(b, sizeof b, "%04d", i);
    return std::string(b);
  };
  // The number makes each file's bytes unique, so two files swapped by undo are noticed. Its four
  // characters also keep the UTF-16 files at an even length, 6 + 4 = 10 bytes, which is whole
  // two-byte units for the conversion.
  auto bytes_of = [&](int i) { return i % 3 == 0 ? kUtf16 + num(i) : "text " + num(i); };
  auto populate = [&] {
    std::string cmd =
        "rm -rf '" + lib + "' '" + logs + "' && mkdir -p '" + lib + "/src' '" + lib + "/final'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (int i = 0; i < kFiles; ++i) write_file(lib + "/src/f" + num(i) + ".srt", bytes_of(i));
  };
  // Order matters, since an operation may start from the result of an earlier one. File 45 is
  // converted in place, renamed from f0045.srt to g0045.en.srt and, after all renames, moved to
  // final/0045.srt, so its undo has three steps to take back.
  std::vector<RenameOperation> ops;
  for (int i = 0; i < kFiles; ++i) {
    const std::string f = "/data/Movies/src/f" + num(i) + ".srt";
    if (i % 3 == 0) ops.push_back(Op("convert", f, f, "subtitle_c" + num(i), f + ".backup"));
    ops.push_back(
        Op("rename", f, "/data/Movies/src/g" + num(i) + ".en.srt", "subtitle_r" + num(i)));
  }
  for (int i = 0; i < kFiles; i += 45) {
    ops.push_back(Op("move", "/data/Movies/src/g" + num(i) + ".en.srt",
                     "/data/Movies/final/" + num(i) + ".srt", "subtitle_m" + num(i)));
  }
  auto restored = [&]() -> ::testing::AssertionResult {
    for (int i = 0; i < kFiles; ++i) {
      const std::string p = lib + "/src/f" + num(i) + ".srt";
      if (read_file(p) != bytes_of(i)) return ::testing::AssertionFailure() << p;
    }
    // Nothing is left over, not even the hidden temporary of a copy or a conversion cut off.
    if (count_files(lib, "-name '.*.mqtmp-*'") != 0)
      return ::testing::AssertionFailure() << "a temporary file is left";
    // With all 450 originals found above, the same number in total leaves no room for a backup, a
    // g name or a file in final.
    if (count_files(lib) != kFiles) return ::testing::AssertionFailure() << "stray files";
    if (files_under_two_names(lib) != 0) {
      return ::testing::AssertionFailure() << "files left under two names";
    }
    return ::testing::AssertionSuccess();
  };

  // First a run without a kill. It shows that the batch and its undo work at all, and its length
  // sets the range for the kills.
  populate();
  auto t0 = std::chrono::steady_clock::now();
  auto full = apply_subs(ops);
  const auto span_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  ASSERT_TRUE(full.ok() && full->success) << (full.ok() ? json::to_text(*full) : full.error());
  ASSERT_TRUE(undo().ok());
  ASSERT_TRUE(restored());

  int untouched = 0, cut_midway = 0, finished = 0;
  // The fixed seed gives the same raw numbers on each start, while the waits follow the measured
  // span. The range goes a fifth past the end, 0 to 120 ms for a batch of 100 ms, so that kills
  // can also come after the work is done.
  std::mt19937 rng(20261218);
  std::uniform_int_distribution<long> delay(0, span_us + span_us / 5);
  for (int run = 0; run < kRuns; ++run) {
    // Drawn before the slice is checked, so a run keeps its place in the series of draws whether
    // or not the runs before it belong to this slice.
    const long wait_us = delay(rng);
    if (!in_this_slice(run, kRuns)) continue;
    populate();
    ASSERT_TRUE(kill_after(wait_us, [&] { (void)apply_subs(ops); }));
    // A renamed file is either still under its g name or already in final, so the sum counts
    // finished renames and a move does not change it.
    const int renamed = count_files(lib, "-name 'g*' -o -type f -path '*/final/*'");
    if (renamed == 0)
      ++untouched;
    else if (renamed == kFiles && !exists(lib + "/src/g0000.en.srt"))
      ++finished;
    else
      ++cut_midway;
    const int rc = undo_in_fresh_process([&] { return undo(); });
    EXPECT_EQ(rc, 0) << "run " << run << ", killed after " << wait_us << " us";
    EXPECT_TRUE(restored()) << "run " << run << ", killed after " << wait_us << " us";
    EXPECT_TRUE(rollback_logs().empty()) << "run " << run;
  }
  // Where the kills landed, to see that they spread over the batch.
  std::printf("kills: %d before the first rename, %d mid-batch, %d after the last move\n",
              untouched, cut_midway, finished);
}

// Killed between the `link` and the `unlink` of any fallback rename: the renames and moves of the
// batch, and the placing of a conversion's backup and of its output beside the original. Undo
// leaves every file whole, in its place, under one name, and no temporary file behind.
using SubtitleHalfDone = SubtitleCrash;

// Goes through the batch's links one at a time: round nth lets the batch run up to that link and
// kills it there, so each half-done state is met once, without relying on time.
TEST_P(SubtitleHalfDone, KilledBetweenLinkAndUnlinkUndoRestoresEverything) {
  auto populate = [&] {
    std::string cmd = "rm -rf '" + lib + "' '" + logs + "' && mkdir -p '" + lib + "/s'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    write_file(lib + "/s/a.srt", kUtf16);
    write_file(lib + "/s/b.srt", kUtf16);
    write_file(lib + "/s/c.srt", "C");
  };
  // Links 1 to 5 follow this order: the backup of a, two for b, the rename of c, then the rename
  // of a. That last one takes the file converted first, so a.srt has both a rename and a
  // conversion to take back.
  const std::vector<RenameOperation> ops = {
      // In place: only the backup is placed by a link.
      Op("convert", "/data/Movies/s/a.srt", "/data/Movies/s/a.srt", "subtitle_a",
         "/data/Movies/s/a.srt.backup"),
      // Beside the original: the backup and the output.
      Op("convert", "/data/Movies/s/b.srt", "/data/Movies/s/b.en.srt", "subtitle_b",
         "/data/Movies/s/b.srt.backup"),
      Op("rename", "/data/Movies/s/c.srt", "/data/Movies/s/c.en.srt", "subtitle_c"),
      Op("rename", "/data/Movies/s/a.srt", "/data/Movies/s/a.en.srt", "subtitle_a2"),
  };
  auto restored = [&]() -> ::testing::AssertionResult {
    if (read_file(lib + "/s/a.srt") != kUtf16 || read_file(lib + "/s/b.srt") != kUtf16 ||
        read_file(lib + "/s/c.srt") != "C") {
      return ::testing::AssertionFailure() << "a file is not back";
    }
    if (exists(lib + "/s/a.srt.backup") || exists(lib + "/s/b.srt.backup") ||
        exists(lib + "/s/c.en.srt") || exists(lib + "/s/a.en.srt")) {
      return ::testing::AssertionFailure() << "a backup or a new name is left";
    }
    if (files_under_two_names(lib) != 0) {
      return ::testing::AssertionFailure() << "files left under two names";
    }
    return ::testing::AssertionSuccess();
  };
  // The output of the conversion beside the original stays, as after any undo of it.
  const int links = 5;  // two backups, one output, two renames
  for (int nth = 1; nth <= links; ++nth) {
    populate();
    const int rc = in_child([&] {
      die_after_link(nth);
      (void)apply_subs(ops);
      return 0;
    });
    // 100 plus the signal, 100 + 9 = 109, stands for a child killed by it. The child returns 0
    // when the batch makes fewer than nth links, so a rename that stops using a link fails here.
    ASSERT_EQ(rc, 100 + SIGKILL) << "link " << nth;
    EXPECT_EQ(undo_in_fresh_process([&] { return undo(); }), 0) << "link " << nth;
    EXPECT_TRUE(restored()) << "link " << nth;
    (void)::unlink((lib + "/s/b.en.srt").c_str());
    // The output b.en.srt may or may not have been placed when the kill came, so it is deleted
    // just before, whatever that call returns, and the three originals must be all that is left.
    EXPECT_EQ(count_files(lib), 3) << "link " << nth << ": a temporary file is left";
    EXPECT_TRUE(rollback_logs().empty()) << "link " << nth;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, SubtitleCrash, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return road_name(info.param); });
// The test counts links, so it runs on just these two roads, where the renames go through link and
// unlink.
INSTANTIATE_TEST_SUITE_P(Roads, SubtitleHalfDone, ::testing::Values(kRoads[1], kRoads[3]),
                         [](const auto& info) { return road_name(info.param); });

}  // namespace
}  // namespace mq::rename::subtitle
