#include "core/sys/os_error.hpp"

#include <cstring>

namespace mq::sys {

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r: returns the description, which may or may not live in `buf`.
  const char* desc = strerror_r(errnum, buf, sizeof buf);
  return std::string(desc) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace mq::sys
