#pragma once
// Reading the user's UiSettings the way the engine's proposals and previews do: a setting counts
// only when it has the expected JSON type; anything else is the setting's fallback.
#include <string>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::rename::naming {

// The member `key` of an object; nullptr when `group` is no object or has no such member.
const json::Value* member(const json::Value* group, const char* key);

// A boolean member, else `fallback`.
bool switch_on(const json::Value* group, const char* key, bool fallback);

// A string member, else `fallback`.
std::string text_setting(const json::Value* group, const char* key, const char* fallback);

// The previews need the groups `general`, `movies` and `tv`: fails with "Missing general
// settings", "Missing movie settings" or "Missing TV settings" for the first one missing.
Status require_setting_groups(const json::Value& settings);

}  // namespace mq::rename::naming
