// Requests over libcurl. Redirects are followed here rather than by libcurl, so that the token
// can be dropped the moment a redirect leaves the first URL's origin, and so that every hop is
// checked against the http/https rule before anything is sent.
#include "plex/http/http.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/text/ascii.hpp"
#include "plex/http/trust_internal.hpp"

namespace mq::plex::http {

namespace {

using Clock = std::chrono::steady_clock;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Handles run with CURLOPT_NOSIGNAL (they live on many threads), so libcurl does not mask
    // SIGPIPE itself; a TLS write to a peer that already closed must not end the process.
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction ign {};
      ign.sa_handler = SIG_IGN;
      sigemptyset(&ign.sa_mask);
      sigaction(SIGPIPE, &ign, nullptr);
    }
  });
}

using text::ascii_iequals;
using text::ascii_lower;

struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// One search per character (each a memchr): texts of many megabytes come through here.
bool has_break_or_nul(std::string_view s) {
  return s.find('\0') != std::string_view::npos || s.find('\r') != std::string_view::npos ||
         s.find('\n') != std::string_view::npos;
}

}  // namespace

// Parses an absolute URL and checks that it may be requested at all.
Result<UrlOrigin> parse_origin(const std::string& url) {
  // libcurl reads the URL as a C string: a NUL would cut it short and send the request to
  // whatever stands before it, and a line break has no place on a request line either.
  if (has_break_or_nul(url)) return err("URL holds a line break or a NUL byte");
  UrlHandle u;
  if (!u.h) return err("out of memory");
  CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return err(std::string("URL cannot be parsed: ") + curl_url_strerror(rc));
  UrlOrigin p;
  p.scheme = ascii_lower(u.get(CURLUPART_SCHEME).value_or(""));
  if (p.scheme != "http" && p.scheme != "https")
    return err("URL scheme is not allowed: " + p.scheme);
  auto host = u.get(CURLUPART_HOST);
  if (!host || host->empty()) return err("URL has no host");
  p.host = ascii_lower(*host);
  p.port = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  return p;
}

