#pragma once
// Whole-buffer writes over a file descriptor.
#include <string_view>

namespace mq::sys {

// Writes all of `data` to `fd`, resuming after signals and short writes. Answers 0, or the errno
// of the write that failed (the descriptor is left open either way).
int write_all(int fd, std::string_view data);

}  // namespace mq::sys
