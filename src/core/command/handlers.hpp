#pragma once
// One handler per command of the command interface. Each handler extracts its arguments from
// the call in the documented order and runs its operation. The owning module defines it in its
// command adapter (until then a stub in src/app/stubs/ does, with real argument extraction);
// the command table in src/app routes to it.
#include "core/command/call.hpp"

namespace mq::cmd {

// app (write_text_file)
command::Answer write_text_file(command::Call& call);

// core/settings
command::Answer get_settings(command::Call& call);
command::Answer save_settings(command::Call& call);
command::Answer load_show_mapping_cache(command::Call& call);
command::Answer save_show_mapping_cache(command::Call& call);
command::Answer invalidate_show_mapping_cache(command::Call& call);
command::Answer clear_all_show_mapping_caches(command::Call& call);
command::Answer get_cache_directory_path(command::Call& call);
command::Answer generate_mappings_checksum_cmd(command::Call& call);

// core/logging
command::Answer get_logs_directory_path(command::Call& call);

// core/diagnostics
command::Answer export_preview_snapshot(command::Call& call);
command::Answer export_diagnostic_bundle(command::Call& call);
command::Answer export_diagnostic_bundle_zip(command::Call& call);

// plex/discovery
command::Answer plex_discover(command::Call& call);
command::Answer plex_scan_subnet(command::Call& call);

// plex/auth
command::Answer plex_login(command::Call& call);
command::Answer plex_login_status(command::Call& call);
command::Answer plex_logout(command::Call& call);

// plex/secure
command::Answer secure_save_token(command::Call& call);
command::Answer secure_get_token(command::Call& call);
command::Answer secure_clear_token(command::Call& call);

// plex/api (library reads)
command::Answer list_libraries(command::Call& call);
command::Answer fetch_library_content(command::Call& call);
command::Answer fetch_tv_shows(command::Call& call);
command::Answer fetch_show_episodes(command::Call& call);
command::Answer search_content(command::Call& call);
command::Answer fetch_collections(command::Call& call);
command::Answer fetch_collection_items(command::Call& call);

// plex/image (image proxy)
command::Answer fetch_plex_image(command::Call& call);

// rename/path_map
command::Answer test_mapping(command::Call& call);

// rename/sanitize
command::Answer sanitize_filename_cmd(command::Call& call);
command::Answer sanitize_filenames_cmd(command::Call& call);

// rename/placement
command::Answer compute_movie_destinations(command::Call& call);

// rename/video_rename
command::Answer preview_video_renames(command::Call& call);
command::Answer apply_video_renames(command::Call& call);
command::Answer cleanup_empty_folders(command::Call& call);
command::Answer undo_last_rename(command::Call& call);

// rename/subtitle
command::Answer preview_renames(command::Call& call);
command::Answer apply_renames(command::Call& call);

}  // namespace mq::cmd
