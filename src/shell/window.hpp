#pragma once
// The window: one GTK window holding one web view that shows the page from its own scheme and
// never leaves it. Main thread only.
#include <memory>

#include "core/command/command.hpp"
#include "shell/context.hpp"
#include "shell/gtk.hpp"

namespace mq::shell {

// Builds and shows the window, its web view and the page's scheme, and connects the command
// channel to the page. `ctx` must outlive the process's event loop.
void build_window(const AppContext& ctx, std::shared_ptr<command::AppHandle> handle);

GtkWindow* main_window();
WebKitWebView* main_view();

// Whether `uri` is a page of the application's own origin ("marquill://localhost/...").
bool is_own_page_uri(const char* uri);

// Closing the window ends the process at once with status 0.
[[noreturn]] void end_process();

}  // namespace mq::shell
