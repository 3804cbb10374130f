/*
 * Drives whole batches through apply and undo on real files and checks the answer, the disk and
 * the log folder together. A batch first has its settings read and all its paths resolved, then
 * its log started, and only then are its operations run one after another. A failure before the
 * first operation refuses the batch as a whole, while a failing operation is recorded and the rest
 * go on. The later tests cover what batches share: the log names, the lock that keeps apply and
 * undo apart, and a log disk that is nearly full.
 */
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "rename/engine/crash_harness.hpp"
#include "rename/engine/engine_fixture.hpp"
#include "rename/engine/rollback_log.hpp"

namespace mq::rename::video_rename::testing {
namespace {

// A batch that moved nothing leaves nothing to undo: a log of it would answer the next undo
// with "undid 1 operations" while nothing moved, and stand in front of the batch before it.
TEST_F(EngineTest, BatchThatMovedNothingKeepsNoLog) {
  write_file(lib + "/taken.mkv", "TAKEN");
  write_file(lib + "/a.mkv", "A");
  // Three ways to move nothing: no operations, a source that is missing and a target that is
  // taken. A relative new path is resolved from the library's root, so the last one aims at the
  // "taken.mkv" written above.
  const std::vector<std::vector<RenameOperation>> batches = {
      {},
      {Op("rename", lib + "/gone.mkv", "Gone/gone.mkv")},
      {Op("rename", lib + "/a.mkv", "taken.mkv")},
  };
  for (size_t i = 0; i < batches.size(); ++i) {
    auto r = apply(batches[i]);
    // The call itself succeeds even though no operation did; failed operations are counted, not
    // turned into a refusal.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->operations_applied, 0u) << i;
    EXPECT_EQ(r->rollback_log_path, "") << i;
    EXPECT_TRUE(rollback_logs().empty()) << i;
    // Looks at the raw names as well, so that a journal left under a "rollback_" name is found
    // too.
    for (const auto& f : std::filesystem::directory_iterator(logs)) {
      EXPECT_FALSE(f.path().filename().string().starts_with("rollback_")) << f.path();
    }
  }
  EXPECT_EQ(error_of(undo()), "No rollback logs found");
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
  EXPECT_FALSE(exists(lib + "/Gone"));

  // Refused after its folders were made (the source's folder is read-only to this user): the
  // folders go again, and the batch leaves nothing.
  make_dirs(lib + "/ro");
  write_file(lib + "/ro/b.mkv", "B");
  make_dirs(logs);
  for (const std::string& d : {tmp.path(), lib, logs}) chmod(d.c_str(), 0777);
  // Renaming a file needs write permission on the folder it leaves. Creating "New" in the library
  // works, so the operation fails only after its folders exist.
  chmod((lib + "/ro").c_str(), 0555);
  // The child is needed because root ignores the 0555 above. Status 1 means a wrong answer, 2 that
  // a folder or a log was left.
  int rc = run_unprivileged([&] {
    auto r = apply({Op("rename", lib + "/ro/b.mkv", "New/Deeper/b.mkv")});
    if (!r.ok() || r->operations_failed != 1 || !r->rollback_log_path.empty()) return 1;
    return exists(lib + "/New") || !rollback_logs().empty() ? 2 : 0;
  });
  EXPECT_EQ(rc, 0);
}

TEST_F(EngineTest, MapsPathsAppliesAndLogsEveryOutcome) {
  make_dirs(lib + "/Film");
  write_file(lib + "/Film/film.mkv", "FILM");
  // The first source is a path as the media server knows it, mapped to the library folder. Errors
  // and log then hold the local paths, as the expected texts below show.
  auto r = apply({Op("rename", "/data/Movies/Film/film.mkv", "Film (2010)/Film (2010).mkv"),
                  Op("move", "/data/Movies/Gone/gone.mkv", "New \"Dir\"/gone.mkv", "video_2")});
  ASSERT_TRUE(r.ok()) << r.error();
  // One failure is enough to make `success` false, while the operation before it stays applied.
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->operations_applied, 1u);
  EXPECT_EQ(r->operations_failed, 1u);
  const std::string missing = "Source file does not exist: " + lib + "/Gone/gone.mkv";
  EXPECT_EQ(r->errors, std::vector<std::string>{missing});
  EXPECT_EQ(read_file(lib + "/Film (2010)/Film (2010).mkv"), "FILM");
  EXPECT_FALSE(exists(lib + "/Film/film.mkv"));
  EXPECT_FALSE(exists(lib + "/New \"Dir\""));  // no folder for a file that is not there

