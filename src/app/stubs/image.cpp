// Placeholder for the image proxy until its module provides it.
#include "app/commands.hpp"
#include "app/stubs/stub.hpp"

namespace mq::cmd {

app::Answer fetch_plex_image(app::Call& call) {
  call.text("serverUrl");
  call.text("imagePath");
  call.opt_text("token");
  return app::stubs::not_built(call);
}

}  // namespace mq::cmd
