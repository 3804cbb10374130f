#include "core/command/handlers.hpp"
#include "core/logging/logging.hpp"
#include "plex/secure/secure.hpp"

namespace mq::cmd {

command::Answer secure_save_token(command::Call& call) {
  const std::string token = call.text("token");
  // The account token: from here on no export or event record carries it.
  logging::note_secret(token);
  return command::answer(plex::secure::secure_save_token(token));
}

command::Answer secure_get_token(command::Call&) {
  auto token = plex::secure::secure_get_token();
  if (token && *token) logging::note_secret(**token);
  return command::answer(std::move(token));
}

command::Answer secure_clear_token(command::Call&) {
  return command::answer(plex::secure::secure_clear_token());
}

}  // namespace mq::cmd
