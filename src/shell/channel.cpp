#include "shell/channel.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "app/command_table.hpp"
#include "app/dispatch.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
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

// Reply values are made in one context the shell keeps for the life of the process (a VM of its
// own, made on the main thread). The context a message arrives in is a VM WebKit makes for that
// message and drops once the handler returns; holding it until the answer would tear it down
// inside the reply. Replies stay small: a large answer is handed over by GET (handover.hpp).
JSCContext* reply_context() {
  static JSCContext* context = jsc_context_new();
  return context;
}

// The answer's text: "o" or "e", then the body, as valid UTF-8. Made on the thread that
// answers, so an answer of megabytes is not copied and checked on the main thread.
std::string reply_text(bool ok, std::string body) {
  std::string text = std::move(body);
  text.insert(0, 1, ok ? 'o' : 'e');
  if (!json::is_valid_utf8(text)) text = json::lossy_utf8(text);
  return text;
}

// `reply` is the reference on_message took; it is released here, on the main thread. A large
// answer is held for the page to fetch, and the reply is "r" and its name.
void return_answer(WebKitScriptMessageReply* reply_ref, std::string text) {
  g_autoptr(WebKitScriptMessageReply) reply = reply_ref;
  if (text.size() > kHandOverAbove) text = "r" + large_answers().put(std::move(text));
  auto* held = new std::string(std::move(text));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  g_autoptr(JSCValue) value = jsc_value_new_string_from_bytes(reply_context(), bytes);
  webkit_script_message_reply_return_value(reply, value);
}

void flush_events(std::string& batch) {
  if (batch.empty()) return;
  std::string script = "window.__mq_ipc_events&&window.__mq_ipc_events([" + batch + "])";
  webkit_web_view_evaluate_javascript(main_view(), script.data(), script.size(), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  batch.clear();
}

gboolean drain_outbox(gpointer) {
  std::string batch;
  for (auto& item : outbox().take()) {
    if (auto* ev = std::get_if<OutEvent>(&item)) {
      if (!has_listener(ev->name)) continue;
      if (!batch.empty()) batch += ',';
      batch += '[' + js_string_literal(ev->name) + ',' + js_string_literal(ev->payload_json) + ']';
    } else {
      auto& a = std::get<OutAnswer>(item);
      // Events already queued go out first; WebKit delivers the script before the reply.
      flush_events(batch);
      return_answer(static_cast<WebKitScriptMessageReply*>(a.reply), std::move(a.answer.body));
    }
  }
  flush_events(batch);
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

gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                    WebKitScriptMessageReply* message_reply, gpointer) {
  // The reference belongs to the main thread: the threads that run commands only carry it.
  WebKitScriptMessageReply* held = webkit_script_message_reply_ref(message_reply);
  command::Reply reply = [held](command::Answer a) {
    a.body = reply_text(a.ok, std::move(a.body));
    outbox().post(OutAnswer{held, std::move(a)});
  };
  // Only the app's own page may call: the window never leaves it and its policy allows no
  // frames, so the top frame's address is the caller's.
  if (!is_own_page_uri(webkit_web_view_get_uri(main_view()))) {
    reply(command::Answer::reject("calls are accepted only from the application's own page"));
    return TRUE;
  }
  auto cmd = string_member(message, "cmd");
  if (!cmd) {
    reply(command::Answer::reject("malformed call: expected {cmd, args}"));
    return TRUE;
  }
  auto args = args_json(message);
  if (!args) {
    reply(command::Answer::reject(args.error()));
    return TRUE;
  }
  route_call(g_routes, *cmd, std::move(*args), std::move(reply));
  return TRUE;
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
  g_signal_connect(content, "script-message-with-reply-received::mq", G_CALLBACK(on_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "mq", nullptr);
}

void post_event(std::string name, std::string payload_json) {
  outbox().post(OutEvent{std::move(name), std::move(payload_json)});
}

}  // namespace mq::shell
