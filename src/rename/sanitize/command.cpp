#include "core/command/handlers.hpp"
#include "rename/sanitize/sanitize.hpp"

namespace mq::cmd {

command::Answer sanitize_filename_cmd(command::Call& call) {
  const std::string filename = call.text("filename");
  const auto choices = call.get<rename::sanitize::CharacterReplacement>("settings");
  return command::answer_value(rename::sanitize::sanitize_filename(filename, choices));
}

}  // namespace mq::cmd
