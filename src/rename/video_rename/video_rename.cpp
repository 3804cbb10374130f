#include "rename/video_rename/video_rename.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <utility>

#include "core/fs/fs.hpp"
#include "core/sys/os_error.hpp"
#include "rename/path_map/path_map.hpp"
#include "rename/subtitle/subtitle.hpp"
#include "rename/engine/batch.hpp"
#include "rename/engine/engine_lock.hpp"
#include "rename/engine/roots.hpp"
#include "rename/engine/undo.hpp"

namespace mq::rename::video_rename {

using engine::containing_root;
using engine::really_inside;
using records::RenameOperation;
using sys::os_error_text;

namespace {

json::Value one_member(const char* key, const std::string& value) {
  json::Value v = json::Value::object();
  v[key] = value;
  return v;
}

// Whether each mapped local root a batch writes below is there, asked once per root and batch:
// the root of every operation is the same few folders.
class RootCheck {
 public:
  explicit RootCheck(const std::vector<path_map::PathMapping>& maps) : maps_(maps) {}

  // How many components the folder of `new_path` lies below the deepest mapped root that
  // `new_path` lies strictly inside, when that root is a folder.
  std::optional<std::size_t> depth_below_root(const std::string& new_path,
                                              const std::string& parent) {
    auto root = containing_root(new_path, maps_);
    if (!root) return std::nullopt;
    auto [at, fresh] = present_.try_emplace(*root, false);
    if (fresh) at->second = fs::is_dir(*root);
    if (!at->second) return std::nullopt;
    return path_map::components(parent).size() - path_map::components(*root).size();
  }

 private:
  const std::vector<path_map::PathMapping>& maps_;
  std::map<std::string, bool> present_;
};

// Creates the folder `new_path` goes into, but only below a mapped local root that is there: a
// missing root is a share that is not mounted, and creating it would lay the library out on the
// local disk under the empty mount point. Nothing is made at or above the root, so a share that
// goes away during the batch is not filled either.
Status make_new_parent(const std::string& new_path, RootCheck& roots,
                       std::vector<std::string>& created) {
  const std::string parent = fs::parent_of(new_path);
  if (parent.empty()) return ok_status();
  auto levels = roots.depth_below_root(new_path, parent);
  if (!levels) return err("Failed to create directory " + parent + ": " + os_error_text(ENOENT));
  if (*levels == 0) return ok_status();  // the root itself, which the batch found there
  if (auto made = fs::create_dir_all(parent, &created, *levels); !made) {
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

Status apply_video_operation(const RenameOperation& op, const std::optional<fs::FileInfo>& source,
                             RootCheck& roots, std::vector<std::string>* created) {
  const std::string& t = op.operation_type;
  if (t != "move" && t != "rename") return err("Unknown operation type: " + t);
  // Nothing is created for a file that is not there. What the batch read of it answers unless it
  // is a link, which must lead somewhere.
  const bool there = source && !source->is_link ? true : fs::exists(op.original_path);
  if (!there) return err("Source file does not exist: " + op.original_path);
  std::vector<std::string> made_now;
  auto made = make_new_parent(op.new_path, roots, made_now);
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

}  // namespace

Status apply_single_video_operation(const RenameOperation& op,
                                    const std::vector<path_map::PathMapping>& mappings,
                                    std::vector<std::string>* created) {
  RootCheck roots(mappings);
  return apply_video_operation(op, std::nullopt, roots, created);
}

Result<records::ApplyResult> apply_video_renames(const records::ApplyRenamesRequest& request,
                                                 const EngineContext& ctx) {
  static constexpr const char* kComponent = "apply_video_renames";
  engine::EngineLock lock;

  auto settings = ctx.get_settings();
  if (!settings) {
    std::string text = "Failed to get settings: " + settings.error();
    ctx.log_event("ERROR", kComponent, text, one_member("server_id", request.server_id));
    return err(text);
  }
  auto batch = engine::resolve_batch(request, *settings, engine::RequestPaths::server_or_local, ctx,
                                     kComponent);
  if (!batch) return err(batch.error());

  RootCheck roots(batch->mappings);
  return engine::apply_logged_batch(
      batch->operations, ctx, lock,
      [&roots](const RenameOperation& op, const std::optional<fs::FileInfo>& source,
               std::vector<std::string>& created, const fs::TempNotes& temps) {
        return op.operation_id.starts_with("subtitle_")
                   ? subtitle::apply_single_operation(op, temps)
                   : apply_video_operation(op, source, roots, &created);
      });
}

Result<records::ApplyResult> undo_last_rename(const EngineContext& ctx) {
  return engine::undo_last_batch(ctx, subtitle::reversal());
}

Result<records::CleanupEmptyFoldersResult> cleanup_empty_folders(
    const records::CleanupEmptyFoldersRequest& request, const EngineContext& ctx) {
  engine::EngineLock lock;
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
