#pragma once
// The settings document (settings.json in the application configuration directory).
#include <cstddef>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::settings {

// The stored document, `{}` when there is none; fails with "Failed to parse settings.json: ...",
// "unknown path", "stream did not contain valid UTF-8" or a file-system text.
Result<json::Value> get_settings();

// The largest settings document a save writes (the page's import holds to the same bound).
inline constexpr std::size_t kMaxSettingsBytes = 10 * 1024 * 1024;

// Deep-merges `incoming` into the stored document and writes it whole. A stored document that
// does not parse, is not UTF-8 text or is not a plain file is first kept aside as
// "settings.json.corrupt-<secs>" (a copy of its bytes; anything else moved there whole), and
// the save starts from {}. Fails with "Settings are too large to save: ..." above the bound.
// A settings.json that is a symbolic link stays one: the save goes to the file it leads to.
Status save_settings(const json::Value& incoming);

// The application configuration directory ($XDG_CONFIG_HOME or ~/.config, then the app id).
Result<std::string> config_dir();

// ---- added by the stores module ----

inline constexpr const char* kAppId = "com.dorwick.marquill";

// settings.json in the configuration directory; creates nothing.
Result<std::string> settings_path();

// The text of settings.json, unparsed; none when the file is missing or holds only white space
// (both stand for `{}`). Fails with "unknown path", "stream did not contain valid UTF-8" or a
// file-system text.
Result<std::optional<std::string>> read_settings_text();

// Creates the folder holding `file_path` (and its ancestors); a bare name does nothing.
Status ensure_parent(const std::string& file_path);

// Objects merge member by member; everything else replaces.
void deep_merge(json::Value& stored, const json::Value& incoming);

}  // namespace mq::settings
