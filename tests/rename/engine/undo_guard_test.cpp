// Undo held to the rules apply is held to, whatever the rollback log says; undo counting only
// what it moved back; and the folders a batch made going with it.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "rename/engine/engine_fixture.hpp"
#include "rename/engine/rollback_log.hpp"

namespace mq::rename::video_rename::testing {
namespace {

class UndoGuard : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    music = tmp / "music";
    outside = tmp / "outside";
    make_dirs(music + "/Artist");
    make_dirs(outside);
    settings["pathMappings"].push_back(
        {{"server_id", "srv"}, {"plex_root", "/data/Music"}, {"local_root", music}});
  }

  // The log rewritten by `edit`, as a damaged or hand-edited log would read.
  void edit_log(const std::string& path, const std::function<void(json::Value&)>& edit) {
    auto log = json::parse(read_file(path));
    ASSERT_TRUE(log.ok()) << log.error();
    edit(*log);
    write_file(path, json::write_pretty(*log));
  }

  std::string music, outside;
};

TEST_F(UndoGuard, EntriesALogCannotHaveFromThisBatchAreNotReversed) {
  for (int i = 1; i <= 5; ++i)
    write_file(lib + "/m" + std::to_string(i) + ".mkv", "movie " + std::to_string(i));
  write_file(outside + "/stranger.mkv", "not in any library");
  write_file(music + "/Artist/track.flac", "a music track");
  std::vector<RenameOperation> ops;
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    ops.push_back(Op("rename", lib + "/m" + n + ".mkv", "M" + n + "/M" + n + ".mkv", "video_" + n));
  }
  auto r = apply(ops);
  ASSERT_TRUE(r.ok() && r->success);

  struct Tamper {
    const char* what;
    const char* member;
    std::string value;
    std::string reason;  // after "Failed to undo rename <new> to <original>: "
  };
  const Tamper tampered[] = {
      {"new path outside every root", "new_path", outside + "/stranger.mkv",
       outside + "/stranger.mkv is outside every mapped folder"},
      {"original path outside every root", "original_path", outside + "/pushed-out.mkv",
       outside + "/pushed-out.mkv is outside every mapped folder"},
      {"new path is another library's file", "new_path", music + "/Artist/track.flac",
       "the file at " + music + "/Artist/track.flac is not the one the batch put there"},
      {"a step out of the root", "original_path", lib + "/../escaped.mkv",
       lib + "/../escaped.mkv is outside every mapped folder"},
  };
  edit_log(r->rollback_log_path, [&](json::Value& log) {
    for (size_t i = 0; i < std::size(tampered); ++i) log[i][tampered[i].member] = tampered[i].value;
    // The outside file is pulled toward a free name inside the library.
    log[0]["original_path"] = lib + "/pulled-in.mkv";
  });
  auto log = read_rollback_log(r->rollback_log_path);
  ASSERT_TRUE(log.ok());

  // The refused entries are set aside at the first undo: the second finds nothing left of the
  // batch, and touches nothing either.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto u = undo();
    if (attempt == 1) {
      EXPECT_EQ(error_of(u), "No rollback logs found");
    } else {
      ASSERT_TRUE(u.ok()) << u.error();
      EXPECT_FALSE(u->success);
      EXPECT_EQ(u->operations_applied, 1u);
      EXPECT_EQ(u->operations_failed, 4u);
      std::vector<std::string> want;
      for (size_t i = std::size(tampered); i-- > 0;) {
        const auto& op = log->entries[i].op;
        want.push_back("Failed to undo rename " + op.new_path + " to " + op.original_path + ": " +
                       tampered[i].reason);
      }
      want.push_back(set_aside_line(4, "rollback_1765700000.json", true));
      EXPECT_EQ(u->errors, want);
      auto aside = read_rollback_log(logs + "/refused_rollback_1765700000.json");
      ASSERT_TRUE(aside.ok()) << aside.error();
      ASSERT_EQ(aside->entries.size(), 4u);
      for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(json::to_text(aside->entries[i].op), json::to_text(log->entries[i].op));
      }
    }

    EXPECT_EQ(read_file(outside + "/stranger.mkv"), "not in any library");
    EXPECT_FALSE(exists(lib + "/pulled-in.mkv"));
    EXPECT_EQ(read_file(lib + "/M2/M2.mkv"), "movie 2");  // not pushed out of the library
    EXPECT_FALSE(exists(outside + "/pushed-out.mkv"));
    EXPECT_EQ(read_file(music + "/Artist/track.flac"), "a music track");
    EXPECT_FALSE(exists(lib + "/m3.mkv"));
    EXPECT_FALSE(exists(tmp / "escaped.mkv"));
    EXPECT_EQ(read_file(lib + "/m5.mkv"), "movie 5");  // the untouched entry is undone
  }
}

