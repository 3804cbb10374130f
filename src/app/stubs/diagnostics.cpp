// Placeholders for the diagnostic exports until their module provides the real handlers.
#include "app/commands.hpp"
#include "app/stubs/stub.hpp"

namespace mq::cmd {

using app::stubs::not_built;

app::Answer export_preview_snapshot(app::Call& call) {
  call.any("snapshot");
  return not_built(call);
}

app::Answer export_diagnostic_bundle(app::Call& call) { return not_built(call); }

app::Answer export_diagnostic_bundle_zip(app::Call& call) {
  call.text("targetPath");
  return not_built(call);
}

}  // namespace mq::cmd
