#pragma once
// plex_scan_subnet: probes a list of hosts on one port with a pool of worker threads, reports
// every finished probe as a "scan_progress" event and answers the results sorted by host.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plex/discovery/records.hpp"

namespace mq::plex::discovery {

inline constexpr std::size_t kMaxScanWorkers = 64;

using Ipv4 = std::array<std::uint8_t, 4>;

// The IPv4 addresses of this machine's interfaces in the order the system lists them; nothing
// when they cannot be listed.
std::optional<std::vector<Ipv4>> interface_ipv4_addresses();

// At most `max_hosts` host texts around the gateways of the private networks among `interfaces`
// (nothing: the listing failed), then the three common gateway addresses.
std::vector<std::string> collect_gateway_hints(std::size_t max_hosts,
                                               const std::optional<std::vector<Ipv4>>& interfaces);

// The scan's settings as the command's arguments give them (each optional).
struct ScanArgs {
  std::optional<std::uint64_t> timeout_ms = std::nullopt;
  std::optional<std::uint64_t> max_hosts = std::nullopt;
  std::optional<bool> include_https = std::nullopt;
  std::optional<std::string> run_id = std::nullopt;
  std::optional<std::vector<std::string>> hosts = std::nullopt;
  std::optional<std::uint16_t> port = std::nullopt;
};

struct ScanPlan {
  std::chrono::milliseconds timeout{250};
  bool include_https = true;
  std::optional<std::string> run_id;
  std::vector<std::string> hosts;
  std::uint16_t port = 32400;
};

// Clamps and host list: given hosts trimmed, blanks dropped, order and repeats kept; otherwise
// the gateway hints of `interfaces`; then cut to the host cap.
ScanPlan plan_scan(const ScanArgs& args, const std::optional<std::vector<Ipv4>>& interfaces);

using Prober = std::function<ScanResult(const std::string& host)>;
using Emitter = std::function<void(std::string_view event, std::string payload_json)>;

// Probes every host once (a host listed twice is probed twice) with at most 64 threads, emits
// one "scan_progress" per finished probe in the order they finish, then answers the results
// sorted by `ip` with each `ip` once. A worker that cannot be started leaves its share to the
// others; when none starts, the calling thread probes the hosts itself.
std::vector<ScanResult> perform_scan(const std::vector<std::string>& hosts, const Prober& probe,
                                     const Emitter& emit, const std::optional<std::string>& run_id);

// The same with probe_host and the plan's settings.
std::vector<ScanResult> perform_scan(const ScanPlan& plan, const Emitter& emit);

}  // namespace mq::plex::discovery
