// The window plug-in: the page sets the window's title.
#include "shell/gtk.hpp"
#include "shell/plugin_args.hpp"
#include "shell/plugins.hpp"
#include "shell/window.hpp"

namespace mq::shell {

void window_set_title(PluginCall& call) {
  auto title = text_arg(call.name, call.args, "title");
  if (!title) return call.reply(command::Answer::reject(title.error()));
  gtk_window_set_title(main_window(), json::lossy_utf8(*title).c_str());
  call.reply(command::Answer::null());
}

}  // namespace mq::shell
