#include "rename/engine/batch.hpp"
#include "rename/engine/engine_lock.hpp"
#include "rename/subtitle/renames.hpp"
#include "rename/subtitle/subtitle.hpp"

namespace mq::rename::subtitle {

using records::RenameOperation;

Result<records::ApplyResult> apply_renames(const records::ApplyRenamesRequest& request,
                                           const engine::EngineContext& ctx) {
  engine::EngineLock lock;
  // Unlike the video apply, a settings failure is not written to the event log: the settings
  // reader records its own.
  auto settings = ctx.get_settings();
  if (!settings) return err("Failed to get settings: " + settings.error());
  auto batch = engine::resolve_batch(request, *settings, engine::RequestPaths::server_only, ctx,
                                     "apply_renames");
  if (!batch) return err(batch.error());
  return engine::apply_logged_batch(
      batch->operations, ctx, lock,
      [](const RenameOperation& op, const std::optional<fs::FileInfo>&, std::vector<std::string>&,
         const fs::TempNotes& temps) { return apply_single_operation(op, temps); });
}

}  // namespace mq::rename::subtitle
