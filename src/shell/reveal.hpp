#pragma once
// What the file manager is asked to show for a path the page hands the opener. Needs no display;
// it reads the disk, so it runs on a worker, never on the window's thread (a dead network mount
// never answers a stat).
#include <string>

#include "core/result.hpp"

namespace mq::shell {

struct RevealTarget {
  std::string path;
  bool is_dir = false;
};

// `path` itself when it exists, otherwise its nearest existing ancestor (the log folder is
// revealed before the first log is written). Refuses a path holding a NUL byte, a relative path,
// and one whose lookup fails for another reason than a missing entry (the system's text).
Result<RevealTarget> reveal_target(std::string path);

}  // namespace mq::shell
