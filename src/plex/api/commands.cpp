// Command handlers of the library reads: arguments in their documented order, then the read.
#include "app/commands.hpp"
#include "plex/api/reads.hpp"

namespace mq::cmd {

app::Answer list_libraries(app::Call& call) {
  std::string server = call.text("server");
  auto token = call.opt_text("token");
  return app::answer(plex_api::list_libraries(server, token));
}

app::Answer fetch_library_content(app::Call& call) {
  std::string server = call.text("server");
  std::string key = call.text("libraryKey");
  auto token = call.opt_text("token");
  auto start = call.opt_usize("start");
  auto size = call.opt_usize("size");
  return app::answer(plex_api::fetch_library_content(server, key, token, start, size));
}

app::Answer fetch_tv_shows(app::Call& call) {
  std::string server = call.text("server");
  std::string key = call.text("libraryKey");
  auto token = call.opt_text("token");
  auto start = call.opt_usize("start");
  auto size = call.opt_usize("size");
  auto query = call.opt_text("query");
  return app::answer(plex_api::fetch_tv_shows(server, key, token, start, size, query));
}

app::Answer fetch_show_episodes(app::Call& call) {
  std::string server = call.text("server");
  std::string key = call.text("showRatingKey");
  auto token = call.opt_text("token");
  auto start = call.opt_usize("start");
  auto size = call.opt_usize("size");
  return app::answer(plex_api::fetch_show_episodes(server, key, token, start, size));
}

app::Answer search_content(app::Call& call) {
  std::string server = call.text("server");
  std::string query = call.text("query");
  auto section_id = call.opt_i32("sectionId");
  auto limit = call.opt_usize("limit");
  auto token = call.opt_text("token");
  return app::answer(plex_api::search_content(server, query, section_id, limit, token));
}

}  // namespace mq::cmd
