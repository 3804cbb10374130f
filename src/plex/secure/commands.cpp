#include "app/commands.hpp"
#include "plex/secure/secure.hpp"

namespace mq::cmd {

app::Answer secure_save_token(app::Call& call) {
  const std::string token = call.text("token");
  return app::answer(plex::secure::secure_save_token(token));
}

app::Answer secure_get_token(app::Call&) { return app::answer(plex::secure::secure_get_token()); }

app::Answer secure_clear_token(app::Call&) {
  return app::answer(plex::secure::secure_clear_token());
}

}  // namespace mq::cmd
