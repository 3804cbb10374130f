#pragma once
// The engine's own movie and episode proposals: from one item, a naming template and the user's
// UiSettings, the rename operation giving the file its new path relative to the library root.
// Pure functions; the page computes its proposals with its own, different rules.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"
#include "rename/records/records.hpp"

namespace mq::rename::naming {

struct MovieItem {
  std::string rating_key;
  std::string title;
  std::string path;
  std::vector<std::string> genres;  // the first names the genre folder
  std::optional<std::string> collection;
  std::optional<std::string> imdb;
  std::optional<std::string> tmdb;
  std::optional<std::string> tvdb;
  std::optional<std::int32_t> year;
};

struct EpisodeItem {
  std::string rating_key;
  std::string title;
  std::string path;
  std::string show_title;
  std::string season_title;
  std::optional<std::string> imdb;
  std::optional<std::string> tmdb;
  std::optional<std::string> tvdb;
  std::optional<std::int32_t> year;
  std::int32_t season = 0;  // 0 for specials
  std::int32_t episode = 0;
};

// Operation "movie_" + rating key; fails with "Missing movie settings" when `settings` has no
// member `movies`.
Result<records::RenameOperation> compute_movie_proposal(const MovieItem& item,
                                                        std::string_view tmpl,
                                                        const json::Value& settings);

// Operation "episode_" + rating key; fails with "Missing TV settings" when `settings` has no
// member `tv`.
Result<records::RenameOperation> compute_episode_proposal(const EpisodeItem& item,
                                                          std::string_view tmpl,
                                                          const json::Value& settings);

// "<year> - " in place of the folder's first segment ("A/Film (2010)" -> "2010 - Film (2010)"),
// unless a segment already begins with "<year> -".
std::string apply_chronological_prefix(std::string_view folder, std::int32_t year);

// "Season " and the number zero-padded to two characters after the sign ("Season 03",
// "Season -1").
std::string season_folder_name(std::int32_t season);

}  // namespace mq::rename::naming
