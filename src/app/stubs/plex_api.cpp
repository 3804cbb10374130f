// Placeholders for the library reads until their module provides them.
#include "app/stubs/stub.hpp"
#include "core/command/handlers.hpp"

namespace mq::cmd {

using app::stubs::not_built;

command::Answer fetch_collections(command::Call& call) {
  call.text("server");
  call.text("libraryKey");
  call.opt_text("token");
  return not_built(call);
}

command::Answer fetch_collection_items(command::Call& call) {
  call.text("server");
  call.text("collectionRatingKey");
  call.opt_text("token");
  return not_built(call);
}

}  // namespace mq::cmd
