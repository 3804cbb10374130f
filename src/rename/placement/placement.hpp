#pragma once
// Movie destination placement: in which folder, relative to the library root, a movie's new file
// name goes. Works in the server's path space and in memory only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::rename::placement {

struct MovieDestinationItem {
  std::string rating_key;
  std::string original_path;         // as the server reports it
  std::string base_name;             // the rendered file name, used as it is
  std::string title;                 // names the movie's own folder
  std::optional<std::int32_t> year;  // accepted, not used
};
MQ_JSON_RECORD(MovieDestinationItem, rating_key, original_path, base_name, title, year)

struct MovieDestinationRequest {
  json::Value settings;  // the whole UiSettings; only movies.ownFolderPerMovie is read
  std::vector<std::string> library_roots;
  std::vector<MovieDestinationItem> items;
};
MQ_JSON_RECORD(MovieDestinationRequest, settings, library_roots, items)

struct MovieDestinationResponseItem {
  std::string rating_key;
  std::string proposed;  // relative to the library root, "/" between folders; "" = not placed
};
MQ_JSON_RECORD(MovieDestinationResponseItem, rating_key, proposed)

// One answer per item, in order. A movie is placed only below a root it lies under at a folder
// boundary; a movie under no root keeps its element with an empty `proposed`, so that it is
// never moved out of its folders into the library root. Fails with "Missing movie settings"
// when `settings` has no member `movies`.
Result<std::vector<MovieDestinationResponseItem>> compute_movie_destinations(
    const MovieDestinationRequest& request);

// The title with each of " * / : < > ? \ | replaced by a space (none where white space already
// stands beside it, so a removed character never doubles a space), trimmed of Unicode white
// space.
std::string safe_folder_name(std::string_view title);
// The name of a movie's own folder: `safe_folder_name` of the title, nothing when that leaves
// "", "." or "..".
std::optional<std::string> own_folder_name(std::string_view title);

}  // namespace mq::rename::placement
