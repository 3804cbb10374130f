#pragma once
// The shell's own operations ("plugin:<area>|<operation>") behind one table from name to
// function. MQ_SHELL_PLUGINS is the one list of them: the permission check takes its names as
// what this shell implements, and plugins.cpp pairs each name with its function.
//
// Adding an operation: a line here, its function in plugin_<area>.cpp (one file per area), and
// its name in the grant list of permissions.cpp if the window is not granted it yet.
// Needs no GTK: the functions are only declared here.
#include <functional>
#include <string>
#include <string_view>

#include "core/command/command.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

#define MQ_SHELL_PLUGINS(X)                                        \
  X("plugin:dialog|open", dialog_open)                             \
  X("plugin:dialog|save", dialog_save)                             \
  X("plugin:event|listen", event_listen)                           \
  X("plugin:event|unlisten", event_unlisten)                       \
  X("plugin:opener|open_url", opener_open_url)                     \
  X("plugin:opener|reveal_item_in_dir", opener_reveal_item_in_dir) \
  X("plugin:window|set_title", window_set_title)

namespace mq::shell {

// One call of an operation, made on the main thread. `reply` answers it exactly once, at once
// or later (a dialog answers when it is closed).
struct PluginCall {
  std::string_view name;
  const json::Value& args;
  command::Reply reply;
};

#define MQ_DECLARE_PLUGIN(name, function) void function(PluginCall& call);
MQ_SHELL_PLUGINS(MQ_DECLARE_PLUGIN)
#undef MQ_DECLARE_PLUGIN

// Runs the operation `name` of the table; the caller has checked that the page may call it.
void run_plugin(std::string_view name, const json::Value& args, command::Reply reply);

// How an opener launch went; called once, on the main thread.
using Opened = std::function<void(Status)>;

// Opener: opens an in-scope URL in the default browser (main thread only). Returns at once;
// `done` hears the outcome once the launch has been made.
void open_url(std::string_view url, Opened done);

// Event: whether the page listens to `event` (main thread only).
bool has_listener(const std::string& event);

}  // namespace mq::shell
