// The opener plug-in: URLs to the default browser, files shown in the file manager.
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "core/command/call.hpp"
#include "core/sys/os_error.hpp"
#include "shell/gtk.hpp"
#include "shell/permissions.hpp"
#include "shell/plugin_args.hpp"
#include "shell/plugins.hpp"
#include "shell/seams.hpp"

namespace mq::shell {

namespace {

// Opens the folder holding `path` (or the folder itself) with the default handler.
Status open_containing_folder(const std::string& path, bool is_dir) {
  g_autofree char* dir = g_path_get_dirname(path.c_str());
  g_autoptr(GFile) folder = g_file_new_for_path(is_dir ? path.c_str() : dir);
  g_autofree char* uri = g_file_get_uri(folder);
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error))
    return Error{std::string("Failed to reveal ") + path + ": " +
                 (error ? error->message : "no file manager")};
  return ok_status();
}

// A file manager being asked to show an item, until it answers.
struct RevealCall {
  command::Reply reply;
  std::string path;
  bool is_dir;
};

void reveal_done(GObject* bus, GAsyncResult* res, gpointer data) {
  std::unique_ptr<RevealCall> call(static_cast<RevealCall*>(data));
  g_autoptr(GVariant) shown = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), res, nullptr);
  // Without a file manager that selects items, the containing folder is opened instead.
  call->reply(
      command::answer(shown ? ok_status() : open_containing_folder(call->path, call->is_dir)));
}

}  // namespace

Status open_url(std::string_view url) {
  if (!open_url_in_scope(url))
    return Error{"plugin:opener|open_url not allowed: the URL is outside the opener's scope"};
  if (record_opener_call("open_url", url)) return ok_status();
  std::string u(url);
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, &error))
    return Error{"Failed to open " + u + ": " + (error ? error->message : "cannot open the URL")};
  return ok_status();
}

void opener_open_url(PluginCall& call) {
  auto url = text_arg(call.name, call.args, "url");
  call.reply(url ? command::answer(open_url(*url)) : command::Answer::reject(url.error()));
}

// Answers once the file manager has been asked; the window keeps running meanwhile. A path
// that does not exist yet (the log folder before the first log is written) is shown through its
// nearest existing ancestor.
void opener_reveal_item_in_dir(PluginCall& call) {
  auto arg = text_arg(call.name, call.args, "path");
  if (!arg) return call.reply(command::Answer::reject(arg.error()));
  std::string path = std::move(*arg);
  if (sys::has_nul(path)) return call.reply(command::Answer::reject(sys::kNulInPathText));
  if (path.empty() || path[0] != '/')
    return call.reply(command::Answer::reject("the path to reveal must be absolute"));
  struct stat st;
  while (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR)
      return call.reply(command::Answer::reject(sys::os_error_text(errno)));
    const std::size_t slash = path.find_last_of('/');
    path.resize(slash == 0 ? 1 : slash);
  }
  if (record_opener_call("reveal_item_in_dir", path)) return call.reply(command::Answer::null());
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return call.reply(command::answer(open_containing_folder(path, S_ISDIR(st.st_mode))));
  g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
  g_autofree char* uri = g_file_get_uri(file);
  const char* uris[] = {uri, nullptr};
  auto* asked = new RevealCall{std::move(call.reply), path, S_ISDIR(st.st_mode)};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         nullptr, reveal_done, asked);
}

}  // namespace mq::shell
