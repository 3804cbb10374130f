// The desktop shell's start-up: the context, GTK, the handle the backend gets, the window.
// Every GTK and WebKit call happens on the main thread.
#include "shell/shell.hpp"

#include <future>
#include <memory>
#include <string>
#include <utility>

#include "core/command/command.hpp"
#include "shell/channel.hpp"
#include "shell/context.hpp"
#include "shell/gtk.hpp"
#include "shell/plugins.hpp"
#include "shell/window.hpp"

namespace mq::shell {

namespace {

// What the backend needs of the running application: events into the outbox, and the opener.
std::shared_ptr<command::AppHandle> make_app_handle() {
  auto handle = std::make_shared<command::AppHandle>();
  handle->emit = [](std::string_view event, std::string payload) {
    post_event(std::string(event), std::move(payload));
  };
  // Commands call this from their own threads; the launch itself happens on the main thread,
  // which never waits for a command, so waiting here cannot deadlock.
  handle->open_url = [](std::string_view url) -> Status {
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
  return handle;
}

}  // namespace

void run() {
  // 1-4: the handler and the plug-ins are the shell's own; nothing else is registered.
  // 5: the context, on a thread of its own.
  static const std::unique_ptr<AppContext> ctx = build_context_on_own_thread();

  // 6: the shell. Arguments are not handed to GTK, so --display and the like change nothing.
  std::string product(ctx->product_name);
  g_set_prgname(product.c_str());
  g_set_application_name(product.c_str());
  if (!gtk_init_check(nullptr, nullptr))
    fatal("the desktop shell could not be started", "cannot open the display");

  build_window(*ctx, make_app_handle());
  gtk_main();
  end_process();
}

}  // namespace mq::shell
