#pragma once
// The event log: only failures, always "ERROR", one compact JSON record per line in error.log.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
class RegexMatcher;
U_NAMESPACE_END

namespace mq::logging {

// Appends one record after masking IPv4 addresses, redacting the token after "X-Plex-Token="
// and cutting strings under path keys down to "<redacted>/<file name>". Each text of the record
// (the message and every string of the context) keeps at most kMaxRecordText bytes; a longer one
// is cut and ends in "... (cut: <n> bytes in all)". Any thread; never fails.
inline constexpr std::size_t kMaxRecordText = 4096;
void log_event(std::string_view level, std::string_view component, std::string_view message,
               json::Value context);

// The sanitising walk applied to a context (in place).
void sanitize_value(json::Value& value);

// IPv4 mask, then token redaction (after the marker and by value), on one text.
std::string mask_text(std::string_view text);

// Makes a token known by value (the account token, a server's access token): from then on
// `redact_secrets`, every event record and every diagnostic export replace it wherever it
// appears, raw, percent-encoded once or twice (either hex case, "+" for a space) or
// JSON-escaped. Texts shorter than kMinSecret bytes are not taken: they would blank out words.
inline constexpr std::size_t kMinSecret = 6;
void note_secret(std::string_view secret);
// Every known token in `text`, in each of its forms, becomes "<redacted>".
std::string redact_secrets(std::string_view text);
// True when `text` holds a known token in any of its forms.
bool holds_secret(std::string_view text);
// Replaces the value after each "X-Plex-Token=" with "<redacted>".
std::string redact_token(std::string_view text);

// The log directory: $XDG_DATA_HOME/logs (absolute only), else $HOME/.local/share/logs, else the
// relative "~/.marquill/logs". Computes a path; creates nothing.
std::string log_dir();

// The application's cache folder: $XDG_CACHE_HOME/marquill (absolute only), else
// $HOME/.cache/marquill; none when no home folder can be found. Computes a path; creates nothing.
std::optional<std::string> cache_dir();

// ---- building blocks shared with the diagnostic exports ----

// A compiled IPv4 pattern. Compiling is the costly part; matching needs an IpMasker.
class IpPattern {
 public:
  IpPattern();
  ~IpPattern();
  IpPattern(const IpPattern&) = delete;
  IpPattern& operator=(const IpPattern&) = delete;
  const icu::RegexPattern& get() const { return *pattern_; }

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

// The process-wide pattern, compiled on first use (thread-safe).
const IpPattern& ip_re();

// One matcher over a shared pattern; use one per thread (or per call).
class IpMasker {
 public:
  explicit IpMasker(const IpPattern& pattern);
  ~IpMasker();
  IpMasker(const IpMasker&) = delete;
  IpMasker& operator=(const IpMasker&) = delete;
  // Every IPv4-looking run (Unicode digits, Unicode word boundaries) becomes "xxx.xxx.xxx.xxx".
  std::string mask(std::string_view text);

 private:
  std::unique_ptr<icu::RegexMatcher> matcher_;
};

// The nine keys whose string values get path redaction.
bool is_path_key(std::string_view key);
// "<redacted>/<file name>", or "<redacted>" when the path has no file name.
std::string redact_path(std::string_view path);

// RFC 3339 UTC with "+00:00" and 0, 3, 6 or 9 fraction digits.
std::string format_timestamp(long long secs, long nanos);
std::string timestamp_now();

}  // namespace mq::logging
