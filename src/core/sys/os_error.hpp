#pragma once
// The one form in which system errors cross the command interface.
#include <string>

namespace mq::sys {

// "<description> (os error N)", e.g. "File exists (os error 17)".
std::string os_error_text(int errnum);

}  // namespace mq::sys
