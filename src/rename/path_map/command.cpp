/*
 * Runs the folder test on the call's local root with the default time limit and answers its
 * result.
 */
#include "core/command/handlers.hpp"
#include "rename/path_map/path_map.hpp"

namespace mq::cmd {

command::Answer test_mapping(command::Call& call) {
  call.text("serverId");
  call.text("plexRoot");
  const std::string local_root = call.text("localRoot");
  return command::answer_value(rename::path_map::test_mapping(local_root));
}

}  // namespace mq::cmd