// A file that took the batch's name since is not the batch's: it stays, and so does the
// original name's new occupant.
TEST_F(UndoGuard, AFileReplacedSinceTheBatchStays) {
  write_file(lib + "/a.mkv", "A");
  auto r = apply({Op("rename", lib + "/a.mkv", "b.mkv")});
  ASSERT_TRUE(r.ok() && r->success);
  ASSERT_EQ(::unlink((lib + "/b.mkv").c_str()), 0);
  write_file(lib + "/b.mkv", "a different file, same name");
  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->errors,
            (std::vector<std::string>{"Failed to undo rename " + lib + "/b.mkv to " + lib +
                                          "/a.mkv: the file at " + lib +
                                          "/b.mkv is not the one the batch put there",
                                      set_aside_line(1, "rollback_1765700000.json", true)}));
  EXPECT_EQ(read_file(lib + "/b.mkv"), "a different file, same name");
  EXPECT_FALSE(exists(lib + "/a.mkv"));
}

// Logs written before entries carried file stamps still undo; there an entry's file must at least
// have been renamed around the time of its batch.
TEST_F(UndoGuard, LogsWithoutStampsStillUndo) {
  write_file(lib + "/a.mkv", "A");
  write_file(music + "/Artist/track.flac", "a music track");
  auto r = apply({Op("rename", lib + "/a.mkv", "A/a.mkv", "video_a")});
  ASSERT_TRUE(r.ok() && r->success);
  auto strip = [](json::Value& log) {
    for (auto& e : log) {
      e.erase("new_file");
      e.erase("created_folders");
    }
  };
  edit_log(r->rollback_log_path, strip);
  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_TRUE(u->success) << ::testing::PrintToString(u->errors);
  EXPECT_EQ(u->operations_applied, 1u);
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");

  // A batch that began days after the track last changed cannot have renamed it.
  make_dirs(logs);
  const std::string old_log =
      logs + "/rollback_" + std::to_string(std::time(nullptr) + 3 * 24 * 3600) + ".json";
  write_file(old_log, R"([{"backup_path":null,"new_path":")" + music +
                          R"(/Artist/track.flac","operation_id":"video_1",)"
                          R"("operation_type":"rename","original_path":")" +
                          lib + R"(/b.mkv","status":"success"}])");
  auto refused = undo();
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(refused->operations_failed, 1u);
  EXPECT_EQ(read_file(music + "/Artist/track.flac"), "a music track");
  EXPECT_FALSE(exists(lib + "/b.mkv"));
}

TEST_F(UndoGuard, NoMappingsOrNoSettingsMoveNothing) {
  write_file(lib + "/a.mkv", "A");
  auto r = apply({Op("rename", lib + "/a.mkv", "b.mkv")});
  ASSERT_TRUE(r.ok() && r->success);
  settings_error = "boom";
  EXPECT_EQ(error_of(undo()), "Failed to get settings: boom");
  settings_error.clear();
  settings["pathMappings"] = json::Value::array();
  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->operations_failed, 1u);
  EXPECT_EQ(read_file(lib + "/b.mkv"), "A");
}

