// Command handlers of the library and collection reads: arguments in their documented order,
// then the read, with the client identifier of the sign-in session (or the process's own when
// there is none).
#include "core/command/handlers.hpp"
#include "plex/api/reads.hpp"
#include "core/logging/logging.hpp"
#include "plex/auth/auth.hpp"

namespace mq::cmd {

namespace {

// The account token the page holds: from here on no export or event record carries it.
std::optional<std::string> token_arg(command::Call& call) {
  auto token = call.opt_text("token");
  if (token) logging::note_secret(*token);
  return token;
}

}  // namespace

command::Answer list_libraries(command::Call& call) {
  std::string server = call.text("server");
  auto token = token_arg(call);
  return command::answer(plex::api::list_libraries(server, token, plex::auth::current_client_id()));
}

namespace {

// What every paged read takes first, in the documented order: server, the key of what is
// read, token, start, size.
struct PagedArgs {
  std::string server;
  std::string key;
  plex::api::Token token;
  std::optional<std::uint64_t> start;
  std::optional<std::uint64_t> size;
};

PagedArgs paged_args(command::Call& call, std::string_view key_name) {
  PagedArgs a;
  a.server = call.text("server");
  a.key = call.text(key_name);
  a.token = token_arg(call);
  a.start = call.opt_usize("start");
  a.size = call.opt_usize("size");
  return a;
}

}  // namespace

command::Answer fetch_library_content(command::Call& call) {
  PagedArgs a = paged_args(call, "libraryKey");
  return command::answer(plex::api::fetch_library_content(a.server, a.key, a.token, a.start, a.size,
                                                          plex::auth::current_client_id()));
}

command::Answer fetch_tv_shows(command::Call& call) {
  PagedArgs a = paged_args(call, "libraryKey");
  auto query = call.opt_text("query");
  return command::answer(plex::api::fetch_tv_shows(a.server, a.key, a.token, a.start, a.size, query,
                                                   plex::auth::current_client_id()));
}

command::Answer fetch_show_episodes(command::Call& call) {
  PagedArgs a = paged_args(call, "showRatingKey");
  return command::answer(plex::api::fetch_show_episodes(a.server, a.key, a.token, a.start, a.size,
                                                        plex::auth::current_client_id()));
}

command::Answer search_content(command::Call& call) {
  std::string server = call.text("server");
  std::string query = call.text("query");
  auto section_id = call.opt_i32("sectionId");
  auto limit = call.opt_usize("limit");
  auto token = token_arg(call);
  return command::answer(plex::api::search_content(server, query, section_id, limit, token,
                                                   plex::auth::current_client_id()));
}

command::Answer fetch_collections(command::Call& call) {
  std::string server = call.text("server");
  std::string key = call.text("libraryKey");
  auto token = token_arg(call);
  return command::answer(
      plex::api::fetch_collections(server, key, token, plex::auth::current_client_id()));
}

command::Answer fetch_collection_items(command::Call& call) {
  std::string server = call.text("server");
  std::string key = call.text("collectionRatingKey");
  auto token = token_arg(call);
  return command::answer(
      plex::api::fetch_collection_items(server, key, token, plex::auth::current_client_id()));
}

}  // namespace mq::cmd
