// Placeholders for server discovery and the subnet scan until their module provides them.
#include "app/stubs/stub.hpp"
#include "core/command/handlers.hpp"

namespace mq::cmd {

using app::stubs::not_built;

command::Answer plex_discover(command::Call& call) {
  call.opt_texts("hints");
  return not_built(call);
}

command::Answer plex_scan_subnet(command::Call& call) {
  call.opt_u64("timeoutMs");
  call.opt_usize("maxHosts");
  call.opt_bool("includeHttps");
  call.opt_text("runId");
  call.opt_texts("hosts");
  call.opt_u16("port");
  return not_built(call);
}

}  // namespace mq::cmd
