#pragma once
// The one HTTP client of the backend, over libcurl. Every request is blocking; long commands
// call it from their own thread. Each Client is a bundle of settings: every request gets a fresh
// handle and a fresh connection, so nothing is shared between requests or threads.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace mq::plex::http {

// Ordered header lines, exactly as sent or received (names keep their case).
using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

struct Options {
  // Whole request, from connecting until the body has been read, across redirects.
  // Zero: no limit.
  std::chrono::milliseconds total_timeout{0};
  // Zero: libcurl's default (300 s), which the total time-out cuts short when it is smaller.
  std::chrono::milliseconds connect_timeout{0};
  bool verify_certificates = true;
  bool http1_only = false;
  // Empty: no User-Agent line.
  std::string user_agent;
  // Redirects followed in a row; one more is a transport failure. Negative: none followed
  // (a redirect answer is handed back as it is).
  int max_redirects = 10;
  // Bytes of body kept; a longer body makes the answer's body unreadable. Zero: no cap.
  std::size_t max_body = 0;
};

// What went wrong when no answer came back at all.
enum class FailureKind {
  Url,       // not parseable, or a scheme other than http/https (also on a redirect)
  Timeout,   // the total or the connect time-out passed before an answer
  Connect,   // name resolution, TCP connect, TLS handshake or certificate check
  Request,   // the connection broke while sending or before the status line arrived
  Redirect,  // more redirects in a row than allowed
  Build,     // the handle could not be set up (reported by Client::create)
};

struct Failure {
  FailureKind kind = FailureKind::Request;
  std::string url;     // the URL being requested when it failed (after redirects)
  std::string detail;  // libcurl's own words, or ours
  // "error sending request for url (<url>): <detail>" style plain text; the kind is named.
  std::string describe() const;
  // Structured form used where a "debug description" is embedded: Failure { kind: ..., ... }.
  std::string debug() const;
};

// Where an absolute http or https URL leads: scheme and host in lower case, and the port as
// written, or the scheme's own when none is.
struct UrlOrigin {
  std::string scheme, host, port;
  std::string text() const { return scheme + "://" + host + ":" + port; }
};
// Fails (with the text a Url failure carries) for what the client would refuse to request.
Result<UrlOrigin> parse_origin(const std::string& url);

// Lower-case word of a kind ("url", "timeout", "connect", "request", "redirect", "build").
std::string_view kind_name(FailureKind kind);

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  Headers headers;  // sent in this order after libcurl's Host (and User-Agent when set)
  std::optional<std::string> body;  // POST body; a POST without one sends Content-Length: 0

  Request& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// A server answered: the status line and headers arrived. The body may still have failed.
struct Response {
  int status = 0;
  std::string reason;  // as the status line gave it (may be empty)
  Headers headers;     // of the final answer, in order
  std::string body;    // bytes received (possibly partial when body_error is set)
  std::optional<std::string> body_error;  // why the body could not be read whole
  std::string url;                        // the URL that gave this answer (after redirects)

  // First header of that name (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // Content-Type, or empty.
  std::string content_type() const;
  // The body, or the reason it could not be read.
  Result<std::string> bytes() const;
  // The body decoded as UTF-8 with U+FFFD for invalid sequences, or the read failure.
  Result<std::string> text() const;
  // "404 Not Found": the number and its standard reason phrase (the wire reason, or the bare
  // number, when the status has no standard phrase).
  std::string status_text() const;
  bool success() const { return status >= 200 && status <= 299; }
};

// Either a Response (any status) or a transport Failure.
class Outcome {
 public:
  Outcome(Response r) : response_(std::move(r)) {}
  Outcome(Failure f) : failure_(std::move(f)) {}
  bool answered() const { return response_.has_value(); }
  explicit operator bool() const { return answered(); }
  Response& response() { return *response_; }
  const Response& response() const { return *response_; }
  const Failure& failure() const { return *failure_; }

 private:
  std::optional<Response> response_;
  std::optional<Failure> failure_;
};

class Client {
 public:
  // Fails with Failure::debug() text when the settings cannot be applied (e.g. libcurl lacks a
  // feature); the Parts print that after "http client error: ".
  static Result<Client> create(Options options);
  // The defaults: no time-outs, certificates verified, no User-Agent, 10 redirects.
  Client() = default;
  explicit Client(Options options) : options_(std::move(options)) {}

  const Options& options() const { return options_; }

  // Blocking. When a redirect leaves the first URL's scheme, host or port, every
  // "X-Plex-Token" header and query parameter is dropped for the rest of the chain.
  Outcome send(const Request& request) const;
  Outcome get(std::string url, Headers headers = {}) const;

 private:
  Options options_;
};

// The standard reason phrase of a status ("Not Found"), or empty when there is none.
std::string_view canonical_reason(int status);

// Percent-encoding of a query value: ASCII letters, digits and "-_.~" stay, every other byte is
// "%XX" with upper-case hex digits.
std::string percent_encode(std::string_view text);

// Replaces every occurrence of the token (raw and percent-encoded) with "<redacted>" and then
// applies the "X-Plex-Token=" rule of the event log. An empty token only gets the latter.
std::string redact(std::string_view text, std::string_view token);
std::string redact(std::string_view text, const std::optional<std::string>& token);

// ---- TLS trust ----
// Verified clients trust the CA bundle embedded at build time. Tests may add one more CA (PEM);
// the environment variable MARQUILL_EXTRA_CA_FILE names a PEM file read once at first use.
void set_extra_ca_pem(std::string pem);  // test hook; empty removes it
// The PEM text every verified handle trusts (embedded bundle plus the extra CA).
std::string trusted_ca_pem();

}  // namespace mq::plex::http
