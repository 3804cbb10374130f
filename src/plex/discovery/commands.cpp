/*
 * Turns command arguments into discovery calls and wraps the results as answers. A scan takes two
 * steps: plan_scan first, then perform_scan with that plan and the application's emit.
 */
#include "core/command/handlers.hpp"
#include "plex/discovery/discover.hpp"
#include "plex/discovery/scan.hpp"

namespace mq::cmd {

namespace discovery = plex::discovery;

command::Answer plex_discover(command::Call& call) {
  const auto hints = call.opt_texts("hints");
  return command::answer_value(discovery::discover(hints));
}

command::Answer plex_scan_subnet(command::Call& call) {
  discovery::ScanArgs args;
  args.timeout_ms = call.opt_u64("timeoutMs");
  args.max_hosts = call.opt_usize("maxHosts");
  args.include_https = call.opt_bool("includeHttps");
  args.run_id = call.opt_text("runId");
  // A list that is present but empty still counts as named hosts, so no interface is listed.
  args.hosts = call.opt_texts("hosts");
  args.port = call.opt_u16("port");
  // The interfaces are listed only when the caller names no hosts.
  const auto plan =
      discovery::plan_scan(args, args.hosts ? std::nullopt : discovery::interface_ipv4_addresses());
  return command::answer_value(discovery::perform_scan(plan, call.app().emit));
}

}  // namespace mq::cmd
