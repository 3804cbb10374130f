#include "core/settings/settings.hpp"

#include <cstdlib>
#include <ctime>

#include "core/fs/fs.hpp"
#include "core/logging/logging.hpp"
#include "core/text/unicode.hpp"

namespace mq::settings {

Result<std::string> config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    std::string home = fs::home_dir();
    if (home.empty()) return err("unknown path");
    base = fs::join(home, ".config");
  }
  return fs::join(base, kAppId);
}

Result<std::string> settings_path() {
  auto dir = config_dir();
  if (!dir) return dir;
  return fs::join(dir.value(), "settings.json");
}

Status ensure_parent(const std::string& file_path) {
  std::string parent = fs::parent_of(file_path);
  if (parent.empty()) return ok_status();
  return fs::create_dir_all(parent);
}

Result<std::optional<std::string>> read_settings_text() {
  auto path = settings_path();
  if (!path) return err(path.error());
  if (!fs::exists(path.value())) return std::optional<std::string>();
  auto text = fs::read_text(path.value());
  if (!text) return err(text.error());
  if (text::trim_white_space(text.value()).empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text).value());
}

Result<json::Value> get_settings() {
  auto text = read_settings_text();
  if (!text) return err(text.error());
  if (!text.value()) return json::Value::object();
  auto parsed = json::parse(*text.value());
  if (!parsed) {
    std::string message = "Failed to parse settings.json: " + parsed.error();
    logging::log_event("ERROR", "get_settings", message, json::Value::object());
    return err(message);
  }
  return std::move(parsed).value();
}

void deep_merge(json::Value& stored, const json::Value& incoming) {
  if (stored.is_object() && incoming.is_object()) {
    for (auto it = incoming.begin(); it != incoming.end(); ++it) {
      auto found = stored.find(it.key());
      if (found != stored.end())
        deep_merge(*found, *it);
      else
        stored[it.key()] = *it;
    }
    return;
  }
  stored = incoming;
}

Status save_settings(const json::Value& incoming) {
  auto path = settings_path();
  if (!path) return err(path.error());
  auto made = ensure_parent(path.value());
  if (!made) return made;

  json::Value base = json::Value::object();
  if (fs::exists(path.value())) {
    auto text = fs::read_text(path.value());
    if (!text) return err(text.error());
    auto parsed = json::parse(text.value());
    if (parsed) {
      base = std::move(parsed).value();
    } else if (!text::trim_white_space(text.value()).empty()) {
      // The merge starts from {} and would drop whatever the user had; keep the bytes beside it.
      std::string copy = path.value() + ".corrupt-" + std::to_string(std::time(nullptr));
      auto kept = fs::write_whole(copy, text.value(), 0600, true);
      if (!kept) return kept;
    }
  }
  deep_merge(base, incoming);
  return fs::write_whole(path.value(), json::write_pretty(base), 0600, true);
}

}  // namespace mq::settings
