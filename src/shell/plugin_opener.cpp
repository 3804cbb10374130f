// The opener plug-in: URLs to the default browser, files shown in the file manager. Nothing here
// waits on the window's thread: the path to reveal is looked up on a worker, and the session bus,
// the file manager and the launches are asked through GIO's asynchronous calls.
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/dispatch.hpp"
#include "core/command/call.hpp"
#include "shell/channel.hpp"
#include "shell/gtk.hpp"
#include "shell/permissions.hpp"
#include "shell/plugin_args.hpp"
#include "shell/plugins.hpp"
#include "shell/reveal.hpp"
#include "shell/seams.hpp"

namespace mq::shell {

namespace {

// A URL being launched, until GIO says how it went.
struct UrlLaunch {
  std::string url;
  Opened done;
};

void url_launched(GObject*, GAsyncResult* res, gpointer data) {
  std::unique_ptr<UrlLaunch> launch(static_cast<UrlLaunch*>(data));
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(res, &error))
    return launch->done(Error{"Failed to open " + launch->url + ": " +
                              (error ? error->message : "cannot open the URL")});
  launch->done(ok_status());
}

// An item being shown, from the moment the window's thread takes it up until the file manager
// or the fallback launch has answered. Each callback adopts it.
struct RevealCall {
  command::Reply reply;
  RevealTarget target;
};

void folder_opened(GObject*, GAsyncResult* res, gpointer data) {
  std::unique_ptr<RevealCall> call(static_cast<RevealCall*>(data));
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(res, &error))
    return call->reply(command::Answer::reject(std::string("Failed to reveal ") +
                                               call->target.path + ": " +
                                               (error ? error->message : "no file manager")));
  call->reply(command::Answer::null());
}

// Opens the folder holding the item (or the folder itself) with the default handler.
void open_containing_folder(std::unique_ptr<RevealCall> call) {
  const std::string& path = call->target.path;
  g_autofree char* dir = g_path_get_dirname(path.c_str());
  g_autoptr(GFile) folder = g_file_new_for_path(call->target.is_dir ? path.c_str() : dir);
  g_autofree char* uri = g_file_get_uri(folder);
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, folder_opened, call.release());
}

void items_shown(GObject* bus, GAsyncResult* res, gpointer data) {
  std::unique_ptr<RevealCall> call(static_cast<RevealCall*>(data));
  g_autoptr(GVariant) shown = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), res, nullptr);
  if (shown) return call->reply(command::Answer::null());
  // Without a file manager that selects items, the containing folder is opened instead.
  open_containing_folder(std::move(call));
}

void bus_ready(GObject*, GAsyncResult* res, gpointer data) {
  std::unique_ptr<RevealCall> call(static_cast<RevealCall*>(data));
  g_autoptr(GDBusConnection) bus = g_bus_get_finish(res, nullptr);
  if (!bus) return open_containing_folder(std::move(call));
  g_autoptr(GFile) file = g_file_new_for_path(call->target.path.c_str());
  g_autofree char* uri = g_file_get_uri(file);
  const char* uris[] = {uri, nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         nullptr, items_shown, call.release());
}

// On a worker: finds what to show, then hands the asking to the window's thread.
void reveal_on_worker(const std::string& path, const command::Reply& reply) {
  auto target = reveal_target(path);
  if (!target) return reply(command::Answer::reject(target.error()));
  if (record_opener_call("reveal_item_in_dir", target->path)) return reply(command::Answer::null());
  auto call = std::make_shared<RevealCall>(RevealCall{reply, std::move(*target)});
  run_on_main([call] {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_ready, new RevealCall(std::move(*call)));
  });
}

}  // namespace

void open_url(std::string_view url, Opened done) {
  if (!open_url_in_scope(url))
    return done(Error{"plugin:opener|open_url not allowed: the URL is outside the opener's scope"});
  if (record_opener_call("open_url", url)) return done(ok_status());
  auto* launch = new UrlLaunch{std::string(url), std::move(done)};
  g_app_info_launch_default_for_uri_async(launch->url.c_str(), nullptr, nullptr, url_launched,
                                          launch);
}

void opener_open_url(PluginCall& call) {
  auto url = text_arg(call.name, call.args, "url");
  if (!url) return call.reply(command::Answer::reject(url.error()));
  open_url(*url,
           [reply = std::move(call.reply)](Status opened) { reply(command::answer(opened)); });
}

// Answers once the file manager has been asked; the window keeps running meanwhile.
void opener_reveal_item_in_dir(PluginCall& call) {
  auto arg = text_arg(call.name, call.args, "path");
  if (!arg) return call.reply(command::Answer::reject(arg.error()));
  try {
    app::run_on_worker(
        [path = std::move(*arg), reply = call.reply] { reveal_on_worker(path, reply); });
  } catch (const std::exception& e) {
    call.reply(command::Answer::reject(std::string("internal error: ") + e.what()));
  }
}

}  // namespace mq::shell
