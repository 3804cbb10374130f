// Command handlers of the diagnostic exports.
#include "app/commands.hpp"
#include "core/diagnostics/diagnostics.hpp"

namespace mq::cmd {

app::Answer export_preview_snapshot(app::Call& call) {
  json::Value snapshot = call.any("snapshot");
  return app::answer(diagnostics::export_preview_snapshot(std::move(snapshot)));
}

app::Answer export_diagnostic_bundle(app::Call&) {
  return app::answer(diagnostics::export_diagnostic_bundle());
}

app::Answer export_diagnostic_bundle_zip(app::Call& call) {
  std::string target = call.text("targetPath");
  return app::answer(diagnostics::export_diagnostic_bundle_zip(target));
}

}  // namespace mq::cmd
