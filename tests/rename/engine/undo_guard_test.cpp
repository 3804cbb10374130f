// Undo held to the rules apply is held to, whatever the rollback log says; undo counting only
// what it moved back; and the folders a batch made going with it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>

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

  // The logs of set-aside entries in the log folder.
  std::vector<std::string> aside_logs() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(logs, ec)) {
      const std::string name = e.path().filename();
      if (name.starts_with("refused_")) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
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
    bool for_settings;   // kept in the log for a retry, else set aside
  };
  const Tamper tampered[] = {
      {"new path outside every root", "new_path", outside + "/stranger.mkv",
       outside + "/stranger.mkv is outside every mapped folder", true},
      {"original path outside every root", "original_path", outside + "/pushed-out.mkv",
       outside + "/pushed-out.mkv is outside every mapped folder", true},
      {"new path is another library's file", "new_path", music + "/Artist/track.flac",
       "the file at " + music + "/Artist/track.flac is not the one the batch put there", false},
      {"a step out of the root", "original_path", lib + "/../escaped.mkv",
       lib + "/../escaped.mkv is outside every mapped folder", true},
  };
  edit_log(r->rollback_log_path, [&](json::Value& log) {
    for (size_t i = 0; i < std::size(tampered); ++i) log[i][tampered[i].member] = tampered[i].value;
    // The outside file is pulled toward a free name inside the library.
    log[0]["original_path"] = lib + "/pulled-in.mkv";
  });
  auto log = read_rollback_log(r->rollback_log_path);
  ASSERT_TRUE(log.ok());

  // The entry refused for its file is set aside at the first undo; those outside today's mapped
  // folders stay for a retry, and are refused again by it, touching nothing either time.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto u = undo();
    ASSERT_TRUE(u.ok()) << u.error();
    EXPECT_FALSE(u->success);
    EXPECT_EQ(u->operations_applied, attempt == 0 ? 1u : 0u);
    EXPECT_EQ(u->operations_failed, attempt == 0 ? 4u : 3u);
    std::vector<std::string> want;
    for (size_t i = std::size(tampered); i-- > 0;) {
      if (attempt == 1 && !tampered[i].for_settings) continue;
      const auto& op = log->entries[i].op;
      want.push_back("Failed to undo rename " + op.new_path + " to " + op.original_path + ": " +
                     tampered[i].reason);
    }
    if (attempt == 0) want.push_back(set_aside_line(1, "rollback_1765700000.json", false));
    want.push_back(kept_line(3));
    EXPECT_EQ(u->errors, want) << "attempt " << attempt;
    auto aside = read_rollback_log(logs + "/refused_rollback_1765700000.json");
    ASSERT_TRUE(aside.ok()) << aside.error();
    ASSERT_EQ(aside->entries.size(), 1u);
    EXPECT_EQ(json::to_text(aside->entries[0].op), json::to_text(log->entries[2].op));
    auto left = read_rollback_log(r->rollback_log_path);
    ASSERT_TRUE(left.ok()) << left.error();
    ASSERT_EQ(left->entries.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      const size_t i = k < 2 ? k : 3;
      EXPECT_EQ(json::to_text(left->entries[k].op), json::to_text(log->entries[i].op));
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

// Files the user deleted or moved away after their batch can never be put back: the first undo
// names them and sets them aside with the rest of the batch undone, so the next undo reaches the
// batch before.
TEST_F(UndoGuard, FilesGoneSinceTheBatchAreSetAsideAndTheOlderBatchIsNext) {
  for (const char* n : {"o1", "o2"}) write_file(lib + "/" + n + ".mkv", n);
  auto older = apply({Op("rename", lib + "/o1.mkv", "Older/o1.mkv", "video_o1"),
                      Op("rename", lib + "/o2.mkv", "Older/o2.mkv", "video_o2")});
  ASSERT_TRUE(older.ok() && older->success);
  now += 1;

  const std::string utf16("\xFF\xFE\x41\x00", 4);
  for (const char* n : {"kept", "deleted", "moved-out", "moved-in", "kept2"})
    write_file(lib + "/" + std::string(n) + ".mkv", n);
  for (const char* n : {"in-place", "renamed"})
    write_file(lib + "/" + std::string(n) + ".srt", utf16);
  std::vector<RenameOperation> ops;
  for (const char* n : {"kept", "deleted", "moved-out", "moved-in", "kept2"}) {
    const std::string name = n;
    ops.push_back(Op("rename", lib + "/" + name + ".mkv", "New/" + name + ".mkv", "video_" + name));
  }
  ops.push_back(Op("convert", lib + "/in-place.srt", lib + "/in-place.srt", "subtitle_in_place",
                   lib + "/in-place.srt.backup"));
  ops.push_back(Op("convert", lib + "/renamed.srt", lib + "/renamed.en.srt", "subtitle_renamed",
                   lib + "/renamed.srt.backup"));
  auto r = apply(ops);
  ASSERT_TRUE(r.ok() && r->success) << ::testing::PrintToString(r->errors);

  // What the user did since, and where each file is afterwards ("" for nowhere).
  struct Gone {
    const char* what;
    std::string id;
    std::vector<std::string> remove, move_from;
    std::string move_to;
  };
  make_dirs(lib + "/Elsewhere");
  const Gone gone[] = {
      {"a bad copy deleted", "video_deleted", {lib + "/New/deleted.mkv"}, {}, ""},
      {"moved to another drive",
       "video_moved-out",
       {},
       {lib + "/New/moved-out.mkv"},
       outside + "/moved-out.mkv"},
      {"moved elsewhere in the library",
       "video_moved-in",
       {},
       {lib + "/New/moved-in.mkv"},
       lib + "/Elsewhere/moved-in.mkv"},
      {"converted in place, subtitle and backup deleted",
       "subtitle_in_place",
       {lib + "/in-place.srt", lib + "/in-place.srt.backup"},
       {},
       ""},
      {"converted to a new name, every file of it deleted",
       "subtitle_renamed",
       {lib + "/renamed.srt", lib + "/renamed.en.srt", lib + "/renamed.srt.backup"},
       {},
       ""},
  };
  for (const auto& g : gone) {
    for (const auto& f : g.remove) ASSERT_EQ(::unlink(f.c_str()), 0) << g.what << ": " << f;
    for (const auto& f : g.move_from)
      ASSERT_EQ(::rename(f.c_str(), g.move_to.c_str()), 0) << g.what;
  }

  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->rollback_log_path, r->rollback_log_path);
  EXPECT_FALSE(u->success);
  EXPECT_EQ(u->operations_applied, 2u);
  EXPECT_EQ(u->operations_failed, std::size(gone));
  std::vector<std::string> want;
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    auto g = std::find_if(std::begin(gone), std::end(gone),
                          [&](const Gone& x) { return x.id == it->operation_id; });
    if (g == std::end(gone)) continue;
    const bool convert = it->operation_type == "convert";
    want.push_back(
        (convert ? "Failed to restore backup " + *it->backup_path + " to " + it->original_path
                 : "Failed to undo rename " + lib + "/New/" + it->operation_id.substr(6) +
                       ".mkv to " + it->original_path) +
        ": the file is at " + (convert ? "none" : "neither") +
        " of its paths, deleted or moved away since the batch");
  }
  want.push_back(set_aside_line(std::size(gone), "rollback_1765700001.json", true));
  EXPECT_EQ(u->errors, want);

  std::vector<std::string> logged;
  for (const auto& e : events) {
    if (e.component != "undo_last_rename") continue;
    EXPECT_EQ(e.message.rfind("Undo refused to reverse an entry: the file is at n", 0), 0u)
        << e.message;
    EXPECT_EQ(e.context["set_aside_in"], "refused_rollback_1765700001.json");
    logged.push_back(e.context["operation_id"].get<std::string>());
  }
  std::vector<std::string> want_logged;
  for (const auto& op : ops) {
    for (const auto& g : gone)
      if (g.id == op.operation_id) want_logged.push_back(g.id);
  }
  EXPECT_EQ(logged, want_logged);
  auto aside = read_rollback_log(logs + "/refused_rollback_1765700001.json");
  ASSERT_TRUE(aside.ok()) << aside.error();
  ASSERT_EQ(aside->entries.size(), std::size(gone));

  // Every other file is home; the ones the user moved stay where the user put them.
  EXPECT_EQ(read_file(lib + "/kept.mkv"), "kept");
  EXPECT_EQ(read_file(lib + "/kept2.mkv"), "kept2");
  EXPECT_EQ(read_file(outside + "/moved-out.mkv"), "moved-out");
  EXPECT_EQ(read_file(lib + "/Elsewhere/moved-in.mkv"), "moved-in");
  for (const char* n : {"deleted", "moved-out", "moved-in"})
    EXPECT_FALSE(exists(lib + "/" + std::string(n) + ".mkv")) << n;
  EXPECT_FALSE(exists(lib + "/New"));

  auto next = undo();
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next->rollback_log_path, older->rollback_log_path);
  EXPECT_TRUE(next->success) << ::testing::PrintToString(next->errors);
  EXPECT_EQ(next->operations_applied, 2u);
  for (const char* n : {"o1", "o2"}) EXPECT_EQ(read_file(lib + "/" + std::string(n) + ".mkv"), n);
  EXPECT_EQ(error_of(undo()), "No rollback logs found");
}

