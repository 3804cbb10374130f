#pragma once
// The account token's entry in the desktop keyring (Secret Service on the session bus).
// Each call opens its own bus connection and closes it again; nothing is cached.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::plex::secure {

// The one entry this application keeps.
inline constexpr std::string_view kService = "marquill";
inline constexpr std::string_view kUser = "plex-token";

// Stores `token` as the entry's secret, replacing a stored one (any text, the empty one too).
Status secure_save_token(const std::string& token);
// The stored token, or nullopt when there is no entry.
Result<std::optional<std::string>> secure_get_token();
// Deletes the entry; no entry is not an error.
Status secure_clear_token();

}  // namespace mq::plex::secure
