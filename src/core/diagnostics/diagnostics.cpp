#include "core/diagnostics/diagnostics.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

#include "core/diagnostics/zip_writer.hpp"
#include "core/fs/fs.hpp"
#include "core/settings/settings.hpp"
#include "core/sys/os_error.hpp"
#include "core/text/unicode.hpp"
#include "core/version/version.hpp"

namespace mq::diagnostics {

namespace {

constexpr const char* kAppVersion = version::kText;
constexpr std::size_t kRecentLogs = 5;
constexpr std::size_t kExcerptLines = 200;

bool is_image_key(std::string_view key) {
  return key == "thumb" || key == "posterUrl" || key == "cachedPosterUrl";
}

constexpr const char* build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#else
  return "unknown";
#endif
}

json::Value summary(json::Value settings) {
  json::Value b = json::Value::object();
  b["app_version"] = kAppVersion;
  b["environment"] = json::Value{{"arch", build_arch()}, {"os", "linux"}};
  b["generated_at"] = logging::timestamp_now();
  b["schema_version"] = 1;
  b["settings"] = std::move(settings);
  return b;
}

// Writes `doc` as "<prefix><unix time>.json" in the log folder (created when missing) and answers
// the file's path; `what` names the document in the write error. An export never replaces
// another: the second of the same second is "<prefix><unix time>_1.json", and so on.
Result<std::string> write_to_log_dir(const std::string& prefix, const json::Value& doc,
                                     std::string_view what) {
  const std::string dir = log_dir();
  auto made = fs::create_dir_all(dir);
  if (!made) return err("Failed to create log directory: " + made.error());
  const std::string text = json::write_pretty(doc);
  const std::string base = fs::join(dir, prefix + std::to_string(std::time(nullptr)));
  auto failed = [&](const std::string& error) {
    return err("Failed to write " + std::string(what) + ": " + error);
  };
  for (int n = 0; n < 1000; ++n) {
    const std::string path = n == 0 ? base + ".json" : base + "_" + std::to_string(n) + ".json";
    if (fs::exists_nofollow(path)) continue;
    auto temp = fs::TempFile::beside(path);
    if (!temp) return failed(temp.error());
    if (auto w = temp->write(text); !w) return failed(w.error());
    if (auto placed = temp->place_new(path); !placed) {
      if (fs::exists_nofollow(path)) continue;  // taken meanwhile by another export
      return failed(placed.error());
    }
    return json::lossy_utf8(path);
  }
  return failed(sys::os_error_text(EEXIST));
}

struct Gathered {
  json::Value settings, logs, excerpt;
};

Result<Gathered> gather(Anonymizer& anon) {
  auto settings = load_settings();
  if (!settings) return err(settings.error());
  Gathered g;
  g.settings = std::move(settings).value();
  anonymize_settings(g.settings, anon);
  g.logs = load_recent_logs(anon);
  g.excerpt = load_error_excerpt(anon);
  return g;
}

}  // namespace

Anonymizer::Anonymizer() : masker_(pattern_) {}

std::string Anonymizer::text(std::string_view s) {
  return logging::redact_secrets(logging::redact_token(masker_.mask(s)));
}

void Anonymizer::value(json::Value& v) {
  if (v.is_string()) {
    auto& s = v.get_ref<std::string&>();
    std::string masked = text(s);
    if (masked != s) s = std::move(masked);
  } else if (v.is_array()) {
    for (auto& e : v) value(e);
  } else if (v.is_object()) {
    // A member's name is text a file can carry a token in as well.
    std::vector<std::string> renamed;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (logging::holds_secret(it.key())) renamed.push_back(it.key());
      if (logging::is_path_key(it.key())) {
        if (it->is_string()) {
          *it = logging::redact_secrets(logging::redact_path(it->get_ref<const std::string&>()));
        }
      } else if (is_image_key(it.key())) {
        *it = "<image-redacted>";
      } else {
        value(*it);
      }
    }
    for (const auto& key : renamed) {
      json::Value member = std::move(v[key]);
      v.erase(key);
      v[logging::redact_secrets(key)] = std::move(member);
    }
  }
}

Result<json::Value> load_settings() {
  auto text = settings::read_settings_text();
  if (!text) return err(text.error());
  if (!text.value()) return json::Value::object();
  auto parsed = json::parse(*text.value());
  if (!parsed) return err(parsed.error());
  return std::move(parsed).value();
}

void anonymize_settings(json::Value& settings, Anonymizer& anon) {
  if (settings.is_object()) {
    auto auth = settings.find("auth");
    if (auth != settings.end() && auth->is_object()) {
      // The stored token is a known one even when this process has not used it yet.
      if (auto t = auth->find("plexToken"); t != auth->end() && t->is_string()) {
        logging::note_secret(t->get_ref<const std::string&>());
      }
      auth->erase("plexToken");
      auth->erase("lastServer");
    }
  }
  anon.value(settings);
}

