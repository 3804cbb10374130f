/*
 * Matches paths against the mapped local roots, either as they are written or, before a folder is
 * removed, with symbolic links resolved on both sides.
 */
#include "rename/engine/roots.hpp"

#include "core/fs/fs.hpp"

namespace mq::rename::engine {

std::optional<std::string> containing_root(const std::string& path,
                                           const std::vector<path_map::PathMapping>& maps) {
  std::optional<std::string> best;
  std::size_t depth = 0;
  for (const auto& m : maps) {
    if (!path_map::inside_local_roots(path, {m})) continue;
    const std::size_t d = path_map::components(m.local_root).size();
    // For /a/b/c under roots /a and /a/b, the longer /a/b wins in either order; at equal depth the
    // first stays.
    if (!best || d > depth) {
      best = m.local_root;
      depth = d;
    }
  }
  return best;
}

bool really_inside(const std::string& folder, const std::vector<path_map::PathMapping>& maps) {
  return RealFolders(maps).really_inside(folder);
}

RealFolders::RealFolders(const std::vector<path_map::PathMapping>& maps) {
  for (const auto& m : maps) {
    if (m.local_root.empty() || m.local_root.front() != '/') continue;
    if (auto r = fs::real_path(m.local_root)) {
      // A root that cannot be resolved is left out, so no folder counts as inside it.
      real_roots_.push_back({m.server_id, m.plex_root, *r, m.platform});
    }
  }
}

bool RealFolders::really_inside(const std::string& folder) {
  std::string parent = fs::parent_of(folder);
  if (parent.empty()) return false;
  auto [at, fresh] = real_parents_.try_emplace(parent);
  // A failure is remembered too, so that parent keeps answering false.
  if (fresh) at->second = fs::real_path(parent);
  if (!at->second) return false;
  std::string real = fs::join(*at->second, fs::file_name_of(folder));
  return path_map::inside_local_roots(real, real_roots_) &&
         !path_map::is_local_root(real, real_roots_);
}

}  // namespace mq::rename::engine