// The count is of files moved back: a failed operation, or one whose file never moved, is
// nothing undone.
TEST_F(UndoGuard, UndoCountsOnlyWhatItMovedBack) {
  write_file(lib + "/older.mkv", "OLDER");
  auto older = apply({Op("rename", lib + "/older.mkv", "Older/older.mkv")});
  ASSERT_TRUE(older.ok() && older->success);
  now += 1;
  write_file(lib + "/taken.mkv", "TAKEN");
  write_file(lib + "/a.mkv", "A");
  auto failed = apply({Op("rename", lib + "/a.mkv", "taken.mkv")});
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(failed->operations_failed, 1u);
  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->rollback_log_path, older->rollback_log_path);
  EXPECT_EQ(u->operations_applied, 1u);
  EXPECT_EQ(read_file(lib + "/older.mkv"), "OLDER");

  // A log an older version kept for such a batch: undone, but nothing counted.
  make_dirs(logs);
  write_file(logs + "/rollback_9.json",
             R"x([{"backup_path":null,"error":"File exists (os error 17)","new_path":")x" + lib +
                 R"x(/taken.mkv","operation_id":"video_1","operation_type":"rename",)x"
                 R"x("original_path":")x" +
                 lib + R"x(/a.mkv","status":"failed"}])x");
  auto legacy = undo();
  ASSERT_TRUE(legacy.ok()) << legacy.error();
  EXPECT_TRUE(legacy->success);
  EXPECT_EQ(legacy->operations_applied, 0u);
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
  EXPECT_EQ(read_file(lib + "/taken.mkv"), "TAKEN");
}

TEST_F(UndoGuard, UndoRemovesTheFoldersItsBatchMadeOnceEmpty) {
  make_dirs(lib + "/Existing");
  // The same name as the folder on disk in another normalisation: a folder of its own here.
  make_dirs(lib + "/Cafe\xCC\x81");
  for (const char* n : {"1", "2", "3", "4"}) write_file(lib + "/t" + std::string(n) + ".ogg", n);
  auto r = apply({Op("move", lib + "/t1.ogg", "Artist/Album/01.ogg", "video_1"),
                  Op("move", lib + "/t2.ogg", "Artist/Album/02.ogg", "video_2"),
                  Op("move", lib + "/t3.ogg", "Existing/New/03.ogg", "video_3"),
                  Op("move", lib + "/t4.ogg", "Caf\xC3\xA9/04.ogg", "video_4")});
  ASSERT_TRUE(r.ok() && r->success);
  // The user puts a file of their own into a folder the batch made.
  make_dirs(lib + "/Artist/Other");
  write_file(lib + "/Artist/Other/cover.jpg", "mine");

  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_TRUE(u->success) << ::testing::PrintToString(u->errors);
  EXPECT_EQ(u->operations_applied, 4u);
  for (const char* n : {"1", "2", "3", "4"})
    EXPECT_EQ(read_file(lib + "/t" + std::string(n) + ".ogg"), n);
  EXPECT_FALSE(exists(lib + "/Artist/Album"));
  EXPECT_FALSE(exists(lib + "/Existing/New"));
  EXPECT_FALSE(exists(lib + "/Caf\xC3\xA9"));
  EXPECT_EQ(read_file(lib + "/Artist/Other/cover.jpg"), "mine");  // not empty: stays
  EXPECT_TRUE(is_dir(lib + "/Existing"));                         // not the batch's
  EXPECT_TRUE(is_dir(lib + "/Cafe\xCC\x81"));
  EXPECT_TRUE(is_dir(lib));
}

// A partial undo keeps the folders that still hold a file of the batch, and the retry that
// empties them removes them.
TEST_F(UndoGuard, PartialUndoLeavesTheFoldersToTheRetry) {
  write_file(lib + "/a.mkv", "A");
  write_file(lib + "/b.mkv", "B");
  auto r = apply({Op("rename", lib + "/a.mkv", "Show/Season 1/a.mkv", "video_a"),
                  Op("rename", lib + "/b.mkv", "Show/Season 1/b.mkv", "video_b")});
  ASSERT_TRUE(r.ok() && r->success);
  write_file(lib + "/b.mkv", "someone's new b");
  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->operations_applied, 1u);
  EXPECT_EQ(u->operations_failed, 1u);
  EXPECT_TRUE(is_dir(lib + "/Show/Season 1"));

  ASSERT_EQ(::unlink((lib + "/b.mkv").c_str()), 0);
  auto again = undo();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again->success) << ::testing::PrintToString(again->errors);
  EXPECT_EQ(read_file(lib + "/b.mkv"), "B");
  EXPECT_FALSE(exists(lib + "/Show"));
}

