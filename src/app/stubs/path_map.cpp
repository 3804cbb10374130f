// Placeholder for the mapping test until the path-mapping module provides it.
#include "app/commands.hpp"
#include "app/stubs/stub.hpp"

namespace mq::cmd {

app::Answer test_mapping(app::Call& call) {
  call.text("serverId");
  call.text("plexRoot");
  call.text("localRoot");
  return app::stubs::not_built(call);
}

}  // namespace mq::cmd
