// Placeholders for the token-store commands until their module provides them.
#include "app/commands.hpp"
#include "app/stubs/stub.hpp"

namespace mq::cmd {

using app::stubs::not_built;

app::Answer secure_save_token(app::Call& call) {
  call.text("token");
  return not_built(call);
}

app::Answer secure_get_token(app::Call& call) { return not_built(call); }
app::Answer secure_clear_token(app::Call& call) { return not_built(call); }

}  // namespace mq::cmd
