#pragma once
// Server images (posters and other thumbnails) as data URLs, kept in a disk cache that is never
// expired: a poster the cache holds costs one file read and no request. Downloads have their own
// client and header set, not the library reads' ones.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "plex/http/http.hpp"

namespace mq::plex::image {

// Absent means no token; the page sends "" when it holds none, which counts as absent too.
using Token = std::optional<std::string>;

// What every answer starts with. The bytes are never looked at, so a PNG gets it as well.
inline constexpr std::string_view kDataUrlPrefix = "data:image/jpeg;base64,";

// ---- Cache names (each one a single path component)

// The server's host and port with every character that is not an ASCII letter or digit written
// as one "_". The port is kept so that two servers on one host never share a poster.
std::string host_key(std::string_view server_url);
// The rating key of a "/library/metadata/<key>[/...]" path; none for any other path.
std::optional<std::string> rating_key_segment(std::string_view image_path);
// The name older versions stored every image under: the whole address and path, flattened.
std::string legacy_name(std::string_view server_url, std::string_view image_path);
// "<host key>_rk_<rating key>" when the path has a non-empty rating key, else the legacy name.
std::string cache_name(std::string_view server_url, std::string_view image_path);

// ---- Requests

// The URLs tried in order, before the token query is added: for each base (the address as
// given, then with the other scheme), the plain URL and, for a thumb under
// "/library/metadata/", the transcoder at 300 x 450.
std::vector<std::string> candidate_urls(std::string_view server_url, std::string_view image_path,
                                        const Token& token);
// A candidate URL with the percent-encoded token added as a query parameter.
std::string request_url(std::string_view candidate, const Token& token);
// The header set of every image request, in order, the token last.
http::Headers image_headers(const Token& token);
// `text` with the token removed in every form a request URL can hold it: raw, percent-encoded,
// and encoded twice inside the transcoder's `url` parameter.
std::string redact(std::string_view text, const Token& token);

// ---- Answers

// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string base64(std::string_view bytes);
// kDataUrlPrefix followed by the Base64 text of `bytes`.
std::string data_url(std::string_view bytes);
// The same appended to `out`, so a caller can frame it without another copy of a poster.
void append_data_url(std::string& out, std::string_view bytes);
// The length of data_url(bytes).
std::size_t data_url_size(std::size_t bytes);

// ---- The fetch

// The download client: 30 s per request, 8 s to connect, any server certificate (servers on a
// LAN have self-signed ones), bodies up to 32 MiB.
http::Options client_options();

struct FetchOptions {
  // Where cache files live; none: no cache at all (nothing read, nothing written).
  std::optional<std::string> thumbnails_dir;
  http::Options http = client_options();
  // Downloads from one server (host and port) running at once; the others wait their turn.
  std::size_t downloads_per_server = 6;
};

// The thumbnails folder of the application's cache folder (none when there is no cache folder),
// and the defaults above.
FetchOptions default_options();

// The image's bytes: from the cache when it holds the image, else downloaded and stored. A server
// known to take only its own access token (request::known_access_token) is asked with that one.
// Fails with "Failed to build HTTP client: ...", "Failed to fetch image: ...", "Image request
// failed with status: ..." or "Failed to read image data: ...", never naming the token.
Result<std::string> fetch_image(std::string_view server_url, std::string_view image_path,
                                Token token, const FetchOptions& options);
// The same as a data URL.
Result<std::string> fetch_plex_image(std::string_view server_url, std::string_view image_path,
                                     Token token, const FetchOptions& options);

}  // namespace mq::plex::image
