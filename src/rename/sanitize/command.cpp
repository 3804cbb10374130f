#include "core/command/handlers.hpp"
#include "rename/sanitize/sanitize.hpp"

#include <string>
#include <vector>

namespace mq::cmd {

command::Answer sanitize_filename_cmd(command::Call& call) {
  const std::string filename = call.text("filename");
  const auto choices = call.get<rename::sanitize::CharacterReplacement>("settings");
  return command::answer_value(rename::sanitize::sanitize_filename(filename, choices));
}

// The page's proposals ask for a whole group of names at once: one round trip instead of one
// per row. Each answer is what sanitize_filename_cmd gives for that name.
command::Answer sanitize_filenames_cmd(command::Call& call) {
  const auto filenames = call.get<std::vector<std::string>>("filenames");
  const auto choices = call.get<rename::sanitize::CharacterReplacement>("settings");
  std::vector<std::string> out;
  out.reserve(filenames.size());
  for (const std::string& filename : filenames) {
    out.push_back(rename::sanitize::sanitize_filename(filename, choices));
  }
  return command::answer_value(out);
}

}  // namespace mq::cmd
