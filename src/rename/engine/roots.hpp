#pragma once
// Where the engine may create and remove folders: strictly inside a mapped local root.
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

}  // namespace mq::rename::engine
