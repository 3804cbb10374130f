// Placeholders for server discovery and the subnet scan until their module provides them.
#include "app/commands.hpp"
#include "app/stubs/stub.hpp"

namespace mq::cmd {

using app::stubs::not_built;

app::Answer plex_discover(app::Call& call) {
  call.opt_texts("hints");
  return not_built(call);
}

app::Answer plex_scan_subnet(app::Call& call) {
  call.opt_u64("timeoutMs");
  call.opt_usize("maxHosts");
  call.opt_bool("includeHttps");
  call.opt_text("runId");
  call.opt_texts("hosts");
  call.opt_u16("port");
  return not_built(call);
}

}  // namespace mq::cmd
