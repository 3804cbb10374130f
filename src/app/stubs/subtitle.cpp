// Placeholders for the subtitle renaming commands until the engine provides them.
#include "app/stubs/stub.hpp"
#include "core/command/handlers.hpp"
#include "rename/records/records.hpp"

using mq::rename::records::ApplyRenamesRequest;
using mq::rename::records::PreviewRenamesRequest;

namespace mq::cmd {

using app::stubs::not_built;

command::Answer preview_renames(command::Call& call) {
  call.get<PreviewRenamesRequest>("request");
  return not_built(call);
}

command::Answer apply_renames(command::Call& call) {
  call.get<ApplyRenamesRequest>("request");
  return not_built(call);
}

}  // namespace mq::cmd
