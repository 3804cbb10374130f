#pragma once
// Where the engine may create and remove folders: strictly inside a mapped local root.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rename/path_map/path_map.hpp"

namespace mq::rename::engine {

// The deepest mapped local root that `path` lies strictly inside, if any.
std::optional<std::string> containing_root(const std::string& path,
                                           const std::vector<path_map::PathMapping>& maps);

// The folder `rmdir` would really remove (its parent resolved through symbolic links, the last
// name as it stands) lies strictly inside the real folder of a mapped local root.
bool really_inside(const std::string& folder, const std::vector<path_map::PathMapping>& maps);

// The same for many folders: the roots are resolved once, and each parent once. Only for a pass
// that changes no folder it has already resolved (removing folders deepest first does not).
class RealFolders {
 public:
  explicit RealFolders(const std::vector<path_map::PathMapping>& maps);
  bool really_inside(const std::string& folder);

 private:
  std::vector<path_map::PathMapping> real_roots_;
  std::map<std::string, std::optional<std::string>> real_parents_;
};

}  // namespace mq::rename::engine
