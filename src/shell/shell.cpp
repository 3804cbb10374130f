// The desktop shell: one GTK window hosting one WebKit web view, the page's own scheme, the
// command and event channels, and the dialog, opener, window and event plug-in operations.
// Every GTK and WebKit call happens on the main thread.
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/dispatch.hpp"
#include "core/json/json.hpp"
#include "core/sys/os_error.hpp"
#include "shell/context.hpp"
#include "shell/js.hpp"
#include "shell/outbox.hpp"
#include "shell/permissions.hpp"
#include "shell/seams.hpp"

namespace mq::shell {

namespace {

constexpr const char* kCsp =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: http: https:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// Opens external links from the page in the default browser: a primary-button click that the
// page has not handled, without Meta or Alt, on a link with target "_blank" or clicked with
// Ctrl or Shift held, whose scheme is http, https, mailto or tel.
constexpr const char* kLinkScript = R"JS(
(function () {
  var schemes = { 'http:': 1, 'https:': 1, 'mailto:': 1, 'tel:': 1 };
  document.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = e.composedPath ? e.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var n = path[i];
      if (n && n.nodeType === 1 && (n.localName === 'a' || n.localName === 'area') && n.href !== undefined) { link = n; break; }
    }
    if (!link) return;
    var href = typeof link.href === 'string' ? link.href : (link.href && link.href.baseVal);
    if (!href) return;
    var target = link.target && typeof link.target === 'object' ? link.target.baseVal : link.target;
    if (target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    var scheme;
    try { scheme = new URL(href, document.baseURI).protocol; } catch (err) { return; }
    if (!schemes[scheme]) return;
    e.preventDefault();
    var bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mq;
    if (bridge) bridge.postMessage({ cmd: 'plugin:opener|open_url', args: { url: href } }).catch(function () {});
  });
})();
)JS";

struct Shell {
  std::unique_ptr<AppContext> ctx;
  std::string origin;  // "marquill://localhost"
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::shared_ptr<command::AppHandle> handle;
  std::unique_ptr<Outbox> outbox;
  std::map<std::string, std::set<std::uint64_t>> listeners;
  std::uint64_t next_listener = 1;
};

Shell* g_shell = nullptr;

[[noreturn]] void end_process() { _exit(0); }

std::string errno_text(int e) { return sys::os_error_text(e); }

bool is_own_page_uri(const char* uri) {
  if (uri == nullptr) return false;
  std::string_view u(uri);
  return u.substr(0, g_shell->origin.size() + 1) == g_shell->origin + "/";
}

// ---- outbox: answers and events back to the page, in the order they were produced ----

void flush_events(std::string& batch) {
  if (batch.empty()) return;
  std::string script = "window.__mq_ipc_events&&window.__mq_ipc_events([" + batch + "])";
  webkit_web_view_evaluate_javascript(g_shell->view, script.data(), script.size(), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  batch.clear();
}

// A call waiting for its answer. The reply value must be made in the JavaScript context the
// message came from (a context of the shell's own would be a second VM in this process).
struct Pending {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
};

void return_answer(Pending* pending, const command::Answer& answer) {
  std::string text = (answer.ok ? "o" : "e") + answer.body;
  if (!json::is_valid_utf8(text)) text = json::lossy_utf8(text);
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(pending->js, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->js);
  delete pending;
}

gboolean drain_outbox(gpointer) {
  std::string batch;
  for (auto& item : g_shell->outbox->take()) {
    if (auto* ev = std::get_if<OutEvent>(&item)) {
      if (!g_shell->listeners.contains(ev->name)) continue;
      if (!batch.empty()) batch += ',';
      batch += '[' + js_string_literal(ev->name) + ',' + js_string_literal(ev->payload_json) + ']';
    } else {
      auto& a = std::get<OutAnswer>(item);
      // Events already queued go out first; WebKit delivers the script before the reply.
      flush_events(batch);
      return_answer(static_cast<Pending*>(a.reply), a.answer);
    }
  }
  flush_events(batch);
  return G_SOURCE_REMOVE;
}

void answer_later(Pending* reply, command::Answer answer) {
  g_shell->outbox->post(OutAnswer{reply, std::move(answer)});
}

// ---- opener ----

Status open_url(std::string_view url) {
  if (!open_url_in_scope(url))
    return Error{"plugin:opener|open_url not allowed: the URL is outside the opener's scope"};
  if (record_opener_call("open_url", url)) return ok_status();
  std::string u(url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "cannot open the URL";
    g_clear_error(&error);
    return Error{"Failed to open " + u + ": " + text};
  }
  return ok_status();
}

// Opens the folder holding `path` (or the folder itself) with the default handler.
Status open_containing_folder(const std::string& path, bool is_dir) {
  char* dir = g_path_get_dirname(path.c_str());
  GFile* d = g_file_new_for_path(is_dir ? path.c_str() : dir);
  char* dir_uri = g_file_get_uri(d);
  GError* error = nullptr;
  Status result = ok_status();
  if (!g_app_info_launch_default_for_uri(dir_uri, nullptr, &error)) {
    result = Error{std::string("Failed to reveal ") + path + ": " +
                   (error ? error->message : "no file manager")};
    g_clear_error(&error);
  }
  g_free(dir_uri);
  g_object_unref(d);
  g_free(dir);
  return result;
}

struct RevealCall {
  Pending* reply;
  std::string path;
  bool is_dir;
};

void reveal_done(GObject* bus, GAsyncResult* res, gpointer data) {
  auto* call = static_cast<RevealCall*>(data);
  GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), res, nullptr);
  Status s = ok_status();
  // Without a file manager that selects items, the containing folder is opened instead.
  if (r) g_variant_unref(r);
  else s = open_containing_folder(call->path, call->is_dir);
  answer_later(call->reply, s ? command::Answer::null() : command::Answer::reject(s.error()));
  delete call;
}

