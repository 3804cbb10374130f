/*
 * Decides which of the shell's own operations the page may call and which URLs the opener accepts.
 * A call has to pass two tests in turn: its name must be in the fixed grant list, and it must be
 * in the plug-in table. The tests give different refusal texts, so a refusal shows which one
 * failed. Everything works on constant tables, with no state that changes at run time.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "shell/plugins.hpp"

namespace mq::shell {

namespace {

// The flat grant of the page's one capability, resolved from the shell's and the plug-ins'
// default sets plus the window title setter. Sorted for binary search.
constexpr std::string_view kGrantList[] = {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|version",
    "plugin:dialog|ask",
    "plugin:dialog|confirm",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|set_title",
    "plugin:window|theme",
    "plugin:window|title",
};

// Sorting happens at compile time, so a name added out of place in the list above cannot break the
// binary search, which needs sorted input. The array takes its size from the list and grows with
// it.
constexpr auto kGranted = [] {
  std::array<std::string_view, std::size(kGrantList)> a{};
  std::copy(std::begin(kGrantList), std::end(kGrantList), a.begin());
  std::sort(a.begin(), a.end());
  return a;
}();

// What this shell implements, exactly the operations the page uses: the plug-in table's names.
#define MQ_PLUGIN_NAME(name, function) name,
// The macro keeps each row's name and drops its function, so the names follow the table without a
// second list to maintain. A new row still needs its name in the grant list before the page can
// call it.
constexpr std::string_view kImplemented[] = {MQ_SHELL_PLUGINS(MQ_PLUGIN_NAME)};
#undef MQ_PLUGIN_NAME

// substr clamps the length, so a string shorter than the prefix compares unequal instead of
// reading past its end.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

bool is_plugin_call(std::string_view cmd) { return starts_with(cmd, "plugin:"); }

// Names are compared whole, with no wildcards: granting one operation of an area says nothing
// about its others.
bool is_granted(std::string_view cmd) {
  return std::binary_search(kGranted.begin(), kGranted.end(), cmd);
}

// The grant is tested first, so a name in neither list gets the first text. For example,
// "plugin:window|close" is not in the grant list and is refused there, whatever the plug-in table
// holds.
std::optional<std::string> refuse_plugin(std::string_view cmd) {
  if (!is_granted(cmd))
    return std::string(cmd) + " not allowed: the permission set of this window does not grant it";
  // The table's names are in no guaranteed order, hence a linear search here.
  if (std::find(std::begin(kImplemented), std::end(kImplemented), cmd) == std::end(kImplemented))
    return std::string(cmd) + " not allowed: the page does not use it";
  return std::nullopt;
}

bool open_url_in_scope(std::string_view url) {
  for (std::string_view p : {"mailto:", "tel:", "http://", "https://"})
    if (starts_with(url, p)) return true;
  return false;
}

}  // namespace mq::shell
