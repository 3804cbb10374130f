#pragma once
// Shared by the placeholder handlers: arguments are read for real, then the call is refused.
#include "core/command/call.hpp"

namespace mq::app::stubs {

inline command::Answer not_built(const command::Call& call) {
  return command::Answer::reject(call.command() + " is not built yet");
}

}  // namespace mq::app::stubs
