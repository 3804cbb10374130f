#pragma once
// Shared by the placeholder handlers: arguments are read for real, then the call is refused.
#include "app/call.hpp"

namespace mq::app::stubs {

inline Answer not_built(const Call& call) {
  return Answer::reject(call.command() + " is not built yet");
}

}  // namespace mq::app::stubs
