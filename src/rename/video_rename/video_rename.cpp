#include "rename/video_rename/video_rename.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <tuple>

#include "core/fs/fs.hpp"
#include "core/sys/os_error.hpp"
#include "rename/path_map/path_map.hpp"
#include "rename/subtitle/subtitle.hpp"
#include "rename/video_rename/engine_lock.hpp"
#include "rename/video_rename/rollback_log.hpp"

namespace mq::rename::video_rename {

using records::RenameOperation;
using sys::os_error_text;

namespace {

std::string join_path(const std::string& root, const std::string& rel) {
  if (!rel.empty() && rel.front() == '/') return rel;
  return fs::join(root, rel);
}

json::Value one_member(const char* key, const std::string& value) {
  json::Value v = json::Value::object();
  v[key] = value;
  return v;
}

// The folder `rmdir` would really remove (its parent resolved through symbolic links, the last
// name as it stands) must lie strictly inside the real folder of a mapped local root.
bool really_inside(const std::string& folder, const std::vector<path_map::PathMapping>& maps) {
  std::string parent = fs::parent_of(folder);
  if (parent.empty()) return false;
  auto rp = fs::real_path(parent);
  if (!rp) return false;
  std::string real = fs::join(*rp, fs::file_name_of(folder));
  std::vector<path_map::PathMapping> real_roots;
  for (const auto& m : maps) {
    if (m.local_root.empty() || m.local_root.front() != '/') continue;
    if (auto r = fs::real_path(m.local_root)) {
      real_roots.push_back({m.server_id, m.plex_root, *r, m.platform});
    }
  }
  return path_map::inside_local_roots(real, real_roots) &&
         !path_map::is_local_root(real, real_roots);
}

// (seconds, counter) of "rollback_<secs>[_<n>].json"; (-1, -1) for other names.
std::pair<long long, long long> name_key(const std::string& name) {
  const std::string_view prefix = "rollback_";
  std::string_view rest = std::string_view(name).substr(prefix.size());
  if (!rest.ends_with(".json")) return {-1, -1};
  rest.remove_suffix(5);
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() < 19 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  size_t us = rest.find('_');
  std::string_view secs = rest.substr(0, us);
  std::string_view count = us == std::string_view::npos ? "0" : rest.substr(us + 1);
  if (!digits(secs) || !digits(count)) return {-1, -1};
  return {std::stoll(std::string(secs)), std::stoll(std::string(count))};
}

}  // namespace

namespace {

// The deepest mapped local root that `path` lies strictly inside, if any.
std::optional<std::string> containing_root(const std::string& path,
                                           const std::vector<path_map::PathMapping>& maps) {
  std::optional<std::string> best;
  std::size_t depth = 0;
  for (const auto& m : maps) {
    if (!path_map::inside_local_roots(path, {m})) continue;
    const std::size_t d = path_map::components(m.local_root).size();
    if (!best || d > depth) {
      best = m.local_root;
      depth = d;
    }
  }
  return best;
}

// Creates the folder `new_path` goes into, but only below a mapped local root that is there: a
// missing root is a share that is not mounted, and creating it would lay the library out on the
// local disk under the empty mount point.
Status make_new_parent(const std::string& new_path, const std::vector<path_map::PathMapping>& maps,
                       std::vector<std::string>& created) {
  const std::string parent = fs::parent_of(new_path);
  if (parent.empty()) return ok_status();
  auto root = containing_root(new_path, maps);
  if (!root || !fs::is_dir(*root)) {
    return err("Failed to create directory " + parent + ": " + os_error_text(ENOENT));
  }
  if (auto made = fs::create_dir_all(parent, &created); !made) {
    return err("Failed to create directory " + parent + ": " + made.error());
  }
  return ok_status();
}

// Deepest first; a folder that is not empty (or not removable) stays.
void remove_if_empty(const std::vector<std::string>& outermost_first) {
  for (auto it = outermost_first.rbegin(); it != outermost_first.rend(); ++it) {
    (void)fs::remove_empty_dir(*it);
  }
}

}  // namespace

Status apply_single_video_operation(const RenameOperation& op,
                                    const std::vector<path_map::PathMapping>& mappings,
                                    std::vector<std::string>* created) {
  const std::string& t = op.operation_type;
  if (t != "move" && t != "rename") return err("Unknown operation type: " + t);
  // Nothing is created for a file that is not there.
  if (!fs::exists(op.original_path)) {
    return err("Source file does not exist: " + op.original_path);
  }
  std::vector<std::string> made_now;
  auto made = make_new_parent(op.new_path, mappings, made_now);
  Status moved = made ? fs::rename_noreplace(op.original_path, op.new_path) : ok_status();
  if (!made || !moved) {
    // A refused operation leaves nothing behind, not even the folders it made for its target.
    remove_if_empty(made_now);
    if (!made) return made;
    return err((t == "move" ? "Failed to move " : "Failed to rename ") + op.original_path + " to " +
               op.new_path + ": " + moved.error());
  }
  if (created) created->insert(created->end(), made_now.begin(), made_now.end());
  return ok_status();
}

Result<records::ApplyResult> apply_video_renames(const records::ApplyRenamesRequest& request,
                                                 const EngineContext& ctx) {
  static constexpr const char* kComponent = "apply_video_renames";
  EngineLock lock;

  auto settings = ctx.get_settings();
  if (!settings) {
    std::string text = "Failed to get settings: " + settings.error();
    ctx.log_event("ERROR", kComponent, text, one_member("server_id", request.server_id));
    return err(text);
  }
  const auto mappings = path_map::path_mappings_for_server(*settings, request.server_id);
  const std::string& sid = request.server_id;

  // Every path is mapped and checked before the first file is touched: one path that cannot be
  // placed inside a mapped folder rejects the whole batch.
  std::vector<RenameOperation> resolved;
  resolved.reserve(request.operations.size());
  for (const auto& op : request.operations) {
    auto reject = [&](std::string text) -> Error {
      ctx.log_event("ERROR", kComponent, text, one_member("operation_id", op.operation_id));
      return Error{std::move(text)};
    };
    RenameOperation r = op;

    std::optional<std::string> orig = path_map::local_path_of(op.original_path, mappings, sid);
    if (!orig || !path_map::inside_local_roots(*orig, mappings)) {
      return reject("Failed to resolve original path: " + op.original_path);
    }
    r.original_path = *orig;

    // A new path neither local nor mapped is taken as relative to the original's library.
    std::optional<std::string> np = path_map::local_path_of(op.new_path, mappings, sid);
    if (!np && !path_map::has_unsafe_segment(op.new_path)) {
      if (auto root = extract_library_root_from_path(*orig, mappings)) {
        np = join_path(*root, op.new_path);
      }
    }
    if (!np || !path_map::inside_local_roots(*np, mappings)) {
      return reject("Failed to resolve new path: " + op.new_path);
    }
    r.new_path = *np;

    if (op.backup_path) {
      auto b = path_map::resolve_plex_path(*op.backup_path, mappings, sid);
      std::string backup = b ? *b : *op.backup_path;
      if (!path_map::inside_local_roots(backup, mappings)) {
        return reject("Failed to resolve backup path: " + *op.backup_path);
      }
      r.backup_path = backup;
    }
    resolved.push_back(std::move(r));
  }

  return apply_logged_batch(
      resolved, ctx, lock,
      [&mappings](const RenameOperation& op, std::vector<std::string>& created) {
        return op.operation_id.starts_with("subtitle_")
                   ? subtitle::apply_single_operation(op)
                   : apply_single_video_operation(op, mappings, &created);
      });
}

Result<records::ApplyResult> apply_logged_batch(const std::vector<RenameOperation>& resolved,
                                                const EngineContext& ctx, EngineLock& lock,
                                                const PerformOperation& perform) {
  const std::string dir = ctx.log_dir();
  if (auto made = fs::create_dir_all(dir); !made) {
    return err("Failed to create log directory: " + made.error());
  }
  lock.lock_folder(dir);

  auto batch = RollbackBatch::begin(dir, ctx.now_secs());
  if (!batch) return err("Failed to write rollback log: " + batch.error());

  records::ApplyResult result;
  for (const auto& op : resolved) {
    Status s = ok_status();
    const bool converts = op.operation_type == "convert";
    // A rename keeps the file's size and time: what undo will find at the new path.
    std::optional<FileStamp> moving = converts ? std::nullopt : stamp_of(op.original_path);
    if (auto j = batch->intend(op, moving); !j) {
      // Nothing runs that the journal could not record.
      s = err("Failed to write rollback log: " + j.error());
      batch->failed(s.error());
    } else {
      std::vector<std::string> created;
      s = perform(op, created);
      if (s && converts) {
        batch->succeeded(created, stamp_of(op.new_path),
                         op.backup_path ? stamp_of(*op.backup_path) : std::nullopt);
      } else if (s) {
        batch->succeeded(created);
      } else {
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
  if (auto f = batch->finish(); !f) return err("Failed to write rollback log: " + f.error());

  result.success = result.operations_failed == 0;
  result.rollback_log_path = json::lossy_utf8(batch->path());
  if (!batch->left_anything() && remove_rollback_log(batch->path())) {
    result.rollback_log_path.clear();
  }
  return result;
}

namespace {

// How far before its batch began a file may have last changed status and still be the one a log
// without file stamps moved: renaming sets the status-change time, but the share's clock may be
// behind this machine's.
constexpr std::int64_t kClockSlackSecs = 24 * 60 * 60;

std::string undo_failure_prefix(const RenameOperation& op) {
  if (op.operation_type == "convert" && op.backup_path) {
    return "Failed to restore backup " + *op.backup_path + " to " + op.original_path + ": ";
  }
  return "Failed to undo rename " + op.new_path + " to " + op.original_path + ": ";
}

// Why an entry must not be reversed, or nothing when it may be. The log is only a file in the
// user's data folder: whatever it names, undo moves nothing the engine could not have moved, and
// only the file the batch left behind.
std::optional<std::string> undo_refusal(const RollbackEntry& e,
                                        const std::vector<path_map::PathMapping>& maps,
                                        long long batch_secs) {
  const RenameOperation& op = e.op;
  // A failed rename or move changed nothing, and undo leaves it alone.
  const bool touches = e.status != EntryStatus::Failed || op.operation_type == "convert";
  if (!touches) return std::nullopt;
  std::vector<const std::string*> paths{&op.original_path, &op.new_path};
  if (op.backup_path) paths.push_back(&*op.backup_path);
  for (const std::string* p : paths) {
    if (!path_map::inside_local_roots(*p, maps)) {
      return *p + " is outside every mapped folder";
    }
  }
  if (e.status == EntryStatus::Failed) return std::nullopt;
  const std::string not_ours = "the file at " + op.new_path + " is not the one the batch put there";
  if (op.operation_type == "convert") {
    if (op.backup_path && e.backup_file && fs::exists_nofollow(*op.backup_path) &&
        stamp_of(*op.backup_path) != e.backup_file) {
      return "the file at " + *op.backup_path + " is not the backup the batch made";
    }
    // Only an in-place conversion puts something over the file at new_path.
    const bool in_place = op.new_path == op.original_path;
    if (in_place && e.new_file && fs::exists_nofollow(op.new_path) &&
        stamp_of(op.new_path) != e.new_file) {
      return not_ours;
    }
    return std::nullopt;
  }
  auto info = fs::info_nofollow(op.new_path);
  if (!info) return std::nullopt;  // nothing there: the reversal says what happened
  if (e.new_file) {
    if (stamp_of(op.new_path) == e.new_file) return std::nullopt;
    // Cut off before it ran: the file is still in its old place and another one has the name.
    if (e.status == EntryStatus::Unknown && stamp_of(op.original_path) == e.new_file) {
      return std::nullopt;
    }
    return not_ours;
  }
  // A log from before file stamps: a file whose status has not changed since well before the
  // batch began was not renamed by it.
  if (batch_secs >= 0 && info->ctime_secs < batch_secs - kClockSlackSecs) return not_ours;
  return std::nullopt;
}

// Removes, deepest first, the folders a batch made that are empty again and lie inside a mapped
// folder (never a mapped folder itself, never reached through a link that leaves it). Answers the
// folders that are still there.
std::vector<std::string> remove_created_folders(const std::vector<std::string>& folders,
                                                const std::vector<path_map::PathMapping>& maps) {
  std::vector<std::pair<std::size_t, std::string>> order;
  for (const auto& f : folders) order.emplace_back(path_map::components(f).size(), f);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  order.erase(std::unique(order.begin(), order.end()), order.end());
  std::vector<std::string> kept;
  for (const auto& [depth, f] : order) {
    if (!path_map::inside_local_roots(f, maps) || path_map::is_local_root(f, maps) ||
        !really_inside(f, maps)) {
      continue;  // not a folder the engine may remove: and so not one of ours
    }
    auto info = fs::info_nofollow(f);
    if (!info) continue;
    if (!info->is_dir || !fs::remove_empty_dir(f)) kept.push_back(f);
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

}  // namespace

Result<records::ApplyResult> undo_last_rename(const EngineContext& ctx) {
  EngineLock lock;
  const std::string dir = ctx.log_dir();
  if (!fs::exists(dir)) return err("No rollback logs found");
  lock.lock_folder(dir);

  struct Candidate {
    std::string name;
    std::int64_t mtime_ns = 0;
    std::pair<long long, long long> key;
  };
  std::vector<Candidate> candidates;
  auto listed = fs::list_dir(dir, [&](const fs::DirEntry& e) {
    if (e.name.starts_with("rollback_") && fs::has_json_extension(e.name)) {
      candidates.push_back({std::string(e.name), 0, name_key(std::string(e.name))});
    }
    return true;
  });
  // Part of a listing could miss the newest log and reverse an older batch before it.
  if (!listed) return err("Failed to read log directory: " + listed.error());
  for (auto& c : candidates) {
    if (auto info = fs::info(fs::join(dir, c.name))) c.mtime_ns = info->mtime_ns;
  }
  if (candidates.empty()) return err("No rollback logs found");
  // Newest first; two logs of the same moment go by the seconds and counter in their names.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     return std::tie(a.mtime_ns, a.key) > std::tie(b.mtime_ns, b.key);
                   });
  const std::string path = fs::join(dir, candidates.front().name);
  const long long batch_secs = candidates.front().key.first;

  auto log = read_rollback_log(path);
  if (!log) return err(log.error());

  // Held to the rules apply is held to: only what lies inside today's mapped folders.
  auto settings = ctx.get_settings();
  if (!settings) return err("Failed to get settings: " + settings.error());
  const auto mappings = path_map::all_path_mappings(*settings);

  records::ApplyResult result;
  result.rollback_log_path = json::lossy_utf8(path);
  std::vector<RollbackEntry> remaining;
  std::vector<std::string> folders;
  auto& entries = log->entries;
  UndoProgress progress(path, log->fingerprint);
  for (size_t i = entries.size(); i-- > 0;) {
    const RollbackEntry& e = entries[i];
    folders.insert(folders.end(), e.created_folders.begin(), e.created_folders.end());
    // Reversed by an undo that was cut off: doing it again could move another file.
    if (progress.done(i)) continue;
    Status s = ok_status();
    bool reversed = false;
    if (auto refusal = undo_refusal(e, mappings, batch_secs)) {
      s = err(undo_failure_prefix(e.op) + *refusal);
    } else if (e.status == EntryStatus::Failed) {
      // A failed operation moved nothing: its files are exactly where they were.
      s = subtitle::undo_failed_operation(e.op, &reversed);
    } else if (e.status == EntryStatus::Unknown ||
               (e.op.operation_type == "convert" && !e.new_file)) {
      // A conversion logged without stamps is put back only over its own output.
      s = subtitle::undo_unfinished_operation(e.op, &reversed);
    } else {
      s = subtitle::undo_single_operation(e.op, &reversed);
    }
    if (s) {
      if (reversed) ++result.operations_applied;
      progress.mark(i);
    } else {
      ++result.operations_failed;
      result.errors.push_back(s.error());
      remaining.push_back(e);
    }
  }
  // Before the log goes: a crash in between leaves the folders to the next undo.
  std::vector<std::string> kept = remove_created_folders(folders, mappings);
  if (result.operations_failed == 0) {
    // The progress file is all that keeps a later undo from reversing these entries again (a
    // batch that swapped two files would be swapped back): it goes only once the log has.
    if (auto gone = remove_rollback_log(path); !gone) {
      return err("Failed to remove rollback log: " + gone.error());
    }
    progress.remove();
  } else {
    // Keep only what still needs reversing, in batch order, so a retry can finish and the
    // older batches become reachable once it does. Until the shorter log is in place the
    // progress file still describes the one on disk. The folders that are not empty yet go
    // with it, so the retry removes them once it has emptied them.
    std::reverse(remaining.begin(), remaining.end());
    for (const auto& f : kept) {
      auto& own = remaining.back().created_folders;
      if (std::find(own.begin(), own.end(), f) == own.end()) own.push_back(f);
    }
    if (rewrite_rollback_log(path, remaining)) progress.remove();
  }
  result.success = result.operations_failed == 0;
  return result;
}

Result<records::CleanupEmptyFoldersResult> cleanup_empty_folders(
    const records::CleanupEmptyFoldersRequest& request, const EngineContext& ctx) {
  EngineLock lock;
  auto settings = ctx.get_settings();
  if (!settings) {
    std::string text = "Failed to get settings: " + settings.error();
    ctx.log_event("ERROR", "cleanup_empty_folders", text,
                  one_member("server_id", request.server_id));
    return err(text);
  }
  const auto mappings = path_map::path_mappings_for_server(*settings, request.server_id);
  {
    std::string dir = ctx.log_dir();
    if (fs::is_dir(dir)) lock.lock_folder(dir);
  }

  records::CleanupEmptyFoldersResult result;
  struct Start {
    std::string path;
    std::vector<std::string_view> comps;
  };
  std::vector<std::string> folders;
  for (const auto& p : request.original_paths) {
    std::optional<std::string> local = path_map::local_path_of(p, mappings, request.server_id);
    if (!local) {
      result.errors.push_back("Failed to resolve path for empty-folder check: " + p);
      continue;
    }
    std::string parent = fs::parent_of(*local);
    if (!parent.empty()) folders.push_back(std::move(parent));
  }
  std::vector<Start> starts;
  starts.reserve(folders.size());
  for (const auto& f : folders) starts.push_back({f, path_map::components(f)});
  std::stable_sort(starts.begin(), starts.end(),
                   [](const Start& a, const Start& b) { return a.comps < b.comps; });
  starts.erase(std::unique(starts.begin(), starts.end(),
                           [](const Start& a, const Start& b) { return a.comps == b.comps; }),
               starts.end());

  for (const auto& s : starts) {
    std::string cur = s.path;
    int steps = 0;
    for (;;) {
      if (!fs::is_dir(cur)) break;
      ++steps;
      if (!path_map::inside_local_roots(cur, mappings) || path_map::is_local_root(cur, mappings)) {
        break;
      }
      // A symbolic link on the way must not carry the removal out of the mapped folders.
      if (!really_inside(cur, mappings)) break;
      bool empty = true;
      auto listed = fs::list_dir(cur, [&](const fs::DirEntry&) { return empty = false; });
      if (!listed) {
        result.errors.push_back("Failed to read directory " + cur + ": " + listed.error());
        break;
      }
      if (!empty) break;
      if (auto gone = fs::remove_empty_dir(cur); !gone) {
        result.errors.push_back("Failed to remove directory " + cur + ": " + gone.error());
        break;
      }
      result.removed_directories.push_back(json::lossy_utf8(cur));
      std::string parent = fs::parent_of(cur);
      if (parent.empty() || parent == cur) break;
      cur = std::move(parent);
      if (steps >= 4) break;
    }
  }
  return result;
}

}  // namespace mq::rename::video_rename
