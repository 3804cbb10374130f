#include "core/command/handlers.hpp"
#include "core/logging/logging.hpp"
#include "plex/auth/auth.hpp"

namespace mq::cmd {

command::Answer plex_login(command::Call& call) {
  return command::answer(plex::auth::plex_login(call.app().open_url));
}

command::Answer plex_login_status(command::Call&) {
  auto status = plex::auth::plex_login_status();
  // The new account token: from here on no export or event record carries it.
  if (status && status->token) logging::note_secret(*status->token);
  return command::answer(std::move(status));
}

command::Answer plex_logout(command::Call&) { return command::answer(plex::auth::plex_logout()); }

}  // namespace mq::cmd
