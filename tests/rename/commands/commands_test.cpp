/*
 * Runs the rename commands end to end by name and JSON arguments, through the same dispatcher the
 * application uses, and checks the answers together with the files on disk. Each call blocks until
 * the asynchronous answer arrives, so steps within a test run strictly in order. Tests that need a
 * path mapping write it to the settings file first, then create media files, call commands and
 * compare. The scratch folder, with its settings, rollback logs and error log, is shared by all
 * tests in the process, so each one uses its own library folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>

#include "app/dispatch.hpp"
#include "core/json/json.hpp"
#include "rename/test_util.hpp"
#include "support/budget.hpp"

namespace mq::rename {
namespace {

using namespace testutil;

// Home, configuration and data folders all live in one scratch folder for the whole process.
class ScratchHome : public ::testing::Environment {
 public:
  mq::testing::TempHome dir;
};
// Registered during static initialisation, so the scratch home exists before main starts any test.
// Googletest owns the object and deletes it, and this pointer is only borrowed.
ScratchHome* g_home =
    static_cast<ScratchHome*>(::testing::AddGlobalTestEnvironment(new ScratchHome));

// Sends one command and waits for its answer. The arguments must be valid JSON, because the parsed
// value is moved out right after the check.
command::Answer call(std::string_view name, std::string_view args) {
  auto payload = json::parse(args);
  EXPECT_TRUE(payload.ok());
  auto handle = std::make_shared<command::AppHandle>();
  // Events are dropped and opening a URL reports an error, so a command run here has no effect
  // outside the scratch folder through this handle.
  handle->emit = [](std::string_view, std::string) {};
  handle->open_url = [](std::string_view) -> Status { return err("none"); };
  // Shared ownership keeps the promise alive for as long as the callback exists, and lets the
  // lambda be copied, which a promise captured by value would prevent.
  auto promise = std::make_shared<std::promise<command::Answer>>();
  auto future = promise->get_future();
  EXPECT_TRUE(app::dispatch(
      name, std::move(payload).value(),
      [promise](command::Answer a) { promise->set_value(std::move(a)); }, handle));
  // Waits against a deadline, so a command that never answers is reported as a failure.
  EXPECT_EQ(future.wait_until(mq::testing::entry_deadline()), std::future_status::ready);
  return future.get();
}

TEST(RenameCommands, ApplyCleanupUndoThroughTheDispatcher) {
  const std::string lib = g_home->dir / "lib";
  make_dirs(lib + "/Old");
  write_file(lib + "/Old/film.mkv", "FILM");
  make_dirs(g_home->dir / "config/com.dorwick.marquill");
  write_file(g_home->dir / "config/com.dorwick.marquill/settings.json",
             R"({"pathMappings":[{"server_id":"http://nas:32400","plex_root":"/data/Movies",)"
             R"("local_root":")" +
                 lib + R"("}]})");

  // The old path is in server form and maps to Old/film.mkv under the library folder. The new path
  // is relative and lands under the same root, in a folder that does not exist yet.
  auto a = call("apply_video_renames",
                R"({"request":{"operations":[{"operation_type":"rename",)"
                R"("original_path":"/data/Movies/Old/film.mkv","new_path":"Film (2010)/Film.mkv",)"
                R"("operation_id":"video_1"}],"server_id":"nas","_settings":null}})");
  ASSERT_TRUE(a.ok) << a.body;
  // Only the start of the log path is compared, as the rest of the file name is not fixed by the
  // test.
  const std::string log = g_home->dir / "data/logs/rollback_";
  EXPECT_NE(a.body.find(R"("success":true,"operations_applied":1,"operations_failed":0,)"
                        R"("rollback_log_path":")" +
                        log),
            std::string::npos)
      << a.body;
  EXPECT_EQ(read_file(lib + "/Film (2010)/Film.mkv"), "FILM");

  // Cleanup gets the old file path, not the folder. The rename has left Old empty, so that folder
  // is removed and reported by its local path.
  auto c =
      call("cleanup_empty_folders",
           R"({"request":{"server_id":"nas","original_paths":["/data/Movies/Old/film.mkv"]}})");
  ASSERT_TRUE(c.ok) << c.body;
  EXPECT_EQ(c.body, R"({"removed_directories":[")" + lib + R"(/Old"],"errors":[]})");

  // Cleanup has already removed Old, so undo has to create the folder again before the file can go
  // back.
  auto u = call("undo_last_rename", "{}");
  ASSERT_TRUE(u.ok) << u.body;
  EXPECT_EQ(read_file(lib + "/Old/film.mkv"), "FILM");
  // A successful undo uses up its log. The second call finds none and must fail, not repeat the
  // moves.
  auto again = call("undo_last_rename", "{}");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.body, "No rollback logs found");

  // An escaping path is refused, and the refusal lands in the event log.
  auto bad = call("apply_video_renames",
                  R"({"request":{"operations":[{"operation_type":"rename",)"
                  R"("original_path":"/data/Movies/Old/film.mkv","new_path":"../../x.mkv",)"
                  R"("operation_id":"video_9"}],"server_id":"nas","_settings":{}}})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.body, "Failed to resolve new path: ../../x.mkv");
  // The operation id is unique to this request, so finding it in the shared log ties the entry to
  // this refusal.
  EXPECT_NE(read_file(g_home->dir / "data/logs/error.log").find("video_9"), std::string::npos);
}

TEST(RenameCommands, ArgumentsAndTestMapping) {
  // The operation list is empty, so the answer can only come from decoding the arguments, before
  // any path is resolved.
  auto m = call("apply_video_renames", R"({"request":{"operations":[],"_settings":null}})");
  EXPECT_FALSE(m.ok);
  EXPECT_EQ(m.body,
            "invalid args `request` for command `apply_video_renames`: "
            "missing field `server_id`");
  // Passes the roots directly in the arguments, with the scratch folder itself as an existing,
  // writable local root.
  auto t = call("test_mapping",
                R"({"serverId":"s","plexRoot":"/p","localRoot":")" + g_home->dir.path() + R"("})");
  ASSERT_TRUE(t.ok) << t.body;
  EXPECT_EQ(t.body, R"({"ok":true,"exists":true,"writable":true,"details":"","answering":true})");
}

TEST(RenameCommands, PreviewVideoRenamesThroughTheDispatcher) {
  const std::string lib = g_home->dir / "preview";
  make_dirs(lib);
  write_file(lib + "/Film.mkv", "F");
  // The upper-case extension must survive: Film_eng.SRT becomes Film.eng.SRT, with only the
  // separator before the language changed.
  write_file(lib + "/Film_eng.SRT", "S");
  make_dirs(g_home->dir / "config/com.dorwick.marquill");
  // Replaces the settings an earlier test may have written, so a mapping remembered from a
  // previous call would make the preview look in the wrong folder.
  write_file(g_home->dir / "config/com.dorwick.marquill/settings.json",
             R"({"pathMappings":[{"server_id":"http://nas:32400","plex_root":"/data/P",)"
             R"("local_root":")" +
                 lib + R"("}]})");

  auto p = call("preview_video_renames",
                R"({"request":{"library_id":"1","scope":["/data/P/Film.mkv"],)"
                R"("settings":{"general":{},"movies":{},"tv":{}},"server_id":"nas"}})");
  ASSERT_TRUE(p.ok) << p.body;
  // Video operations keep the server path and a relative target, while subtitle operations use
  // full local paths. The text stops inside the subtitle's operation id, whose remainder varies,
  // and the check on the end of the body picks up after it.
  const std::string head =
      R"({"video_operations":[{"operation_type":"rename","original_path":"/data/P/Film.mkv",)"
      R"("new_path":"Film/Film.mkv","backup_path":null,"operation_id":"movie_local"}],)"
      R"("subtitle_operations":[{"operation_type":"rename","original_path":")" +
      lib + R"(/Film_eng.SRT","new_path":")" + lib +
      R"(/Film.eng.SRT","backup_path":null,)"
      R"("operation_id":"subtitle_)";
  // Comparing a prefix of equal length, instead of searching, makes a failure print both texts.
  EXPECT_EQ(p.body.substr(0, head.size()), head);
  EXPECT_TRUE(p.body.ends_with(R"("}],"warnings":[],"blocking_errors":[],"missing_paths":[]})"))
      << p.body;

  auto missing = call("preview_video_renames",
                      R"({"request":{"library_id":"1","scope":[],"settings":{},"server_id":"s"}})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.body, "Missing general settings");
  // The settings are empty here too, yet the missing field is what gets reported, so argument
  // decoding comes before the settings checks.
  auto bad = call("preview_video_renames", R"({"request":{"scope":[],"settings":{}}})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.body,
            "invalid args `request` for command `preview_video_renames`: "
            "missing field `library_id`");
}

TEST(RenameCommands, SubtitleCommandsThroughTheDispatcher) {
  const std::string lib = g_home->dir / "subs";
  make_dirs(lib);
  write_file(lib + "/Film.mkv", "F");
  write_file(lib + "/Film_eng.srt", "S");
  make_dirs(g_home->dir / "config/com.dorwick.marquill");
  // This mapping has a port but no scheme, another stored form that the id "nas" has to match in
  // the apply calls below.
  write_file(g_home->dir / "config/com.dorwick.marquill/settings.json",
             R"({"pathMappings":[{"server_id":"nas:32400","plex_root":"/data/S",)"
             R"("local_root":")" +
                 lib + R"("}]})");

  // The scope is already a local path and the server id has no mapping, so this command must work
  // without translating paths. Only the subtitle is listed, although the video is in scope.
  auto p = call("preview_renames",
                R"({"request":{"library_id":"movies","scope":[")" + lib +
                    R"(/Film.mkv"],)"
                    R"("settings":{"general":{},"movies":{},"tv":{}},"server_id":"ignored"}})");
  ASSERT_TRUE(p.ok) << p.body;
  const std::string head =
      R"({"video_operations":[],"subtitle_operations":[{"operation_type":"rename","original_path":")" +
      lib + R"(/Film_eng.srt","new_path":")" + lib +
      R"(/Film.eng.srt","backup_path":null,"operation_id":"subtitle_)";
  EXPECT_EQ(p.body.substr(0, head.size()), head);
  EXPECT_TRUE(p.body.ends_with(R"("}],"warnings":[],"blocking_errors":[],"missing_paths":[]})"))
      << p.body;
  // With general settings present the check moves on to the next section, so the message names the
  // movie settings.
  auto missing = call(
      "preview_renames",
      R"({"request":{"library_id":"1","scope":[],"settings":{"general":{}},"server_id":"s"}})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.body, "Missing movie settings");

  // Both paths are in server form here, and both are translated to the library folder before the
  // move.
  auto a = call(
      "apply_renames",
      R"({"request":{"operations":[{"operation_type":"rename","original_path":"/data/S/Film_eng.srt",)"
      R"("new_path":"/data/S/Film.eng.srt","backup_path":null,"operation_id":"subtitle_1"}],)"
      R"("server_id":"nas","_settings":null}})");
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_TRUE(a.body.starts_with(R"({"success":true,"operations_applied":1,"operations_failed":0,)"
                                 R"("rollback_log_path":")" +
                                 (g_home->dir / "data/logs/rollback_")))
      << a.body;
  EXPECT_EQ(read_file(lib + "/Film.eng.srt"), "S");
  // Undo is the same command as for videos, so subtitle renames have to write a rollback log it
  // can read. It also puts the file back for the request below.
  ASSERT_TRUE(call("undo_last_rename", "{}").ok);
  EXPECT_EQ(read_file(lib + "/Film_eng.srt"), "S");

  // A relative target is refused here, although apply_video_renames accepts one. The source file
  // exists again after the undo, so the new path is the only reason to fail.
  auto bad = call(
      "apply_renames",
      R"({"request":{"operations":[{"operation_type":"rename","original_path":"/data/S/Film_eng.srt",)"
      R"("new_path":"Film.eng.srt","operation_id":"subtitle_7"}],"server_id":"nas","_settings":{}}})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.body, "Failed to resolve new path: Film.eng.srt");
  // The log also holds entries from other tests in this process, so the checks search for this
  // command's name and operation id instead of comparing the whole text.
  const std::string events = read_file(g_home->dir / "data/logs/error.log");
  EXPECT_NE(events.find(R"("component":"apply_renames")"), std::string::npos) << events;
  EXPECT_NE(events.find(R"("context":{"operation_id":"subtitle_7"})"), std::string::npos) << events;
}

}  // namespace
}  // namespace mq::rename
