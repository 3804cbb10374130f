// Placeholders for the library reads until their module provides them.
#include "app/commands.hpp"
#include "app/stubs/stub.hpp"

namespace mq::cmd {

using app::stubs::not_built;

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
