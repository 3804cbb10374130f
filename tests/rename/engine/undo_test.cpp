#include <sys/stat.h>

#include "rename/engine/engine_fixture.hpp"
#include "rename/engine/rollback_log.hpp"
#include "rename/engine/undo_progress.hpp"

namespace mq::rename::video_rename::testing {
namespace {

TEST_F(EngineTest, UndoRejectionsTouchNothing) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string want_prefix;
  };
  const Case cases[] = {
      {"no log folder", [] {}, "No rollback logs found"},
      {"only other files",
       [&] {
         make_dirs(logs);
         for (const char* n :
              {"error.log", "diagnostic_bundle_1.json", "ROLLBACK_1.json", "rollback_1.JSON",
               "rollback_1.json.bak", "rollback_1.json.journal", ".rollback_1.json.mqtmp-1-1"}) {
           write_file(logs + "/" + n, "[]");
         }
       },
       "No rollback logs found"},
      {"log folder is a file", [&] { write_file(logs, "x"); },
       "Failed to read log directory: Not a directory (os error 20)"},
      {"newest candidate is a folder", [&] { make_dirs(logs + "/rollback_1.json"); },
       "Failed to read rollback log: Is a directory (os error 21)"},
      {"log holds an object",
       [&] {
         make_dirs(logs);
         write_file(logs + "/rollback_1.json", "{}");
       },
       "Failed to parse rollback log rollback_1.json: invalid type: map, expected a sequence"},
      {"entry without operation_id",
       [&] {
         make_dirs(logs);
         write_file(logs + "/rollback_1.json",
                    R"([{"operation_type":"rename","original_path":"/a","new_path":"/b"}])");
       },
       "Failed to parse rollback log rollback_1.json: missing field `operation_id`"},
  };
  for (const auto& c : cases) {
    std::string cmd = "rm -rf '" + logs + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    c.setup();
    auto r = undo();
    EXPECT_EQ(error_of(r).substr(0, c.want_prefix.size()), c.want_prefix) << c.name;
  }
}

TEST_F(EngineTest, UndoReversesLastToFirst) {
  write_file(lib + "/a.mkv", "A");
  auto r = apply({Op("rename", lib + "/a.mkv", "b.mkv"), Op("move", lib + "/b.mkv", "c.mkv")});
  ASSERT_TRUE(r.ok() && r->success);
  EXPECT_EQ(read_file(lib + "/c.mkv"), "A");
  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(json::to_text(*u), R"({"success":true,"operations_applied":2,"operations_failed":0,)"
                               R"("rollback_log_path":")" +
                                   r->rollback_log_path + R"(","errors":[]})");
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
  EXPECT_FALSE(exists(lib + "/b.mkv") || exists(lib + "/c.mkv"));
  EXPECT_FALSE(exists(r->rollback_log_path));
}

// As older versions wrote for a batch of no operations.
TEST_F(EngineTest, EmptyLogIsUndoneAndRemoved) {
  make_dirs(logs);
  write_file(logs + "/rollback_1765700000.json", "[]");
  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_TRUE(u->success);
  EXPECT_EQ(u->operations_applied + u->operations_failed, 0u);
  EXPECT_TRUE(rollback_logs().empty());
}