// Answers `reply` once the file manager has been asked; the window keeps running meanwhile. A
// path that does not exist yet (the log folder before the first log is written) is shown through
// its nearest existing ancestor.
void reveal_item_in_dir(std::string path, Pending* reply) {
  auto fail = [&](std::string text) {
    answer_later(reply, command::Answer::reject(std::move(text)));
  };
  if (sys::has_nul(path)) return fail(sys::kNulInPathText);
  if (path.empty() || path[0] != '/') return fail("the path to reveal must be absolute");
  struct stat st;
  while (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return fail(errno_text(errno));
    const std::size_t slash = path.find_last_of('/');
    path.resize(slash == 0 ? 1 : slash);
  }
  if (record_opener_call("reveal_item_in_dir", path))
    return answer_later(reply, command::Answer::null());
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    Status s = open_containing_folder(path, S_ISDIR(st.st_mode));
    return answer_later(reply, s ? command::Answer::null() : command::Answer::reject(s.error()));
  }
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  const char* uris[] = {uri, nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         nullptr, reveal_done, new RevealCall{reply, path, S_ISDIR(st.st_mode)});
  g_free(uri);
  g_object_unref(bus);
}

// ---- dialogs ----

struct DialogCall {
  Pending* reply;
  GtkFileChooserNative* chooser;
};

void dialog_done(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  command::Answer answer = command::Answer::null();
  if (response == GTK_RESPONSE_ACCEPT) {
    char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file)
      answer =
          command::Answer::value_json(json::write_compact(json::Value(json::lossy_utf8(file))));
    g_free(file);
  }
  answer_later(call->reply, std::move(answer));
  g_object_unref(call->chooser);
  delete call;
}

std::string arg_error(std::string_view cmd, std::string_view key, std::string_view what) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " +
         std::string(what);
}

// The dialog's options, read without throwing: an ill-typed value would otherwise escape into
// the main loop and abort the process. Absent or null counts as not given.
struct DialogOptions {
  bool directory = false;
  std::optional<std::string> title, default_path;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
};

Result<DialogOptions> dialog_options(std::string_view cmd, const json::Value& args) {
  DialogOptions o;
  auto given = [&](const char* key) -> const json::Value* {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() || it->is_null() ? nullptr : &*it;
  };
  if (auto* v = given("directory")) {
    if (!v->is_boolean()) return Error{arg_error(cmd, "directory", "expected a boolean")};
    o.directory = v->get<bool>();
  }
  for (auto [key, out] : {std::pair{"title", &o.title}, {"defaultPath", &o.default_path}})
    if (auto* v = given(key)) {
      if (!v->is_string()) return Error{arg_error(cmd, key, "expected a string")};
      *out = v->get<std::string>();
    }
  if (auto* v = given("filters")) {
    Error bad{arg_error(cmd, "filters", "expected a list of {name, extensions}")};
    if (!v->is_array()) return bad;
    for (const auto& f : *v) {
      auto name = f.is_object() ? f.find("name") : f.end();
      auto exts = f.is_object() ? f.find("extensions") : f.end();
      if (name == f.end() || !name->is_string() || exts == f.end() || !exts->is_array()) return bad;
      auto& entry = o.filters.emplace_back(name->get<std::string>(), std::vector<std::string>{});
      for (const auto& e : *exts) {
        if (!e.is_string()) return bad;
        entry.second.push_back(e.get<std::string>());
      }
    }
  }
  return o;
}

