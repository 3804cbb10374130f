#pragma once
// The settings document (settings.json in the application configuration directory).
#include <string>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::settings {

// The stored document, `{}` when there is none; fails with "Failed to parse settings.json: ...",
// "unknown path", "stream did not contain valid UTF-8" or a file-system text.
Result<json::Value> get_settings();

// Deep-merges `incoming` into the stored document and writes it whole.
Status save_settings(const json::Value& incoming);

// The application configuration directory ($XDG_CONFIG_HOME or ~/.config, then the app id).
Result<std::string> config_dir();

}  // namespace mq::settings
