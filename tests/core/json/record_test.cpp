// Typed records: reading from values (arguments) and from text (files), and writing.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace fixture {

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

}  // namespace fixture

namespace mq::json {
namespace {

using fixture::PathMappingDto;
using fixture::ShowMappingCache;
using fixture::ShowMappingData;

template <class T>
std::string value_error(const std::string& json_text) {
  auto v = parse(json_text);
  if (!v) return "unparsable fixture: " + v.error();
  auto r = from_value<T>(*v);
  return r.ok() ? "accepted" : r.error();
}

template <class T>
std::string text_error(const std::string& json_text) {
  auto r = from_text<T>(json_text);
  return r.ok() ? "accepted" : r.error();
}

TEST(JsonRecord, SmokeRoundTrip) {
  auto r = from_text<ShowMappingCache>(
      R"({"lastUpdated":5,"mappingsChecksum":"c","shows":{"1":{"isMapped":true,"location":"/a","lastChecked":3}}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(to_text(*r),
            R"({"lastUpdated":5,"mappingsChecksum":"c","shows":{"1":{"isMapped":true,"location":"/a","lastChecked":3,"posterUrl":null,"cachedPosterUrl":null,"year":null,"genre":null,"studio":null,"creators":null,"yearsRunning":null}}})");
  EXPECT_EQ(value_error<std::vector<PathMappingDto>>(R"([{"serverId":"a","plexRoot":"b"}])"),
            "missing field `localRoot`");
}

}  // namespace
}  // namespace mq::json
