#pragma once
// The one form in which system errors cross the command interface.
#include <string>
#include <string_view>

namespace mq::sys {

// "<description> (os error N)", e.g. "File exists (os error 17)".
std::string os_error_text(int errnum);

// Refused before any system call: the system would read the path cut short at the NUL, which
// could name a file the user never chose.
inline constexpr const char* kNulInPathText = "file name contained an unexpected NUL byte";
inline bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace mq::sys