// Subtitles a user touched after their batch are refused at every undo: after the first, they
// are set aside with their files as they are (named in the answer and the event log), so the
// next undo reaches the batch before; an entry that failed for a reason that can pass stays in
// the log for the retry.
TEST_F(UndoGuard, RefusedEntriesAreSetAsideSoTheOlderBatchStaysReachable) {
  write_file(lib + "/older.mkv", "OLDER");
  auto older = apply({Op("rename", lib + "/older.mkv", "Older/older.mkv", "video_older")});
  ASSERT_TRUE(older.ok() && older->success);
  now += 1;
  std::vector<RenameOperation> ops;
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    write_file(lib + "/s" + n + ".srt", "sub " + n);
    ops.push_back(Op("rename", lib + "/s" + n + ".srt", "s" + n + ".en.srt", "subtitle_" + n));
  }
  write_file(lib + "/m.mkv", "M");
  ops.push_back(Op("rename", lib + "/m.mkv", "M/m.mkv", "video_m"));
  auto r = apply(ops);
  ASSERT_TRUE(r.ok() && r->success);
  // Edited, or only touched: no longer the file the batch put there.
  write_file(lib + "/s3.en.srt", "sub 3, edited");
  timespec later[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (lib + "/s7.en.srt").c_str(), later, 0), 0);
  // And a name that is taken for now: a retry may yet put this one back.
  write_file(lib + "/m.mkv", "in the way");

  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_FALSE(u->success);
  EXPECT_EQ(u->operations_applied, 8u);
  EXPECT_EQ(u->operations_failed, 3u);
  auto refused = [&](int i) {
    const std::string n = std::to_string(i);
    return "Failed to undo rename " + lib + "/s" + n + ".en.srt to " + lib + "/s" + n +
           ".srt: the file at " + lib + "/s" + n + ".en.srt is not the one the batch put there";
  };
  EXPECT_EQ(u->errors,
            (std::vector<std::string>{"Failed to undo rename " + lib + "/M/m.mkv to " + lib +
                                          "/m.mkv: File exists (os error 17)",
                                      refused(7), refused(3),
                                      set_aside_line(2, "rollback_1765700001.json", false)}));
  EXPECT_EQ(read_file(lib + "/s3.en.srt"), "sub 3, edited");
  EXPECT_EQ(read_file(lib + "/s7.en.srt"), "sub 7");
  EXPECT_FALSE(exists(lib + "/s3.srt"));
  EXPECT_EQ(read_file(lib + "/s4.srt"), "sub 4");
  std::vector<std::string> logged;
  for (const auto& e : events) {
    if (e.component != "undo_last_rename") continue;
    EXPECT_EQ(e.message,
              "Undo refused to reverse an entry: the file is not the one the batch put there");
    EXPECT_EQ(e.context["set_aside_in"], "refused_rollback_1765700001.json");
    logged.push_back(e.context["operation_id"].get<std::string>() + " " +
                     e.context["file"].get<std::string>());
  }
  EXPECT_EQ(logged, (std::vector<std::string>{"subtitle_3 " + lib + "/s3.en.srt",
                                              "subtitle_7 " + lib + "/s7.en.srt"}));
  auto aside = read_rollback_log(logs + "/refused_rollback_1765700001.json");
  ASSERT_TRUE(aside.ok()) << aside.error();
  ASSERT_EQ(aside->entries.size(), 2u);
  EXPECT_EQ(aside->entries[0].op.operation_id, "subtitle_3");
  EXPECT_EQ(aside->entries[1].op.operation_id, "subtitle_7");

  // The retry tries only the entry that failed; once it goes, the older batch is next.
  ASSERT_EQ(::unlink((lib + "/m.mkv").c_str()), 0);
  auto retry = undo();
  ASSERT_TRUE(retry.ok()) << retry.error();
  EXPECT_TRUE(retry->success) << ::testing::PrintToString(retry->errors);
  EXPECT_EQ(retry->operations_applied, 1u);
  EXPECT_EQ(read_file(lib + "/m.mkv"), "M");
  auto oldest = undo();
  ASSERT_TRUE(oldest.ok()) << oldest.error();
  EXPECT_EQ(oldest->rollback_log_path, older->rollback_log_path);
  EXPECT_TRUE(oldest->success);
  EXPECT_EQ(read_file(lib + "/older.mkv"), "OLDER");
  EXPECT_EQ(read_file(lib + "/s3.en.srt"), "sub 3, edited");
  EXPECT_EQ(error_of(undo()), "No rollback logs found");
}

}  // namespace
}  // namespace mq::rename::video_rename::testing
