#pragma once
// Per-library show mapping caches in cache/show-mappings of the configuration directory, and the
// mappings checksum the page ties them to.
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::settings {

struct ShowMappingData {
  bool isMapped = false;
  std::string location;
  std::uint64_t lastChecked = 0;
  std::optional<std::string> posterUrl;
  std::optional<std::string> cachedPosterUrl;
  std::optional<std::uint32_t> year;
  std::optional<std::string> genre;
  std::optional<std::string> studio;
  std::optional<std::vector<std::string>> creators;
  std::optional<std::string> yearsRunning;
  friend bool operator==(const ShowMappingData&, const ShowMappingData&) = default;
};
MQ_JSON_RECORD(ShowMappingData, isMapped, location, lastChecked, posterUrl, cachedPosterUrl, year,
               genre, studio, creators, yearsRunning)

struct ShowMappingCache {
  std::uint64_t lastUpdated = 0;
  std::string mappingsChecksum;
  std::map<std::string, ShowMappingData> shows;
  friend bool operator==(const ShowMappingCache&, const ShowMappingCache&) = default;
};
MQ_JSON_RECORD(ShowMappingCache, lastUpdated, mappingsChecksum, shows)

struct PathMappingDto {
  std::string serverId;
  std::string plexRoot;
  std::string localRoot;
  std::optional<std::string> platform;
};
MQ_JSON_RECORD(PathMappingDto, serverId, plexRoot, localRoot, platform)

// cache/show-mappings in the configuration directory; creates nothing.
Result<std::string> get_cache_directory_path();
// The file of one library ("/" and "\" in the ids become "_"), after creating the folder.
Result<std::string> cache_path(const std::string& server_id, const std::string& library_id);

Result<std::optional<ShowMappingCache>> load_show_mapping_cache(const std::string& server_id,
                                                                const std::string& library_id);
Status save_show_mapping_cache(const std::string& server_id, const std::string& library_id,
                               const ShowMappingCache& cache);
Status invalidate_show_mapping_cache(const std::string& server_id, const std::string& library_id);
// Removes every *.json file of the cache folder, reporting each step on `out`.
Status clear_all_show_mapping_caches(std::ostream& out);

// SipHash-1-3 (zero keys) over the server id and the mappings, as lower-case hex.
std::string generate_mappings_checksum_with_server(const std::string& server_id,
                                                   const std::vector<PathMappingDto>& mappings);
std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace mq::settings
