#pragma once
// What every read from a Plex Media Server shares: the fallback client identifier, the server
// header set, the read headers and the first-answer GET over URL variants; and where the account
// service is reached.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/sys/random.hpp"
#include "plex/http/http.hpp"

namespace mq::plex::request {

// The client identifier of the reads when no sign-in session exists: a UUID v4 made once per
// process, on first use. (With a session, the reads' command handlers pass the session's.)
std::string fallback_client_id();

using sys::new_uuid_v4;

// The product's lines of every header set sent to a server (product, version, device and
// platform), in their order.
http::Request& with_product_headers(http::Request& request);
// The server header set, in its order, appended to the request.
http::Request& with_plex_headers(http::Request& request, std::string_view client_id);
// The read headers after the set: Accept (second line), Accept-Encoding, Connection, and
// X-Plex-Token when a token is given (an empty token gives an empty header).
http::Request& with_read_headers(http::Request& request, const std::optional<std::string>& token);

// Where the account service is reached: the production origin, unless MARQUILL_ACCOUNT_ORIGIN
// moves it. Used by the sign-in and by the server access token lookup.
inline constexpr std::string_view kAccountOrigin = "https://plex.tv";
std::string account_origin();

// The value of the environment variable `name` without trailing "/", or `fallback` when it is
// unset or empty (or nothing but "/").
std::string origin_from_env(const char* name, std::string_view fallback);

// Servers shared with the account refuse the account token and open to an access token of their
// own, which the account service lists. Once a server is known to take only that token, every
// read and image of it goes with that token first: asking with the account token each time would
// collect a refusal per request. Known per server address (scheme and trailing "/" dropped, ASCII
// letters lower-cased) and account token, for the life of the process.
std::string access_key_of(std::string_view server_address);
std::optional<std::string> known_access_token(std::string_view account_token,
                                              std::string_view server_address);
void remember_access_token(std::string_view account_token, std::string_view server_address,
                           std::string access_token);
// Forgets the token only while it is still `access_token`: a newer one stays.
void forget_access_token(std::string_view account_token, std::string_view server_address,
                         std::string_view access_token);

// The first-answer GET client's settings (30 s total, 8 s connect, no certificate check,
// HTTP/1.1, the application's user agent, 10 redirects).
http::Options first_answer_options();

// GETs each URL in order with the server header set and the read headers; the first answer of
// any status is returned. Fails with "http client error: <debug>" when the client cannot be made,
// or "all attempts failed[: <last transport failure, token redacted>]".
Result<http::Response> http_get_with_variants(const std::vector<std::string>& urls,
                                              std::string_view client_id,
                                              const std::optional<std::string>& token);
// The same walk with other client settings (tests shorten the time-outs).
Result<http::Response> http_get_with_variants(const std::vector<std::string>& urls,
                                              std::string_view client_id,
                                              const std::optional<std::string>& token,
                                              const http::Options& options);

}  // namespace mq::plex::request
