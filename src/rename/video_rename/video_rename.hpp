#pragma once
// Applying a batch of video (and subtitle) renames with its rollback log, undoing the newest
// batch, and removing the folders a batch left empty.
//
// The three (and the subtitle apply) never run at the same time: each holds the EngineLock
// (engine_lock.hpp) for its whole run.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"
#include "rename/path_map/path_map.hpp"
#include "rename/records/records.hpp"

namespace mq::rename::video_rename {

// Where the engine gets its settings, sends its event records, keeps its logs and reads the
// clock. Tests replace these; `default_context()` holds the real ones.
struct EngineContext {
  std::function<Result<json::Value>()> get_settings;
  std::function<void(std::string_view level, std::string_view component, std::string_view message,
                     json::Value context)>
      log_event;
  std::function<std::string()> log_dir;
  std::function<std::int64_t()> now_secs;
};

EngineContext default_context();

Result<records::ApplyResult> apply_video_renames(const records::ApplyRenamesRequest& request,
                                                 const EngineContext& ctx);
Result<records::ApplyResult> undo_last_rename(const EngineContext& ctx);
Result<records::CleanupEmptyFoldersResult> cleanup_empty_folders(
    const records::CleanupEmptyFoldersRequest& request, const EngineContext& ctx);

class EngineLock;

// Runs one resolved operation; appends the folders it made (and left in place) to the vector.
using PerformOperation =
    std::function<Status(const records::RenameOperation&, std::vector<std::string>& created)>;

// Performs operations whose paths are resolved and checked, in order, under a rollback log: creates
// the log folder (and takes its lock through `lock`), claims the log, records each operation
// before `perform` runs it and its outcome after, and writes the finished log. A failed
// operation never stops the batch. A batch that changed nothing (every operation refused before
// touching a file) keeps no log: there is nothing to undo, and its log would stand in front of
// the batch before it; `rollback_log_path` is then empty. Rejected with "Failed to create log
// directory: ..." before anything runs, or "Failed to write rollback log: ...".
Result<records::ApplyResult> apply_logged_batch(
    const std::vector<records::RenameOperation>& resolved, const EngineContext& ctx,
    EngineLock& lock, const PerformOperation& perform);

// One resolved video operation: checks that the source is there, creates the new path's folder
// below its mapped local root (never the root itself), then renames (never replacing). Folders it
// made for a rename that then failed are removed again; the others are appended to `created`.
Status apply_single_video_operation(const records::RenameOperation& op,
                                    const std::vector<path_map::PathMapping>& mappings,
                                    std::vector<std::string>* created = nullptr);

}  // namespace mq::rename::video_rename