TEST_F(EngineTest, FailedBatchIsUndoneCompletelyThenTheOlderOne) {
  write_file(lib + "/old.mkv", "OLD");
  auto older = apply({Op("rename", lib + "/old.mkv", "Old/old.mkv")});
  ASSERT_TRUE(older.ok() && older->success);
  now += 5;
  write_file(lib + "/a.mkv", "A");
  write_file(lib + "/blocker.mkv", "BLOCK");
  auto newer = apply({Op("rename", lib + "/a.mkv", "A/a.mkv", "video_1"),
                      Op("rename", lib + "/missing.mkv", "M/m.mkv", "video_2"),
                      Op("rename", lib + "/A/a.mkv", "blocker.mkv", "video_3")});
  ASSERT_TRUE(newer.ok());
  EXPECT_EQ(newer->operations_failed, 2u);

  auto u1 = undo();
  ASSERT_TRUE(u1.ok()) << u1.error();
  EXPECT_TRUE(u1->success) << ::testing::PrintToString(u1->errors);
  EXPECT_EQ(u1->rollback_log_path, newer->rollback_log_path);
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
  EXPECT_EQ(read_file(lib + "/blocker.mkv"), "BLOCK");

  auto u2 = undo();
  ASSERT_TRUE(u2.ok()) << u2.error();
  EXPECT_EQ(u2->rollback_log_path, older->rollback_log_path);
  EXPECT_EQ(read_file(lib + "/old.mkv"), "OLD");
  EXPECT_EQ(error_of(undo()), "No rollback logs found");
}

TEST_F(EngineTest, PartialUndoKeepsOnlyWhatStillNeedsReversing) {
  write_file(lib + "/older.mkv", "OLDER");
  ASSERT_TRUE(apply({Op("rename", lib + "/older.mkv", "older2.mkv")}).ok());
  now += 1;
  for (const char* n : {"a", "b", "c"}) write_file(lib + "/" + n + ".mkv", n);
  auto r = apply({Op("rename", lib + "/a.mkv", "X/a.mkv", "video_a"),
                  Op("rename", lib + "/b.mkv", "X/b.mkv", "video_b"),
                  Op("rename", lib + "/c.mkv", "X/c.mkv", "video_c")});
  ASSERT_TRUE(r.ok() && r->success);
  write_file(lib + "/b.mkv", "someone's new file");

  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_FALSE(u->success);
  EXPECT_EQ(u->operations_applied, 2u);
  EXPECT_EQ(u->errors, std::vector<std::string>{"Failed to undo rename " + lib + "/X/b.mkv to " +
                                                lib + "/b.mkv: File exists (os error 17)"});
  EXPECT_EQ(read_file(lib + "/b.mkv"), "someone's new file");
  auto left = read_rollback_log(r->rollback_log_path);
  ASSERT_TRUE(left.ok()) << left.error();
  ASSERT_EQ(left->entries.size(), 1u);
  EXPECT_EQ(left->entries[0].op.operation_id, "video_b");

  ::unlink((lib + "/b.mkv").c_str());
  auto again = undo();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again->success);
  EXPECT_EQ(again->operations_applied, 1u);
  for (const char* n : {"a", "b", "c"}) EXPECT_EQ(read_file(lib + "/" + n + ".mkv"), n);

  auto oldest = undo();
  ASSERT_TRUE(oldest.ok()) << oldest.error();
  EXPECT_EQ(read_file(lib + "/older.mkv"), "OLDER");
}

