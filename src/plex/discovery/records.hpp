#pragma once
// What discovery and the subnet scan hand to the page. Members are written in declared order,
// every one of them always present (an absent value as null).
#include <optional>
#include <string>

#include "core/json/json.hpp"

namespace mq::plex::discovery {

// One server found by plex_discover; the page keeps these in discovery.servers.
struct PlexServerDto {
  std::string name;
  std::string address;
  std::optional<std::string> machineIdentifier;
  std::optional<bool> owned;
  friend bool operator==(const PlexServerDto&, const PlexServerDto&) = default;
};
MQ_JSON_RECORD(PlexServerDto, name, address, machineIdentifier, owned)

// One probed host of a subnet scan.
struct ScanResult {
  std::string ip;
  std::string address;
  bool reachable = false;
  bool is_plex = false;
  std::optional<std::string> name;
  std::optional<std::string> details;
  friend bool operator==(const ScanResult&, const ScanResult&) = default;
};
MQ_JSON_RECORD(ScanResult, ip, address, reachable, is_plex, name, details)

// The payload of one "scan_progress" event.
struct ScanProgress {
  std::optional<std::string> run_id;
  ScanResult result;
};
MQ_JSON_RECORD(ScanProgress, run_id, result)

}  // namespace mq::plex::discovery