void show_dialog(bool save, const std::string& cmd, const json::Value& args, Pending* reply) {
  auto options = dialog_options(cmd, args);
  if (!options) return answer_later(reply, command::Answer::reject(options.error()));
  if (auto scripted = scripted_dialog_answer()) {
    answer_later(
        reply, *scripted ? command::Answer::value_json(json::write_compact(json::Value(**scripted)))
                         : command::Answer::null());
    return;
  }
  bool directory = !save && options->directory;
  std::string title = options->title.value_or(save ? "Save" : directory ? "Choose a folder" : "Open");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), GTK_WINDOW(g_shell->window),
      save ? GTK_FILE_CHOOSER_ACTION_SAVE
           : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN),
      nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  if (auto& def = options->default_path; def && !def->empty()) {
    if (def->front() == '/') {
      if (save && !g_file_test(def->c_str(), G_FILE_TEST_IS_DIR)) {
        char* dir = g_path_get_dirname(def->c_str());
        char* base = g_path_get_basename(def->c_str());
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), base);
        g_free(dir);
        g_free(base);
      } else {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), def->c_str());
      }
    } else if (save) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), def->c_str());
    }
  }
  for (const auto& [name, extensions] : options->filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& e : extensions) gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  auto* call = new DialogCall{reply, chooser};
  g_signal_connect(chooser, "response", G_CALLBACK(dialog_done), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// ---- plug-in calls ----

command::Answer status_answer(const Status& s) {
  return s ? command::Answer::null() : command::Answer::reject(s.error());
}

// Text argument `key`, or the rejection text.
Result<std::string> text_arg(std::string_view cmd, const json::Value& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null())
    return Error{arg_error(cmd, key, "command " + std::string(cmd) + " missing required key " + key)};
  if (!it->is_string()) return Error{arg_error(cmd, key, "expected a string")};
  return it->get<std::string>();
}

void plugin_call(const std::string& cmd, const json::Value& args, Pending* reply) {
  if (auto refusal = refuse_plugin(cmd))
    return answer_later(reply, command::Answer::reject(*refusal));
  if (cmd == "plugin:dialog|open" || cmd == "plugin:dialog|save")
    return show_dialog(cmd == "plugin:dialog|save", cmd, args, reply);
  if (cmd == "plugin:opener|open_url") {
    auto url = text_arg(cmd, args, "url");
    return answer_later(reply,
                        url ? status_answer(open_url(*url)) : command::Answer::reject(url.error()));
  }
  if (cmd == "plugin:opener|reveal_item_in_dir") {
    auto path = text_arg(cmd, args, "path");
    if (!path) return answer_later(reply, command::Answer::reject(path.error()));
    return reveal_item_in_dir(*path, reply);
  }
  if (cmd == "plugin:window|set_title") {
    auto title = text_arg(cmd, args, "title");
    if (!title) return answer_later(reply, command::Answer::reject(title.error()));
    gtk_window_set_title(GTK_WINDOW(g_shell->window), json::lossy_utf8(*title).c_str());
    return answer_later(reply, command::Answer::null());
  }
  if (cmd == "plugin:event|listen") {
    auto event = text_arg(cmd, args, "event");
    if (!event) return answer_later(reply, command::Answer::reject(event.error()));
    std::uint64_t id = g_shell->next_listener++;
    g_shell->listeners[*event].insert(id);
    return answer_later(reply, command::Answer::value_json(std::to_string(id)));
  }
  if (cmd == "plugin:event|unlisten") {
    auto event = text_arg(cmd, args, "event");
    if (!event) return answer_later(reply, command::Answer::reject(event.error()));
    auto id = args.find("id");
    if (id == args.end() || !id->is_number_unsigned())
      return answer_later(reply,
                          command::Answer::reject(arg_error(cmd, "id", "expected a listener id")));
    if (auto it = g_shell->listeners.find(*event); it != g_shell->listeners.end()) {
      it->second.erase(id->get<std::uint64_t>());
      if (it->second.empty()) g_shell->listeners.erase(it);
    }
    return answer_later(reply, command::Answer::null());
  }
  answer_later(reply, command::Answer::reject(cmd + " not allowed: the page does not use it"));
}

