#pragma once
// What every read from a Plex Media Server shares: the client identifier, the server header set,
// the read headers and the first-answer GET over URL variants. (The server bases of an address
// are each read's own: see plex/api/urls.hpp.)
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "plex/http/http.hpp"

namespace mq::plex::request {

// The sign-in session's client identifier, or nothing when no session exists (or its lock is
// unusable). The sign-in module installs its reader before it first stores a session; until then
// (and with no reader) current_client_id gives the fallback identifier.
using SessionClientIdReader = std::optional<std::string> (*)();
void set_session_client_id_reader(SessionClientIdReader reader);

// The session's identifier when a session exists, else the per-process fallback identifier
// (a UUID v4 made once, on first use). Never fails.
std::string current_client_id();
// The fallback identifier alone (made on first use).
std::string fallback_client_id();

// A random UUID version 4, hyphenated lower-case.
std::string new_uuid_v4();

// The server header set, in its order, appended to the request.
http::Request& with_plex_headers(http::Request& request, std::string_view client_id);
// The read headers after the set: Accept (second line), Accept-Encoding, Connection, and
// X-Plex-Token when a token is given (an empty token gives an empty header).
http::Request& with_read_headers(http::Request& request, const std::optional<std::string>& token);

// The first-answer GET client's settings (30 s total, 8 s connect, no certificate check,
// HTTP/1.1, "Marquill/0.1.0", 10 redirects).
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
