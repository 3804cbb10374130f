// Command handler of the image proxy.
#include "core/command/handlers.hpp"
#include "core/logging/logging.hpp"
#include "plex/image/image.hpp"

namespace mq::cmd {

command::Answer fetch_plex_image(command::Call& call) {
  std::string server_url = call.text("serverUrl");
  std::string image_path = call.text("imagePath");
  auto token = call.opt_text("token");
  if (token) logging::note_secret(*token);
  auto bytes = plex::image::fetch_image(server_url, image_path, std::move(token),
                                        plex::image::default_options());
  if (!bytes) return command::Answer::reject(bytes.error());
  // A data URL holds ASCII letters, digits and ":;,+/=" only, none of which JSON escapes: its
  // JSON form is the text in quotes, built in place rather than copied through the writer.
  std::string json;
  json.reserve(plex::image::data_url_size(bytes->size()) + 3);
  json += '"';
  plex::image::append_data_url(json, *bytes);
  json += '"';
  return command::Answer::value_json(std::move(json));
}

}  // namespace mq::cmd