  // Read from the moved file because the modification time differs from run to run.
  auto stamp = stamp_of(lib + "/Film (2010)/Film (2010).mkv");
  ASSERT_TRUE(stamp);
  // Keys come in alphabetical order. Only the entry that succeeded carries the folders it made and
  // the size and time of the new file, 4 bytes for "FILM"; only the failed one carries an error.
  // The quotes in "New \"Dir\"" must come out escaped.
  const std::string want =
      "[\n"
      "  {\n"
      "    \"backup_path\": null,\n"
      "    \"created_folders\": [\n"
      "      \"" +
      lib +
      "/Film (2010)\"\n"
      "    ],\n"
      "    \"new_file\": {\n"
      "      \"mtime_ns\": " +
      std::to_string(stamp->mtime_ns) +
      ",\n"
      "      \"size\": 4\n"
      "    },\n"
      "    \"new_path\": \"" +
      lib +
      "/Film (2010)/Film (2010).mkv\",\n"
      "    \"operation_id\": \"video_1\",\n"
      "    \"operation_type\": \"rename\",\n"
      "    \"original_path\": \"" +
      lib +
      "/Film/film.mkv\",\n"
      "    \"status\": \"success\"\n"
      "  },\n"
      "  {\n"
      "    \"backup_path\": null,\n"
      "    \"error\": \"" +
      missing +
      "\",\n"
      "    \"new_path\": \"" +
      lib +
      "/New \\\"Dir\\\"/gone.mkv\",\n"
      "    \"operation_id\": \"video_2\",\n"
      "    \"operation_type\": \"move\",\n"
      "    \"original_path\": \"" +
      lib +
      "/Gone/gone.mkv\",\n"
      "    \"status\": \"failed\"\n"
      "  }\n"
      "]";
  EXPECT_EQ(read_file(r->rollback_log_path), want);
  // The finished log is what a pretty JSON writer gives for the same entries.
  auto parsed = json::parse(want);
  ASSERT_TRUE(parsed.ok());
  // Parsing the text and writing it again must give the same bytes.
  EXPECT_EQ(json::write_pretty(*parsed), want);
}

// A share that is not mounted: its mapped local root is missing, and nothing of the new layout may
// appear on the local disk in its place. The rest of the batch goes on.
TEST_F(EngineTest, NothingIsCreatedUnderAMissingLocalRootNorForAMissingSource) {
  // Named but not created, so the mapping added next has a local root whose parent is missing as
  // well.
  const std::string nas = tmp / "nas";
  settings["pathMappings"].push_back(
      {{"server_id", "srv"}, {"plex_root", "/data/Archive"}, {"local_root", nas + "/Archive"}});
  make_dirs(lib + "/Film");
  write_file(lib + "/Film/film.mkv", "FILM");
  write_file(lib + "/other.mkv", "OTHER");
  // The first operation would move a file to the missing root and the second one takes its source
  // there. The third has a missing source under a root that exists. The last is sound and has to
  // succeed after three failures.
  auto r = apply(
      {Op("move", "/data/Movies/Film/film.mkv", "/data/Archive/Film (2010)/film.mkv", "video_1"),
       Op("rename", "/data/Archive/Old/old.mkv", "New/new.mkv", "video_2"),
       Op("rename", "/data/Movies/Gone/gone.mkv", "Deep/Er/gone.mkv", "video_3"),
       Op("rename", "/data/Movies/other.mkv", "Other/other.mkv", "video_4")});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->operations_applied, 1u);
  EXPECT_EQ(r->errors, (std::vector<std::string>{
                           "Failed to create directory " + nas +
                               "/Archive/Film (2010): No such file or directory (os error 2)",
                           "Source file does not exist: " + nas + "/Archive/Old/old.mkv",
                           "Source file does not exist: " + lib + "/Gone/gone.mkv"}));
  // Not even the parent of the missing root was made, although the new path needed a whole chain
  // of folders.
  EXPECT_FALSE(exists(nas));
  EXPECT_FALSE(exists(lib + "/Deep"));
  EXPECT_EQ(read_file(lib + "/Film/film.mkv"), "FILM");
  EXPECT_EQ(read_file(lib + "/Other/other.mkv"), "OTHER");