// ---- the command channel ----

gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                    WebKitScriptMessageReply* message_reply, gpointer) {
  auto* reply = new Pending{webkit_script_message_reply_ref(message_reply),
                            JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  // Only the app's own page may call: the window never leaves it and its policy allows no
  // frames, so the top frame's address is the caller's.
  if (!is_own_page_uri(webkit_web_view_get_uri(g_shell->view))) {
    answer_later(
        reply, command::Answer::reject("calls are accepted only from the application's own page"));
    return TRUE;
  }
  JSCValue* cmd_value =
      jsc_value_is_object(message) ? jsc_value_object_get_property(message, "cmd") : nullptr;
  if (cmd_value == nullptr || !jsc_value_is_string(cmd_value)) {
    if (cmd_value) g_object_unref(cmd_value);
    answer_later(reply, command::Answer::reject("malformed call: expected {cmd, args}"));
    return TRUE;
  }
  // As bytes, so that a NUL inside the name cannot cut it short into another command's name.
  GBytes* cmd_bytes = jsc_value_to_string_as_bytes(cmd_value);
  gsize cmd_size = 0;
  const char* cmd_data = static_cast<const char*>(g_bytes_get_data(cmd_bytes, &cmd_size));
  std::string cmd(cmd_data ? cmd_data : "", cmd_data ? cmd_size : 0);
  g_bytes_unref(cmd_bytes);
  g_object_unref(cmd_value);

  JSCValue* args_value = jsc_value_object_get_property(message, "args");
  std::string args_text = "{}";
  bool args_ok = true;
  if (args_value && !jsc_value_is_undefined(args_value) && !jsc_value_is_null(args_value)) {
    char* t = jsc_value_to_json(args_value, 0);
    if (t) {
      args_text = t;
    } else {
      // A BigInt, a cycle or the like: not JSON, so not a call any command can read.
      args_ok = false;
      jsc_context_clear_exception(jsc_value_get_context(args_value));
    }
    g_free(t);
  }
  if (args_value) g_object_unref(args_value);
  if (!args_ok) {
    answer_later(reply, command::Answer::reject("malformed call: the arguments are not JSON"));
    return TRUE;
  }
  auto args = json::parse(args_text);
  if (!args) {
    answer_later(reply, command::Answer::reject(args.error()));
    return TRUE;
  }

  if (is_plugin_call(cmd)) {
    plugin_call(cmd, *args, reply);
    return TRUE;
  }
  bool known = app::dispatch(
      cmd, command::Payload{std::move(*args)},
      [reply](command::Answer a) { g_shell->outbox->post(OutAnswer{reply, std::move(a)}); },
      g_shell->handle);
  if (!known) answer_later(reply, command::Answer::reject(app::unknown_command_text(cmd)));
  return TRUE;
}

// ---- the page's scheme ----

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<std::string> body;
  const Asset* asset = nullptr;
  if (is_own_page_uri(uri)) {
    asset = find_asset(webkit_uri_scheme_request_get_path(request));
    if (asset) body = unpack(*asset);
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kCsp);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  GInputStream* stream;
  WebKitURISchemeResponse* response;
  if (body) {
    std::string* owned = new std::string(std::move(*body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); },
                                               owned);
    stream = g_memory_input_stream_new_from_bytes(bytes);
    response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    g_bytes_unref(bytes);
    std::string mime(asset->mime);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    // Explicit headers replace the response's own, so the type goes into them as well.
    soup_message_headers_replace(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
  } else {
    stream = g_memory_input_stream_new();
    response = webkit_uri_scheme_response_new(stream, 0);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    soup_message_headers_replace(headers, "Content-Type", "text/plain");
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- navigation ----

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Leaving the app's origin or opening a window: refused. A link the user followed to the web
  // or to mail or phone goes to the default handler instead.
  bool user_link = webkit_navigation_action_get_navigation_type(action) ==
                       WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                   webkit_navigation_action_is_user_gesture(action);
  if (user_link && uri && open_url_in_scope(uri)) {
    Status s = open_url(uri);
    (void)s;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_close(WebKitWebView*, gpointer) { end_process(); }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) { end_process(); }

// ---- automation (test seam) ----

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) { return g_shell->view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(g_shell->ctx->product_name).c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

// ---- building the window ----

std::string join(const char* base, std::string_view leaf) {
  char* p = g_build_filename(base, std::string(leaf).c_str(), nullptr);
  std::string s = p;
  g_free(p);
  return s;
}

void build_window() {
  Shell& s = *g_shell;
  const AppContext& ctx = *s.ctx;
  bool automation = automation_enabled();

  // Web storage lives under the application id, so local storage survives restarts and is not
  // shared with other programs.
  std::string data_dir = join(g_get_user_data_dir(), ctx.identifier);
  std::string cache_dir = join(g_get_user_cache_dir(), ctx.identifier);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  s.web_context = webkit_web_context_new_with_website_data_manager(data);
  // Kept for the life of the process, like the context that uses it.
  webkit_web_context_set_cache_model(s.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  std::string scheme(ctx.scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(s.web_context, scheme.c_str(), serve_asset, nullptr, nullptr);

  if (automation) {
    webkit_web_context_set_automation_allowed(s.web_context, TRUE);
    g_signal_connect(s.web_context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::mq", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "mq", nullptr);
  WebKitUserScript* links = webkit_user_script_new(
      kLinkScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content, links);
  webkit_user_script_unref(links);
  if (automation) {
    WebKitUserScript* flag = webkit_user_script_new(
        "window.__MQ_AUTOMATION__ = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, flag);
    webkit_user_script_unref(flag);
  }

  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.web_context,
                                        "user-content-manager", content,
                                        "is-controlled-by-automation", automation ? TRUE : FALSE,
                                        nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(s.view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(s.view, "create", G_CALLBACK(on_create), nullptr);
  // Only a driving WebDriver session closes the view from outside; the page itself never does.
  if (automation) g_signal_connect(s.view, "close", G_CALLBACK(on_close), nullptr);

  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  std::string label(ctx.window.label);
  gtk_window_set_role(GTK_WINDOW(s.window), label.c_str());
  std::string title(ctx.window.title);
  gtk_window_set_title(GTK_WINDOW(s.window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(s.window), ctx.window.width, ctx.window.height);
  // The inner size may not drop below the page's own minimum layout width.
  gtk_widget_set_size_request(GTK_WIDGET(s.view), ctx.window.min_width, ctx.window.min_height);
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(ctx.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32,
                                             32 * 4, nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(s.window), icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  g_signal_connect(s.window, "delete-event", G_CALLBACK(on_delete), nullptr);

  std::string start = s.origin + "/" + std::string(ctx.window.page);
  webkit_web_view_load_uri(s.view, start.c_str());
  gtk_widget_show_all(s.window);
  gtk_widget_grab_focus(GTK_WIDGET(s.view));
}

}  // namespace

void run() {
  // 1-4: the handler and the plug-ins are this file's own; nothing else is registered.
  g_shell = new Shell();
  // 5: the context, on a thread of its own.
  g_shell->ctx = build_context_on_own_thread();
  g_shell->origin = std::string(g_shell->ctx->scheme) + "://localhost";

  // 6: the shell. Arguments are not handed to GTK, so --display and the like change nothing.
  g_set_prgname(std::string(g_shell->ctx->product_name).c_str());
  g_set_application_name(std::string(g_shell->ctx->product_name).c_str());
  if (!gtk_init_check(nullptr, nullptr))
    fatal("the desktop shell could not be started", "cannot open the display");

  g_shell->outbox = std::make_unique<Outbox>([] {
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_outbox, nullptr, nullptr);
  });
  g_shell->handle = std::make_shared<command::AppHandle>();
  g_shell->handle->emit = [](std::string_view event, std::string payload) {
    g_shell->outbox->post(OutEvent{std::string(event), std::move(payload)});
  };
  // Commands call this from their own threads; the launch itself happens on the main thread,
  // which never waits for a command, so waiting here cannot deadlock.
  g_shell->handle->open_url = [](std::string_view url) -> Status {
    if (g_main_context_is_owner(g_main_context_default())) return open_url(url);
    struct Job {
      std::string url;
      std::promise<Status> done;
    } job{std::string(url), {}};
    auto result = job.done.get_future();
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          auto* j = static_cast<Job*>(p);
          j->done.set_value(open_url(j->url));
          return G_SOURCE_REMOVE;
        },
        &job);
    return result.get();
  };

  build_window();
  gtk_main();
  end_process();
}

}  // namespace mq::shell
