/*
 * Gives each test a library folder and a log folder under one temporary directory, and runs the
 * real apply and undo on them. Both calls build a new context whose callbacks read the fixture's
 * members when called, so a test steers the next call by changing the settings, the error text or
 * the clock. Events the engine reports collect in a list that the test reads afterwards. The
 * remaining helpers build the exact error lines that undo is expected to answer.
 */
#pragma once
// A scratch library folder, a log folder and a settings document for one engine test.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "rename/records/records.hpp"
#include "rename/test_util.hpp"
#include "rename/video_rename/video_rename.hpp"

namespace mq::rename::video_rename::testing {

// The engine's own parts (rollback log, undo progress) as the tests name them.
using namespace rename::engine;
using records::ApplyRenamesRequest;
using records::ApplyResult;
using records::RenameOperation;
using namespace rename::testutil;

struct Event {
  std::string level, component, message;
  json::Value context;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the library folder is made here; a test that writes a log by hand before any batch must
    // create the log folder itself.
    lib = tmp / "lib";
    logs = tmp / "logs";
    make_dirs(lib);
    settings = json::Value::object();
    // With this mapping "/data/Movies/s/a.srt" stands for s/a.srt in the library folder. The
    // server id must equal the default server of `apply`.
    settings["pathMappings"] = json::Value::array(
        {{{"server_id", "srv"}, {"plex_root", "/data/Movies"}, {"local_root", lib}}});
  }

  // The callbacks capture `this`, so a context must not outlive its fixture.
  EngineContext ctx() {
    EngineContext c;
    c.get_settings = [this]() -> Result<json::Value> {
      if (!settings_error.empty()) return err(settings_error);
      return settings;
    };
    c.log_event = [this](std::string_view level, std::string_view component,
                         std::string_view message, json::Value context) {
      // The lock lets events arrive from several threads; tests read the list without it, once the
      // call has returned.
      std::lock_guard<std::mutex> g(events_mutex);
      events.push_back(
          {std::string(level), std::string(component), std::string(message), std::move(context)});
    };
    c.log_dir = [this] { return logs; };
    c.now_secs = [this] { return now; };
    return c;
  }

  static RenameOperation Op(std::string type, std::string from, std::string to,
                            std::string id = "video_1",
                            std::optional<std::string> backup = std::nullopt) {
    // The record takes the backup before the id, the reverse of this function's parameters.
    return {std::move(type), std::move(from), std::move(to), std::move(backup), std::move(id)};
  }

  Result<ApplyResult> apply(std::vector<RenameOperation> ops, std::string server = "srv") {
    return apply_video_renames(ApplyRenamesRequest{std::move(ops), std::move(server), nullptr},
                               ctx());
  }
  Result<ApplyResult> undo() { return undo_last_rename(ctx()); }

  // The last error of an undo that set `count` refused entries of the log `log_name` aside.
  std::string set_aside_line(std::size_t count, const std::string& log_name,
                             bool nothing_left) const {
    return "Set aside the " + std::to_string(count) + " refused " +
           (count == 1 ? "entry" : "entries") + " of this batch in " + logs + "/refused_" +
           log_name + ": " + (count == 1 ? "its" : "their") + " files stay as they are, and " +
           (nothing_left ? "the next undo goes on to the batch before this one"
                         : "the next undo tries the other failed entries again");
  }

  // The last error of an undo that kept `count` entries refused for the mapped folders.
  static std::string kept_line(std::size_t count) {
    const bool one = count == 1;
    return "Kept the " + std::to_string(count) + " " + (one ? "entry" : "entries") +
           " refused for the mapped folders in this batch's log, as " +
           (one ? "its folder" : "their folders") +
           " may come back (a share mounted again, a mapping put back): the next undo tries " +
           (one ? "it" : "them") + " again";
  }

  // Names in the log folder that undo would consider.
  std::vector<std::string> rollback_logs() const {
    std::vector<std::string> out;
    // The anchored pattern leaves out "refused_" logs, and a missing log folder gives an empty
    // list.
    std::string cmd = "ls -1 '" + logs + "' 2>/dev/null | grep '^rollback_.*\\.json$'";
    FILE* p = popen(cmd.c_str(), "r");
    char line[512];
    while (p && fgets(line, sizeof line, p)) {
      std::string s = line;
      if (!s.empty() && s.back() == '\n') s.pop_back();
      out.push_back(s);
    }
    if (p) pclose(p);
    return out;
  }

  TempDir tmp;
  std::string lib, logs;
  json::Value settings;
  std::string settings_error;
  // Names the batch's log, here rollback_1765700000.json; tests add 1 before a second batch so
  // that it gets its own, newer log.
  std::int64_t now = 1765700000;
  std::mutex events_mutex;
  std::vector<Event> events;
};

// Success gives an empty string, so comparing with an expected message also fails when the call
// unexpectedly succeeded.
inline std::string error_of(const Result<ApplyResult>& r) { return r.ok() ? "" : r.error(); }

}  // namespace mq::rename::video_rename::testing
