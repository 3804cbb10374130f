/* The baseline the shell is measured against: the least a WebKitGTK program needs to show one
 * static page, and a raw reply-handler echo.
 *   baseline_webview            shows the static page until the window is closed
 *   baseline_webview echo N     runs N sequential and N concurrent echo calls from the page,
 *                               prints {"sequential_ms":..,"concurrent_ms":..} and exits
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* This is a printf format: %s takes the echo script or an empty string. A literal percent sign
   added to the styles would have to be doubled. */
static const char* kPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Marquill</title>"
    "<style>:root{font-family:system-ui,sans-serif}body{margin:0;min-width:1300px}"
    ".placeholder{display:flex;flex-direction:column;align-items:center;justify-content:center;"
    "min-height:100vh;gap:.5rem}.placeholder h1{margin:0;color:#06b6d4}</style></head>"
    "<body><main class=\"placeholder\"><h1>Marquill</h1>"
    "<p>Bring your Plex library's file names into line.</p></main>%s</body></html>";

/* %d becomes the call count. The first loop awaits each reply, so one call is in flight at a time;
   the second part sends all n before awaiting them. The result goes out as one JSON string, which
   on_done can print as it is. */
static const char* kEchoScript =
    "<script>(async () => {"
    "const b = window.webkit.messageHandlers.echo; const n = %d;"
    "let t = performance.now();"
    "for (let i = 0; i < n; i++) await b.postMessage({ cmd: 'echo', args: {} });"
    "const seq = performance.now() - t; t = performance.now();"
    "await Promise.all(Array.from({ length: n }, () => b.postMessage({ cmd: 'echo', args: {} })));"
    "const conc = performance.now() - t;"
    "window.webkit.messageHandlers.done.postMessage(JSON.stringify({ sequential_ms: seq, concurrent_ms: conc }));"
    "})();</script>";

static gboolean on_echo(WebKitUserContentManager* m, JSCValue* msg, WebKitScriptMessageReply* reply,
                        gpointer data) {
  (void)m; (void)data;
  /* Replying settles the promise in the page; without it the sequential loop would wait at its
     first call. */
  webkit_script_message_reply_return_value(reply, msg);
  return TRUE;
}

static gboolean on_done(WebKitUserContentManager* m, JSCValue* msg, WebKitScriptMessageReply* reply,
                        gpointer data) {
  (void)m; (void)data; (void)reply;
  char* s = jsc_value_to_string(msg);
  printf("%s\n", s);
  /* _exit does not flush stdio buffers, so without this the result would be lost when the output
     goes to a pipe. */
  fflush(stdout);
  g_free(s);
  _exit(0);
}

static gboolean on_delete(GtkWidget* w, GdkEvent* e, gpointer d) {
  (void)w; (void)e; (void)d;
  /* Ends the process directly, so gtk_main in main never returns by this path. */
  _exit(0);
}

int main(int argc, char** argv) {
  /* Unlike gtk_init, the check variant returns on failure, which lets the program report it with
     its own status. */
  if (!gtk_init_check(NULL, NULL)) {
    fprintf(stderr, "baseline: no display\n");
    return 101;
  }
  /* atoi gives 0 for text that is not a number, so "echo abc" just shows the static page. */
  int echo = argc >= 3 && strcmp(argv[1], "echo") == 0 ? atoi(argv[2]) : 0;
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  /* The part after "::" must equal the name registered on the next line. Connecting first means no
     message can arrive before there is a callback for it. */
  g_signal_connect(ucm, "script-message-with-reply-received::echo", G_CALLBACK(on_echo), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "echo", NULL);
  g_signal_connect(ucm, "script-message-with-reply-received::done", G_CALLBACK(on_done), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "done", NULL);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1300, 800);
  /* The content manager can be set only while the view is constructed, hence g_object_new with the
     property. */
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), NULL);
  char script[2048] = "";
  if (echo > 0) snprintf(script, sizeof script, kEchoScript, echo);
  char* html = g_strdup_printf(kPage, script);
  /* The page comes from memory; the address only gives it a base and an origin, and the reserved
     .invalid domain never resolves. */
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, "https://baseline.invalid/");
  g_free(html);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