// An undo that reversed every entry but could not remove the log (a read-only remount, an
// immutable file; here a sticky log folder that keeps another user's log) must keep its
// progress and say so: otherwise the next undo reverses the entries again, and a batch that
// swapped two files swaps them back.
TEST_F(EngineTest, CompleteUndoThatCannotRemoveTheLogKeepsItsProgress) {
  write_file(lib + "/a.mkv", "A");
  write_file(lib + "/b.mkv", "B");
  auto r = apply({Op("rename", lib + "/a.mkv", "t.mkv", "video_1"),
                  Op("rename", lib + "/b.mkv", "a.mkv", "video_2"),
                  Op("rename", lib + "/t.mkv", "b.mkv", "video_3")});
  ASSERT_TRUE(r.ok() && r->success);
  ASSERT_EQ(read_file(lib + "/a.mkv"), "B");
  chmod(tmp.path().c_str(), 0777);
  chmod(lib.c_str(), 0777);
  chmod(logs.c_str(), 01777);
  chmod(r->rollback_log_path.c_str(), 0644);
  int rc = run_unprivileged([&] {
    auto u = undo();
    if (error_of(u) != "Failed to remove rollback log: Operation not permitted (os error 1)") {
      return 1;
    }
    return read_file(lib + "/a.mkv") == "A" && read_file(lib + "/b.mkv") == "B" ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(exists(r->rollback_log_path));

  // Once the log can go, the undo finishes without reversing anything twice.
  auto again = undo();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again->success);
  EXPECT_EQ(again->operations_applied, 0u);
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
  EXPECT_EQ(read_file(lib + "/b.mkv"), "B");
  EXPECT_FALSE(exists(r->rollback_log_path));
  EXPECT_FALSE(exists(r->rollback_log_path + ".undo"));
}

TEST_F(EngineTest, ApplyCleanupUndoRestoresEveryFile) {
  for (const char* d : {"Old/Sub", "Old/Other", "Solo"}) make_dirs(lib + "/" + d);
  write_file(lib + "/Old/Sub/1.mkv", "1");
  write_file(lib + "/Old/Other/2.mkv", "2");
  write_file(lib + "/Solo/3.mkv", "3");
  auto r = apply({Op("rename", "/data/Movies/Old/Sub/1.mkv", "One (2001)/One (2001).mkv"),
                  Op("rename", "/data/Movies/Old/Other/2.mkv", "Two (2002)/Two (2002).mkv"),
                  Op("move", "/data/Movies/Solo/3.mkv", "Three/3.mkv")});
  ASSERT_TRUE(r.ok() && r->success);
  auto c = cleanup_empty_folders(
      {"srv",
       {"/data/Movies/Old/Sub/1.mkv", "/data/Movies/Old/Other/2.mkv", "/data/Movies/Solo/3.mkv"}},
      ctx());
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->removed_directories, (std::vector<std::string>{lib + "/Old/Other", lib + "/Old/Sub",
                                                              lib + "/Old", lib + "/Solo"}));
  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_TRUE(u->success) << ::testing::PrintToString(u->errors);
  EXPECT_EQ(read_file(lib + "/Old/Sub/1.mkv"), "1");
  EXPECT_EQ(read_file(lib + "/Old/Other/2.mkv"), "2");
  EXPECT_EQ(read_file(lib + "/Solo/3.mkv"), "3");
}

TEST_F(EngineTest, ConversionIsUndoneFromItsBackup) {
  const std::string utf16("\xFF\xFE\x41\x00", 4);
  write_file(lib + "/a.srt", utf16);
  write_file(lib + "/b.srt", "older text");
  write_file(lib + "/b.srt.backup", "a backup from long ago");
  write_file(lib + "/c.srt", "caf\xE9");  // not UTF-8: refused after its backup was made
  auto r =
      apply({Op("convert", lib + "/a.srt", lib + "/a.srt", "subtitle_1_0", lib + "/a.srt.backup"),
             Op("convert", lib + "/b.srt", lib + "/b.srt", "subtitle_1_1", lib + "/b.srt.backup"),
             Op("convert", lib + "/c.srt", lib + "/c.srt", "subtitle_1_2", lib + "/c.srt.backup")});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->errors, (std::vector<std::string>{
                           "Failed to create backup: File exists (os error 17)",
                           "Failed to read input file: stream did not contain valid UTF-8"}));
  EXPECT_EQ(read_file(lib + "/c.srt.backup"), "caf\xE9");
  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_TRUE(u->success);
  EXPECT_EQ(read_file(lib + "/a.srt"), utf16);
  // The refused conversion never made that backup: it is not put over the current file.
  EXPECT_EQ(read_file(lib + "/b.srt"), "older text");
  EXPECT_EQ(read_file(lib + "/b.srt.backup"), "a backup from long ago");
  // The backup the failed conversion made is put back, as after a successful one.
  EXPECT_EQ(read_file(lib + "/c.srt"), "caf\xE9");
  EXPECT_FALSE(exists(lib + "/c.srt.backup"));
}

}  // namespace
}  // namespace mq::rename::video_rename::testing

