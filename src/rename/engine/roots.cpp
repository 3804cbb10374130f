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
    if (!best || d > depth) {
      best = m.local_root;
      depth = d;
    }
  }
  return best;
}

bool really_inside(const std::string& folder, const std::vector<path_map::PathMapping>& maps) {
  std::string parent = fs::parent_of(folder);
  if (parent.empty()) return false;
  auto rp = fs::real_path(parent);
  if (!rp) return false;
  std::string real = fs::join(*rp, fs::file_name_of(folder));
  std::vector<path_map::PathMapping> real_roots;
  for (const auto& m : maps) {
    if (m.local_root.empty() || m.local_root.front() != '/') continue;
    if (auto r = fs::real_path(m.local_root)) {
      real_roots.push_back({m.server_id, m.plex_root, *r, m.platform});
    }
  }
  return path_map::inside_local_roots(real, real_roots) &&
         !path_map::is_local_root(real, real_roots);
}

}  // namespace mq::rename::engine
