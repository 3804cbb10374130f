#pragma once
// The page's own scheme: the embedded files, each with the content security policy, for the
// application's origin only; anything else is "404 Not Found". It also carries the large texts
// of calls (handover.hpp): POST /ipc/args takes an argument text, GET /ipc/answer/<name> hands
// out an answer, both for the window's own page only. Main thread only.
#include "shell/context.hpp"
#include "shell/gtk.hpp"

namespace mq::shell {

// Registers the scheme on `web_context` as secure and CORS-enabled, and serves it.
void register_page_scheme(WebKitWebContext* web_context, const AppContext& ctx);

}  // namespace mq::shell
