/*
 * Checks that js_string_literal turns bytes of any kind into a quoted JavaScript literal, escaping
 * what could end it and replacing what is not UTF-8.
 */
#include <gtest/gtest.h>

#include "shell/js.hpp"

using mq::shell::js_string_literal;

TEST(JsStringLiteral, EscapesEverythingThatCouldEndOrBreakTheLiteral) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {R"({"i":1})", R"("{\"i\":1}")"},
      {"back\\slash", R"("back\\slash")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1f\x7f", R"("\u001f\u007f")"},
      {"</script><b>", R"("\u003c/script>\u003cb>")"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9", R"("line\u2028sep\u2029")"},
      {"caf\xC3\xA9 \xF0\x9F\x8E\xAC", "\"caf\xC3\xA9 \xF0\x9F\x8E\xAC\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
      {"\xE2\x80", "\"\xEF\xBF\xBD\""},
      {"\xE2\x80\xA8\xE2\x80", "\"\\u2028\xEF\xBF\xBD\""},
  };
  // A sequence cut short, such as E2 80 at the end, becomes one U+FFFD rather than one per byte,
  // and valid UTF-8 beyond ASCII passes unescaped except U+2028 and U+2029.
  for (const auto& c : cases) EXPECT_EQ(js_string_literal(c.in), c.out) << c.in;
}
