// The event plug-in: which events the page listens to. Events nobody listens to are dropped on
// their way out (see the channel).
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "core/command/texts.hpp"
#include "shell/plugin_args.hpp"
#include "shell/plugins.hpp"

namespace mq::shell {

namespace {

// Main thread only, like every plug-in call and the outbox's drain.
std::map<std::string, std::set<std::uint64_t>> g_listeners;
std::uint64_t g_next_listener = 1;

}  // namespace

bool has_listener(const std::string& event) { return g_listeners.contains(event); }

void event_listen(PluginCall& call) {
  auto event = text_arg(call.name, call.args, "event");
  if (!event) return call.reply(command::Answer::reject(event.error()));
  std::uint64_t id = g_next_listener++;
  g_listeners[*event].insert(id);
  call.reply(command::Answer::value_json(std::to_string(id)));
}

void event_unlisten(PluginCall& call) {
  auto event = text_arg(call.name, call.args, "event");
  if (!event) return call.reply(command::Answer::reject(event.error()));
  auto id = call.args.find("id");
  if (id == call.args.end() || !id->is_number_unsigned())
    return call.reply(command::Answer::reject(
        command::invalid_args_text(call.name, "id", "expected a listener id")));
  if (auto it = g_listeners.find(*event); it != g_listeners.end()) {
    it->second.erase(id->get<std::uint64_t>());
    if (it->second.empty()) g_listeners.erase(it);
  }
  call.reply(command::Answer::null());
}

}  // namespace mq::shell
