#pragma once
// The two socket steps every probe of this module starts with: find the first address of a host
// and see whether it accepts a TCP connection in time.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mq::plex::discovery {

struct Endpoint {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

// How long one name lookup may take. The system resolver has no limit of its own that the caller
// controls: a dead resolver would otherwise hold a command for tens of seconds per name.
inline constexpr std::chrono::milliseconds kLookupDeadline{2000};

// The first socket address of host:port. A numeric IPv4 or IPv6 address is used as it is; a name
// is looked up (first address of the system's answer, in its order). Nothing when the lookup
// fails, finds nothing or does not finish within `deadline`.
std::optional<Endpoint> resolve_first(std::string_view host, std::uint16_t port,
                                      std::chrono::milliseconds deadline = kLookupDeadline);

// True when a TCP connection to `to` is established within `timeout`; the connection is closed
// again at once. Refusal, time-out and every other error give false.
bool connects_within(const Endpoint& to, std::chrono::milliseconds timeout);

}  // namespace mq::plex::discovery
