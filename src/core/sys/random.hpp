#pragma once
// Random identifiers from the kernel's generator.
#include <string>

namespace mq::sys {

// A random UUID version 4, hyphenated lower-case.
std::string new_uuid_v4();

}  // namespace mq::sys
