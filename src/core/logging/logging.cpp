#include "core/logging/logging.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "core/fs/fs.hpp"
#include "core/text/percent.hpp"

namespace mq::logging {

namespace {

// \b(?:\d{1,3}\.){3}\d{1,3}\b with \d = Nd and \b the plain word/non-word transition over the
// UTS #18 word class. ICU's own \b skips combining marks and format characters, which would mask
// an address right after a lone mark, so both boundaries are spelled out as look-arounds (the
// pattern starts and ends with a digit, which is always a word character).
constexpr const char* kIpPattern =
    "(?<![\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\u200C\\u200D])"
    "(?:\\p{Nd}{1,3}\\.){3}\\p{Nd}{1,3}"
    "(?![\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\u200C\\u200D])";

constexpr std::string_view kTokenMarker = "X-Plex-Token=";

}  // namespace

IpPattern::IpPattern() {
  UErrorCode status = U_ZERO_ERROR;
  UParseError pe;
  pattern_.reset(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kIpPattern), 0, pe, status));
  if (U_FAILURE(status)) std::abort();  // a fixed pattern: only a build fault can get here
}
IpPattern::~IpPattern() = default;

const IpPattern& ip_re() {
  static const IpPattern pattern;
  return pattern;
}

IpMasker::IpMasker(const IpPattern& pattern) {
  UErrorCode status = U_ZERO_ERROR;
  matcher_.reset(pattern.get().matcher(status));
  if (U_FAILURE(status)) std::abort();
}
IpMasker::~IpMasker() = default;

