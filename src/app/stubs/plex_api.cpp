// Placeholders for the library reads until their module provides them.
#include "app/commands.hpp"
#include "app/stubs/stub.hpp"

namespace mq::cmd {

using app::stubs::not_built;

app::Answer list_libraries(app::Call& call) {
  call.text("server");
  call.opt_text("token");
  return not_built(call);
}

app::Answer fetch_library_content(app::Call& call) {
  call.text("server");
  call.text("libraryKey");
  call.opt_text("token");
  call.opt_usize("start");
  call.opt_usize("size");
  return not_built(call);
}

app::Answer fetch_tv_shows(app::Call& call) {
  call.text("server");
  call.text("libraryKey");
  call.opt_text("token");
  call.opt_usize("start");
  call.opt_usize("size");
  call.opt_text("query");
  return not_built(call);
}

app::Answer fetch_show_episodes(app::Call& call) {
  call.text("server");
  call.text("showRatingKey");
  call.opt_text("token");
  call.opt_usize("start");
  call.opt_usize("size");
  return not_built(call);
}

app::Answer search_content(app::Call& call) {
  call.text("server");
  call.text("query");
  call.opt_i32("sectionId");
  call.opt_usize("limit");
  call.opt_text("token");
  return not_built(call);
}

app::Answer fetch_collections(app::Call& call) {
  call.text("server");
  call.text("libraryKey");
  call.opt_text("token");
  return not_built(call);
}

app::Answer fetch_collection_items(app::Call& call) {
  call.text("server");
  call.text("collectionRatingKey");
  call.opt_text("token");
  return not_built(call);
}

}  // namespace mq::cmd
