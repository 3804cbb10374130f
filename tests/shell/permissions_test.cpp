/*
 * Checks which plug-in calls the page may make and which addresses it may open. A call passes two
 * separate questions: is_granted tells whether the permission set covers it, and refuse_plugin
 * whether it runs. A call can therefore be granted and still be refused, but no row runs without a
 * grant. Names are matched exactly, so a capital letter or a trailing space is enough to miss.
 */
#include <gtest/gtest.h>

#include "shell/permissions.hpp"

using namespace mq::shell;

TEST(Permissions, OnlyTheOperationsThePageUsesRun) {
  struct Case {
    const char* cmd;
    bool runs;
    bool granted;
  } cases[] = {
      // What the page uses.
      {"plugin:event|listen", true, true},
      {"plugin:event|unlisten", true, true},
      {"plugin:window|set_title", true, true},
      {"plugin:dialog|open", true, true},
      {"plugin:dialog|save", true, true},
      {"plugin:opener|open_url", true, true},
      {"plugin:opener|reveal_item_in_dir", true, true},
      // Granted but unused: refused all the same.
      {"plugin:dialog|ask", false, true},
      {"plugin:dialog|message", false, true},
      {"plugin:window|title", false, true},
      {"plugin:window|internal_toggle_maximize", false, true},
      {"plugin:event|emit", false, true},
      {"plugin:path|resolve_directory", false, true},
      {"plugin:app|version", false, true},
      // Never granted: window changes other than the title, other plug-ins, near misses.
      {"plugin:window|set_size", false, false},
      {"plugin:window|close", false, false},
      {"plugin:window|destroy", false, false},
      {"plugin:window|set_fullscreen", false, false},
      {"plugin:window|set_min_size", false, false},
      {"plugin:webview|set_webview_size", false, false},
      {"plugin:fs|read_file", false, false},
      {"plugin:shell|execute", false, false},
      {"plugin:opener|open_path", false, false},
      {"plugin:Window|set_title", false, false},
      {"plugin:window|set_title ", false, false},
      {"plugin:window|", false, false},
      {"plugin:", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    // The prefix with its colon decides this, not whether the operation exists: "plugin:" alone
    // counts, while "plugin" below does not.
    EXPECT_TRUE(is_plugin_call(c.cmd));
    EXPECT_EQ(is_granted(c.cmd), c.granted);
    auto refusal = refuse_plugin(c.cmd);
    // No value means that the call may run; otherwise the value is the text of the refusal.
    EXPECT_EQ(!refusal.has_value(), c.runs);
    if (refusal) {
      // Only the start is compared, because the reason that follows differs between calls that
      // were not granted and calls the page does not use.
      EXPECT_EQ(refusal->rfind(std::string(c.cmd) + " not allowed", 0), 0u) << *refusal;
    }
  }
  EXPECT_FALSE(is_plugin_call("get_settings"));
  EXPECT_FALSE(is_plugin_call("plugin"));
}

TEST(Permissions, OpenUrlScope) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/", true},
      {"http://127.0.0.1:32400/web", true},
      {"mailto:someone@example.org", true},
      {"tel:+441234", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"marquill://localhost/index.html", false},
      {"ftp://example.org/", false},
      {"data:text/html,hi", false},
      {"httpx://example.org", false},
      {"http:example.org", false},
      {" https://example.org", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(open_url_in_scope(c.url), c.allowed) << c.url;
}