// A batch cut off by a kill leaves entries whose outcome is unknown: one whose file is surely at
// neither path is set aside like any other, one that never ran is nothing to undo, and one whose
// paths cannot be looked at stays in the log for the retry.
TEST_F(UndoGuard, OnlyAFileSurelyGoneIsSetAside) {
  make_dirs(logs);
  make_dirs(lib + "/X");
  write_file(lib + "/X/a.mkv", "A");  // moved, outcome recorded
  write_file(lib + "/X/d.mkv", "D");  // moved, outcome recorded; its folder then becomes a loop
  // b: moved, killed before its outcome was written, then deleted by the user.
  write_file(lib + "/c.mkv", "C");  // intent written, never moved
  const std::string log = logs + "/rollback_5.json";
  write_file(log, "");
  auto intent = [&](const char* n, const char* folder) {
    return R"({"intent":{"backup_path":null,"new_path":")" + lib + "/" + folder + "/" + n +
           R"(.mkv","operation_id":"video_)" + n + R"(","operation_type":"rename",)" +
           R"("original_path":")" + lib + "/" + n + R"(.mkv"}})" + "\n";
  };
  write_file(journal_path_for(log), intent("a", "X") + "{\"ok\":true}\n" + intent("d", "Y") +
                                        "{\"ok\":true}\n" + intent("b", "X") + intent("c", "X"));
  make_dirs(lib + "/Y.away");
  ASSERT_EQ(::rename((lib + "/X/d.mkv").c_str(), (lib + "/Y.away/d.mkv").c_str()), 0);
  ASSERT_EQ(::symlink("Y", (lib + "/Y").c_str()), 0);  // every lookup through it loops

  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->operations_applied, 1u);
  EXPECT_EQ(u->operations_failed, 2u);
  EXPECT_EQ(u->errors,
            (std::vector<std::string>{
                "Failed to undo rename " + lib + "/X/b.mkv to " + lib +
                    "/b.mkv: the file is at neither of its paths, deleted or moved away since "
                    "the batch",
                "Failed to undo rename " + lib + "/Y/d.mkv to " + lib +
                    "/d.mkv: Too many levels of symbolic links (os error 40)",
                set_aside_line(1, "rollback_5.json", false)}));
  EXPECT_EQ(read_file(lib + "/a.mkv"), "A");
  EXPECT_EQ(read_file(lib + "/c.mkv"), "C");
  auto aside = read_rollback_log(logs + "/refused_rollback_5.json");
  ASSERT_TRUE(aside.ok()) << aside.error();
  ASSERT_EQ(aside->entries.size(), 1u);
  EXPECT_EQ(aside->entries[0].op.operation_id, "video_b");

  // The folder comes back as it was: the retry puts the file home.
  ASSERT_EQ(::unlink((lib + "/Y").c_str()), 0);
  ASSERT_EQ(::rename((lib + "/Y.away").c_str(), (lib + "/Y").c_str()), 0);
  auto retry = undo();
  ASSERT_TRUE(retry.ok()) << retry.error();
  EXPECT_TRUE(retry->success) << ::testing::PrintToString(retry->errors);
  EXPECT_EQ(retry->operations_applied, 1u);
  EXPECT_EQ(read_file(lib + "/d.mkv"), "D");
  EXPECT_EQ(error_of(undo()), "No rollback logs found");
}

