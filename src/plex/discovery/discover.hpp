#pragma once
// plex_discover: one SSDP search, the media server port on this machine, and the addresses the
// user typed, answered as one list sorted by address with each address once. Blocks its thread
// for about 1.1 s plus the probes; never fails.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plex/discovery/records.hpp"

namespace mq::plex::discovery {

inline constexpr std::uint16_t kServerPort = 32400;

struct DiscoverOptions {
  // Where the search goes. Tests inside their own network namespace may aim it elsewhere.
  std::string search_host = "239.255.255.250";
  std::uint16_t search_port = 1900;
  // Replies are taken until this long after the search was sent.
  std::chrono::milliseconds window{1100};
};

// The search datagram, byte for byte (116 bytes).
std::string search_datagram();

// The entry one SSDP reply yields, or nothing when it names no location. `datagram` is what was
// received (already cut to the receive buffer).
std::optional<PlexServerDto> parse_reply(std::string_view datagram);

// A hint the user typed, read: the entry's address and the host that is probed. Nothing for a
// blank hint.
struct HintTarget {
  std::string address;
  std::string host;
  friend bool operator==(const HintTarget&, const HintTarget&) = default;
};
std::optional<HintTarget> read_hint(std::string_view hint);

// Stable sort by address (bytes as unsigned), then every entry whose address equals the one
// before it dropped.
void sort_and_dedupe(std::vector<PlexServerDto>& entries);

// Entries from the replies that arrive within the window after one search; the socket is bound
// to any address on a port the system picks and joins no group.
std::vector<PlexServerDto> ssdp_search(const DiscoverOptions& options = {});

// True when host:32400 accepts a TCP connection within 250 ms (first address of the host only).
bool is_reachable(std::string_view host);

// The whole command.
std::vector<PlexServerDto> discover(const std::optional<std::vector<std::string>>& hints,
                                    const DiscoverOptions& options = {});

}  // namespace mq::plex::discovery