  // Once the share is there, the same move makes the folders below its root.
  make_dirs(nas + "/Archive");
  auto again =
      apply({Op("move", "/data/Movies/Film/film.mkv", "/data/Archive/Film (2010)/film.mkv")});
  ASSERT_TRUE(again.ok()) << again.error();
  // The text after `<<` is evaluated only when the check fails, so `errors[0]` is not read while
  // the list is empty.
  EXPECT_TRUE(again->errors.empty()) << again->errors[0];
  EXPECT_EQ(read_file(nas + "/Archive/Film (2010)/film.mkv"), "FILM");
}

TEST_F(EngineTest, RoutesByOperationIdPrefix) {
  // The length is given because the UTF-16 text holds zero bytes.
  write_file(lib + "/a.srt", std::string("\xFF\xFE\x41\x00", 4));
  write_file(lib + "/b.mkv", "B");
  write_file(lib + "/c.mkv", "C");
  // The prefix decides, not the type, and its case counts. "subtitle_1_0" goes to the subtitle
  // applier, which knows "convert"; "video_2" goes to the video applier, which does not;
  // "Subtitle_3" with a capital counts as video.
  auto r = apply({Op("convert", "/data/Movies/a.srt", "/data/Movies/a.srt", "subtitle_1_0",
                     "/data/Movies/a.srt.backup"),
                  Op("convert", "/data/Movies/b.mkv", "/data/Movies/b.mkv", "video_2"),
                  Op("rename", "/data/Movies/c.mkv", "/data/Movies/C/c.mkv", "Subtitle_3")});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->errors, std::vector<std::string>{"Unknown operation type: convert"});
  EXPECT_EQ(read_file(lib + "/a.srt"),
            "\xEF\xBB\xBF"
            "A");
  EXPECT_EQ(read_file(lib + "/a.srt.backup"), std::string("\xFF\xFE\x41\x00", 4));
  // The video applier creates the folder; the subtitle applier would have failed without it.
  EXPECT_EQ(read_file(lib + "/C/c.mkv"), "C");
  // The log holds the backup's local path, the one undo has to find.
  EXPECT_NE(read_file(r->rollback_log_path).find("\"backup_path\": \"" + lib + "/a.srt.backup\""),
            std::string::npos);
}

