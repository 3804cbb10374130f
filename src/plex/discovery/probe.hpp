#pragma once
// One host of a subnet scan: does the port take a TCP connection, and does a media server answer
// its identity request there (over HTTP, then over HTTPS when asked and still needed)?
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plex/discovery/records.hpp"

namespace mq::plex::discovery {

// Identity answers are small; a longer one is not a server's and counts as unreadable.
inline constexpr std::size_t kIdentityBodyCap = 1 << 20;

struct IdentityProbe {
  std::optional<std::string> name;
  bool is_plex = false;
  // Why no usable answer came; absent whenever a 2xx answer came.
  std::optional<std::string> details;
  friend bool operator==(const IdentityProbe&, const IdentityProbe&) = default;
};

// GET <base>/identity with its own client: total time-out `timeout`, any certificate accepted, no
// redirect followed, no identification headers and no token. Never fails.
IdentityProbe probe_identity(std::string_view base, std::chrono::milliseconds timeout);

// The ScanResult of one host (`ip` as queued: an address or a name). Never fails.
ScanResult probe_host(const std::string& ip, std::uint16_t port, std::chrono::milliseconds timeout,
                      bool include_https);

}  // namespace mq::plex::discovery