namespace mq::rename::video_rename::testing {
namespace {

// What a batch killed mid-way leaves: an empty claimed log and a journal whose last line may be
// cut short.
TEST_F(EngineTest, CutOffBatchIsRebuiltFromTheJournal) {
  make_dirs(logs);
  make_dirs(lib + "/X");
  write_file(lib + "/X/a.mkv", "A");  // moved, outcome recorded
  write_file(lib + "/X/b.mkv", "B");  // moved, killed before its outcome was written
  write_file(lib + "/c.mkv", "C");    // intent written, never moved
  write_file(lib + "/d.mkv", "D");    // refused, outcome recorded
  write_file(lib + "/X/d.mkv", "someone else's");
  const std::string log = logs + "/rollback_5.json";
  write_file(log, "");
  auto intent = [&](const char* n) {
    return R"({"intent":{"backup_path":null,"new_path":")" + lib + "/X/" + n +
           R"(.mkv","operation_id":"video_)" + n + R"(","operation_type":"rename",)" +
           R"("original_path":")" + lib + "/" + n + R"(.mkv"}})" + "\n";
  };
  write_file(journal_path_for(log), intent("a") + "{\"ok\":true}\n" + intent("d") +
                                        "{\"error\":\"refused\",\"ok\":false}\n" + intent("b") +
                                        intent("c") + R"({"intent":{"backup_pa)");
  auto read = read_rollback_log(log);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->entries.size(), 4u);
  EXPECT_EQ(read->entries[0].status, EntryStatus::Success);
  EXPECT_EQ(read->entries[1].status, EntryStatus::Failed);
  EXPECT_EQ(read->entries[1].error, "refused");
  EXPECT_EQ(read->entries[2].status, EntryStatus::Unknown);

  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_TRUE(u->success) << ::testing::PrintToString(u->errors);
  for (const char* n : {"a", "b", "c", "d"}) {
    EXPECT_EQ(read_file(lib + "/" + n + ".mkv"), std::string(1, static_cast<char>(n[0] - 32)));
  }
  EXPECT_EQ(read_file(lib + "/X/d.mkv"), "someone else's");
  EXPECT_FALSE(exists(log));
  EXPECT_FALSE(exists(journal_path_for(log)));

  // Claimed but cut off before the first operation: an empty batch.
  write_file(log, "");
  auto empty = undo();
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->operations_applied + empty->operations_failed, 0u);
  EXPECT_FALSE(exists(log));
}

// A batch cut off right after an in-place conversion: the journal cannot say whether the
// conversion ran or was refused because a backup was already there.
TEST_F(EngineTest, CutOffConversionPutsBackOnlyItsOwnBackup) {
  struct Case {
    const char* name;
    std::string file_now, backup;
    std::string want_file;
    bool backup_stays;
  };
  const std::string latin(
      "\xFF\xFE"
      "a\0b\0",
      6);
  const Case cases[] = {
      {"converted: the backup comes back",
       "\xEF\xBB\xBF"
       "ab",
       latin, latin, false},
      {"backup made, not yet converted", "plain", "plain", "plain", false},
      {"refused: the backup was someone else's", "the user's new text", "an old backup",
       "the user's new text", true},
  };
  for (const auto& c : cases) {
    std::string cmd = "rm -rf '" + logs + "' && mkdir -p '" + logs + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string file = lib + "/s.srt", backup = lib + "/s.srt.backup";
    write_file(file, c.file_now);
    write_file(backup, c.backup);
    const std::string log = logs + "/rollback_7.json";
    write_file(log, "");
    write_file(journal_path_for(log),
               R"({"intent":{"backup_path":")" + backup + R"(","new_path":")" + file +
                   R"(","operation_id":"subtitle_1_0","operation_type":"convert",)" +
                   R"("original_path":")" + file + "\"}}\n");
    auto u = undo();
    ASSERT_TRUE(u.ok()) << c.name << ": " << u.error();
    EXPECT_TRUE(u->success) << c.name;
    EXPECT_EQ(read_file(file), c.want_file) << c.name;
    EXPECT_EQ(exists(backup), c.backup_stays) << c.name;
    if (c.backup_stays) {
      EXPECT_EQ(read_file(backup), c.backup) << c.name;
    }
    ::unlink(backup.c_str());
  }
}

