// Placeholders for the subtitle renaming commands until the engine provides them.
#include "app/commands.hpp"
#include "app/stubs/stub.hpp"
#include "rename/records/records.hpp"

using mq::rename::records::ApplyRenamesRequest;
using mq::rename::records::PreviewRenamesRequest;

namespace mq::cmd {

using app::stubs::not_built;

app::Answer preview_renames(app::Call& call) {
  call.get<PreviewRenamesRequest>("request");
  return not_built(call);
}

app::Answer apply_renames(app::Call& call) {
  call.get<ApplyRenamesRequest>("request");
  return not_built(call);
}

}  // namespace mq::cmd
