#include "shell/window.hpp"

#include <unistd.h>

#include <string>
#include <string_view>

#include "core/fs/fs.hpp"
#include "core/version/version.hpp"
#include "shell/channel.hpp"
#include "shell/permissions.hpp"
#include "shell/plugins.hpp"
#include "shell/scheme.hpp"
#include "shell/seams.hpp"

namespace mq::shell {

namespace {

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
    // Nobody waits for the answer: no page call carries this id, so the page passes it over.
    if (bridge) bridge.postMessage({ cmd: 'plugin:opener|open_url', args: { url: href }, id: 'link' });
  });
})();
)JS";

// Built once and kept for the life of the process.
const AppContext* g_ctx = nullptr;
std::string g_origin;  // "marquill://localhost"
GtkWidget* g_window = nullptr;
WebKitWebView* g_view = nullptr;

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
  bool user_link =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      webkit_navigation_action_is_user_gesture(action);
  // open_url itself refuses what lies outside the opener's scope.
  if (user_link && uri) open_url(uri, [](Status) {});
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_close(WebKitWebView*, gpointer) { end_process(); }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) { end_process(); }

// ---- automation (test seam) ----

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) { return g_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(g_ctx->product_name).c_str());
  webkit_application_info_set_version(info, version::kMajor, version::kMinor, version::kPatch);
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

// ---- building ----

void add_script(WebKitUserContentManager* content, const char* source) {
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

// The web context: storage under the application id, so local storage survives restarts and is
// not shared with other programs, and the page's scheme.
WebKitWebContext* build_web_context(const AppContext& ctx, bool automation) {
  std::string data_dir = fs::join(g_get_user_data_dir(), ctx.identifier);
  std::string cache_dir = fs::join(g_get_user_cache_dir(), ctx.identifier);
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(web_context, ctx);
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  return web_context;
}

}  // namespace

void build_window(const AppContext& ctx, std::shared_ptr<command::AppHandle> handle) {
  g_ctx = &ctx;
  g_origin = std::string(ctx.scheme) + "://localhost";
  bool automation = automation_enabled();

  // Kept for the life of the process, like the view that uses it.
  WebKitWebContext* web_context = build_web_context(ctx, automation);

  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  connect_channel(content, std::move(handle));
  add_script(content, kLinkScript);
  if (automation) add_script(content, "window.__MQ_AUTOMATION__ = true;");

  g_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                   content, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(g_view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // The page is flat boxes and text that a plain paint draws alike. Composited, the web process
  // sets up GL (in software where there is no GPU) and backing stores for the layers of every
  // animation and fixed or sticky element: tens of megabytes and a later first paint.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(g_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(g_view, "create", G_CALLBACK(on_create), nullptr);
  // Only a driving WebDriver session closes the view from outside; the page itself never does.
  if (automation) g_signal_connect(g_view, "close", G_CALLBACK(on_close), nullptr);

  g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  std::string label(ctx.window.label);
  gtk_window_set_role(GTK_WINDOW(g_window), label.c_str());
  std::string title(ctx.window.title);
  gtk_window_set_title(GTK_WINDOW(g_window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(g_window), ctx.window.width, ctx.window.height);
  // The inner size may not drop below the page's own minimum layout width.
  gtk_widget_set_size_request(GTK_WIDGET(g_view), ctx.window.min_width, ctx.window.min_height);
  g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_data(ctx.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                       32, 32, 32 * 4, nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(g_window), icon);
  gtk_container_add(GTK_CONTAINER(g_window), GTK_WIDGET(g_view));
  g_signal_connect(g_window, "delete-event", G_CALLBACK(on_delete), nullptr);

  std::string start = g_origin + "/" + std::string(ctx.window.page);
  webkit_web_view_load_uri(g_view, start.c_str());
  gtk_widget_show_all(g_window);
  gtk_widget_grab_focus(GTK_WIDGET(g_view));
}

GtkWindow* main_window() { return GTK_WINDOW(g_window); }

WebKitWebView* main_view() { return g_view; }

bool is_own_page_uri(const char* uri) {
  if (uri == nullptr) return false;
  std::string_view u(uri);
  return u.substr(0, g_origin.size() + 1) == g_origin + "/";
}

[[noreturn]] void end_process() { _exit(0); }

}  // namespace mq::shell
