// Placeholder for the image proxy until its module provides it.
#include "app/stubs/stub.hpp"
#include "core/command/handlers.hpp"

namespace mq::cmd {

command::Answer fetch_plex_image(command::Call& call) {
  call.text("serverUrl");
  call.text("imagePath");
  call.opt_text("token");
  return app::stubs::not_built(call);
}

}  // namespace mq::cmd
