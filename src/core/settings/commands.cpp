// Command handlers of the settings document, the show mapping caches, the mappings checksum and
// the log-directory query.
#include <iostream>

#include "core/command/handlers.hpp"
#include "core/logging/logging.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/show_mapping_cache.hpp"

namespace mq::cmd {

// The document is parsed and written out again in compact form, so the caller gets equivalent
// JSON, not the file's own bytes. A missing or blank file arrives here as {} and is not an error.
command::Answer get_settings(command::Call&) {
  auto r = settings::get_settings();
  if (!r) return command::Answer::reject(r.error());
  return command::Answer::value_json(json::write_compact(r.value()));
}

command::Answer save_settings(command::Call& call) {
  // Any JSON value is taken and merged into the stored document. Members left out keep their
  // stored value, and a null is stored rather than removing anything: {"a":1,"b":2} saved with
  // {"a":null} becomes {"a":null,"b":2}.
  json::Value incoming = call.any("settings");
  return command::answer(settings::save_settings(incoming));
}

command::Answer load_show_mapping_cache(command::Call& call) {
  std::string server_id = call.text("serverId");
  std::string library_id = call.text("libraryId");
  // Having no cache is a success with an empty value; only a path, read or parse failure rejects.
  return command::answer(settings::load_show_mapping_cache(server_id, library_id));
}

command::Answer save_show_mapping_cache(command::Call& call) {
  std::string server_id = call.text("serverId");
  std::string library_id = call.text("libraryId");
  auto cache = call.get<settings::ShowMappingCache>("cache");
  // Unlike settings, the cache is not merged: it replaces the library's whole file.
  return command::answer(settings::save_show_mapping_cache(server_id, library_id, cache));
}

command::Answer invalidate_show_mapping_cache(command::Call& call) {
  std::string server_id = call.text("serverId");
  std::string library_id = call.text("libraryId");
  return command::answer(settings::invalidate_show_mapping_cache(server_id, library_id));
}

command::Answer clear_all_show_mapping_caches(command::Call&) {
  // The progress report goes to standard error; the caller learns only success or the error text.
  return command::answer(settings::clear_all_show_mapping_caches(std::cerr));
}

command::Answer get_cache_directory_path(command::Call&) {
  auto r = settings::get_cache_directory_path();
  if (!r) return command::Answer::reject(r.error());
  // A path is plain bytes, while a JSON string must be valid Unicode, hence the conversion before
  // answering.
  return command::answer_value(json::lossy_utf8(r.value()));
}

command::Answer generate_mappings_checksum_cmd(command::Call& call) {
  std::string server_id = call.text("serverId");
  auto mappings = call.get<std::vector<settings::PathMappingDto>>("mappings");
  return command::answer_value(
      settings::generate_mappings_checksum_with_server(server_id, mappings));
}

command::Answer get_logs_directory_path(command::Call&) {
  return command::answer_value(json::lossy_utf8(logging::log_dir()));
}

}  // namespace mq::cmd
