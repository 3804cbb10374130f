// Texts around the client: reason phrases, percent-encoding, token redaction, body decoding.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/text/ascii.hpp"
#include "core/text/percent.hpp"
#include "core/text/utf8.hpp"
#include "plex/http/http.hpp"

namespace mq::plex::http {

namespace {

using text::ascii_iequals;
using text::ascii_lower;
using text::is_white_space;

// The event log's rule: after each "X-Plex-Token=" the value up to "&", "#", ")", a double quote
// or white space becomes "<redacted>".
std::string redact_marker(std::string_view text) {
  // Matched byte for byte, so just this exact spelling starts a redaction, unlike the
  // case-insensitive header lookup further down.
  static constexpr std::string_view kMarker = "X-Plex-Token=";
  std::string out;
  out.reserve(text.size());
  // Everything before `i` is already in `out`; each round copies from there up to the end of the
  // next marker.
  std::size_t i = 0;
  for (;;) {
    std::size_t pos = text.find(kMarker, i);
    if (pos == std::string_view::npos) break;
    std::size_t j = pos + kMarker.size();
    // The marker itself is kept and just its value goes: "a?X-Plex-Token=abc&b=1" becomes
    // "a?X-Plex-Token=<redacted>&b=1".
    out.append(text.substr(i, j - i));
    // Written even for an empty value. A value that already reads "<redacted>" is skipped below
    // and written once more, so a second pass changes nothing.
    out.append("<redacted>");
    while (j < text.size()) {
      char c = text[j];
      if (c == '&' || c == '#' || c == ')' || c == '"') break;
      std::uint32_t cp;
      std::size_t n;
      // White space outside ASCII takes several bytes, so the value is walked by code point. A
      // byte that starts no valid sequence counts as part of the value and is passed alone, which
      // keeps broken UTF-8 from ending the redaction early.
      if (!mq::text::utf8_step(reinterpret_cast<const unsigned char*>(text.data()) + j,
                               text.size() - j, n, &cp)) {
        ++j;
        continue;
      }
      if (is_white_space(cp)) break;
      j += n;
    }
    // The character that ended the value is not consumed; the next copy, or the tail below,
    // carries it over.
    i = j;
  }
  out.append(text.substr(i));
  return out;
}

// One pass into a new string: replacing in place moves the whole tail at every match, which a
// long text with many matches (a huge token full of spaces) turns into hours.
void replace_all(std::string& s, std::string_view what, std::string_view with) {
  // An empty pattern would match at `done` again and again without moving it, and the loop would
  // never end.
  if (what.empty()) return;
  std::size_t pos = s.find(what);
  if (pos == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  std::size_t done = 0;
  // The search resumes behind each match in the old string, so matches never overlap and inserted
  // text is not searched again: "aa" in "aaa" is replaced once and the last "a" stays.
  for (; pos != std::string::npos; pos = s.find(what, done)) {
    out.append(s, done, pos - done);
    out.append(with);
    done = pos + what.size();
  }
  out.append(s, done, std::string::npos);
  s = std::move(out);
}

}  // namespace

// The views point at string literals and so never dangle. An unlisted status gives an empty view,
// which status_text() takes as its cue to use the wire reason.
std::string_view canonical_reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return {};
  }
}

std::string percent_encode(std::string_view text) { return mq::text::percent_encode(text); }

// Replaces the known token in four spellings first, then applies the marker rule to the result.
// For the token "a b/c" the spellings are "a%20b%2Fc", "a%20b%2fc", "a+b%2Fc" and the raw text.
std::string redact(std::string_view text, std::string_view token) {
  std::string out(text);
  // Every form of the token is at least as long as the token, so a shorter text holds none of
  // them; a huge token would otherwise be encoded three times over for each short failure text.
  if (!token.empty() && text.size() >= token.size()) {
    const std::string encoded = percent_encode(token);
    std::string lower_encoded = encoded;
    // A "%" in the token is itself encoded as "%25", so each "%" found here opens an escape.
    // Stepping by 3 passes its two digits, and letters outside escapes keep their case.
    for (std::size_t i = lower_encoded.find('%');
         i != std::string::npos && i + 2 < lower_encoded.size();
         i = lower_encoded.find('%', i + 3)) {
      lower_encoded[i + 1] = ascii_lower(lower_encoded[i + 1]);
      lower_encoded[i + 2] = ascii_lower(lower_encoded[i + 2]);
    }
    // The form-style encoding writes a space as "+".
    std::string plus_encoded = encoded;
    // A plus sign of the token is "%2B" by now, so each "+" made here stands for a space.
    replace_all(plus_encoded, "%20", "+");
    // Longest forms first, so a raw token inside its own encoded form cannot leave a remnant.
    replace_all(out, encoded, "<redacted>");
    replace_all(out, lower_encoded, "<redacted>");
    replace_all(out, plus_encoded, "<redacted>");
    replace_all(out, token, "<redacted>");
  }
  // Also runs when there is no token or the text is too short to hold it, and catches marker
  // values that differ from the given token.
  return redact_marker(out);
}

