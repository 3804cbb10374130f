#include "app/commands.hpp"
#include "rename/path_map/path_map.hpp"

namespace mq::cmd {

app::Answer test_mapping(app::Call& call) {
  call.text("serverId");
  call.text("plexRoot");
  const std::string local_root = call.text("localRoot");
  return app::answer_value(rename::path_map::test_mapping(local_root));
}

}  // namespace mq::cmd
