// Command handlers of the diagnostic exports.
#include "core/command/handlers.hpp"
#include "core/diagnostics/diagnostics.hpp"

namespace mq::cmd {

command::Answer export_preview_snapshot(command::Call& call) {
  json::Value snapshot = call.any("snapshot");
  // The snapshot is this handler's own copy, so moving it leaves the call's payload intact.
  return command::answer(diagnostics::export_preview_snapshot(std::move(snapshot)));
}

command::Answer export_diagnostic_bundle(command::Call&) {
  return command::answer(diagnostics::export_diagnostic_bundle());
}

command::Answer export_diagnostic_bundle_zip(command::Call& call) {
  // An absent targetPath, or one that is not text, throws here, before the export starts.
  std::string target = call.text("targetPath");
  return command::answer(diagnostics::export_diagnostic_bundle_zip(target));
}

}  // namespace mq::cmd