json::Value load_recent_logs(Anonymizer& anon) {
  json::Value out = json::Value::array();
  std::string dir = log_dir();
  struct Candidate {
    std::string name;
    std::int64_t mtime_ns = 0;
  };
  std::vector<Candidate> found;
  auto listed = fs::list_dir(dir, [&](const fs::DirEntry& e) {
    if (fs::has_json_extension(e.name)) found.push_back({std::string(e.name), 0});
    return true;
  });
  // Part of a listing could pass over the newest logs for older ones: the export then goes
  // without logs, as it does when the folder cannot be read at all.
  if (!listed) return out;
  for (auto& c : found) {
    if (auto info = fs::info_nofollow(fs::join(dir, c.name))) c.mtime_ns = info->mtime_ns;
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.mtime_ns > b.mtime_ns; });
  if (found.size() > kRecentLogs) found.resize(kRecentLogs);
  for (const auto& c : found) {
    // An unreadable file keeps its place among the five and is left out.
    auto text = fs::read_text(fs::join(dir, c.name));
    if (!text) continue;
    json::Value entry = json::Value::object();
    entry["file"] = json::is_valid_utf8(c.name) ? c.name : std::string();
    auto parsed = json::parse(text.value());
    if (parsed) {
      anon.value(parsed.value());
      entry["entries"] = std::move(parsed).value();
    } else {
      entry["raw"] = anon.text(text.value());
    }
    out.push_back(std::move(entry));
  }
  return out;
}

json::Value load_error_excerpt(Anonymizer& anon) {
  json::Value out = json::Value::array();
  auto bytes = fs::read_bytes(fs::join(log_dir(), "error.log"));
  if (!bytes) return out;
  const std::string& text = bytes.value();
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = nl == std::string::npos
                                ? std::string_view(text).substr(start)
                                : std::string_view(text).substr(start, nl - start);
    if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!text::trim_white_space(line).empty() || !json::is_valid_utf8(line)) lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::size_t first = lines.size() > kExcerptLines ? lines.size() - kExcerptLines : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // A line cut inside a multibyte character must not cost the rest of the excerpt: it is
    // decoded lossily and carried as raw text.
    if (json::is_valid_utf8(line)) {
      auto parsed = json::parse(line);
      if (parsed) {
        anon.value(parsed.value());
        out.push_back(std::move(parsed).value());
        continue;
      }
      out.push_back(json::Value{{"raw", anon.text(line)}});
    } else {
      out.push_back(json::Value{{"raw", anon.text(json::lossy_utf8(line))}});
    }
  }
  return out;
}

Result<std::string> export_diagnostic_bundle() {
  Anonymizer anon;
  auto g = gather(anon);
  if (!g) return err(g.error());
  json::Value bundle = summary(std::move(g.value().settings));
  bundle["logs"] = std::move(g.value().logs);
  bundle["error_log_excerpt"] = std::move(g.value().excerpt);
  return write_to_log_dir("diagnostic_bundle_", bundle, "diagnostic bundle");
}

Result<std::string> export_preview_snapshot(json::Value snapshot) {
  // The token the settings keep is a known one even when this process has not used it yet.
  if (auto stored = load_settings()) {
    json::Value settings = std::move(stored).value();
    if (settings.is_object()) {
      if (auto auth = settings.find("auth"); auth != settings.end() && auth->is_object()) {
        if (auto t = auth->find("plexToken"); t != auth->end() && t->is_string()) {
          logging::note_secret(t->get_ref<const std::string&>());
        }
      }
    }
  }
  Anonymizer anon;
  anon.value(snapshot);
  json::Value doc = json::Value::object();
  doc["app_version"] = kAppVersion;
  doc["generated_at"] = logging::timestamp_now();
  doc["kind"] = "preview_snapshot";
  doc["payload"] = std::move(snapshot);
  doc["schema_version"] = 1;
  return write_to_log_dir("preview_snapshot_", doc, "preview snapshot");
}

Result<std::string> export_diagnostic_bundle_zip(const std::string& target_path) {
  Anonymizer anon;
  auto g = gather(anon);
  if (!g) return err(g.error());
  json::Value bundle = summary(std::move(g.value().settings));
  std::string logs_text = json::write_pretty(g.value().logs);
  std::string excerpt_text = json::write_pretty(g.value().excerpt);

  const std::string kNul = sys::kNulInPathText;
  std::string parent = fs::parent_of(target_path);
  if (!parent.empty()) {
    if (sys::has_nul(parent)) return err("Failed to create target directory: " + kNul);
    auto made = fs::create_dir_all(parent);
    if (!made) return err("Failed to create target directory: " + made.error());
  }
  if (sys::has_nul(target_path)) return err("Failed to create zip file: " + kNul);
  // The target must be creatable as a file (a folder in its place fails here, as it would on a
  // plain create), but it is not truncated: the archive is built beside it and renamed over it at
  // the end, so an existing good file never ends up half-written.
  if (auto probe = fs::AppendFile::open(target_path, fs::AppendFile::Open::create); !probe) {
    return err("Failed to create zip file: " + probe.error());
  }
  auto temp = fs::TempFile::beside(target_path);
  if (!temp) return err("Failed to create zip file: " + temp.error());

  std::string summary_text = json::write_pretty(bundle);
  auto status =
      write_zip(temp->path(), {{"bundle.json", "bundle.json", summary_text},
                               {"logs/rollback_logs.json", "rollback_logs.json", logs_text},
                               {"logs/error_excerpt.json", "error_excerpt.json", excerpt_text}});
  if (!status) return err(status.error());
  if (auto placed = temp->replace(target_path); !placed) {
    return err("Failed to finish zip file: " + placed.error());
  }
  return target_path;
}

}  // namespace mq::diagnostics
