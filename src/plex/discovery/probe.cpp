/*
 * Finds out whether a host runs a Plex server, with a bare TCP connection first and a request for
 * /identity only if that succeeds. probe_host drives the steps and fills one ScanResult, while
 * probe_identity makes a single request. Failures of a request come back as text in the result,
 * not as an error.
 */
#include "plex/discovery/probe.hpp"

#include "plex/api/reads.hpp"
#include "plex/discovery/net.hpp"
#include "plex/http/http.hpp"

namespace mq::plex::discovery {

namespace {

// A device name is shown to the user as it is; anything but printable ASCII and tab is refused
// rather than guessed at.
bool printable(std::string_view value) {
  // Unsigned, so that bytes from 0x80 up compare as large values and are refused.
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

std::optional<std::string> device_name(const http::Response& r) {
  auto value = r.header("X-Plex-Device-Name");
  // The second header is read only when the first is absent; an unprintable first one yields no
  // name at all.
  if (!value) value = r.header("X-Plex-Device");
  if (!value || !printable(*value)) return std::nullopt;
  return value;
}

}  // namespace

IdentityProbe probe_identity(std::string_view base, std::chrono::milliseconds timeout) {
  http::Options options;
  options.total_timeout = timeout;
  options.verify_certificates = false;
  // A redirect could point anywhere, the probe asks this host only.
  options.max_redirects = -1;
  options.max_body = kIdentityBodyCap;
  auto client = http::Client::create(options);
  if (!client) return {std::nullopt, false, "Client build failed: " + client.error()};

  std::string url(base);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/identity";
  const http::Outcome outcome = client->get(url);
  if (!outcome) return {std::nullopt, false, "Request failed: " + outcome.failure().describe()};
  const http::Response& r = outcome.response();
  if (!r.success()) return {std::nullopt, false, "HTTP " + api::status_phrase(r.status)};

  // When bytes() is not ok the body counts as empty, and only the X-Plex-Protocol header can still
  // mark the host as Plex.
  const std::string body = r.bytes().ok() ? r.body : std::string();
  const bool is_plex = body.find("MediaContainer") != std::string::npos ||
                       body.find("machineIdentifier") != std::string::npos ||
                       r.header("X-Plex-Protocol").has_value();
  return {device_name(r), is_plex, std::nullopt};
}

ScanResult probe_host(const std::string& ip, std::uint16_t port, std::chrono::milliseconds timeout,
                      bool include_https) {
  const std::string socket_text = ip + ":" + std::to_string(port);
  const std::string http_base = "http://" + socket_text;
  ScanResult result{ip, http_base, false, false, std::nullopt, std::nullopt};

  auto to = resolve_first(ip, port);
  // The timeout applies to each step separately: with 300 ms, connecting plus both requests may
  // take about 900 ms.
  if (!to || !connects_within(*to, timeout)) return result;
  result.reachable = true;

  const IdentityProbe h = probe_identity(http_base, timeout);
  // HTTPS is worth a second request only when plain HTTP did not identify Plex and the caller
  // asked for it.
  if (h.is_plex || !include_https) {
    result.is_plex = h.is_plex;
    result.name = h.name;
    if (!h.is_plex) result.details = h.details;
    return result;
  }

  const std::string https_base = "https://" + socket_text;
  const IdentityProbe s = probe_identity(https_base, timeout);
  if (s.is_plex) {
    result.address = https_base;
    result.is_plex = true;
    result.name = s.name ? s.name : h.name;
    return result;
  }
  result.name = h.name;
  // An HTTPS answer that succeeds without looking like Plex has no details, so the text from the
  // HTTP attempt is used, if there is one.
  result.details = s.details ? s.details : h.details;
  return result;
}

}  // namespace mq::plex::discovery