// A conversion cut off while making its temporaries: undo removes the names the journal noted
// for it, and only those that are plain files in the shape of our temporaries beside its own
// targets; whatever else a damaged journal names stays.
TEST_F(EngineTest, CutOffConversionLosesOnlyItsNotedTemporaries) {
  make_dirs(logs);
  make_dirs(lib + "/sub");
  const std::string file = lib + "/s.srt", backup = lib + "/s.srt.backup";
  write_file(file, "original");
  auto t = [&](int n) { return lib + "/.s.srt.mqtmp-9-" + std::to_string(n); };
  const std::string backup_temp = lib + "/.s.srt.backup.mqtmp-9-1";
  write_file(backup_temp, "orig");  // a copy cut short
  write_file(t(2), "");             // made, nothing written yet
  write_file(t(3), "the user's");   // noted, then found taken
  write_file(lib + "/other.mkv", "the user's");
  write_file(lib + "/sub/.s.srt.mqtmp-9-4", "the user's");
  make_dirs(t(5));
  ASSERT_EQ(::symlink("other.mkv", t(6).c_str()), 0);
  write_file(t(8), "the user's");  // named only by a line cut short
  const std::string log = logs + "/rollback_8.json";
  write_file(log, "");
  auto temp = [](const std::string& key, const std::string& path) {
    return "{\"" + key + "\":\"" + path + "\"}\n";
  };
  write_file(journal_path_for(log),
             R"({"intent":{"backup_path":")" + backup + R"(","new_path":")" + file +
                 R"(","operation_id":"subtitle_1","operation_type":"convert",)" +
                 R"("original_path":")" + file + "\"}}\n" + temp("temp", backup_temp) +
                 temp("temp", t(2)) + temp("temp", t(3)) + temp("temp_taken", t(3)) +
                 temp("temp", lib + "/other.mkv") + temp("temp", lib + "/sub/.s.srt.mqtmp-9-4") +
                 temp("temp", t(5)) + temp("temp", t(6)) + temp("temp", t(7)) + R"({"temp":")" +
                 t(8));
  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_TRUE(u->success) << ::testing::PrintToString(u->errors);
  EXPECT_EQ(read_file(file), "original");
  EXPECT_FALSE(exists(backup_temp));
  EXPECT_FALSE(exists(t(2)));
  EXPECT_EQ(read_file(t(3)), "the user's");
  EXPECT_EQ(read_file(lib + "/other.mkv"), "the user's");
  EXPECT_EQ(read_file(lib + "/sub/.s.srt.mqtmp-9-4"), "the user's");
  EXPECT_TRUE(is_dir(t(5)));
  EXPECT_TRUE(exists(t(6)));
  EXPECT_EQ(read_file(t(8)), "the user's");
  EXPECT_FALSE(exists(log));
}

// An undo that finished its reversals but died before dropping its progress file, then the same
// batch applied again in the same second: the new log has the old one's name and text.
TEST_F(EngineTest, ReusedLogNameStartsWithoutAnOldUndoProgress) {
  write_file(lib + "/a.mkv", "A");
  const auto ops = std::vector<RenameOperation>{Op("rename", lib + "/a.mkv", "b.mkv")};
  auto first = apply(ops);
  ASSERT_TRUE(first.ok() && first->success);
  {
    auto log = read_rollback_log(first->rollback_log_path);
    ASSERT_TRUE(log.ok());
    UndoProgress progress(first->rollback_log_path, log->fingerprint);
    ASSERT_EQ(std::rename((lib + "/b.mkv").c_str(), (lib + "/a.mkv").c_str()), 0);
    progress.mark(0);
  }
  ::unlink(first->rollback_log_path.c_str());

  auto again = apply(ops);
  ASSERT_TRUE(again.ok() && again->success);
  ASSERT_EQ(again->rollback_log_path, first->rollback_log_path);
  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->operations_applied, 1u);
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
  EXPECT_FALSE(exists(lib + "/b.mkv"));
}

