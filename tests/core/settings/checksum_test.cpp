/*
 * Pins the checksum of a server's path mappings to fixed values and tests the SipHash-1-3 function
 * by itself, so a failure can be placed either in the hash or in the data fed to it.
 */
#include <gtest/gtest.h>

#include "core/settings/show_mapping_cache.hpp"

namespace mq::settings {
namespace {

// Takes the server last so that rows can leave it out, while the struct wants it first.
PathMappingDto m(std::string plex, std::string local, std::optional<std::string> platform = {},
                 std::string server = "nas.local") {
  return PathMappingDto{std::move(server), std::move(plex), std::move(local), std::move(platform)};
}

TEST(MappingsChecksum, WorkedExamples) {
  struct Row {
    std::string server;
    std::vector<PathMappingDto> mappings;
    std::string checksum;
  };
  // The server counts even with no mappings, the order of the mappings matters, and an absent
  // platform differs from an empty one.
  const std::vector<Row> rows = {
      {"", {}, "30406ea523c53def"},
      {"abc", {}, "ef09e0f4895a251d"},
      {"nas.local", {}, "e814964cb674df15"},
      {"nas.local", {m("/data/tv", "/mnt/media/tv")}, "18ec4e0816884b55"},
      {"nas.local", {m("/data/tv", "/mnt/media/tv", "linux")}, "d1ea5353f776d298"},
      {"nas.local", {m("/data/tv", "/mnt/media/tv", "")}, "4cc18e4b1140bc51"},
      {"nas.local",
       {m("/data/tv", "/mnt/media/tv"), m("/data/movies", "/mnt/media/movies")},
       "5f741531c086c1ed"},
      {"nas.local",
       {m("/data/movies", "/mnt/media/movies"), m("/data/tv", "/mnt/media/tv")},
       "a687a5c8148a6961"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(generate_mappings_checksum_with_server(row.server, row.mappings), row.checksum)
        << row.server << " " << row.mappings.size();
}

TEST(MappingsChecksum, EveryMappingsServerCounts) {
  auto mine = generate_mappings_checksum_with_server("nas.local", {m("/a", "/b")});
  auto other = generate_mappings_checksum_with_server("nas.local", {m("/a", "/b", {}, "other")});
  EXPECT_NE(mine, other);
}

TEST(SipHash13, ReferenceVectorsAndHexForm) {
  // Reference outputs of SipHash-1-3 with the key 00 01 .. 0f over the messages 00 01 .. (n-1).
  const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  std::string msg;
  std::vector<std::uint64_t> got;
  for (int n = 0; n < 3; ++n) {
    // The hash is taken before the byte is appended, so got[n] covers n bytes and got[0] the empty
    // message.
    got.push_back(siphash13(msg, k0, k1));
    msg.push_back(static_cast<char>(n));
  }
  EXPECT_EQ(got[0], 0xabac0158050fc4dcull);
  EXPECT_EQ(got[1], 0xc9f49bf37d57ca93ull);
  EXPECT_EQ(got[2], 0x82cb9b024dc7d44dull);
}

}  // namespace
}  // namespace mq::settings
