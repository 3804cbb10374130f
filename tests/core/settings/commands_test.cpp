// The command handlers through the dispatcher: argument reading and answer texts.
#include <gtest/gtest.h>

#include "app/support.hpp"
#include "core/logging/test_support.hpp"

namespace mq {
namespace {

using mq::testing::TempHome;

// Gives the handlers a scratch home, so that their default folders .config and .local/share lie
// inside it.
class StoreCommands : public ::testing::Test {
 protected:
  TempHome dir{TempHome::kHomeOnly};
};

TEST_F(StoreCommands, SettingsRoundTrip) {
  auto a = test::call_json("get_settings", "{}");
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(a.body, "{}");
  a = test::call_json("save_settings", R"({"settings":{"b":[1,2],"a":{"x":null}}})");
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(a.body, "null");
  // This save names only a.y; merging has to keep b and also a.x, although that is null. 1.5e3
  // comes back as 1500.0, still a floating-point number.
  a = test::call_json("save_settings", R"({"settings":{"a":{"y":1.5e3}}})");
  ASSERT_TRUE(a.ok) << a.body;
  a = test::call_json("get_settings", "{}");
  EXPECT_EQ(a.body, R"({"a":{"x":null,"y":1500.0},"b":[1,2]})");
  EXPECT_TRUE(std::filesystem::exists(dir / ".config/com.dorwick.marquill/settings.json"));

  // A missing settings argument is an error, while an explicit null is a value and replaces the
  // whole document.
  a = test::call_json("save_settings", "{}");
  EXPECT_TRUE(test::is_arg_error(a)) << a.body;
  a = test::call_json("save_settings", R"({"settings":null})");
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(test::call_json("get_settings", "{}").body, "null");
}

TEST_F(StoreCommands, CacheCommandsKeepOnlyTheRecordsMembers) {
  // Having no cache saved yet is not an error: the answer is null.
  auto a =
      test::call_json("load_show_mapping_cache", R"({"serverId":"nas/local","libraryId":"2"})");
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(a.body, "null");
  // extra and unknown match no member of the record and must be gone when it is loaded again. The
  // slash in the server id becomes an underscore, which keeps the file directly in the
  // show-mappings folder.
  a = test::call_json("save_show_mapping_cache",
                      R"({"serverId":"nas/local","libraryId":"2","cache":{
      "shows":{"9":{"location":"/a/b.mkv","isMapped":true,"lastChecked":5,"extra":1,"year":null}},
      "mappingsChecksum":"abc","lastUpdated":7,"unknown":[1]}})");
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(a.body, "null");
  EXPECT_TRUE(std::filesystem::exists(
      dir / ".config/com.dorwick.marquill/cache/show-mappings/nas_local_2.json"));
  a = test::call_json("load_show_mapping_cache", R"({"serverId":"nas/local","libraryId":"2"})");
  ASSERT_TRUE(a.ok) << a.body;
  // Optional members that were not given come back as null, just like year, which was given as
  // null.
  EXPECT_EQ(
      a.body,
      R"({"lastUpdated":7,"mappingsChecksum":"abc","shows":{"9":{"isMapped":true,"location":"/a/b.mkv","lastChecked":5,"posterUrl":null,"cachedPosterUrl":null,"year":null,"genre":null,"studio":null,"creators":null,"yearsRunning":null}}})");

  a = test::call_json(
      "save_show_mapping_cache",
      R"({"serverId":"s","libraryId":"1","cache":{"lastUpdated":1,"mappingsChecksum":"c","shows":{"9":{"location":"a"}}}})");
  EXPECT_EQ(a.body,
            "invalid args `cache` for command `save_show_mapping_cache`: missing field `isMapped`");

  // After invalidating, a load answers as it did before the first save.
  a = test::call_json("invalidate_show_mapping_cache",
                      R"({"serverId":"nas/local","libraryId":"2"})");
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(
      test::call_json("load_show_mapping_cache", R"({"serverId":"nas/local","libraryId":"2"})")
          .body,
      "null");
  a = test::call_json("clear_all_show_mapping_caches", "{}");
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(a.body, "null");
}

TEST_F(StoreCommands, DirectoryQueriesCreateNothing) {
  // The path is answered whether or not the folder exists, and asking must not create it, so the
  // same text is expected before and after create_directories.
  std::string logs = dir / ".local/share/logs";
  auto a = test::call_json("get_logs_directory_path", "{}");
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(a.body, json::write_compact(logs));
  EXPECT_FALSE(std::filesystem::exists(logs));
  std::filesystem::create_directories(logs);
  EXPECT_EQ(test::call_json("get_logs_directory_path", "{}").body, json::write_compact(logs));

  std::string caches = dir / ".config/com.dorwick.marquill/cache/show-mappings";
  a = test::call_json("get_cache_directory_path", "{}");
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(a.body, json::write_compact(caches));
  // Looking for .config covers the parents of the cache folder as well.
  EXPECT_FALSE(std::filesystem::exists(dir / ".config"));
}

TEST_F(StoreCommands, ChecksumCommand) {
  // A null platform must hash like an absent one and the unknown member x must be ignored, which
  // gives the value checksum_test.cpp expects for the same mapping. The empty platform in the next
  // call changes the checksum.
  auto a = test::call_json(
      "generate_mappings_checksum_cmd",
      R"({"serverId":"nas.local","mappings":[{"serverId":"nas.local","plexRoot":"/data/tv","localRoot":"/mnt/media/tv","platform":null,"x":1}]})");
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(a.body, R"("18ec4e0816884b55")");
  a = test::call_json(
      "generate_mappings_checksum_cmd",
      R"({"serverId":"nas.local","mappings":[{"serverId":"nas.local","plexRoot":"/data/tv","localRoot":"/mnt/media/tv","platform":""}]})");
  EXPECT_EQ(a.body, R"("4cc18e4b1140bc51")");
  a = test::call_json("generate_mappings_checksum_cmd", R"({"serverId":"x","mappings":{"a":1}})");
  EXPECT_EQ(
      a.body,
      "invalid args `mappings` for command `generate_mappings_checksum_cmd`: invalid type: map, "
      "expected a sequence");
}

}  // namespace
}  // namespace mq
