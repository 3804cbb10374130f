#pragma once
// One handler per command of the command interface. Each handler extracts its arguments from
// the call in the documented order and runs its operation. The owning module defines it (until
// then a stub in src/app/stubs/ does, with real argument extraction).
#include "app/call.hpp"

namespace mq::cmd {

// app (write_text_file)
app::Answer write_text_file(app::Call& call);

// core/settings
app::Answer get_settings(app::Call& call);
app::Answer save_settings(app::Call& call);
app::Answer load_show_mapping_cache(app::Call& call);
app::Answer save_show_mapping_cache(app::Call& call);
app::Answer invalidate_show_mapping_cache(app::Call& call);
app::Answer clear_all_show_mapping_caches(app::Call& call);
app::Answer get_cache_directory_path(app::Call& call);
app::Answer generate_mappings_checksum_cmd(app::Call& call);

// core/logging
app::Answer get_logs_directory_path(app::Call& call);

// core/diagnostics
app::Answer export_preview_snapshot(app::Call& call);
app::Answer export_diagnostic_bundle(app::Call& call);
app::Answer export_diagnostic_bundle_zip(app::Call& call);

// plex/discovery
app::Answer plex_discover(app::Call& call);
app::Answer plex_scan_subnet(app::Call& call);

// plex/auth
app::Answer plex_login(app::Call& call);
app::Answer plex_login_status(app::Call& call);
app::Answer plex_logout(app::Call& call);

// plex/secure
app::Answer secure_save_token(app::Call& call);
app::Answer secure_get_token(app::Call& call);
app::Answer secure_clear_token(app::Call& call);

// plex/api (library reads)
app::Answer list_libraries(app::Call& call);
app::Answer fetch_library_content(app::Call& call);
app::Answer fetch_tv_shows(app::Call& call);
app::Answer fetch_show_episodes(app::Call& call);
app::Answer search_content(app::Call& call);
app::Answer fetch_collections(app::Call& call);
app::Answer fetch_collection_items(app::Call& call);

// plex/image (image proxy)
app::Answer fetch_plex_image(app::Call& call);

// rename/path_map
app::Answer test_mapping(app::Call& call);

// rename/sanitize
app::Answer sanitize_filename_cmd(app::Call& call);

// rename/video_rename
app::Answer compute_movie_destinations(app::Call& call);
app::Answer preview_video_renames(app::Call& call);
app::Answer apply_video_renames(app::Call& call);
app::Answer cleanup_empty_folders(app::Call& call);
app::Answer undo_last_rename(app::Call& call);

// rename/subtitle
app::Answer preview_renames(app::Call& call);
app::Answer apply_renames(app::Call& call);

}  // namespace mq::cmd