// A refusal that comes from today's settings says nothing of the files: the entries stay in the
// log, named with the reason, until the folders are back, and then the retry reverses the newest
// batch, not the one before it.
TEST_F(UndoGuard, EntriesRefusedForTodaysFoldersStayForTheRetry) {
  struct Case {
    const char* what;
    std::function<void(const std::string&root)> take_away, put_back;
    // The reason after "Failed to undo rename <new> to <original>: ".
    std::function<std::string(const std::string& root, const std::string& original)> reason;
  };
  const std::string elsewhere = tmp / "elsewhere";
  make_dirs(elsewhere);
  auto move = [](const std::string& from, const std::string& to) {
    ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
  };
  auto outside_reason = [](const std::string&, const std::string& original) {
    return original + " is outside every mapped folder";
  };
  const Case cases[] = {
      {"the mapping edited to another folder",
       [&](const std::string&) { settings["pathMappings"][0]["local_root"] = elsewhere; },
       [&](const std::string& root) { settings["pathMappings"][0]["local_root"] = root; },
       outside_reason},
      {"the mapping removed", [&](const std::string&) { settings["pathMappings"].erase(0); },
       [&](const std::string& root) {
         json::Value movies = {
             {"server_id", "srv"}, {"plex_root", "/data/Movies"}, {"local_root", root}};
         settings["pathMappings"].insert(settings["pathMappings"].begin(), movies);
       },
       outside_reason},
      {"the mapped folder missing", [&](const std::string& root) { move(root, root + ".away"); },
       [&](const std::string& root) { move(root + ".away", root); },
       [](const std::string& root, const std::string&) {
         return "the mapped folder " + root + " is missing";
       }},
      {"a share not mounted: its mount point left empty",
       [&](const std::string& root) {
         move(root, root + ".away");
         make_dirs(root);
       },
       [&](const std::string& root) {
         ASSERT_EQ(::rmdir(root.c_str()), 0);
         move(root + ".away", root);
       },
       [](const std::string& root, const std::string&) {
         return "the file is at neither of its paths and its mapped folder " + root +
                " is empty, perhaps a share that is not mounted";
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = tmp / ("library" + std::to_string(++n));
    make_dirs(root);
    settings["pathMappings"][0]["local_root"] = root;
    ASSERT_EQ(std::system(("rm -rf '" + logs + "'").c_str()), 0);
    events.clear();

    for (const char* f : {"o1", "o2", "n1", "n2", "n3"})
      write_file(root + "/" + std::string(f) + ".mkv", f);
    auto older = apply({Op("rename", root + "/o1.mkv", "Older/o1.mkv", "video_o1"),
                        Op("rename", root + "/o2.mkv", "Older/o2.mkv", "video_o2")});
    ASSERT_TRUE(older.ok() && older->success);
    now += 1;
    std::vector<RenameOperation> ops;
    for (const char* f : {"n1", "n2", "n3"}) {
      const std::string name = f;
      ops.push_back(
          Op("rename", root + "/" + name + ".mkv", "New/" + name + ".mkv", "video_" + name));
    }
    auto newer = apply(ops);
    ASSERT_TRUE(newer.ok() && newer->success);

    c.take_away(root);
    std::vector<std::string> want;
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
      want.push_back("Failed to undo rename " + root + "/New/" + it->operation_id.substr(6) +
                     ".mkv to " + it->original_path + ": " + c.reason(root, it->original_path));
    }
    want.push_back(kept_line(3));
    // However often it is tried meanwhile, the batch stays whole and the newest.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto u = undo();
      ASSERT_TRUE(u.ok()) << u.error();
      EXPECT_EQ(u->rollback_log_path, newer->rollback_log_path);
      EXPECT_EQ(u->operations_applied, 0u);
      EXPECT_EQ(u->operations_failed, 3u);
      EXPECT_EQ(u->errors, want);
      auto left = read_rollback_log(newer->rollback_log_path);
      ASSERT_TRUE(left.ok()) << left.error();
      EXPECT_EQ(left->entries.size(), 3u);
    }
    EXPECT_TRUE(aside_logs().empty());
    ASSERT_EQ(events.size(), 6u);
    for (const auto& e : events) {
      EXPECT_EQ(e.message.rfind("Undo kept an entry in the log for a retry: ", 0), 0u) << e.message;
      EXPECT_EQ(e.context["kept_in"],
                std::filesystem::path(newer->rollback_log_path).filename().string());
    }

    c.put_back(root);
    auto u = undo();
    ASSERT_TRUE(u.ok()) << u.error();
    EXPECT_EQ(u->rollback_log_path, newer->rollback_log_path);
    EXPECT_TRUE(u->success) << ::testing::PrintToString(u->errors);
    EXPECT_EQ(u->operations_applied, 3u);
    for (const char* f : {"n1", "n2", "n3"})
      EXPECT_EQ(read_file(root + "/" + std::string(f) + ".mkv"), f);
    EXPECT_FALSE(exists(root + "/New"));
    auto next = undo();
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next->rollback_log_path, older->rollback_log_path);
    EXPECT_TRUE(next->success) << ::testing::PrintToString(next->errors);
    for (const char* f : {"o1", "o2"})
      EXPECT_EQ(read_file(root + "/" + std::string(f) + ".mkv"), f);
    EXPECT_EQ(error_of(undo()), "No rollback logs found");
  }
}

