// Placeholders for the sign-in commands until their module provides them.
#include "app/commands.hpp"
#include "app/stubs/stub.hpp"

namespace mq::cmd {

using app::stubs::not_built;

app::Answer plex_login(app::Call& call) { return not_built(call); }
app::Answer plex_login_status(app::Call& call) { return not_built(call); }
app::Answer plex_logout(app::Call& call) { return not_built(call); }

}  // namespace mq::cmd
