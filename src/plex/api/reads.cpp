#include "plex/api/reads.hpp"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <utility>

#include "core/logging/logging.hpp"
#include "core/text/ascii.hpp"
#include "core/version/version.hpp"
#include "plex/api/urls.hpp"
#include "plex/http/http.hpp"
#include "plex/request/request.hpp"

namespace mq::plex::api {
namespace {

using namespace std::chrono_literals;

// The listing's clients and the per-section read: 20 s for the whole request, no certificate
// check, HTTP/1.1, no pooling (every request is a fresh handle).
http::Options listing_options() {
  http::Options o;
  o.total_timeout = 20s;
  o.verify_certificates = false;
  o.http1_only = true;
  o.user_agent = std::string(version::kUserAgent);
  o.max_redirects = 10;
  return o;
}

// The blocking fallbacks' clients: certificates checked, 30 s to connect, at most 5 redirects.
http::Options fallback_options(std::chrono::milliseconds total_timeout) {
  http::Options o;
  o.total_timeout = total_timeout;
  o.connect_timeout = 30s;
  o.verify_certificates = true;
  o.max_redirects = 5;
  return o;
}

http::Request read_request(const std::string& url, std::string_view client_id, const Token& token) {
  http::Request r;
  r.url = url;
  request::with_plex_headers(r, client_id);
  request::with_read_headers(r, token);
  return r;
}

// The fallback clients' own header set: no X-Plex-Platform-Version or X-Plex-Provides, the
// application's version, and the device named after the machine.
http::Request fallback_request(const std::string& url, std::string_view client_id,
                               const Token& token) {
  http::Request r;
  r.url = url;
  r.header("Accept", "application/json, application/xml;q=0.9")
      .header("Accept-Encoding", "identity")
      .header("Connection", "close")
      .header("User-Agent", std::string(version::kUserAgent))
      .header("X-Plex-Product", "Marquill")
      .header("X-Plex-Version", version::kText)
      .header("X-Plex-Client-Identifier", std::string(client_id))
      .header("X-Plex-Platform", "linux")
      .header("X-Plex-Device", "linux")
      .header("X-Plex-Device-Name", device_name());
  if (token) r.header("X-Plex-Token", *token);
  return r;
}

// How a blocking client describes an answer it counts as a failure (status 400 and above).
std::string status_failure(const http::Response& resp, const std::string& url) {
  const char* kind = resp.status >= 500 ? "server error" : "client error";
  return std::string("HTTP status ") + kind + " (" + status_phrase(resp.status) + ") for url (" +
         url + ")";
}

// A body read lossily: a stray invalid byte must not turn a page into an error.
Result<std::string> body_text(const http::Response& resp) { return resp.text(); }

// Where an unreadable body counts as the empty text.
std::string body_or_empty(const http::Response& resp) {
  auto t = resp.text();
  return t ? std::move(t).value() : std::string();
}

std::optional<json::Value> parse_json(std::string_view text) {
  auto r = json::parse(text);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

using text::ascii_lower;

bool declares_json(const http::Response& resp) {
  return ascii_lower(resp.content_type()).find("application/json") != std::string::npos;
}

std::string trim_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

void log_listing(std::string_view server, const std::string& message) {
  logging::log_event("ERROR", "list_libraries", message,
                     json::Value{{"server", std::string(server)}});
}

void log_content(std::string_view server, std::string_view key, const std::string& message) {
  logging::log_event(
      "ERROR", "fetch_library_content", message,
      json::Value{{"server", std::string(server)}, {"library_key", std::string(key)}});
}

// The server a resources list is searched for. A connection leads to it when its URI ends with
// the server base, or when its plain address and port are the base's host and port: the account
// service lists a server's connections under https names of its own, which no http base ends.
class WantedServer {
 public:
  explicit WantedServer(std::string_view server_base)
      : base_(ascii_lower(trim_trailing_slashes(std::string(server_base)))) {
    if (auto origin = http::parse_origin(base_)) {
      host_ = origin->host;
      // An IPv6 host comes in brackets; the list writes the bare address.
      if (host_.size() > 2 && host_.front() == '[' && host_.back() == ']')
        host_ = host_.substr(1, host_.size() - 2);
      port_ = origin->port;
    }
  }

  // This machine's own server, reached by its loopback name: the account never lists that address.
  bool on_this_machine() const {
    return host_ == "localhost" || host_.starts_with("127.") || host_ == "::1";
  }

  bool matches(const json::Value& connection) const {
    if (!connection.is_object()) return false;
    auto uri = connection.find("uri");
    if (uri != connection.end() && uri->is_string() &&
        !uri->get_ref<const std::string&>().empty() &&
        trim_trailing_slashes(ascii_lower(uri->get<std::string>())).ends_with(base_))
      return true;
    if (host_.empty()) return false;
    auto address = connection.find("address");
    auto port = connection.find("port");
    if (address == connection.end() || !address->is_string() || port == connection.end())
      return false;
    std::string port_text;
    if (port->is_number_unsigned())
      port_text = std::to_string(port->get<std::uint64_t>());
    else if (port->is_string())
      port_text = port->get<std::string>();
    return ascii_lower(address->get<std::string>()) == host_ && !port_text.empty() &&
           port_text == port_;
  }

 private:
  std::string base_;
  std::string host_;
  std::string port_;
};

}  // namespace

std::string status_phrase(int status) {
  std::string_view reason = http::canonical_reason(status);
  return std::to_string(status) + " " +
         (reason.empty() ? std::string("<unknown status code>") : std::string(reason));
}

std::string device_name() {
  std::ifstream info("/etc/machine-info");
  std::string line;
  while (std::getline(info, line)) {
    if (!line.starts_with("PRETTY_HOSTNAME=")) continue;
    std::string v = line.substr(16);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    if (!v.empty() && json::is_valid_utf8(v)) return v;
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0' && json::is_valid_utf8(host))
    return host;
  return "computer";
}

// ---------------------------------------------------------------------------------------------
// Server access token

namespace {

// The machine identifier a server gives about itself, asked without a token. The account lists a
// server under the addresses it announces; the same server reached by another name (the loopback
// name of a server on this machine) is still recognised by its identifier.
std::optional<std::string> server_machine_identifier(std::string_view server_base,
                                                     std::string_view client_id) {
  http::Options o;
  o.total_timeout = 5s;
  // The server is asked about itself only.
  o.max_redirects = -1;
  auto client = http::Client::create(o);
  if (!client) return std::nullopt;
  http::Request r;
  r.url = trim_trailing_slashes(std::string(server_base)) + "/identity";
  request::with_plex_headers(r, client_id);
  http::Outcome out = client->send(r);
  if (!out || !out.response().success()) return std::nullopt;
  auto text = body_text(out.response());
  if (!text) return std::nullopt;
  if (auto doc = parse_json(*text); doc && doc->is_object()) {
    auto container = doc->find("MediaContainer");
    if (container == doc->end() || !container->is_object()) return std::nullopt;
    auto id = container->find("machineIdentifier");
    if (id == container->end() || !id->is_string() || id->get_ref<const std::string&>().empty())
      return std::nullopt;
    return id->get<std::string>();
  }
  // An XML answer: the attribute of the container element.
  constexpr std::string_view kAttribute = "machineIdentifier=\"";
  const auto at = text->find(kAttribute);
  if (at == std::string::npos) return std::nullopt;
  const auto from = at + kAttribute.size();
  const auto to = text->find('"', from);
  if (to == std::string::npos || to == from) return std::nullopt;
  return text->substr(from, to - from);
}

}  // namespace

std::optional<std::string> fetch_server_access_token(std::string_view account_token,
                                                     std::string_view server_base,
                                                     std::string_view client_id) {
  http::Options o;
  o.total_timeout = 15s;
  auto client = http::Client::create(o);
  if (!client) return std::nullopt;
  http::Request r;
  r.url = trim_trailing_slashes(request::account_origin()) +
          "/api/v2/resources?includeHttps=1&includeRelay=1";
  request::with_plex_headers(r, client_id);
  r.header("X-Plex-Token", std::string(account_token)).header("Accept", "application/json");
  http::Outcome out = client->send(r);
  if (!out || !out.response().success()) return std::nullopt;
  auto text = body_text(out.response());
  if (!text) return std::nullopt;
  auto doc = parse_json(*text);
  if (!doc || !doc->is_array()) return std::nullopt;

  const WantedServer wanted(server_base);
  for (const json::Value& res : *doc) {
    if (!res.is_object()) continue;
    auto product = res.find("product");
    if (product == res.end() || !product->is_string() || *product != "Plex Media Server") continue;
    auto access = res.find("accessToken");
    const bool has_token = access != res.end() && access->is_string();
    auto conns = res.find("connections");
    if (conns == res.end() || !conns->is_array()) continue;
    for (const json::Value& c : *conns) {
      if (has_token && wanted.matches(c)) {
        // Looked up: from here on no export or event record carries it.
        logging::note_secret(access->get_ref<const std::string&>());
        return access->get<std::string>();
      }
    }
  }
  // A server on this machine is listed under its network addresses, not the loopback one it was
  // reached by: it is found by its identifier instead. Other hosts are not asked anything more.
  if (!wanted.on_this_machine()) return std::nullopt;
  const auto machine = server_machine_identifier(server_base, client_id);
  if (!machine) return std::nullopt;
  for (const json::Value& res : *doc) {
    if (!res.is_object()) continue;
    auto product = res.find("product");
    if (product == res.end() || !product->is_string() || *product != "Plex Media Server") continue;
    auto access = res.find("accessToken");
    auto id = res.find("clientIdentifier");
    if (access != res.end() && access->is_string() && id != res.end() && id->is_string() &&
        *id == *machine)
      return access->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> server_access_token(std::string_view account_token,
                                               std::string_view server_base,
                                               std::string_view client_id) {
  if (auto known = request::known_access_token(account_token, server_base)) return known;
  auto found = fetch_server_access_token(account_token, server_base, client_id);
  if (found) request::remember_access_token(account_token, server_base, *found);
  return found;
}

void forget_server_access_token(std::string_view account_token, std::string_view server_base) {
  if (auto known = request::known_access_token(account_token, server_base))
    request::forget_access_token(account_token, server_base, *known);
}

// ---------------------------------------------------------------------------------------------
// Blocking fallback of the listing

Result<std::vector<PlexLibraryDto>> fetch_sections_blocking(std::string_view server_base,
                                                            const std::vector<std::string>& urls,
                                                            const Token& token,
                                                            std::string_view client_id) {
  http::Client client(fallback_options(20s));
  std::optional<std::string> last;
  for (const std::string& url : urls) {
    http::Outcome out = client.send(fallback_request(url, client_id, token));
    if (!out) {
      last = http::redact(out.failure().describe(), token);
      continue;
    }
    const http::Response& resp = out.response();
    if (resp.status >= 400) {
      last = http::redact(status_failure(resp, url), token);
      continue;
    }
    auto text = body_text(resp);
    if (declares_json(resp)) {
      if (!text) return err("libraries json parse error: " + http::redact(text.error(), token));
      auto doc = json::parse(*text);
      if (!doc) return err("libraries json parse error: " + doc.error());
      return fallback_sections_from_json(*doc);
    }
    if (!text) return err("libraries read error: " + http::redact(text.error(), token));
    if (resp.body.size() > kMaxTextBody)
      return err("libraries read error: body is longer than " + std::to_string(kMaxTextBody) +
                 " bytes");
    return fallback_sections_from_xml(*text);
  }
  return err("blocking libraries request error: " + last.value_or("unknown") +
             " \xE2\x80\x94 server " + std::string(server_base));
}

// ---------------------------------------------------------------------------------------------
// Per-section root folders

Result<std::vector<std::string>> fetch_section_roots(const std::vector<std::string>& bases,
                                                     std::string_view key, const Token& token,
                                                     std::string_view client_id) {
  auto client = http::Client::create(listing_options());
  if (!client) return err("http client error: " + client.error());
  std::optional<std::string> last;
  for (const std::string& url : section_roots_urls(bases, key, token)) {
    http::Outcome out = client->send(read_request(url, client_id, token));
    if (!out) {
      last = http::redact(out.failure().debug() + " @ " + url, token);
      continue;
    }
    const http::Response& resp = out.response();
    std::string text = body_or_empty(resp);
    if (!resp.success()) {
      last = http::redact("HTTP " + status_phrase(resp.status) + " @ " + url, token);
      continue;
    }
    if (auto doc = parse_json(text)) {
      if (auto roots = parse_roots_from_json(*doc)) return std::move(*roots);
    }
    return parse_roots_from_xml(text);
  }
  return err(last.value_or("unknown error fetching section roots"));
}

// ---------------------------------------------------------------------------------------------
// Library listing

Result<std::vector<PlexLibraryDto>> list_libraries(std::string_view server, const Token& token,
                                                   std::string_view client_id) {
  const std::vector<std::string> bases = listing_bases(server);
  // A server known to take only its own access token is listed with that token; the account
  // token would only be refused.
  const Token known = token ? request::known_access_token(*token, bases.front()) : std::nullopt;
  const Token& first = known ? known : token;
  auto hidden = [&](std::string text) { return http::redact(http::redact(text, token), known); };
  auto fail_logged = [&](std::string text) -> Result<std::vector<PlexLibraryDto>> {
    text = hidden(std::move(text));
    log_listing(server, text);
    return err(std::move(text));
  };

  auto client = http::Client::create(listing_options());
  if (!client) return fail_logged("http client error: " + client.error());

  const std::vector<std::string> urls = section_list_urls(bases, first);

  // First pass: the token goes right after the identification headers here.
  std::optional<http::Response> answer;
  std::optional<std::string> last_failure;
  for (const std::string& url : urls) {
    http::Request r;
    r.url = url;
    request::with_plex_headers(r, client_id);
    if (first) r.header("X-Plex-Token", *first);
    r.header("Accept", "application/json, application/xml;q=0.9")
        .header("Accept-Encoding", "identity")
        .header("Connection", "close");
    http::Outcome out = client->send(r);
    if (out) {
      answer = std::move(out.response());
      break;
    }
    std::string text = hidden(out.failure().debug() + " @ " + url);
    log_listing(server, text);
    last_failure = std::move(text);
  }

  if (!answer) {
    auto fallback = fetch_sections_blocking(bases.front(), urls, first, client_id);
    if (fallback) return std::move(fallback).value();
    return fail_logged("libraries request error: " + last_failure.value_or(std::string()) +
                       " | blocking fallback also failed");
  }

  auto text = body_text(*answer);
  if (!text) return fail_logged("Failed to read response text: " + text.error());
  const std::string& body = *text;
  auto status_failure_text = [&] { return "HTTP " + status_phrase(answer->status) + ": " + body; };

  if (answer->status == 401 && token) {
    // The remembered token no longer opens the server: the account is asked afresh.
    if (known) request::forget_access_token(*token, bases.front(), *known);
    auto access = fetch_server_access_token(*token, bases.front(), client_id);
    if (!access) return fail_logged(status_failure_text());
    const std::string encoded = percent_encode(*access);
    for (const std::string& base : bases) {
      for (const char* path :
           {"/library/sections?X-Plex-Token=", "/library/sections/?X-Plex-Token="}) {
        http::Request r = read_request(base + path + encoded, client_id, std::nullopt);
        r.header("X-Plex-Token", *access);
        http::Outcome out = client->send(r);
        if (!out || !out.response().success()) continue;
        std::string second = body_or_empty(out.response());
        // No per-section reads on this pass: only the folders the answer itself carries, which
        // is how the blocking fallback reads a JSON list too.
        if (auto doc = parse_json(second)) {
          // The server needs its own token: the reads after the listing go with it first.
          request::remember_access_token(*token, bases.front(), *access);
          return fallback_sections_from_json(*doc);
        }
      }
    }
    return fail_logged(status_failure_text());
  }
  if (!answer->success()) return fail_logged(status_failure_text());

  if (auto doc = parse_json(body)) {
    if (auto entries = json_section_entries(*doc)) {
      std::vector<PlexLibraryDto> sections;
      for (const json::Value* entry : *entries) {
        PlexLibraryDto s = json_section_fields(*entry);
        if (s.key.empty() || s.title.empty()) continue;
        s.roots = parse_roots_from_directory_json(*entry);
        if (s.roots.empty()) {
          // A failed read leaves the section without folders; the listing goes on.
          if (auto roots = fetch_section_roots(bases, s.key, first, client_id))
            s.roots = std::move(*roots);
        }
        sections.push_back(std::move(s));
      }
      return sections;
    }
  }
  std::vector<PlexLibraryDto> sections = sections_from_xml(body);
  if (sections.empty())
    return err(hidden("Failed to parse libraries from response. Response: " + body));
  return sections;
}

// ---------------------------------------------------------------------------------------------
// Library content

Result<json::Value> fetch_library_content(std::string_view server, std::string_view library_key,
                                          const Token& token, std::optional<std::uint64_t> start,
                                          std::optional<std::uint64_t> size,
                                          std::string_view client_id) {
  const std::vector<std::string> bases = read_bases(server);
  // A server known to take only its own access token is asked with that token first.
  const Token known = token ? request::known_access_token(*token, bases.front()) : std::nullopt;
  // Set once a looked-up access token is in play; both are as secret as the account token.
  Token access;
  auto redacted = [&](std::string text) {
    return http::redact(http::redact(http::redact(text, token), known), access);
  };
  auto fail_logged = [&](std::string text) -> Result<json::Value> {
    text = redacted(std::move(text));
    log_content(server, library_key, text);
    return err(std::move(text));
  };

  auto client = http::Client::create(request::first_answer_options());
  if (!client) return fail_logged("http client error: " + client.error());

  auto urls_for = [&](const Token& t) {
    return library_content_urls(bases, library_key, t, start.value_or(0), size.value_or(200));
  };

  // One pass over the URLs: the first answer with a success status, whatever its body holds.
  // Only the passes with `keep_errors` keep the last error text; `refused` tells whether some
  // URL answered 401.
  std::string last_error;
  auto first_success = [&](const std::vector<std::string>& list, const Token& t, bool keep_errors,
                           bool& refused) -> std::optional<http::Response> {
    for (const std::string& url : list) {
      http::Outcome out = client->send(read_request(url, client_id, t));
      if (!out) {
        const http::FailureKind k = out.failure().kind;
        const bool named = k == http::FailureKind::Timeout || k == http::FailureKind::Connect ||
                           k == http::FailureKind::Request;
        const std::string_view kind = named ? http::kind_name(k) : "send error";
        if (keep_errors) last_error = redacted(std::string(kind) + " @ " + url);
        continue;
      }
      http::Response& resp = out.response();
      if (!resp.success()) {
        refused = refused || resp.status == 401;
        if (keep_errors) last_error = redacted("HTTP " + status_phrase(resp.status) + " @ " + url);
        continue;
      }
      return std::move(resp);
    }
    return std::nullopt;
  };

  std::optional<http::Response> answer;
  // The token the blocking fallback goes with: the remembered one while the server has not
  // refused it.
  Token fallback_token = token;
  bool known_refused = false;
  if (known) {
    answer = first_success(urls_for(known), known, true, known_refused);
    if (known_refused) {
      request::forget_access_token(*token, bases.front(), *known);
    } else {
      fallback_token = known;
    }
  }
  if (!answer && (!known || known_refused)) {
    bool unauthorized = false;
    answer = first_success(urls_for(token), token, true, unauthorized);
    if (!answer && unauthorized && token) {
      // A shared server refuses the account token; its own access token may open it.
      access = server_access_token(*token, bases.front(), client_id);
      if (access) {
        bool ignored = false;
        answer = first_success(urls_for(access), access, false, ignored);
        if (!answer) forget_server_access_token(*token, bases.front());
      }
    }
  }
  if (answer) {
    auto text = body_text(*answer);
    if (!text) return fail_logged("read response error: " + text.error());
    auto doc = content_body_document(*text);
    if (!doc) return fail_logged(doc.error());
    return std::move(doc).value();
  }

  // Blocking fallback: a second client that checks certificates.
  http::Client fallback(fallback_options(30s));
  const std::vector<std::string> urls = urls_for(fallback_token);
  for (std::size_t attempt = 0; attempt < urls.size(); ++attempt) {
    const std::string& url = urls[attempt];
    http::Outcome out = fallback.send(fallback_request(url, client_id, fallback_token));
    std::optional<std::string> failure;
    if (!out)
      failure = out.failure().describe();
    else if (out.response().status >= 400)
      failure = status_failure(out.response(), url);
    if (failure) {
      logging::log_event("ERROR", "fetch_library_content", redacted("blocking error: " + *failure),
                         json::Value{{"url", redacted(url)}, {"attempt", attempt}});
      continue;
    }
    const http::Response& resp = out.response();
    if (!resp.success()) continue;
    auto text = body_text(resp);
    if (declares_json(resp)) {
      if (!text) return err(redacted("read json error: " + text.error()));
      auto doc = json::parse(*text);
      if (!doc) return err(redacted("read json error: " + doc.error()));
      return std::move(doc).value();
    }
    if (!text) return err(redacted("read body error: " + text.error()));
    if (resp.body.size() > kMaxTextBody)
      return err("read body error: body is longer than " + std::to_string(kMaxTextBody) + " bytes");
    return json::Value(std::move(*text));
  }
  return fail_logged("fetch_library_content failed: " + last_error +
                     " | blocking fallback also failed");
}

// ---------------------------------------------------------------------------------------------
// Shows, episodes, search

namespace {

using UrlsFor =
    std::function<std::vector<std::string>(const std::vector<std::string>& bases, const Token&)>;

Result<json::Value> first_answer_read(std::string_view server, const UrlsFor& urls_for,
                                      const Token& token, std::string_view client_id,
                                      Converter converter) {
  const std::vector<std::string> bases = read_bases(server);
  Token known;
  if (token) {
    // A server known to take only its own access token is asked with that token; when it
    // refuses that one too, the token is forgotten and the read goes on as for a server never
    // seen before.
    known = request::known_access_token(*token, bases.front());
    if (known) {
      auto resp = request::http_get_with_variants(urls_for(bases, known), client_id, known);
      if (!resp) return err(http::redact(resp.error(), token));
      if (resp->status != 401) {
        std::string text = body_or_empty(*resp);
        if (!resp->success()) {
          return err(http::redact(
              http::redact("HTTP " + status_phrase(resp->status) + ": " + text, token), known));
        }
        return answer_body_document(text, converter);
      }
      request::forget_access_token(*token, bases.front(), *known);
    }
  }
  auto resp = request::http_get_with_variants(urls_for(bases, token), client_id, token);
  if (!resp) return err(http::redact(resp.error(), known));
  std::string text = body_or_empty(*resp);
  if (resp->status == 401 && token) {
    // A shared server refuses the account token; its own access token may open it. The first
    // success answers; anything else leaves the 401 standing.
    if (Token access = server_access_token(*token, bases.front(), client_id)) {
      for (const std::string& url : urls_for(bases, access)) {
        auto second = request::http_get_with_variants({url}, client_id, access);
        if (!second || !second->success()) continue;
        return answer_body_document(body_or_empty(*second), converter);
      }
      forget_server_access_token(*token, bases.front());
    }
  }
  if (!resp->success())
    return err(http::redact(
        http::redact("HTTP " + status_phrase(resp->status) + ": " + text, token), known));
  return answer_body_document(text, converter);
}

}  // namespace

Result<json::Value> fetch_tv_shows(std::string_view server, std::string_view library_key,
                                   const Token& token, std::optional<std::uint64_t> start,
                                   std::optional<std::uint64_t> size,
                                   const std::optional<std::string>& query,
                                   std::string_view client_id) {
  return first_answer_read(
      server,
      [&](const std::vector<std::string>& bases, const Token& t) {
        return tv_show_urls(bases, library_key, t, start.value_or(0), size.value_or(200), query);
      },
      token, client_id, Converter::Shows);
}

Result<json::Value> fetch_show_episodes(std::string_view server, std::string_view show_rating_key,
                                        const Token& token, std::optional<std::uint64_t> start,
                                        std::optional<std::uint64_t> size,
                                        std::string_view client_id) {
  return first_answer_read(
      server,
      [&](const std::vector<std::string>& bases, const Token& t) {
        return show_episode_urls(bases, show_rating_key, t, start.value_or(0), size.value_or(200));
      },
      token, client_id, Converter::Media);
}

Result<json::Value> search_content(std::string_view server, std::string_view query,
                                   std::optional<std::int32_t> section_id,
                                   std::optional<std::uint64_t> limit, const Token& token,
                                   std::string_view client_id) {
  return first_answer_read(
      server,
      [&](const std::vector<std::string>& bases, const Token& t) {
        return search_urls(bases, query, section_id, limit, t);
      },
      token, client_id, Converter::Search);
}

}  // namespace mq::plex::api