std::string IpMasker::mask(std::string_view text) {
  // Every match holds three dots; most strings have fewer and skip the engine entirely.
  int dots = 0;
  for (char c : text) {
    if (c == '.' && ++dots == 3) break;
  }
  if (dots < 3) return std::string(text);

  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::string(text);
  matcher_->reset(ut);
  std::string out;
  size_t copied = 0;
  // With UTF-8 input the native indexes are byte offsets, so bytes outside matches are kept as
  // they are.
  while (matcher_->find(status) && U_SUCCESS(status)) {
    auto start = static_cast<size_t>(matcher_->start64(status));
    auto end = static_cast<size_t>(matcher_->end64(status));
    if (U_FAILURE(status)) break;
    out.append(text.substr(copied, start - copied));
    out.append("xxx.xxx.xxx.xxx");
    copied = end;
  }
  // Detach from the caller's bytes before they go away.
  static const icu::UnicodeString kNothing;
  matcher_->reset(kNothing);
  utext_close(ut);
  if (copied == 0 && out.empty()) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string redact_token(std::string_view text) {
  auto pos = text.find(kTokenMarker);
  if (pos == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (pos != std::string_view::npos) {
    size_t run = pos + kTokenMarker.size();
    out.append(text.substr(i, run - i));
    out.append("<redacted>");
    // The token runs up to "&", "#", ")", a double quote or any white space.
    auto n = static_cast<int32_t>(text.size());
    auto j = static_cast<int32_t>(run);
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    while (j < n) {
      int32_t at = j;
      UChar32 c;
      U8_NEXT(p, j, n, c);
      if (c == '&' || c == '#' || c == ')' || c == '"' ||
          (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))) {
        j = at;
        break;
      }
    }
    i = static_cast<size_t>(j);
    pos = text.find(kTokenMarker, i);
  }
  out.append(text.substr(i));
  return out;
}

namespace {

struct Secrets {
  std::mutex mutex;
  // Every form of every known token, longest first, so that a raw token inside its own encoded
  // form cannot leave a remnant behind.
  std::shared_ptr<const std::vector<std::string>> forms =
      std::make_shared<std::vector<std::string>>();
  std::vector<std::string> tokens;
};

Secrets& secrets() {
  static Secrets* s = new Secrets();  // never destroyed: worker threads outlive main
  return *s;
}

std::string lower_hex(std::string encoded) {
  for (std::size_t i = encoded.find('%'); i != std::string::npos && i + 2 < encoded.size();
       i = encoded.find('%', i + 3)) {
    for (std::size_t k = i + 1; k <= i + 2; ++k) {
      if (encoded[k] >= 'A' && encoded[k] <= 'F') encoded[k] = static_cast<char>(encoded[k] + 32);
    }
  }
  return encoded;
}

void replace_all(std::string& text, const std::string& what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

void note_secret(std::string_view secret) {
  if (secret.size() < kMinSecret) return;
  Secrets& s = secrets();
  std::lock_guard lock(s.mutex);
  for (const auto& t : s.tokens) {
    if (t == secret) return;
  }
  // A bound on what a hostile caller can make every later log line pay for.
  if (s.tokens.size() >= 64) s.tokens.erase(s.tokens.begin());
  s.tokens.emplace_back(secret);
  auto forms = std::make_shared<std::vector<std::string>>();
  for (const auto& t : s.tokens) {
    const std::string once = text::percent_encode(t);
    const std::string twice = text::percent_encode(once);
    std::string plus = once;
    replace_all(plus, "%20", "+");
    std::string escaped;
    json::append_string(escaped, t);
    escaped = escaped.substr(1, escaped.size() - 2);
    for (std::string f : {t, once, lower_hex(once), plus, twice, lower_hex(twice), escaped}) {
      if (std::find(forms->begin(), forms->end(), f) == forms->end())
        forms->push_back(std::move(f));
    }
  }
  std::stable_sort(forms->begin(), forms->end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  s.forms = std::move(forms);
}

namespace {
std::shared_ptr<const std::vector<std::string>> secret_forms() {
  Secrets& s = secrets();
  std::lock_guard lock(s.mutex);
  return s.forms;
}
}  // namespace

std::string redact_secrets(std::string_view text) {
  std::string out(text);
  if (text.size() < kMinSecret) return out;
  for (const auto& f : *secret_forms()) replace_all(out, f, "<redacted>");
  return out;
}

bool holds_secret(std::string_view text) {
  if (text.size() < kMinSecret) return false;
  for (const auto& f : *secret_forms()) {
    if (text.find(f) != std::string_view::npos) return true;
  }
  return false;
}

std::string mask_text(std::string_view text) {
  IpMasker masker(ip_re());
  return redact_secrets(redact_token(masker.mask(text)));
}

bool is_path_key(std::string_view key) {
  static constexpr std::array<std::string_view, 9> kKeys = {
      "file",      "new_path",   "filePath",    "plexPath",     "location",
      "plex_root", "local_root", "backup_path", "original_path"};
  for (auto k : kKeys)
    if (k == key) return true;
  return false;
}

std::string redact_path(std::string_view path) {
  // Only "/" separates; empty and "." components are skipped; ".." as the last one means there
  // is no file name.
  std::string_view last;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view comp = path.substr(i, j - i);
    if (!comp.empty() && comp != ".") last = comp;
    i = j + 1;
  }
  if (last.empty() || last == ".." || !json::is_valid_utf8(last)) return "<redacted>";
  return "<redacted>/" + std::string(last);
}

namespace {

std::string masked(std::string_view text, IpMasker& masker) {
  return redact_secrets(redact_token(masker.mask(text)));
}

// How far past the cut the masks still look: the longest IPv4 run (twelve four-byte digits and
// three dots) and the token marker fit, so an address or a token value that runs across the end
// of what is masked starts after the cut and is never kept.
constexpr std::size_t kMaskedPastCut = 64;

// `kept` cut after kMaxRecordText bytes (whole characters only), with a note of the whole length.
std::string cut(std::string kept, std::size_t whole) {
  if (kept.size() > kMaxRecordText) {
    // Back to the start of the character the cut falls in (a UTF-8 character has at most three
    // continuation bytes).
    std::size_t end = kMaxRecordText;
    for (int i = 0; i < 3 && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80; ++i) --end;
    kept.resize(end);
  }
  return kept + "... (cut: " + std::to_string(whole) + " bytes in all)";
}

// A record's text: masked, and cut when longer than kMaxRecordText bytes. Only a little more than
// what is kept gets masked, so a huge value costs what a short one does.
std::string record_text(std::string_view text, IpMasker& masker) {
  if (text.size() <= kMaxRecordText) return masked(text, masker);
  return cut(masked(text.substr(0, kMaxRecordText + kMaskedPastCut), masker), text.size());
}

std::string record_path(std::string_view path) {
  std::string kept = redact_path(path);
  return kept.size() <= kMaxRecordText ? kept : cut(std::move(kept), path.size());
}

// `for_record`: texts are also cut to what a record keeps.
void sanitize_walk(json::Value& v, IpMasker& masker, bool for_record) {
  if (v.is_string()) {
    auto& s = v.get_ref<std::string&>();
    s = for_record ? record_text(s, masker) : masked(s, masker);
  } else if (v.is_array()) {
    for (auto& e : v) sanitize_walk(e, masker, for_record);
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (is_path_key(it.key())) {
        if (!it->is_string()) continue;
        const auto& path = it->get_ref<const std::string&>();
        *it = for_record ? record_path(path) : redact_path(path);
      } else {
        sanitize_walk(*it, masker, for_record);
      }
    }
  }
}

}  // namespace

void sanitize_value(json::Value& value) {
  IpMasker masker(ip_re());
  sanitize_walk(value, masker, false);
}

std::string format_timestamp(long long secs, long nanos) {
  time_t t = static_cast<time_t>(secs);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  if (nanos == 0) {
  } else if (nanos % 1000000 == 0) {
    std::snprintf(buf, sizeof buf, ".%03ld", nanos / 1000000);
    out += buf;
  } else if (nanos % 1000 == 0) {
    std::snprintf(buf, sizeof buf, ".%06ld", nanos / 1000);
    out += buf;
  } else {
    std::snprintf(buf, sizeof buf, ".%09ld", nanos);
    out += buf;
  }
  return out + "+00:00";
}

std::string timestamp_now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return format_timestamp(ts.tv_sec, ts.tv_nsec);
}

std::string log_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return fs::join(xdg, "logs");
  std::string home = fs::home_dir();
  if (home.empty()) return "~/.marquill/logs";
  return fs::join(fs::join(home, ".local/share"), "logs");
}

std::optional<std::string> cache_dir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return fs::join(xdg, "marquill");
  std::string home = fs::home_dir();
  if (home.empty()) return std::nullopt;
  return fs::join(fs::join(home, ".cache"), "marquill");
}

void log_event(std::string_view level, std::string_view component, std::string_view message,
               json::Value context) {
  try {
    IpMasker masker(ip_re());
    sanitize_walk(context, masker, true);
    json::Value record = json::Value::object();
    record["ts"] = timestamp_now();
    record["level"] = std::string(level);
    record["component"] = std::string(component);
    record["message"] = record_text(message, masker);
    record["context"] = std::move(context);

    std::string dir = log_dir();
    if (!fs::create_dir_all(dir)) return;
    std::string path = fs::join(dir, "error.log");
    auto file = fs::AppendFile::open(path, fs::AppendFile::Open::create);
    if (!file) return;
    std::string line = json::write_compact(record);
    line.push_back('\n');
    // One append per record: appenders on other threads and processes never split a line.
    (void)file->append(line);
  } catch (...) {
    // The event log never fails its caller.
  }
}

}  // namespace mq::logging
