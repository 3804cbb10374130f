#pragma once
// The library reads: sections with their folders, section contents, shows, episodes and search.
// Every function blocks its thread for as long as its requests take; long commands call them
// from their worker threads.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"
#include "plex/api/body.hpp"
#include "plex/api/convert.hpp"
#include "plex/api/sections.hpp"

namespace mq::plex::api {

using Token = std::optional<std::string>;

// The longest answer body a read takes as text.
inline constexpr std::size_t kMaxTextBody = 10 * 1024 * 1024;

// Every read sends `client_id` as its client identifier, on every request it makes.

// list_libraries: the sections of a server with their root folders.
Result<std::vector<PlexLibraryDto>> list_libraries(std::string_view server, const Token& token,
                                                   std::string_view client_id);

// The server's own access token from the account's resources list, for a server base; nothing
// on any failure. A connection leads to the server when its URI ends with the base, or when its
// address and port are the base's host and port.
std::optional<std::string> fetch_server_access_token(std::string_view account_token,
                                                     std::string_view server_base,
                                                     std::string_view client_id);

// The same lookup for the reads after the listing, which ask the account service once per server
// base and account token for the life of the process: a found token is remembered, a failed
// lookup is not.
std::optional<std::string> server_access_token(std::string_view account_token,
                                               std::string_view server_base,
                                               std::string_view client_id);
// Drops a remembered token that no longer opens the server, so that the next 401 asks again.
void forget_server_access_token(std::string_view account_token, std::string_view server_base);

// The second, independent client over the section list URLs, used when the first got no answer.
Result<std::vector<PlexLibraryDto>> fetch_sections_blocking(std::string_view server_base,
                                                            const std::vector<std::string>& urls,
                                                            const Token& token,
                                                            std::string_view client_id);

// The root folders of one section, read from the section's own page.
Result<std::vector<std::string>> fetch_section_roots(const std::vector<std::string>& bases,
                                                     std::string_view key, const Token& token,
                                                     std::string_view client_id);

Result<json::Value> fetch_library_content(std::string_view server, std::string_view library_key,
                                          const Token& token, std::optional<std::uint64_t> start,
                                          std::optional<std::uint64_t> size,
                                          std::string_view client_id);

Result<json::Value> fetch_tv_shows(std::string_view server, std::string_view library_key,
                                   const Token& token, std::optional<std::uint64_t> start,
                                   std::optional<std::uint64_t> size,
                                   const std::optional<std::string>& query,
                                   std::string_view client_id);

Result<json::Value> fetch_show_episodes(std::string_view server, std::string_view show_rating_key,
                                        const Token& token, std::optional<std::uint64_t> start,
                                        std::optional<std::uint64_t> size,
                                        std::string_view client_id);

Result<json::Value> search_content(std::string_view server, std::string_view query,
                                   std::optional<std::int32_t> section_id,
                                   std::optional<std::uint64_t> limit, const Token& token,
                                   std::string_view client_id);

// fetch_collections / fetch_collection_items: `server` is host and port without a scheme; plain
// HTTP is tried first, HTTPS second (certificates checked), the token only ever in a header.
// The first transport failure ends the read; an answer outside 2xx moves on to the next URL.
Result<json::Value> fetch_collections(std::string_view server, std::string_view library_key,
                                      const Token& token, std::string_view client_id);
Result<json::Value> fetch_collection_items(std::string_view server, std::string_view collection_key,
                                           const Token& token, std::string_view client_id);

// "404 Not Found"; a code without a standard phrase gives "599 <unknown status code>".
std::string status_phrase(int status);

// The machine's device name: its pretty host name, else its host name, else "computer".
std::string device_name();

}  // namespace mq::plex::api
