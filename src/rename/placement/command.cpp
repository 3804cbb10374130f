/*
 * Reads the call's `request` as a typed record and answers with the destinations computed from it.
 */
#include "core/command/handlers.hpp"
#include "rename/placement/placement.hpp"

namespace mq::cmd {

command::Answer compute_movie_destinations(command::Call& call) {
  const auto request = call.get<rename::placement::MovieDestinationRequest>("request");
  return command::answer(rename::placement::compute_movie_destinations(request));
}

}  // namespace mq::cmd
