/*
 * Ties each command name to its handler and to the way it runs, and finds entries by name. A
 * lookup walks the application's table first and turns to the test table only on a miss, so an
 * application command wins over a test command of the same name. Results are pointers into the
 * tables, not copies, and null means the name is unknown, which dispatch reports by returning
 * false.
 */
#include "app/command_table.hpp"

#include "core/command/handlers.hpp"

namespace mq::app {

namespace {

constexpr Run Q = Run::Quick;
constexpr Run L = Run::Long;

// Rows may stand in any order as long as names are unique; the second of two equal names would
// never be found. Choose the last column with care: a quick handler that blocks delays every quick
// command queued after it.
constexpr Command kCommands[] = {
    {"get_settings", &cmd::get_settings, Q},
    {"save_settings", &cmd::save_settings, Q},
    {"load_show_mapping_cache", &cmd::load_show_mapping_cache, Q},
    {"save_show_mapping_cache", &cmd::save_show_mapping_cache, Q},
    {"invalidate_show_mapping_cache", &cmd::invalidate_show_mapping_cache, Q},
    {"clear_all_show_mapping_caches", &cmd::clear_all_show_mapping_caches, Q},
    {"get_cache_directory_path", &cmd::get_cache_directory_path, Q},
    {"get_logs_directory_path", &cmd::get_logs_directory_path, Q},
    {"generate_mappings_checksum_cmd", &cmd::generate_mappings_checksum_cmd, Q},
    {"export_preview_snapshot", &cmd::export_preview_snapshot, Q},
    {"export_diagnostic_bundle", &cmd::export_diagnostic_bundle, Q},
    {"export_diagnostic_bundle_zip", &cmd::export_diagnostic_bundle_zip, Q},
    {"write_text_file", &cmd::write_text_file, L},
    {"plex_discover", &cmd::plex_discover, L},
    {"plex_scan_subnet", &cmd::plex_scan_subnet, L},
    {"plex_login", &cmd::plex_login, L},
    {"plex_login_status", &cmd::plex_login_status, Q},
    {"plex_logout", &cmd::plex_logout, Q},
    {"secure_save_token", &cmd::secure_save_token, Q},
    {"secure_get_token", &cmd::secure_get_token, Q},
    {"secure_clear_token", &cmd::secure_clear_token, Q},
    {"list_libraries", &cmd::list_libraries, L},
    {"fetch_library_content", &cmd::fetch_library_content, L},
    {"fetch_tv_shows", &cmd::fetch_tv_shows, L},
    {"fetch_show_episodes", &cmd::fetch_show_episodes, L},
    {"search_content", &cmd::search_content, L},
    {"fetch_collections", &cmd::fetch_collections, L},
    {"fetch_collection_items", &cmd::fetch_collection_items, L},
    {"fetch_plex_image", &cmd::fetch_plex_image, L},
    {"test_mapping", &cmd::test_mapping, L},
    {"sanitize_filename_cmd", &cmd::sanitize_filename_cmd, Q},
    {"sanitize_filenames_cmd", &cmd::sanitize_filenames_cmd, Q},
    {"compute_movie_destinations", &cmd::compute_movie_destinations, Q},
    {"preview_video_renames", &cmd::preview_video_renames, L},
    {"apply_video_renames", &cmd::apply_video_renames, L},
    {"cleanup_empty_folders", &cmd::cleanup_empty_folders, L},
    {"undo_last_rename", &cmd::undo_last_rename, L},
    {"preview_renames", &cmd::preview_renames, L},
    {"apply_renames", &cmd::apply_renames, L},
};

// Adding or removing a row stops the build until this count is changed too.
static_assert(std::size(kCommands) == 39);

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const Command> command_table() { return kCommands; }

// The result points into the caller's table, which must therefore outlive it. dispatch_in keeps
// this pointer in a job that may run after it has returned.
const Command* find_in(std::span<const Command> table, std::string_view name) {
  for (const Command& c : table) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

const Command* find_command(std::string_view name) {
  if (const Command* c = find_in(command_table(), name)) return c;
  return find_in(test_command_table(), name);
}

}  // namespace mq::app