// An absent token becomes an empty view, which leaves just the marker rule.
std::string redact(std::string_view text, const std::optional<std::string>& token) {
  return redact(text, token ? std::string_view(*token) : std::string_view());
}

std::string_view kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::Url:
      return "url";
    case FailureKind::Timeout:
      return "timeout";
    case FailureKind::Connect:
      return "connect";
    case FailureKind::Request:
      return "request";
    case FailureKind::Redirect:
      return "redirect";
    case FailureKind::Build:
      return "build";
  }
  // Reached just for a value outside the enumerators. The word must not be empty, since
  // Failure::debug() changes its first letter.
  return "request";
}

// The URL and the detail go in as they are, with no redaction here; the image download passes this
// text through redact() before returning it.
std::string Failure::describe() const {
  std::string what;
  switch (kind) {
    case FailureKind::Url:
      what = "invalid request URL";
      break;
    case FailureKind::Timeout:
      what = "request timed out";
      break;
    case FailureKind::Connect:
      what = "could not connect";
      break;
    case FailureKind::Request:
      what = "request failed";
      break;
    case FailureKind::Redirect:
      what = "too many redirects";
      break;
    case FailureKind::Build:
      what = "could not set up the HTTP client";
      break;
  }
  // Empty parts are left out with their punctuation, so a bare timeout reads "request timed out".
  if (!url.empty()) what += " (" + url + ")";
  if (!detail.empty()) what += ": " + detail;
  return what;
}

std::string Failure::debug() const {
  auto quoted = [](std::string_view s) {
    std::string q = "\"";
    q.reserve(s.size() + 2);
    // Found with one memchr-backed search per character, not a test per byte.
    std::size_t done = 0;
    // `quote` and `backslash` hold the next position of each character at or after `done`. Just
    // the one consumed is searched again, so neither search covers the same text twice.
    std::size_t quote = s.find('"');
    std::size_t backslash = s.find('\\');
    while (quote != std::string_view::npos || backslash != std::string_view::npos) {
      // npos is the largest size_t, so the minimum picks the character that still occurs when the
      // other has run out.
      const std::size_t i = std::min(quote, backslash);
      q.append(s, done, i - done);
      q.push_back('\\');
      q.push_back(s[i]);
      done = i + 1;
      if (i == quote)
        quote = s.find('"', done);
      else
        backslash = s.find('\\', done);
    }
    q.append(s, done);
    q.push_back('"');
    return q;
  };
  std::string kind_word(kind_name(kind));
  // Plain ASCII arithmetic, which relies on kind_name() returning words that start with a
  // lower-case letter: "timeout" becomes "Timeout".
  kind_word[0] = static_cast<char>(kind_word[0] - 'a' + 'A');
  std::string out = "Failure { kind: " + kind_word;
  if (!url.empty()) out += ", url: " + quoted(url);
  // Unlike the URL, an empty detail is still printed, as `detail: ""`.
  out += ", detail: " + quoted(detail) + " }";
  return out;
}

// Returns a copy of the first match; later lines of the same name are reachable just through
// `headers`.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (ascii_iequals(k, name)) return v;
  return std::nullopt;
}

// A missing header and an empty one look the same to the caller.
std::string Response::content_type() const { return header("Content-Type").value_or(""); }

Result<std::string> Response::bytes() const {
  // The error wins even when `body` holds a partial download, so a cut body is never handed out as
  // a whole one.
  if (body_error) return err(*body_error);
  return body;
}

Result<std::string> Response::text() const {
  if (body_error) return err(*body_error);
  // Invalid bytes are replaced, so bad encoding is no failure here; bytes() gives the body
  // unchanged.
  return mq::text::lossy_utf8(body);
}

std::string Response::status_text() const {
  std::string out = std::to_string(status);
  std::string_view phrase = canonical_reason(status);
  // The standard phrase wins over what the server sent. Status 299 with the wire reason "Odd"
  // gives "299 Odd", and without a reason "299" with no trailing space.
  if (phrase.empty()) phrase = reason;
  if (!phrase.empty()) {
    out += ' ';
    out += phrase;
  }
  return out;
}

}  // namespace mq::plex::http
