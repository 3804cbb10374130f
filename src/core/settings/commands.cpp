// Command handlers of the settings document, the show mapping caches, the mappings checksum and
// the log-directory query.
#include <iostream>

#include "app/commands.hpp"
#include "core/logging/logging.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/show_mapping_cache.hpp"

namespace mq::cmd {

app::Answer get_settings(app::Call&) {
  auto r = settings::get_settings();
  if (!r) return app::Answer::reject(r.error());
  return app::Answer::value_json(json::write_compact(r.value()));
}

app::Answer save_settings(app::Call& call) {
  json::Value incoming = call.any("settings");
  return app::answer(settings::save_settings(incoming));
}

app::Answer load_show_mapping_cache(app::Call& call) {
  std::string server_id = call.text("serverId");
  std::string library_id = call.text("libraryId");
  return app::answer(settings::load_show_mapping_cache(server_id, library_id));
}

app::Answer save_show_mapping_cache(app::Call& call) {
  std::string server_id = call.text("serverId");
  std::string library_id = call.text("libraryId");
  auto cache = call.get<settings::ShowMappingCache>("cache");
  return app::answer(settings::save_show_mapping_cache(server_id, library_id, cache));
}

app::Answer invalidate_show_mapping_cache(app::Call& call) {
  std::string server_id = call.text("serverId");
  std::string library_id = call.text("libraryId");
  return app::answer(settings::invalidate_show_mapping_cache(server_id, library_id));
}

app::Answer clear_all_show_mapping_caches(app::Call&) {
  return app::answer(settings::clear_all_show_mapping_caches(std::cerr));
}

app::Answer get_cache_directory_path(app::Call&) {
  auto r = settings::get_cache_directory_path();
  if (!r) return app::Answer::reject(r.error());
  return app::answer_value(json::lossy_utf8(r.value()));
}

app::Answer generate_mappings_checksum_cmd(app::Call& call) {
  std::string server_id = call.text("serverId");
  auto mappings = call.get<std::vector<settings::PathMappingDto>>("mappings");
  return app::answer_value(settings::generate_mappings_checksum_with_server(server_id, mappings));
}

app::Answer get_logs_directory_path(app::Call&) {
  return app::answer_value(json::lossy_utf8(logging::log_dir()));
}

}  // namespace mq::cmd