namespace {

bool is_token_name(std::string_view name) {
  // Query names may arrive percent-encoded; "X-Plex-Token" has no character that needs it, but a
  // server could still encode one, so decode before comparing.
  std::string decoded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size() &&
        std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
      decoded.push_back(
          static_cast<char>(std::stoi(std::string(name.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      decoded.push_back(name[i]);
    }
  }
  return ascii_iequals(decoded, "X-Plex-Token");
}

// The URL without any X-Plex-Token query parameter.
std::string strip_token_query(const std::string& url) {
  UrlHandle u;
  if (curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return url;
  auto query = u.get(CURLUPART_QUERY);
  if (!query) return url;
  std::string kept;
  std::size_t start = 0;
  bool changed = false;
  while (start <= query->size()) {
    std::size_t end = query->find('&', start);
    if (end == std::string::npos) end = query->size();
    std::string_view part(query->data() + start, end - start);
    std::string_view name = part.substr(0, part.find('='));
    if (is_token_name(name)) {
      changed = true;
    } else if (!part.empty() || end < query->size()) {
      if (!kept.empty()) kept.push_back('&');
      kept.append(part);
    }
    start = end + 1;
  }
  if (!changed) return url;
  curl_url_set(u.h, CURLUPART_QUERY, kept.empty() ? nullptr : kept.c_str(), 0);
  return u.get(CURLUPART_URL).value_or(url);
}

struct Hop {
  std::size_t cap = 0;
  bool too_big = false;
  int status = 0;
  std::string reason;
  Headers headers;
  bool headers_done = false;
  std::string body;
  char errbuf[CURL_ERROR_SIZE] = {0};
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  std::size_t len = size * n;
  if (hop->cap && hop->body.size() + len > hop->cap) {
    hop->too_big = true;
    return 0;  // libcurl aborts the transfer with a write error
  }
  hop->body.append(data, len);
  return len;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  std::size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: an interim 1xx answer or the next one; start over.
    hop->status = 0;
    hop->reason.clear();
    hop->headers.clear();
    hop->headers_done = false;
    std::size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      int code = 0;
      std::size_t k = 0;
      while (k < rest.size() && k < 3 && rest[k] >= '0' && rest[k] <= '9')
        code = code * 10 + (rest[k++] - '0');
      hop->status = code;
      if (k < rest.size() && rest[k] == ' ') hop->reason = std::string(rest.substr(k + 1));
    }
  } else if (line.empty()) {
    if (hop->status >= 200) hop->headers_done = true;
  } else if (!hop->headers_done) {
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      hop->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
  }
  return len;
}

FailureKind classify(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return FailureKind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return FailureKind::Connect;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return FailureKind::Url;
    case CURLE_TOO_MANY_REDIRECTS:
      return FailureKind::Redirect;
    default:
      return FailureKind::Request;
  }
}

std::string curl_detail(CURLcode code, const Hop& hop) {
  std::string detail =
      hop.errbuf[0] ? std::string(hop.errbuf) : std::string(curl_easy_strerror(code));
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  return detail;
}

struct Easy {
  CURL* h = nullptr;
  curl_slist* list = nullptr;
  Easy() : h(curl_easy_init()) {}
  ~Easy() {
    if (h) curl_easy_cleanup(h);
    if (list) curl_slist_free_all(list);
  }
};

// Applies the per-client settings; the first option libcurl refuses is reported.
template <class T>
bool set(CURL* h, CURLoption opt, T value, std::string* why) {
  CURLcode rc = curl_easy_setopt(h, opt, value);
  if (rc != CURLE_OK) {
    *why = curl_easy_strerror(rc);
    return false;
  }
  return true;
}

// Hands the shared root store to the TLS context libcurl just set up for this handle.
CURLcode install_store(CURL*, void* ssl_ctx, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

bool apply_client_options(CURL* h, const Options& o, X509_STORE* store, std::string* why) {
  bool ok = set(h, CURLOPT_NOSIGNAL, 1L, why) && set(h, CURLOPT_PROTOCOLS_STR, "http,https", why) &&
            set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https", why) &&
            set(h, CURLOPT_FOLLOWLOCATION, 0L, why) &&
            // Proxies from the environment would carry loopback and LAN traffic elsewhere.
            set(h, CURLOPT_PROXY, "", why) && set(h, CURLOPT_FORBID_REUSE, 1L, why) &&
            set(h, CURLOPT_FRESH_CONNECT, 1L, why) &&
            set(h, CURLOPT_CAINFO, static_cast<char*>(nullptr), why) &&
            set(h, CURLOPT_CAPATH, static_cast<char*>(nullptr), why);
  if (!ok) return false;
  if (o.connect_timeout.count() > 0 &&
      !set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()), why))
    return false;
  if (o.http1_only && !set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1), why))
    return false;
  if (!o.user_agent.empty() && !set(h, CURLOPT_USERAGENT, o.user_agent.c_str(), why)) return false;
  if (o.verify_certificates) {
    if (!set(h, CURLOPT_SSL_VERIFYPEER, 1L, why) || !set(h, CURLOPT_SSL_VERIFYHOST, 2L, why))
      return false;
    if (!store) {
      *why = "the trusted root certificates could not be loaded";
      return false;
    }
    if (!set(h, CURLOPT_SSL_CTX_FUNCTION, install_store, why) ||
        !set(h, CURLOPT_SSL_CTX_DATA, static_cast<void*>(store), why))
      return false;
  } else {
    if (!set(h, CURLOPT_SSL_VERIFYPEER, 0L, why) || !set(h, CURLOPT_SSL_VERIFYHOST, 0L, why))
      return false;
  }
  return true;
}

Failure build_failure(std::string why) {
  Failure f;
  f.kind = FailureKind::Build;
  f.detail = std::move(why);
  return f;
}

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<Client> Client::create(Options options) {
  global_init();
  Easy e;
  if (!e.h) return err(build_failure("libcurl could not make a handle").debug());
  std::string why;
  auto store = options.verify_certificates ? detail::trusted_store() : nullptr;
  if (!apply_client_options(e.h, options, store.get(), &why))
    return err(build_failure(why).debug());
  return Client(std::move(options));
}

Outcome Client::get(std::string url, Headers headers) const {
  Request r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  return send(r);
}

