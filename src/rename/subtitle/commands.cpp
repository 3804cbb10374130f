/*
 * Unpacks the "request" argument of the subtitle preview and apply commands and hands it to the
 * subtitle code; only the apply also needs an engine context, the default one.
 */
#include "core/command/handlers.hpp"
#include "rename/engine/context.hpp"
#include "rename/subtitle/renames.hpp"

namespace mq::cmd {

command::Answer preview_renames(command::Call& call) {
  auto request = call.get<rename::records::PreviewRenamesRequest>("request");
  return command::answer(rename::subtitle::preview_renames(request));
}

command::Answer apply_renames(command::Call& call) {
  auto request = call.get<rename::records::ApplyRenamesRequest>("request");
  return command::answer(
      rename::subtitle::apply_renames(request, rename::engine::default_context()));
}

}  // namespace mq::cmd
