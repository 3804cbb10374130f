#pragma once
// The wording of a system error in every text the engine answers: the system's description
// followed by the number, e.g. "File exists (os error 17)".
#include "core/sys/os_error.hpp"

namespace mq::rename::fileops {

using sys::os_error_text;

}  // namespace mq::rename::fileops
