#pragma once
// Anonymised diagnostic exports: the bundle and the preview snapshot (JSON files in the log
// directory) and the ZIP archive the user saves where they like.
#include <memory>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/logging/logging.hpp"
#include "core/result.hpp"

namespace mq::diagnostics {

// One export's anonymiser: its own compiled IPv4 pattern, used for every string of the export.
class Anonymizer {
 public:
  Anonymizer();
  // IP mask and token redaction of one text (the `raw` texts and every string value).
  std::string text(std::string_view s);
  // Path keys cut to the file name, image keys replaced, every other string masked.
  void value(json::Value& v);

 private:
  logging::IpPattern pattern_;
  logging::IpMasker masker_;
};

// The settings document as the exports read it: {} when missing or blank; the reader's own
// texts (no prefix, no event record) otherwise.
Result<json::Value> load_settings();
// Drops auth.plexToken and auth.lastServer, then anonymises the whole document.
void anonymize_settings(json::Value& settings, Anonymizer& anon);
// The five newest *.json files of the log directory, newest first.
json::Value load_recent_logs(Anonymizer& anon);
// The last 200 non-blank lines of error.log.
json::Value load_error_excerpt(Anonymizer& anon);

Result<std::string> export_diagnostic_bundle();
Result<std::string> export_diagnostic_bundle_zip(const std::string& target_path);
Result<std::string> export_preview_snapshot(json::Value snapshot);

inline std::string log_dir() { return logging::log_dir(); }

}  // namespace mq::diagnostics
