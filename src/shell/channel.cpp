#include "shell/channel.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "app/command_table.hpp"
#include "app/dispatch.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "shell/delivery.hpp"
#include "shell/handover.hpp"
#include "shell/js.hpp"
#include "shell/outbox.hpp"
#include "shell/plugins.hpp"
#include "shell/route.hpp"
#include "shell/window.hpp"

namespace mq::shell {

namespace {

gboolean drain_outbox(gpointer);

Outbox& outbox() {
  static Outbox box([] { g_idle_add_full(G_PRIORITY_DEFAULT, drain_outbox, nullptr, nullptr); });
  return box;
}

Routes g_routes;

void send_script(std::string script) {
  // No callback: the script's result never becomes a value in this process.
  webkit_web_view_evaluate_javascript(main_view(), script.data(), script.size(), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Events and answers leave in the order they were posted, so a command's events reach the page
// before its answer.
gboolean drain_outbox(gpointer) {
  DeliveryScripts scripts(&send_script);
  for (auto& item : outbox().take()) {
    if (auto* task = std::get_if<OutTask>(&item)) {
      task->run();
      continue;
    }
    if (auto* ev = std::get_if<OutEvent>(&item)) {
      if (has_listener(ev->name)) scripts.add(event_entry(ev->name, ev->payload_json));
      continue;
    }
    auto& a = std::get<OutAnswer>(item);
    if (a.reply.empty()) a.reply = js_string_literal("r" + large_answers().put(std::move(a.large)));
    scripts.add(answer_entry(a, a.reply));
  }
  scripts.flush();
  return G_SOURCE_REMOVE;
}

// The string member `key` of `message`; nullopt when it is not a string. Read as bytes, so that
// a NUL inside cannot cut a command name short into another command's name.
std::optional<std::string> string_member(JSCValue* message, const char* key) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  g_autoptr(JSCValue) member = jsc_value_object_get_property(message, key);
  if (member == nullptr || !jsc_value_is_string(member)) return std::nullopt;
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(member);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data ? data : "", data ? size : 0);
}

// The call's arguments as JSON text. The page's ipc layer sends the text itself: WebKit copies
// an object into this process value by value, which for 10,000 rename operations takes most of
// a second of the window's time. A large text was uploaded ahead and is named by "argsRef". An
// object is converted here; absent or null arguments are an empty object.
Result<std::string> args_json(JSCValue* message) {
  if (auto text = string_member(message, "argsJson")) return std::move(*text);
  if (auto ref = string_member(message, "argsRef")) {
    if (auto text = uploaded_args().take(*ref)) return std::move(*text);
    return err("malformed call: no arguments were handed over under that name");
  }
  g_autoptr(JSCValue) args = jsc_value_object_get_property(message, "args");
  if (args == nullptr || jsc_value_is_undefined(args) || jsc_value_is_null(args)) {
    return std::string("{}");
  }
  g_autofree char* text = jsc_value_to_json(args, 0);
  if (text == nullptr) {  // a BigInt, a cycle or the like
    jsc_context_clear_exception(jsc_value_get_context(args));
    return err("malformed call: the arguments are not JSON");
  }
  return std::string(text);
}

// Every value read here belongs to the VM WebKit made for this one message and is released
// before the handler returns; nothing of it is kept or answered with. The answer goes back as
// text inside a delivery script, named by the id the page chose for the call.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  // Without an id there is nobody to answer: such a message is not the page's ipc layer.
  auto id = string_member(message, "id");
  if (!id) return;
  command::Reply reply = [id = std::move(*id)](command::Answer a) {
    outbox().post(make_answer(id, std::move(a)));
  };
  // Only the app's own page may call: the window never leaves it and its policy allows no
  // frames, so the top frame's address is the caller's.
  if (!is_own_page_uri(webkit_web_view_get_uri(main_view()))) {
    return reply(
        command::Answer::reject("calls are accepted only from the application's own page"));
  }
  auto cmd = string_member(message, "cmd");
  if (!cmd) return reply(command::Answer::reject("malformed call: expected {cmd, args}"));
  auto args = args_json(message);
  if (!args) return reply(command::Answer::reject(args.error()));
  route_call(g_routes, *cmd, std::move(*args), std::move(reply));
}

}  // namespace

void connect_channel(WebKitUserContentManager* content,
                     std::shared_ptr<command::AppHandle> handle) {
  g_routes.is_command = [](std::string_view name) { return app::find_command(name) != nullptr; };
  g_routes.command = [handle](std::string_view name, command::Payload payload,
                              command::Reply reply) {
    app::dispatch(name, std::move(payload), std::move(reply), handle);
  };
  g_routes.plugin = &run_plugin;
  g_signal_connect(content, "script-message-received::mq", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "mq");
}

void post_event(std::string name, std::string payload_json) {
  outbox().post(OutEvent{std::move(name), std::move(payload_json)});
}

void run_on_main(std::function<void()> job) { outbox().post(OutTask{std::move(job)}); }

}  // namespace mq::shell