Outcome Client::send(const Request& request) const {
  global_init();
  const auto started = Clock::now();
  std::string url = request.url;
  std::string method = request.method;
  std::optional<std::string> body = request.body;
  Headers headers = request.headers;
  bool token_dropped = false;
  int followed = 0;
  std::optional<std::string> first_origin;
  // Held for the whole request: a test may swap the trusted roots meanwhile.
  auto store = options_.verify_certificates ? detail::trusted_store() : nullptr;

  for (;;) {
    auto parsed = parse_origin(url);
    if (!parsed) return Failure{FailureKind::Url, url, parsed.error()};
    if (!first_origin) first_origin = parsed->text();
    if (!token_dropped && parsed->text() != *first_origin) {
      // The token belongs to the first origin only, and stays dropped for the rest of the chain.
      token_dropped = true;
    }
    if (token_dropped) {
      headers.erase(
          std::remove_if(headers.begin(), headers.end(),
                         [](const Header& h) { return ascii_iequals(h.first, "X-Plex-Token"); }),
          headers.end());
      url = strip_token_query(url);
    }

    long remaining_ms = 0;
    if (options_.total_timeout.count() > 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      remaining_ms = static_cast<long>((options_.total_timeout - spent).count());
      if (remaining_ms <= 0)
        return Failure{FailureKind::Timeout, url,
                       "the total time-out of " + std::to_string(options_.total_timeout.count()) +
                           " ms passed"};
    }

    Easy e;
    if (!e.h) return build_failure("libcurl could not make a handle");
    Hop hop;
    hop.cap = options_.max_body;
    std::string why;
    bool has_content_type = false;
    for (const auto& [name, value] : headers) {
      // A line break would start a header of the value's choosing (a token is outside input),
      // and a NUL would cut the line short; such a request is not sent. The value is not quoted:
      // it may be the token.
      if (has_break_or_nul(name))
        return Failure{FailureKind::Build, url, "a header name holds a line break or a NUL byte"};
      if (has_break_or_nul(value))
        return Failure{FailureKind::Build, url,
                       "the value of header " + name + " holds a line break or a NUL byte"};
      if (ascii_iequals(name, "Content-Type")) has_content_type = true;
      // "Name;" is libcurl's way of sending a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      curl_slist* next = curl_slist_append(e.list, line.c_str());
      if (!next) return build_failure("out of memory");
      e.list = next;
    }
    if (method == "POST" && !has_content_type) {
      // libcurl would otherwise announce a form body that nobody asked for.
      curl_slist* next = curl_slist_append(e.list, "Content-Type:");
      if (!next) return build_failure("out of memory");
      e.list = next;
    }
    bool ok = apply_client_options(e.h, options_, store.get(), &why) &&
              set(e.h, CURLOPT_URL, url.c_str(), &why) &&
              set(e.h, CURLOPT_HTTPHEADER, e.list, &why) &&
              set(e.h, CURLOPT_ERRORBUFFER, hop.errbuf, &why) &&
              set(e.h, CURLOPT_WRITEFUNCTION, on_body, &why) &&
              set(e.h, CURLOPT_WRITEDATA, static_cast<void*>(&hop), &why) &&
              set(e.h, CURLOPT_HEADERFUNCTION, on_header, &why) &&
              set(e.h, CURLOPT_HEADERDATA, static_cast<void*>(&hop), &why);
    if (ok && remaining_ms > 0) ok = set(e.h, CURLOPT_TIMEOUT_MS, remaining_ms, &why);
    if (ok) {
      if (method == "GET") {
        ok = set(e.h, CURLOPT_HTTPGET, 1L, &why);
      } else if (method == "POST") {
        ok = set(e.h, CURLOPT_POST, 1L, &why) &&
             set(e.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0),
                 &why) &&
             set(e.h, CURLOPT_POSTFIELDS, body ? body->data() : "", &why);
      } else if (method == "HEAD") {
        ok = set(e.h, CURLOPT_NOBODY, 1L, &why);
      } else {
        ok = set(e.h, CURLOPT_CUSTOMREQUEST, method.c_str(), &why);
      }
    }
    if (!ok) return build_failure(why);

    CURLcode rc = curl_easy_perform(e.h);
    const bool answered = hop.headers_done && hop.status >= 200;
    if (!answered) {
      FailureKind kind = classify(rc == CURLE_OK ? CURLE_GOT_NOTHING : rc);
      std::string detail = rc == CURLE_OK ? "the server sent no status line" : curl_detail(rc, hop);
      return Failure{kind, url, detail};
    }

    if (options_.max_redirects >= 0 && is_followed_redirect(hop.status)) {
      char* location = nullptr;
      curl_easy_getinfo(e.h, CURLINFO_REDIRECT_URL, &location);
      if (location && *location) {
        if (followed >= options_.max_redirects)
          return Failure{
              FailureKind::Redirect, url,
              "more than " + std::to_string(options_.max_redirects) + " redirects in a row"};
        ++followed;
        std::string next(location);
        if (hop.status == 303 && method != "HEAD") {
          method = "GET";
          body.reset();
        } else if ((hop.status == 301 || hop.status == 302) && method == "POST") {
          method = "GET";
          body.reset();
        }
        url = std::move(next);
        continue;
      }
    }

    Response r;
    r.status = hop.status;
    r.reason = std::move(hop.reason);
    r.headers = std::move(hop.headers);
    r.body = std::move(hop.body);
    r.url = url;
    if (rc != CURLE_OK) {
      if (hop.too_big)
        r.body_error =
            "the body is longer than the limit of " + std::to_string(options_.max_body) + " bytes";
      else
        r.body_error = std::string(kind_name(classify(rc))) +
                       " error while reading the body: " + curl_detail(rc, hop);
    }
    return r;
  }
}

}  // namespace mq::plex::http