TEST_F(EngineTest, RejectsTheWholeBatchBeforeTouchingAnything) {
  // With this second mapping, "/data/Movies/../Shows/x.mkv" would lead to a folder that is itself
  // mapped. It is refused all the same.
  settings["pathMappings"].push_back(
      {{"server_id", "srv"}, {"plex_root", "/data/Shows"}, {"local_root", tmp / "shows"}});
  make_dirs(tmp / "shows");
  write_file(lib + "/keep.mkv", "K");
  // Would succeed on its own. It stands in front of each bad operation, so a batch applied without
  // checking all paths first would move "keep.mkv".
  const RenameOperation good = Op("rename", "/data/Movies/keep.mkv", "Keep/keep.mkv", "video_ok");
  struct Case {
    RenameOperation bad;
    std::string text;
  };
  // Each row has one path that must not be resolved: outside every mapping, climbing out with
  // "..", empty, or the root itself. Where both paths are bad, the original one is reported.
  const Case cases[] = {
      {Op("rename", "/elsewhere/x.mkv", "x.mkv", "video_3"),
       "Failed to resolve original path: /elsewhere/x.mkv"},
      {Op("rename", "/data/Movies/../Shows/x.mkv", "x.mkv", "video_3"),
       "Failed to resolve original path: /data/Movies/../Shows/x.mkv"},
      {Op("rename", "/data/Movies/keep.mkv", "../../x.mkv", "video_3"),
       "Failed to resolve new path: ../../x.mkv"},
      {Op("rename", "/data/Movies/keep.mkv", "/srv/x.mkv", "video_3"),
       "Failed to resolve new path: /srv/x.mkv"},
      // A title carrying ".." through a template.
      {Op("rename", "/data/Movies/keep.mkv", "Show/../../../etc/x.mkv", "video_3"),
       "Failed to resolve new path: Show/../../../etc/x.mkv"},
      {Op("rename", "/data/Movies/keep.mkv", lib + "/../x.mkv", "video_3"),
       "Failed to resolve new path: " + lib + "/../x.mkv"},
      {Op("rename", "/data/Movies/keep.mkv", "", "video_3"), "Failed to resolve new path: "},
      {Op("rename", "/data/Movies/keep.mkv", "/data/Movies", "video_3"),
       "Failed to resolve new path: /data/Movies"},
      {Op("rename", "/elsewhere/x.mkv", "/srv/x.mkv", "video_3"),
       "Failed to resolve original path: /elsewhere/x.mkv"},
      {Op("convert", "/data/Movies/keep.mkv", "/data/Movies/keep.mkv", "subtitle_3",
          "/tmp/evil.backup"),
       "Failed to resolve backup path: /tmp/evil.backup"},
  };
  for (const auto& c : cases) {
    // The single event expected below has to come from this round.
    events.clear();
    auto r = apply({good, good, c.bad});
    EXPECT_EQ(error_of(r), c.text);
    EXPECT_EQ(read_file(lib + "/keep.mkv"), "K") << c.text;
    EXPECT_FALSE(exists(lib + "/Keep")) << c.text;
    // Even the log folder is missing, so the paths are checked before it is made.
    EXPECT_FALSE(exists(logs)) << c.text;
    ASSERT_EQ(events.size(), 1u) << c.text;
    EXPECT_EQ(events[0].level, "ERROR");
    EXPECT_EQ(events[0].component, "apply_video_renames");
    EXPECT_EQ(events[0].message, c.text);
    // The event names the operation that was refused, not the good ones before it.
    EXPECT_EQ(json::write_compact(events[0].context),
              R"({"operation_id":")" + c.bad.operation_id + R"("})");
  }
}

TEST_F(EngineTest, SettingsFailureIsLoggedAndRejected) {
  // Makes the fixture's settings fail with this text; apply puts its own words in front of it.
  settings_error = "EOF while parsing a value at line 1 column 0";
  auto r = apply({Op("rename", "/data/Movies/a.mkv", "b.mkv")});
  EXPECT_EQ(error_of(r), "Failed to get settings: EOF while parsing a value at line 1 column 0");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, error_of(r));
  // No single operation is to blame, so the event names the server instead.
  EXPECT_EQ(json::write_compact(events[0].context), R"({"server_id":"srv"})");
}

