#pragma once
// The way every applier takes a batch: its request's paths mapped and checked before the first
// file is touched, then each operation performed in order under a rollback log.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/fs.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "rename/engine/context.hpp"
#include "rename/path_map/path_map.hpp"
#include "rename/records/records.hpp"

namespace mq::rename::engine {

class EngineLock;

// How the paths of a request become local paths: the one point where the appliers differ on
// purpose.
enum class RequestPaths {
  // The video applier, fed by the page: the mappings of the request's server
  // (`path_mappings_for_server`); a path already under one of their local roots stands as sent,
  // and a new path that resolves neither way lies below the original's library root (the page
  // sends new paths relative to it).
  server_or_local,
  // The subtitle applier, for callers that hold server paths: every server's mappings, matched to
  // the request by server id at lookup (a mapping stored under "nas:32400" serves "nas"); no
  // path counts as already local and no new path is placed under a library root.
  server_only,
};

struct ResolvedBatch {
  std::vector<records::RenameOperation> operations;  // with local paths
  // The request server's mappings: every resolved path lies strictly inside one of their roots.
  std::vector<path_map::PathMapping> mappings;
};

// Maps every path of the request. The first path that does not land strictly inside a local root
// of the request's server rejects the whole batch before anything is touched, with "Failed to
// resolve original path: ", "Failed to resolve new path: " or "Failed to resolve backup path: "
// and the path as sent, also written to the event log under `component` with the operation's id.
// A backup path that no mapping knows stands as sent (and must lie inside a root all the same).
Result<ResolvedBatch> resolve_batch(const records::ApplyRenamesRequest& request,
                                    const json::Value& settings, RequestPaths paths,
                                    const EngineContext& ctx, std::string_view component);

// Runs one resolved operation; appends the folders it made (and left in place) to the vector.
// `source` is what the loop read of the original path just before, without following a link
// (none for a conversion, or when nothing is there), so the operation need not ask again.
// `temps` records in the batch's journal each temporary file the operation is about to make,
// so that undo can take away those a kill cut off before their placement.
using PerformOperation =
    std::function<Status(const records::RenameOperation&, const std::optional<fs::FileInfo>& source,
                         std::vector<std::string>& created, const fs::TempNotes& temps)>;

// Performs operations whose paths are resolved and checked, in order, under a rollback log:
// creates the log folder (and takes its lock through `lock`), claims the log, records each
// operation before `perform` runs it and its outcome after, and writes the finished log. A failed
// operation never stops the batch. A batch that changed nothing (every operation refused before
// touching a file) keeps no log: there is nothing to undo, and its log would stand in front of
// the batch before it; `rollback_log_path` is then empty. Rejected with "Failed to create log
// directory: ..." or "Failed to write rollback log: ..." before anything runs. A finished log
// that cannot be written after the operations ran rejects nothing: the answer counts what was
// done and carries "Failed to write rollback log: ..." as its last error, after the one error of
// each failed operation (`success` false), and the journal stays beside the log's name for undo.
Result<records::ApplyResult> apply_logged_batch(
    const std::vector<records::RenameOperation>& resolved, const EngineContext& ctx,
    EngineLock& lock, const PerformOperation& perform);

}  // namespace mq::rename::engine
