// Placeholders for the settings commands until their module provides the real handlers.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/stubs/stub.hpp"

namespace {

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
};
MQ_JSON_RECORD(ShowMappingData, isMapped, location, lastChecked, posterUrl, cachedPosterUrl, year,
               genre, studio, creators, yearsRunning)

struct ShowMappingCache {
  std::uint64_t lastUpdated = 0;
  std::string mappingsChecksum;
  std::map<std::string, ShowMappingData> shows;
};
MQ_JSON_RECORD(ShowMappingCache, lastUpdated, mappingsChecksum, shows)

struct PathMappingDto {
  std::string serverId;
  std::string plexRoot;
  std::string localRoot;
  std::optional<std::string> platform;
};
MQ_JSON_RECORD(PathMappingDto, serverId, plexRoot, localRoot, platform)

}  // namespace

namespace mq::cmd {

using app::stubs::not_built;

// No argument is read, so even a byte payload gets the same refusal: the command's name followed
// by " is not built yet".
app::Answer get_settings(app::Call& call) { return not_built(call); }

app::Answer save_settings(app::Call& call) {
  // A null "settings" passes and goes on to the refusal; an absent key or a byte payload throws
  // ArgError first.
  call.any("settings");
  return not_built(call);
}

app::Answer load_show_mapping_cache(app::Call& call) {
  // Reading order decides the error: when both keys are absent, the rejection names serverId,
  // because the first failed read throws.
  call.text("serverId");
  call.text("libraryId");
  return not_built(call);
}

app::Answer save_show_mapping_cache(app::Call& call) {
  call.text("serverId");
  call.text("libraryId");
  // The converted record is dropped, but the read still matters: a cache that does not convert
  // throws ArgError, so the caller sees the invalid-args text instead of the "not built yet"
  // refusal.
  call.get<ShowMappingCache>("cache");
  return not_built(call);
}

app::Answer invalidate_show_mapping_cache(app::Call& call) {
  call.text("serverId");
  call.text("libraryId");
  return not_built(call);
}

// Takes no key, unlike the invalidation above, which needs both a server and a library.
app::Answer clear_all_show_mapping_caches(app::Call& call) { return not_built(call); }

app::Answer get_cache_directory_path(app::Call& call) { return not_built(call); }

app::Answer generate_mappings_checksum_cmd(app::Call& call) {
  call.text("serverId");
  // Reached only once serverId has been read. A list that fails to convert is rejected under the
  // key "mappings".
  call.get<std::vector<PathMappingDto>>("mappings");
  return not_built(call);
}

}  // namespace mq::cmd
