/*
 * Looks up settings without trusting their shape. The typed readers go through `member`, so a
 * missing group, a non-object and a wrong type all end in the caller's fallback.
 */
#include "rename/naming/settings.hpp"

namespace mq::rename::naming {

const json::Value* member(const json::Value* group, const char* key) {
  // Accepting null lets lookups nest: a missing group simply makes its members missing too.
  if (!group || !group->is_object()) return nullptr;
  auto it = group->find(key);
  return it == group->end() ? nullptr : &*it;
}

bool switch_on(const json::Value* group, const char* key, bool fallback) {
  const json::Value* v = member(group, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::string text_setting(const json::Value* group, const char* key, const char* fallback) {
  const json::Value* v = member(group, key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

// Only presence is tested; a group of the wrong type passes.
Status require_setting_groups(const json::Value& settings) {
  if (!member(&settings, "general")) return err("Missing general settings");
  if (!member(&settings, "movies")) return err("Missing movie settings");
  if (!member(&settings, "tv")) return err("Missing TV settings");
  return ok_status();
}

}  // namespace mq::rename::naming
