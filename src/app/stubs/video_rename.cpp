// Placeholders for the video renaming commands until the engine provides them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/stubs/stub.hpp"
#include "core/command/handlers.hpp"
#include "rename/records/records.hpp"

namespace {

struct MovieDestinationItem {
  std::string rating_key;
  std::string original_path;
  std::string base_name;
  std::string title;
  std::optional<std::int32_t> year;
};
MQ_JSON_RECORD(MovieDestinationItem, rating_key, original_path, base_name, title, year)

struct MovieDestinationRequest {
  mq::json::Value settings;
  std::vector<std::string> library_roots;
  std::vector<MovieDestinationItem> items;
};
MQ_JSON_RECORD(MovieDestinationRequest, settings, library_roots, items)

}  // namespace

using mq::rename::records::PreviewRenamesRequest;

namespace mq::cmd {

using app::stubs::not_built;

command::Answer compute_movie_destinations(command::Call& call) {
  call.get<MovieDestinationRequest>("request");
  return not_built(call);
}

command::Answer preview_video_renames(command::Call& call) {
  call.get<PreviewRenamesRequest>("request");
  return not_built(call);
}

}  // namespace mq::cmd
