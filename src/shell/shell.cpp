// The desktop shell's start-up: the context, GTK, the handle the backend gets, the window.
// Every GTK and WebKit call happens on the main thread.
#include "shell/shell.hpp"

#include <future>
#include <memory>
#include <optional>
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
  // Commands call this from their own threads and wait for the outcome there; the launch is
  // started on the main thread, which never waits for a command, so waiting cannot deadlock.
  handle->open_url = [](std::string_view url) -> Status {
    if (g_main_context_is_owner(g_main_context_default())) {
      // Nothing may wait on the window's thread: a refusal comes at once, a launch's outcome is
      // not heard.
      auto at_once = std::make_shared<std::optional<Status>>();
      open_url(url, [at_once](Status opened) { *at_once = std::move(opened); });
      return at_once->value_or(ok_status());
    }
    auto done = std::make_shared<std::promise<Status>>();
    auto outcome = done->get_future();
    run_on_main([url = std::string(url), done] {
      open_url(url, [done](Status opened) { done->set_value(std::move(opened)); });
    });
    return outcome.get();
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
