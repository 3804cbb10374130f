#pragma once
// Where one call from the page goes, decided without the window so that it can be tested.
//
// A plug-in operation has its arguments parsed here, on the main thread where it runs (they are
// a few bytes). An application command is handed its argument text unread and parses it on the
// thread that runs it: a payload of megabytes (10,000 rename operations) never holds up the
// window. The texts and their order are the same either way: a parse error first, then an
// unknown or refused name.
#include <functional>
#include <string>
#include <string_view>

#include "core/command/command.hpp"
#include "core/json/json.hpp"

namespace mq::shell {

struct Routes {
  // Whether `name` is one of the application's commands.
  std::function<bool(std::string_view name)> is_command;
  // Hands a command's call to the dispatcher.
  std::function<void(std::string_view name, command::Payload payload, command::Reply reply)>
      command;
  // Runs an operation of the plug-in table that the page may call.
  std::function<void(std::string_view name, const json::Value& args, command::Reply reply)> plugin;
};

// Routes the call `name` with `args_json`, the JSON text of its arguments. `reply` is called
// exactly once, here or later from the thread that finishes the call.
void route_call(const Routes& routes, const std::string& name, std::string args_json,
                command::Reply reply);

}  // namespace mq::shell