// A progress file that holds the log's fingerprint and then damage (a mark far past the log's
// entries, a line that is no mark): undo goes on as if they were not there, and says so once.
TEST_F(EngineTest, DamagedUndoProgressIsToldOnceAndUndoGoesOn) {
  write_file(lib + "/a.mkv", "A");
  write_file(lib + "/b.mkv", "B");
  const std::vector<RenameOperation> ops = {Op("rename", lib + "/a.mkv", "c.mkv", "video_1"),
                                            Op("rename", lib + "/b.mkv", "d.mkv", "video_2")};
  auto r = apply(ops);
  ASSERT_TRUE(r.ok() && r->success);
  auto log = read_rollback_log(r->rollback_log_path);
  ASSERT_TRUE(log.ok());
  char header[32];
  std::snprintf(header, sizeof header, "undo-of %016llx\n",
                static_cast<unsigned long long>(log->fingerprint));
  const std::string damaged = std::string(header) + "999999999999999999\nx\n";
  write_file(r->rollback_log_path + ".undo", damaged);

  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_TRUE(u->success) << ::testing::PrintToString(u->errors);
  EXPECT_EQ(u->operations_applied, 2u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].component, "undo_last_rename");
  EXPECT_EQ(events[0].message, "Ignored 2 damaged lines of the undo progress file");
  EXPECT_EQ(events[0].context["file"], r->rollback_log_path + ".undo");
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
  EXPECT_EQ(read_file(lib + "/b.mkv"), "B");
  EXPECT_FALSE(exists(r->rollback_log_path + ".undo"));
}

// A FIFO where undo reads a file of its own (the newest log, the journal of a cut-off batch, the
// undo progress) must not hold undo, nor the engine lock that apply waits for: it is refused at
// once, or, for the progress, gone without.
TEST_F(EngineTest, SpecialFilesInTheLogFolderHoldNothing) {
  write_file(lib + "/a.mkv", "A");
  struct Row {
    const char* what;
    std::string fifo;  // in the log folder
    std::string want;  // undo's rejection; empty: undo goes through
  };
  const std::string log = logs + "/rollback_1765700000.json";
  const Row rows[] = {
      {"the newest log", "rollback_1765700001.json",
       "Failed to read rollback log: not a regular file"},
      {"the journal of a cut-off batch", "rollback_1765700001.json.journal",
       "Failed to read rollback log: not a regular file"},
      {"the undo progress", "rollback_1765700000.json.undo", ""},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(apply({Op("rename", lib + "/a.mkv", "b.mkv")}).ok()) << r.what;
    if (r.fifo.ends_with(".journal")) write_file(logs + "/rollback_1765700001.json", "");
    const std::string fifo = logs + "/" + r.fifo;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << r.what;
    const int rc = in_child_within(std::chrono::seconds(60), [&] {
      auto u = undo();
      if (r.want.empty()) return u.ok() && u->success ? 0 : 1;
      if (error_of(u) != r.want) return 2;
      // The lock is free again: a batch goes through.
      auto next = apply({Op("rename", lib + "/b.mkv", "c.mkv")});
      return next.ok() && next->success ? 0 : 3;
    });
    EXPECT_EQ(rc, 0) << r.what;
    std::string cmd =
        "rm -rf '" + logs + "'; mv '" + lib + "'/?.mkv '" + lib + "/a.mkv' 2>/dev/null";
    (void)std::system(cmd.c_str());
  }
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
}

}  // namespace
}  // namespace mq::rename::video_rename::testing
