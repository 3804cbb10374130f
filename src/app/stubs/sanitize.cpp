// Placeholder for the file-name sanitiser command until its module provides it.
#include <string>

#include "app/stubs/stub.hpp"
#include "core/command/handlers.hpp"

namespace {

struct CharacterReplacement {
  std::string separators;
  std::string quotes;
  std::string wildcards;
  std::string brackets;
  std::string general;
};
MQ_JSON_RECORD(CharacterReplacement, separators, quotes, wildcards, brackets, general)

}  // namespace

namespace mq::cmd {

command::Answer sanitize_filename_cmd(command::Call& call) {
  call.text("filename");
  call.get<CharacterReplacement>("settings");
  return app::stubs::not_built(call);
}

}  // namespace mq::cmd
