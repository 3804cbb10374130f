#pragma once
// What the page may call of the shell's own operations: the granted permission set, the subset
// this shell implements, and the URL scope of the opener.
#include <optional>
#include <string>
#include <string_view>

namespace mq::shell {

// True for names of the shell's own operations ("plugin:<area>|<operation>").
bool is_plugin_call(std::string_view cmd);

// Whether the permission set grants the operation to the app's window.
bool is_granted(std::string_view cmd);

// Nullopt when the page may call `cmd` here; otherwise the text the call is refused with.
// Granted operations that the page never uses are refused too: they are not implemented.
std::optional<std::string> refuse_plugin(std::string_view cmd);

// The opener's scope for `open_url`: "mailto:*", "tel:*", "http://*" and "https://*".
bool open_url_in_scope(std::string_view url);

}  // namespace mq::shell
