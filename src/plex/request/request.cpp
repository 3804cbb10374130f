/*
 * Builds and sends the GET reads of a Plex server, and keeps the process-wide table of access
 * tokens that particular servers need. A read walks a list of candidate URLs, gives each request
 * the same headers in the same order and stops at the first HTTP response, whatever its status.
 * The token table sits behind one mutex and is keyed by the normalised server address together
 * with the account token. The walk does not consult that table; it sends whatever token its caller
 * passes.
 */
#include "plex/request/request.hpp"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "core/text/ascii.hpp"
#include "core/version/version.hpp"

namespace mq::plex::request {

std::string fallback_client_id() {
  // Made once, on first use; a function-local static is safe for concurrent first callers.
  static const std::string id = new_uuid_v4();
  return id;
}

std::string origin_from_env(const char* name, std::string_view fallback) {
  if (const char* v = std::getenv(name)) {
    // Copied at once, because getenv's pointer belongs to the environment. A value of "host//" is
    // cut to "host", while "//" is cut to nothing and falls through to the fallback.
    std::string s(v);
    while (!s.empty() && s.back() == '/') s.pop_back();
    if (!s.empty()) return s;
  }
  return std::string(fallback);
}

std::string account_origin() { return origin_from_env("MARQUILL_ACCOUNT_ORIGIN", kAccountOrigin); }

http::Request& with_product_headers(http::Request& request) {
  return request.header("X-Plex-Product", "Marquill")
      .header("X-Plex-Version", "1.0.0")
      .header("X-Plex-Device-Name", "Marquill")
      .header("X-Plex-Device", "Marquill")
      .header("X-Plex-Platform", "linux")
      .header("X-Plex-Platform-Version", "1.0.0");
}

http::Request& with_plex_headers(http::Request& request, std::string_view client_id) {
  request.header("X-Plex-Client-Identifier", std::string(client_id));
  return with_product_headers(request)
      .header("X-Plex-Provides", "controller")
      .header("Accept", "application/json");
}

http::Request& with_read_headers(http::Request& request, const std::optional<std::string>& token) {
  request.header("Accept", "application/json, application/xml;q=0.9")
      .header("Accept-Encoding", "identity")
      .header("Connection", "close");
  if (token) request.header("X-Plex-Token", *token);
  return request;
}

namespace {

// The map may be touched only with the mutex held; the lookup, the store and the erase below each
// take it before their first access.
struct AccessTokens {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, std::string> known;
};

AccessTokens& access_tokens() {
  static AccessTokens* tokens = new AccessTokens();  // never destroyed: worker threads outlive main
  return *tokens;
}

std::pair<std::string, std::string> access_entry(std::string_view account_token,
                                                 std::string_view server_address) {
  return {access_key_of(server_address), std::string(account_token)};
}

}  // namespace

std::string access_key_of(std::string_view server_address) {
  std::string_view rest = server_address;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (text::ascii_iequals(rest.substr(0, scheme.size()), scheme)) {
      rest.remove_prefix(scheme.size());
      break;
    }
  }
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  return text::ascii_lower(std::string(rest));
}

std::optional<std::string> known_access_token(std::string_view account_token,
                                              std::string_view server_address) {
  AccessTokens& tokens = access_tokens();
  std::lock_guard lock(tokens.mutex);
  auto it = tokens.known.find(access_entry(account_token, server_address));
  if (it == tokens.known.end()) return std::nullopt;
  // The returned string is copied while the lock is still held, so a later store or erase cannot
  // affect it.
  return it->second;
}

void remember_access_token(std::string_view account_token, std::string_view server_address,
                           std::string access_token) {
  AccessTokens& tokens = access_tokens();
  std::lock_guard lock(tokens.mutex);
  tokens.known[access_entry(account_token, server_address)] = std::move(access_token);
}

void forget_access_token(std::string_view account_token, std::string_view server_address,
                         std::string_view access_token) {
  AccessTokens& tokens = access_tokens();
  std::lock_guard lock(tokens.mutex);
  auto it = tokens.known.find(access_entry(account_token, server_address));
  // The comparison and the erase happen under one lock. If one thread was refused with token A
  // while another has already stored B, the first thread's call finds B and leaves it alone.
  if (it != tokens.known.end() && it->second == access_token) tokens.known.erase(it);
}

http::Options first_answer_options() {
  http::Options o;
  o.total_timeout = std::chrono::seconds(30);
  o.connect_timeout = std::chrono::seconds(8);
  o.verify_certificates = false;
  o.http1_only = true;
  o.user_agent = version::kUserAgent;
  o.max_redirects = 10;
  return o;
}

Result<http::Response> http_get_with_variants(const std::vector<std::string>& urls,
                                              std::string_view client_id,
                                              const std::optional<std::string>& token) {
  return http_get_with_variants(urls, client_id, token, first_answer_options());
}

Result<http::Response> http_get_with_variants(const std::vector<std::string>& urls,
                                              std::string_view client_id,
                                              const std::optional<std::string>& token,
                                              const http::Options& options) {
  auto client = http::Client::create(options);
  if (!client) return err("http client error: " + client.error());
  std::optional<std::string> last;
  for (const auto& url : urls) {
    // A fresh request for each URL, since the header helpers append and a reused one would pile up
    // duplicates.
    http::Request request;
    request.url = url;
    with_plex_headers(request, client_id);
    with_read_headers(request, token);
    http::Outcome outcome = client->send(request);
    // Only a transport failure moves on to the next URL; a 404 or 401 counts as an answer and ends
    // the walk.
    if (outcome) return std::move(outcome.response());
    // Each failure overwrites the one before, so the final error names the last URL's failure.
    // With an empty URL list it stays unset and the plain message is returned.
    last = http::redact(outcome.failure().describe(), token);
  }
  if (last) return err("all attempts failed: " + *last);
  return err("all attempts failed");
}

}  // namespace mq::plex::request
