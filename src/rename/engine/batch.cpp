/*
 * Turns a request's paths into checked local ones, then runs the operations one by one under a
 * rollback log. resolve_batch is all or nothing and runs no operation; apply_logged_batch takes
 * its paths as given and carries on past a failed one. There, each operation has its original's
 * state read, its intent written, its work performed and its outcome noted. That outcome waits in
 * memory until the next intent or finish() writes it, so the calls on the batch must keep this
 * order.
 */
#include "rename/engine/batch.hpp"

#include <optional>

#include "core/fs/fs.hpp"
#include "rename/engine/engine_lock.hpp"
#include "rename/engine/rollback_log.hpp"

namespace mq::rename::engine {

using records::RenameOperation;

namespace {

std::string join_path(const std::string& root, const std::string& rel) {
  // A leading slash means the root is ignored; the caller's root check then decides whether such a
  // path may stand.
  if (!rel.empty() && rel.front() == '/') return rel;
  return fs::join(root, rel);
}

}  // namespace

Result<ResolvedBatch> resolve_batch(const records::ApplyRenamesRequest& request,
                                    const json::Value& settings, RequestPaths paths,
                                    const EngineContext& ctx, std::string_view component) {
  const std::string& sid = request.server_id;
  const bool local_too = paths == RequestPaths::server_or_local;
  ResolvedBatch out;
  // With server_only this holds every server's mappings, while out.mappings keeps just those whose
  // id matches the request; the root checks below use the narrower list.
  const std::vector<path_map::PathMapping> lookup =
      local_too ? path_map::path_mappings_for_server(settings, sid)
                : path_map::all_path_mappings(settings);
  for (const auto& m : lookup) {
    if (local_too || path_map::server_ids_match(m.server_id, sid)) out.mappings.push_back(m);
  }
  const auto& own = out.mappings;
  auto to_local = [&](const std::string& path) {
    return local_too ? path_map::local_path_of(path, lookup, sid)
                     : path_map::resolve_plex_path(path, lookup, sid);
  };

  out.operations.reserve(request.operations.size());
  for (const auto& op : request.operations) {
    auto reject = [&](std::string text) -> Error {
      json::Value context = json::Value::object();
      context["operation_id"] = op.operation_id;
      ctx.log_event("ERROR", component, text, std::move(context));
      return Error{std::move(text)};
    };
    RenameOperation r = op;

    std::optional<std::string> orig = to_local(op.original_path);
    if (!orig || !path_map::inside_local_roots(*orig, own)) {
      return reject("Failed to resolve original path: " + op.original_path);
    }
    r.original_path = *orig;

    std::optional<std::string> np = to_local(op.new_path);
    // Needs the original already resolved, since its local path picks the library root. Unsafe
    // segments are refused before the join.
    if (!np && local_too && !path_map::has_unsafe_segment(op.new_path)) {
      if (auto root = video_rename::extract_library_root_from_path(*orig, lookup)) {
        np = join_path(*root, op.new_path);
      }
    }
    if (!np || !path_map::inside_local_roots(*np, own)) {
      return reject("Failed to resolve new path: " + op.new_path);
    }
    r.new_path = *np;

    if (op.backup_path) {
      // Resolved as a server path in both modes, unlike the other two paths.
      auto b = path_map::resolve_plex_path(*op.backup_path, lookup, sid);
      std::string backup = b ? *b : *op.backup_path;
      if (!path_map::inside_local_roots(backup, own)) {
        return reject("Failed to resolve backup path: " + *op.backup_path);
      }
      r.backup_path = std::move(backup);
    }
    out.operations.push_back(std::move(r));
  }
  return out;
}

Result<records::ApplyResult> apply_logged_batch(const std::vector<RenameOperation>& resolved,
                                                const EngineContext& ctx, EngineLock& lock,
                                                const PerformOperation& perform) {
  const std::string dir = ctx.log_dir();
  if (auto made = fs::create_dir_all(dir); !made) {
    return err("Failed to create log directory: " + made.error());
  }
  // The lock file lives in this folder, so the folder must exist first; the lock comes before
  // begin() claims a log name.
  lock.lock_folder(dir);

  auto batch = RollbackBatch::begin(dir, ctx.now_secs(), resolved.size());
  if (!batch) return err("Failed to write rollback log: " + batch.error());

  records::ApplyResult result;
  // A temporary the journal cannot name is never made: a kill could leave it for good.
  const fs::TempNotes temps = [&batch](const std::string& path, fs::TempNote note) -> Status {
    if (auto noted = batch->note_temp(path, note); !noted) {
      return err("Failed to write rollback log: " + noted.error());
    }
    return ok_status();
  };
  for (const auto& op : resolved) {
    Status s = ok_status();
    const bool converts = op.operation_type == "convert";
    // A rename keeps the file's size and time: what undo will find at the new path.
    // Its link count as the file system has it now: the journal's proof of a cut-off `link`.
    const std::optional<fs::FileInfo> source =
        converts ? std::nullopt : fs::fresh_info_nofollow(op.original_path);
    // Both stay empty for a conversion, a folder or a missing original, and the intent line then
    // leaves those members out.
    std::optional<FileStamp> moving;
    std::optional<std::uint64_t> links;
    if (source && !source->is_dir) {
      moving = FileStamp{source->size, source->mtime_ns};
      links = source->links;
    }
    if (auto j = batch->intend(op, moving, links); !j) {
      // Nothing runs that the journal could not record.
      s = err("Failed to write rollback log: " + j.error());
      // A refused intent has still added its entry, so this marks the current operation and not
      // the one before.
      batch->failed(s.error());
    } else {
      std::vector<std::string> created;
      s = perform(op, source, created, temps);
      if (s && converts) {
        // A conversion writes a new file, so its stamps can only be read after it ran; a rename
        // keeps the one given to intend().
        batch->succeeded(created, stamp_of(op.new_path),
                         op.backup_path ? stamp_of(*op.backup_path) : std::nullopt);
      } else if (s) {
        batch->succeeded(created);
      } else {
        // Folders made before the failure are passed on, because they alone are reason enough to
        // keep the log.
        batch->failed(s.error(), created);
      }
    }
    if (s) {
      ++result.operations_applied;
    } else {
      ++result.operations_failed;
      result.errors.push_back(s.error());
    }
  }
  // The files have moved whatever happens to the finished log: the answer says so, so that the
  // page does not offer them again. Undo then reads the journal, which stays beside the empty log.
  if (auto f = batch->finish(); !f)
    result.errors.push_back("Failed to write rollback log: " + f.error());

  // Read after finish(), so a log that could not be written also counts. Three operations with one
  // failure give 2 applied, 1 failed, one error and false.
  result.success = result.errors.empty();
  result.rollback_log_path = json::lossy_utf8(batch->path());
  // The path is cleared only once the log is really gone; if removal fails, the answer still names
  // it.
  if (!batch->left_anything() && remove_rollback_log(batch->path())) {
    result.rollback_log_path.clear();
  }
  return result;
}

}  // namespace mq::rename::engine
