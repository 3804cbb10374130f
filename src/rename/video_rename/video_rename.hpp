#pragma once
// Applying a batch of video (and subtitle) renames with its rollback log, undoing the newest
// batch, and removing the folders a batch left empty.
//
// The three (and the subtitle apply) never run at the same time: each holds the engine's lock
// (rename/engine/engine_lock.hpp) for its whole run.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "rename/engine/context.hpp"
#include "rename/path_map/path_map.hpp"
#include "rename/records/records.hpp"

namespace mq::rename::video_rename {

using engine::EngineContext;

Result<records::ApplyResult> apply_video_renames(const records::ApplyRenamesRequest& request,
                                                 const EngineContext& ctx);
Result<records::ApplyResult> undo_last_rename(const EngineContext& ctx);
Result<records::CleanupEmptyFoldersResult> cleanup_empty_folders(
    const records::CleanupEmptyFoldersRequest& request, const EngineContext& ctx);

// One resolved video operation: checks that the source is there, creates the new path's folder
// below its mapped local root (never the root itself), then renames (never replacing). Folders it
// made for a rename that then failed are removed again; the others are appended to `created`.
Status apply_single_video_operation(const records::RenameOperation& op,
                                    const std::vector<path_map::PathMapping>& mappings,
                                    std::vector<std::string>* created = nullptr);

}  // namespace mq::rename::video_rename