TEST_F(EngineTest, TwoOperationsWithTheSameTarget) {
  write_file(lib + "/a.mkv", "A");
  write_file(lib + "/b.mkv", "B");
  // Neither target exists when the batch is checked. The first operation makes "T/t.mkv", and the
  // second then finds it taken and must not replace it.
  auto r = apply({Op("rename", lib + "/a.mkv", "T/t.mkv", "video_1"),
                  Op("rename", lib + "/b.mkv", "T/t.mkv", "video_2")});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->operations_applied, 1u);
  EXPECT_EQ(r->errors, std::vector<std::string>{"Failed to rename " + lib + "/b.mkv to " + lib +
                                                "/T/t.mkv: File exists (os error 17)"});
  EXPECT_EQ(read_file(lib + "/T/t.mkv"), "A");
  EXPECT_EQ(read_file(lib + "/b.mkv"), "B");

  // The failed entry moved nothing, so undo completes and removes the log.
  auto u = undo();
  // Only the first entry has to be reversed. The failed one does not hold the log back, so it is
  // gone afterwards.
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_TRUE(u->success);
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
  EXPECT_EQ(read_file(lib + "/b.mkv"), "B");
  EXPECT_TRUE(rollback_logs().empty());
}

TEST_F(EngineTest, MoveOntoAnotherFileSystemFailsAndCopiesNothing) {
  struct stat a {
  }, b{};
  // Device numbers tell file systems apart. If both folders are on one, the rename would simply
  // work and the test would show nothing, so it is skipped.
  if (stat(lib.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "the scratch folder and /dev/shm are one file system here";
  }
  TempDir shm("/dev/shm");
  settings["pathMappings"].push_back(
      {{"server_id", "srv"}, {"plex_root", "/data/Shm"}, {"local_root", shm.path()}});
  write_file(lib + "/a.mkv", "A");
  // A rename cannot cross file systems. The error must come back as it is, with no copy and delete
  // tried in its place.
  auto r = apply({Op("move", "/data/Movies/a.mkv", "/data/Shm/A/a.mkv")});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->errors,
            std::vector<std::string>{"Failed to move " + lib + "/a.mkv to " + shm.path() +
                                     "/A/a.mkv: Invalid cross-device "
                                     "link (os error 18)"});
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
  EXPECT_FALSE(exists(shm.path() + "/A/a.mkv"));
}

