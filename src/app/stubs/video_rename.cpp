// Placeholder for the video rename preview until the engine provides it.
#include "app/stubs/stub.hpp"
#include "core/command/handlers.hpp"
#include "rename/records/records.hpp"

using mq::rename::records::PreviewRenamesRequest;

namespace mq::cmd {

using app::stubs::not_built;

command::Answer preview_video_renames(command::Call& call) {
  call.get<PreviewRenamesRequest>("request");
  return not_built(call);
}

}  // namespace mq::cmd
