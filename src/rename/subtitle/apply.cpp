#include <optional>
#include <string>
#include <vector>

#include "rename/path_map/path_map.hpp"
#include "rename/subtitle/renames.hpp"
#include "rename/subtitle/subtitle.hpp"
#include "rename/video_rename/engine_lock.hpp"

namespace mq::rename::subtitle {

using records::RenameOperation;

Result<records::ApplyResult> apply_renames(const records::ApplyRenamesRequest& request,
                                           const video_rename::EngineContext& ctx) {
  static constexpr const char* kComponent = "apply_renames";
  video_rename::EngineLock lock;

  auto settings = ctx.get_settings();
  if (!settings) return err("Failed to get settings: " + settings.error());
  const std::string& sid = request.server_id;
  // Every server's mappings resolve (a mapping stored under "nas:32400" serves "nas"); the
  // result must lie inside a local root of the request's server all the same.
  const auto mappings = path_map::all_path_mappings(*settings);
  std::vector<path_map::PathMapping> own;
  for (const auto& m : mappings) {
    if (path_map::server_ids_match(m.server_id, sid)) own.push_back(m);
  }

  // Every path is mapped and checked before the first file is touched.
  std::vector<RenameOperation> resolved;
  resolved.reserve(request.operations.size());
  for (const auto& op : request.operations) {
    auto reject = [&](std::string text) -> Error {
      json::Value context = json::Value::object();
      context["operation_id"] = op.operation_id;
      ctx.log_event("ERROR", kComponent, text, std::move(context));
      return Error{std::move(text)};
    };
    auto local = [&](const std::string& path) -> std::optional<std::string> {
      auto r = path_map::resolve_plex_path(path, mappings, sid);
      if (r && path_map::inside_local_roots(*r, own)) return r;
      return std::nullopt;
    };
    RenameOperation r = op;
    auto orig = local(op.original_path);
    if (!orig) return reject("Failed to resolve original path: " + op.original_path);
    r.original_path = *orig;
    auto np = local(op.new_path);
    if (!np) return reject("Failed to resolve new path: " + op.new_path);
    r.new_path = *np;
    if (op.backup_path) {
      // A backup path no mapping knows stands as sent, but only where the engine may write.
      auto b = path_map::resolve_plex_path(*op.backup_path, mappings, sid);
      std::string backup = b ? *b : *op.backup_path;
      if (!path_map::inside_local_roots(backup, own)) {
        return reject("Failed to resolve backup path: " + *op.backup_path);
      }
      r.backup_path = std::move(backup);
    }
    resolved.push_back(std::move(r));
  }

  return video_rename::apply_logged_batch(resolved, ctx, lock,
                                          [](const RenameOperation& op, std::vector<std::string>&) {
                                            return apply_single_operation(op);
                                          });
}

}  // namespace mq::rename::subtitle
