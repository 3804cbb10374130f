#include "shell/plugins.hpp"

#include <utility>

#include "shell/permissions.hpp"

namespace mq::shell {

namespace {

struct Plugin {
  std::string_view name;
  void (*run)(PluginCall&);
};

#define MQ_PLUGIN_ROW(name, function) {name, &function},
constexpr Plugin kPlugins[] = {MQ_SHELL_PLUGINS(MQ_PLUGIN_ROW)};
#undef MQ_PLUGIN_ROW

}  // namespace

void run_plugin(std::string_view name, const json::Value& args, command::Reply reply) {
  for (const Plugin& plugin : kPlugins) {
    if (plugin.name != name) continue;
    PluginCall call{name, args, std::move(reply)};
    return plugin.run(call);
  }
  // A name outside the list is always refused, so the permission check has the text.
  reply(command::Answer::reject(*refuse_plugin(name)));
}

}  // namespace mq::shell