// One batch with entries of both kinds: those refused for their files go, those refused for the
// folders stay, and the next undo retries the newest batch rather than the one before it.
TEST_F(UndoGuard, ABatchWithBothKindsKeepsOnlyWhatTheFoldersRefused) {
  write_file(lib + "/older.mkv", "OLDER");
  auto older = apply({Op("rename", lib + "/older.mkv", "Older/older.mkv", "video_older")});
  ASSERT_TRUE(older.ok() && older->success);
  now += 1;
  for (const char* f : {"a", "b", "c"}) write_file(lib + "/" + std::string(f) + ".mkv", f);
  for (const char* f : {"t1", "t2"}) write_file(music + "/Artist/" + std::string(f) + ".flac", f);
  auto r = apply({Op("rename", lib + "/a.mkv", "New/a.mkv", "video_a"),
                  Op("rename", music + "/Artist/t1.flac", "Album/t1.flac", "video_t1"),
                  Op("rename", lib + "/b.mkv", "New/b.mkv", "video_b"),
                  Op("rename", music + "/Artist/t2.flac", "Album/t2.flac", "video_t2"),
                  Op("rename", lib + "/c.mkv", "New/c.mkv", "video_c")});
  ASSERT_TRUE(r.ok() && r->success);
  ASSERT_EQ(::unlink((lib + "/New/b.mkv").c_str()), 0);
  ASSERT_EQ(::rename(music.c_str(), (music + ".away").c_str()), 0);  // the share unmounted

  const std::string music_missing = ": the mapped folder " + music + " is missing";
  auto track_error = [&](const char* t) {
    return "Failed to undo rename " + music + "/Album/" + t + ".flac to " + music + "/Artist/" + t +
           ".flac" + music_missing;
  };
  auto u = undo();
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->operations_applied, 2u);
  EXPECT_EQ(u->operations_failed, 3u);
  EXPECT_EQ(
      u->errors,
      (std::vector<std::string>{
          track_error("t2"),
          "Failed to undo rename " + lib + "/New/b.mkv to " + lib +
              "/b.mkv: the file is at neither of its paths, deleted or moved away since "
              "the batch",
          track_error("t1"), set_aside_line(1, "rollback_1765700001.json", false), kept_line(2)}));
  EXPECT_EQ(read_file(lib + "/a.mkv"), "a");
  EXPECT_EQ(read_file(lib + "/c.mkv"), "c");
  auto aside = read_rollback_log(logs + "/refused_rollback_1765700001.json");
  ASSERT_TRUE(aside.ok()) << aside.error();
  ASSERT_EQ(aside->entries.size(), 1u);
  EXPECT_EQ(aside->entries[0].op.operation_id, "video_b");
  auto left = read_rollback_log(r->rollback_log_path);
  ASSERT_TRUE(left.ok()) << left.error();
  ASSERT_EQ(left->entries.size(), 2u);
  EXPECT_EQ(left->entries[0].op.operation_id, "video_t1");
  EXPECT_EQ(left->entries[1].op.operation_id, "video_t2");

  // Still unmounted: the same batch, and nothing more set aside.
  auto again = undo();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->rollback_log_path, r->rollback_log_path);
  EXPECT_EQ(again->errors,
            (std::vector<std::string>{track_error("t2"), track_error("t1"), kept_line(2)}));
  EXPECT_EQ(aside_logs(), std::vector<std::string>{"refused_rollback_1765700001.json"});

  ASSERT_EQ(::rename((music + ".away").c_str(), music.c_str()), 0);
  auto back = undo();
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->rollback_log_path, r->rollback_log_path);
  EXPECT_TRUE(back->success) << ::testing::PrintToString(back->errors);
  EXPECT_EQ(back->operations_applied, 2u);
  for (const char* t : {"t1", "t2"})
    EXPECT_EQ(read_file(music + "/Artist/" + std::string(t) + ".flac"), t);
  EXPECT_FALSE(exists(music + "/Album"));
  auto oldest = undo();
  ASSERT_TRUE(oldest.ok()) << oldest.error();
  EXPECT_EQ(oldest->rollback_log_path, older->rollback_log_path);
  EXPECT_EQ(read_file(lib + "/older.mkv"), "OLDER");
  EXPECT_EQ(error_of(undo()), "No rollback logs found");
}

}  // namespace
}  // namespace mq::rename::video_rename::testing
