/*
 * Climbs from the asked path towards the root until stat finds something, then reports that path
 * and whether it is a folder.
 */
#include "shell/reveal.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "core/sys/os_error.hpp"

namespace mq::shell {

Result<RevealTarget> reveal_target(std::string path) {
  if (sys::has_nul(path)) return err(sys::kNulInPathText);
  if (path.empty() || path[0] != '/') return err("the path to reveal must be absolute");
  struct stat st;
  while (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return err(sys::os_error_text(errno));
    // With only /a existing, /a/b/c becomes /a/b, then /a. For /x the slash is at 0, and keeping
    // one character leaves / and not an empty path.
    const std::size_t slash = path.find_last_of('/');
    path.resize(slash == 0 ? 1 : slash);
  }
  return RevealTarget{std::move(path), S_ISDIR(st.st_mode)};
}

}  // namespace mq::shell
