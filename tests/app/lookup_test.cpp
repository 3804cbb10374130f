// Which names are commands, and on which side of the quick/long line each one runs.
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "app/dispatch.hpp"
#include "support.hpp"

namespace mq::app {
namespace {

using command::Answer;

struct Expected {
  std::string_view name;
  Run run;
};

// Long: everything that talks to a server or the account service, listens for servers, scans,
// renames, writes a user-chosen file or looks at a user's folder. Quick: the rest, which must not
// overlap each other (the keyring commands among them, so a token is read after it was saved).
constexpr Expected kExpected[] = {
    {"get_settings", Run::Quick},
    {"save_settings", Run::Quick},
    {"load_show_mapping_cache", Run::Quick},
    {"save_show_mapping_cache", Run::Quick},
    {"invalidate_show_mapping_cache", Run::Quick},
    {"clear_all_show_mapping_caches", Run::Quick},
    {"get_cache_directory_path", Run::Quick},
    {"get_logs_directory_path", Run::Quick},
    {"generate_mappings_checksum_cmd", Run::Quick},
    {"export_preview_snapshot", Run::Quick},
    {"export_diagnostic_bundle", Run::Quick},
    {"export_diagnostic_bundle_zip", Run::Quick},
    {"write_text_file", Run::Long},
    {"plex_discover", Run::Long},
    {"plex_scan_subnet", Run::Long},
    {"plex_login", Run::Long},
    {"plex_login_status", Run::Quick},
    {"plex_logout", Run::Quick},
    {"secure_save_token", Run::Quick},
    {"secure_get_token", Run::Quick},
    {"secure_clear_token", Run::Quick},
    {"list_libraries", Run::Long},
    {"fetch_library_content", Run::Long},
    {"fetch_tv_shows", Run::Long},
    {"fetch_show_episodes", Run::Long},
    {"search_content", Run::Long},
    {"fetch_collections", Run::Long},
    {"fetch_collection_items", Run::Long},
    {"fetch_plex_image", Run::Long},
    {"test_mapping", Run::Long},
    {"sanitize_filename_cmd", Run::Quick},
    {"sanitize_filenames_cmd", Run::Quick},
    {"compute_movie_destinations", Run::Quick},
    {"preview_video_renames", Run::Long},
    {"apply_video_renames", Run::Long},
    {"cleanup_empty_folders", Run::Long},
    {"undo_last_rename", Run::Long},
    {"preview_renames", Run::Long},
    {"apply_renames", Run::Long},
};

TEST(Lookup, EveryCommandIsKnownWithItsClass) {
  std::set<std::string_view> in_table;
  for (const Command& c : command_table()) {
    EXPECT_TRUE(in_table.insert(c.name).second) << "listed twice: " << c.name;
  }
  EXPECT_EQ(in_table.size(), std::size(kExpected));
  for (const Expected& e : kExpected) {
    const Command* c = find_command(e.name);
    ASSERT_NE(c, nullptr) << e.name;
    EXPECT_EQ(c->name, e.name);
    EXPECT_EQ(c->run, e.run) << e.name;
  }
}

TEST(Lookup, NamesMatchExactlyAndWhole) {
  using namespace std::string_view_literals;
  const std::string_view not_commands[] = {
      "get_settings "sv,
      " get_settings"sv,
      "GET_SETTINGS"sv,
      "Get_settings"sv,
      "get_setting"sv,
      "get_settingsx"sv,
      "get_settings\0"sv,
      ""sv,
      "plugin:opener|open_url"sv,
      "Command get_settings not found"sv,
  };
  for (std::string_view name : not_commands) {
    bool replied = false;
    const bool routed = dispatch(
        name, json::Value::object(), [&](Answer) { replied = true; }, test::quiet_app());
    EXPECT_FALSE(routed) << '"' << name << '"';
    EXPECT_FALSE(replied) << '"' << name << '"';
  }
}

TEST(Lookup, UnknownCommandText) {
  EXPECT_EQ(unknown_command_text("get_settings "), "Command get_settings  not found");
  EXPECT_EQ(unknown_command_text("Get_Settings"), "Command Get_Settings not found");
}

}  // namespace
}  // namespace mq::app
