#include "app/commands.hpp"
#include "plex/auth/auth.hpp"

namespace mq::cmd {

app::Answer plex_login(app::Call& call) { return app::answer(plex::auth::plex_login(call.app())); }

app::Answer plex_login_status(app::Call&) { return app::answer(plex::auth::plex_login_status()); }

app::Answer plex_logout(app::Call&) { return app::answer(plex::auth::plex_logout()); }

}  // namespace mq::cmd
