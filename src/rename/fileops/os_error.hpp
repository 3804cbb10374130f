#pragma once
// The wording of a system error in every text the engine answers: the system's description
// followed by the number, e.g. "File exists (os error 17)".
#include <cstring>
#include <string>

namespace mq::rename {

inline std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r may return a static text instead of filling buf.
  const char* s = strerror_r(err, buf, sizeof buf);
  return std::string(s) + " (os error " + std::to_string(err) + ")";
}

}  // namespace mq::rename
