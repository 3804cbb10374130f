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

namespace {

// "settings.json.corrupt-<secs>", or with "-<n>" after it when that name is taken (two saves in
// one second, or a folder moved aside before).
std::string corrupt_name(const std::string& path) {
  const std::string base = path + ".corrupt-" + std::to_string(std::time(nullptr));
  std::string name = base;
  for (int n = 1; fs::exists_nofollow(name) && n < 1000; ++n) name = base + "-" + std::to_string(n);
  return name;
}

// What a save may build on: the stored document, or {} once whatever stood at its name has been
// kept aside. A document that does not parse or is not text keeps its bytes in a copy; anything
// that is not a plain file (a folder, a link to one) is moved aside whole.
Result<json::Value> base_for_save(const std::string& path) {
  if (!fs::exists_nofollow(path)) return json::Value::object();
  if (!fs::is_regular(path)) {
    if (auto moved = fs::rename_noreplace(path, corrupt_name(path)); !moved)
      return err(moved.error());
    return json::Value::object();
  }
  auto bytes = fs::read_bytes(path);
  if (!bytes) return err(bytes.error());
  const bool text = json::is_valid_utf8(*bytes);
  if (text && text::trim_white_space(*bytes).empty()) return json::Value::object();
  if (text) {
    if (auto parsed = json::parse(*bytes)) return std::move(parsed).value();
  }
  // The merge starts from {} and would drop whatever the user had; keep the bytes beside it.
  if (auto kept = fs::write_whole(corrupt_name(path), *bytes, 0600, true); !kept) {
    return err(kept.error());
  }
  return json::Value::object();
}

// Where a save writes: settings.json itself, or, when it is a symbolic link (a user's dotfiles),
// the file its links lead to, so that the link stays and its target is what changes. A link that
// leads to a folder or another special file is kept aside like any such thing at the name.
std::string save_target(const std::string& path) {
  auto target = fs::link_target(path);
  if (!target || *target == path) return path;
  auto info = fs::info_nofollow(*target);
  return !info || info->is_regular ? *target : path;
}

}  // namespace

Status save_settings(const json::Value& incoming) {
  auto path = settings_path();
  if (!path) return err(path.error());
  auto made = ensure_parent(path.value());
  if (!made) return made;
  const std::string target = save_target(path.value());

  auto base = base_for_save(target);
  if (!base) return err(base.error());
  deep_merge(*base, incoming);
  const std::string text = json::write_pretty(*base);
  // Every start reads the whole document: one that big is not settings.
  if (text.size() > kMaxSettingsBytes) {
    return err("Settings are too large to save: " + std::to_string(text.size()) +
               " bytes (the limit is " + std::to_string(kMaxSettingsBytes) + " bytes)");
  }
  return fs::write_whole(target, text, 0600, true);
}

}  // namespace mq::settings