TEST_F(EngineTest, LogFolderProblems) {
  write_file(lib + "/a.mkv", "A");
  // A file where the log folder should be.
  write_file(logs, "not a folder");
  auto r = apply({Op("rename", lib + "/a.mkv", "b.mkv")});
  // The log folder comes before the first operation, so this refuses the batch and the file has
  // not moved.
  EXPECT_EQ(error_of(r), "Failed to create log directory: File exists (os error 17)");
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
  ::unlink(logs.c_str());

  // A log folder this user cannot write to: the batch is refused before any file moves.
  make_dirs(logs);
  // Taken away from everyone, while the folders above and the library are opened up below, so that
  // only the log can fail.
  chmod(logs.c_str(), 0555);
  chmod(tmp.path().c_str(), 0777);
  chmod(lib.c_str(), 0777);
  // Root would write into the log folder in spite of its mode. Status 1 means another answer, 2
  // that the file was moved.
  int rc = run_unprivileged([&] {
    auto res = apply({Op("rename", lib + "/a.mkv", "b.mkv")});
    if (error_of(res) != "Failed to write rollback log: Permission denied (os error 13)") return 1;
    return exists(lib + "/a.mkv") && !exists(lib + "/b.mkv") ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
}

TEST_F(EngineTest, PermissionFailureOfOneOperationLetsTheBatchGoOn) {
  make_dirs(lib + "/locked");
  make_dirs(lib + "/open");
  write_file(lib + "/locked/a.mkv", "A");
  write_file(lib + "/open/b.mkv", "B");
  chmod(tmp.path().c_str(), 0777);
  chmod(lib.c_str(), 0777);
  chmod((lib + "/open").c_str(), 0777);
  chmod((lib + "/locked").c_str(), 0555);
  // Made ahead and opened to all, since the child needs to write its lock and log there after
  // dropping its user.
  make_dirs(logs);
  chmod(logs.c_str(), 0777);
  int rc = run_unprivileged([&] {
    // The operation that fails comes first, so the second one shows that the batch went on.
    auto res = apply({Op("rename", lib + "/locked/a.mkv", "locked/a2.mkv", "video_1"),
                      Op("rename", lib + "/open/b.mkv", "open/b2.mkv", "video_2")});
    if (!res.ok() || res->operations_applied != 1 || res->errors.size() != 1) return 1;
    const std::string want = "Failed to rename " + lib + "/locked/a.mkv to " + lib +
                             "/locked/a2.mkv: Permission denied (os error 13)";
    return res->errors[0] == want ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(read_file(lib + "/locked/a.mkv"), "A");
  EXPECT_EQ(read_file(lib + "/open/b2.mkv"), "B");
}

TEST_F(EngineTest, TwoBatchesInOneSecondKeepTwoLogs) {
  // The fixture's clock gives both batches the same second, so the second log needs a suffix:
  // "rollback_1765700000_1.json".
  write_file(lib + "/a.mkv", "A");
  auto r1 = apply({Op("rename", lib + "/a.mkv", "b.mkv")});
  auto r2 = apply({Op("rename", lib + "/b.mkv", "c.mkv")});
  ASSERT_TRUE(r1.ok() && r2.ok());
  EXPECT_EQ(r1->rollback_log_path, logs + "/rollback_1765700000.json");
  EXPECT_EQ(r2->rollback_log_path, logs + "/rollback_1765700000_1.json");
  // Same modification time: the names decide, newest batch first.
  timespec times[2] = {{1765700000, 0}, {1765700000, 0}};
  // Sets both logs to one modification time, which leaves the name as the only thing to order them
  // by.
  utimensat(AT_FDCWD, r1->rollback_log_path.c_str(), times, 0);
  utimensat(AT_FDCWD, r2->rollback_log_path.c_str(), times, 0);

  // The newer batch has to be undone first: the older one expects its file at "b.mkv", where only
  // this undo puts it back.
  auto u1 = undo();
  ASSERT_TRUE(u1.ok()) << u1.error();
  EXPECT_EQ(u1->rollback_log_path, r2->rollback_log_path);
  EXPECT_EQ(read_file(lib + "/b.mkv"), "A");
  auto u2 = undo();
  ASSERT_TRUE(u2.ok()) << u2.error();
  EXPECT_EQ(u2->rollback_log_path, r1->rollback_log_path);
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
  EXPECT_EQ(error_of(undo()), "No rollback logs found");
}

// Another process holding the engine's lock file keeps a batch waiting until it lets go.
TEST_F(EngineTest, SecondProcessIsKeptOutByTheLockFile) {
  make_dirs(logs);
  write_file(lib + "/a.mkv", "A");
  const std::string marker = tmp / "released";
  // The child writes one byte once it holds the lock. Without that signal the batch could start
  // first and never have to wait.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open((logs + "/.rename.lock").c_str(), O_RDWR | O_CREAT, 0666);
    flock(fd, LOCK_EX);
    (void)!write(ready[1], "x", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Written while the lock is still held, so a batch that really waited must find it.
    write_file(marker, "1");
    _exit(0);  // the lock goes with the process
  }
  char c;
  // Blocks until the child holds the lock.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  auto r = apply({Op("rename", lib + "/a.mkv", "b.mkv")});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(exists(marker));  // the batch ran only after the other process let go
  // Collects the child, which has ended or is about to.
  waitpid(pid, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

// Within one process, undo waits for a running batch.
TEST_F(EngineTest, UndoWaitsForARunningBatch) {
  write_file(lib + "/a.mkv", "A");
  // The flags are shared between the threads: `in_apply` says the batch has started, `release`
  // lets it go on, and `undo_done` says the undo came back.
  std::atomic<bool> in_apply{false}, release{false}, undo_done{false};
  auto slow = ctx();
  // Kept because the next statement replaces the function in `slow`, and the replacement still has
  // to return the real settings.
  auto real = slow.get_settings;
  // Holds the batch inside its call for the settings until the test lets go. The undo started
  // meanwhile must then wait for it.
  slow.get_settings = [&]() {
    in_apply = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return real();
  };
  std::thread applier([&] {
    auto r = apply_video_renames({{Op("rename", lib + "/a.mkv", "b.mkv")}, "srv", nullptr}, slow);
    EXPECT_TRUE(r.ok());
  });
  while (!in_apply) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread undoer([&] {
    auto u = undo();
    EXPECT_TRUE(u.ok()) << (u.ok() ? "" : u.error());
    undo_done = true;
  });
  // Gives an undo that is not held back the time to finish, which the next check would notice.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(undo_done);
  release = true;
  // Both threads use locals of this test by reference, so they must end before it does.
  applier.join();
  undoer.join();
  // Undo ran after the batch and reversed it.
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
  EXPECT_FALSE(exists(lib + "/b.mkv"));
}

// A data folder whose disk is nearly full, on both roads of the journal.
class FullLogDisk : public EngineTest, public ::testing::WithParamInterface<Road> {
 protected:
  // A member, so the road is chosen before SetUp runs and stays chosen until the fixture is
  // destroyed.
  OnRoad road{GetParam()};

  // The base SetUp goes first because the lines after it work in its folders. The log folder must
  // exist before the small tmpfs can be mounted on it.
  void SetUp() override {
    EngineTest::SetUp();
    make_dirs(logs);
    for (int i = 0; i < kFiles; ++i) write_file(from(i), "bytes " + std::to_string(i));
  }
  // Enough operations that their journal fits in the 16 KiB left by the first test while the
  // finished log no longer does.
  static constexpr int kFiles = 25;
  std::string from(int i) const { return lib + "/f" + std::to_string(i) + ".mkv"; }
  // Every file goes to a folder of its own, so each operation also has a created folder to log.
  std::string to(int i) const {
    return lib + "/Item " + std::to_string(i) + "/f" + std::to_string(i) + ".mkv";
  }
  std::vector<RenameOperation> batch() const {
    std::vector<RenameOperation> ops;
    for (int i = 0; i < kFiles; ++i) {
      // Cuts the library and its slash off to give a relative new name: for file 3 it is "Item
      // 3/f3.mkv".
      ops.push_back(
          Op("rename", from(i), to(i).substr(lib.size() + 1), "video_" + std::to_string(i)));
    }
    return ops;
  }
  // Counts the files whose own bytes are at the given path. A missing file reads as an empty text
  // and does not count, and swapped files are noticed because each has its number in it.
  int files_at(const std::function<std::string(int)>& path) const {
    int n = 0;
    for (int i = 0; i < kFiles; ++i) n += read_file(path(i)) == "bytes " + std::to_string(i);
    return n;
  }
  // The log folder's names, the filler left out.
  std::vector<std::string> log_folder() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(logs)) {
      // The filler is the file with which on_small_tmpfs takes up the space, not something the
      // batch left.
      if (e.path().filename() != ".filler") out.push_back(e.path().filename());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Every file moved, and then the finished log found no room: the answer says what was done, with
// the log's failure among its errors, and undo restores every file from the journal kept.
TEST_P(FullLogDisk, ALogThatCannotBeFinishedStillAnswersWhatWasDone) {
  // The mount belongs to the child alone and covers only the log folder, so the files themselves
  // move as usual. Expectations do not cross the fork: each check has its own status and prints
  // the answer to stderr where that helps.
  const int rc = on_small_tmpfs(logs, 16 * 1024, [&] {
    auto r = apply(batch());
    if (!r.ok()) {
      std::fprintf(stderr, "rejected: %s\n", r.error().c_str());
      return 1;
    }
    const std::vector<std::string> want{
        "Failed to write rollback log: No space left on device (os error 28)"};
    // Every operation was applied and none failed, yet `success` is false because of the log's
    // error. The path is still given, since undo can work from what is there.
    if (r->success || r->operations_applied != kFiles || r->operations_failed != 0 ||
        r->errors != want || r->rollback_log_path != logs + "/rollback_1765700000.json") {
      std::fprintf(stderr, "answer: %s\n", json::to_text(*r).c_str());
      return 2;
    }
    if (files_at([&](int i) { return to(i); }) != kFiles) return 3;
    // The journal stays beside the log it belongs to; both are needed until the undo.
    if (log_folder() != std::vector<std::string>{".rename.lock", "rollback_1765700000.json",
                                                 "rollback_1765700000.json.journal"}) {
      return 4;
    }
    // Runs on the same full disk, so undo must manage without room for a new log.
    auto u = undo();
    if (!u.ok() || !u->success || u->operations_applied != kFiles) {
      std::fprintf(stderr, "undo: %s\n", u.ok() ? json::to_text(*u).c_str() : u.error().c_str());
      return 5;
    }
    if (files_at([&](int i) { return from(i); }) != kFiles) return 6;
    // Once everything is back, log and journal are gone and only the lock file stays.
    return log_folder() == std::vector<std::string>{".rename.lock"} ? 0 : 7;
  });
  // Checked before the expectation: a machine that allows no mount namespace skips the test and
  // does not fail it.
  if (rc == kNoMountNamespace) GTEST_SKIP() << "no mount namespace for a small tmpfs here";
  EXPECT_EQ(rc, 0);
}

// No room even for the journal: nothing moves, and nothing of the batch is left in the log
// folder (an empty journal there would be read by every undo).
TEST_P(FullLogDisk, ABatchRefusedBeforeItsFirstOperationLeavesNothing) {
  // With no byte left the lock file can still be made, because it is empty; the first write of log
  // data is what fails.
  const int rc = on_small_tmpfs(logs, 0, [&] {
    auto r = apply(batch());
    const std::string full = "Failed to write rollback log: No space left on device (os error 28)";
    // The road decides how the full disk shows. Appended, the call succeeds with every operation
    // failed and no log path; otherwise the batch is refused as a whole with the same text.
    if (GetParam().appended) {
      // Appended, the journal takes no room ahead: each operation is refused in turn.
      if (!r.ok() || r->operations_applied != 0 || r->operations_failed != kFiles ||
          r->errors.front() != full || !r->rollback_log_path.empty()) {
        std::fprintf(stderr, "answer: %s\n",
                     r.ok() ? json::to_text(*r).c_str() : r.error().c_str());
        return 1;
      }
    } else if (error_of(r) != full) {
      std::fprintf(stderr, "answer: %s\n", r.ok() ? json::to_text(*r).c_str() : r.error().c_str());
      return 2;
    }
    // On either road each file must still be at its source, since an operation may not run before
    // the journal has its entry.
    if (files_at([&](int i) { return from(i); }) != kFiles) return 3;
    if (log_folder() == std::vector<std::string>{".rename.lock"}) return 0;
    for (const auto& name : log_folder()) std::fprintf(stderr, "left: %s\n", name.c_str());
    return 4;
  });
  if (rc == kNoMountNamespace) GTEST_SKIP() << "no mount namespace for a small tmpfs here";
  EXPECT_EQ(rc, 0);
}

// Runs both tests once for each of the two roads. The names made by `road_name` must differ, as
// they become part of the test names.
INSTANTIATE_TEST_SUITE_P(Roads, FullLogDisk, ::testing::Values(kRoads[0], kRoads[2]),
                         [](const auto& info) { return road_name(info.param); });

}  // namespace
}  // namespace mq::rename::video_rename::testing
