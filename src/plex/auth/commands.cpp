#include "core/command/handlers.hpp"
#include "plex/auth/auth.hpp"

namespace mq::cmd {

command::Answer plex_login(command::Call& call) {
  return command::answer(plex::auth::plex_login(call.app().open_url));
}

command::Answer plex_login_status(command::Call&) {
  return command::answer(plex::auth::plex_login_status());
}

command::Answer plex_logout(command::Call&) { return command::answer(plex::auth::plex_logout()); }

}  // namespace mq::cmd
