#include "shell/route.hpp"

#include <utility>

#include "app/dispatch.hpp"
#include "shell/permissions.hpp"

namespace mq::shell {

void route_call(const Routes& routes, const std::string& name, std::string args_json,
                command::Reply reply) {
  if (is_plugin_call(name)) {
    auto args = json::parse(args_json);
    if (!args) return reply(command::Answer::reject(args.error()));
    if (auto refusal = refuse_plugin(name)) return reply(command::Answer::reject(*refusal));
    return routes.plugin(name, *args, std::move(reply));
  }
  if (!routes.is_command(name)) {
    // Unknown names are rare and never the page's own: reading the text keeps the answer what
    // it was when every call's arguments were parsed up front.
    auto args = json::parse(args_json);
    return reply(command::Answer::reject(args ? app::unknown_command_text(name) : args.error()));
  }
  routes.command(name, command::JsonText{std::move(args_json)}, std::move(reply));
}

}  // namespace mq::shell
