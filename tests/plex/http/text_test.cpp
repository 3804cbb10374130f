/*
 * Checks the text side of the HTTP code, with no server involved: encoding, hiding tokens, status
 * text and failure messages. The tests pass plain values in and compare the exact string that
 * comes out, so they share no state and can run in any order. Redaction gets the most cases, since
 * it must find a token in several spellings and also hide one whose value is not known.
 */
#include <gtest/gtest.h>

#include "plex/http/http.hpp"

namespace {

using mq::plex::http::Failure;
using mq::plex::http::FailureKind;

TEST(HttpText, PercentEncoding) {
  // Letters, digits and - _ . ~ stay as they are; other bytes become % and two upper-case hex
  // digits. Encoding works on bytes, so a two-byte character gives two escapes, and a space is
  // %20, not "+".
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a+b/c=d", "a%2Bb%2Fc%3Dd"},
      {"sp ace&#?", "sp%20ace%26%23%3F"},
      {"\xc3\xa9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(mq::plex::http::percent_encode(in), want) << in;
}

TEST(HttpText, RedactByValueAndAfterTheMarker) {
  struct Case {
    std::string text;
    std::optional<std::string> token;
    std::string want;
  };
  // Two rules work together. A known token is hidden wherever it stands, raw, percent-encoded in
  // either case or form-style: "ab+c/d" is also found as ab%2Bc%2Fd. Whatever follows the marker
  // is hidden even with no token known, up to a delimiter such as &, a space, a quote, a bracket
  // or a no-break space.
  const Case cases[] = {
      {"GET http://h/x?X-Plex-Token=ab%2Bc%2Fd&y=1 failed", "ab+c/d",
       "GET http://h/x?X-Plex-Token=<redacted>&y=1 failed"},
      {"body said ab+c/d twice: ab+c/d", "ab+c/d", "body said <redacted> twice: <redacted>"},
      {"lower-case escapes ab%2bc%2fd", "ab+c/d", "lower-case escapes <redacted>"},
      {"form style a+b and a%20b", "a b", "form style <redacted> and <redacted>"},
      {"(http://h/x?X-Plex-Token=other) no token known", std::nullopt,
       "(http://h/x?X-Plex-Token=<redacted>) no token known"},
      {"X-Plex-Token=abc def", "", "X-Plex-Token=<redacted> def"},
      {"X-Plex-Token=a\"b", std::nullopt, "X-Plex-Token=<redacted>\"b"},
      {"X-Plex-Token=a\xc2\xa0rest", std::nullopt, "X-Plex-Token=<redacted>\xc2\xa0rest"},
      {"nothing secret here", "tok", "nothing secret here"},
  };
  for (const auto& c : cases) EXPECT_EQ(mq::plex::http::redact(c.text, c.token), c.want) << c.text;
}

// A token of megabytes full of spaces: its form-style encoding has a "+" for each, and every
// form is found and replaced in one pass over the text (replacing in place moved the whole tail at
// each match, which never finished).
TEST(HttpText, RedactsAHugeTokenFullOfSpaces) {
  std::string token, form;
  // Each round adds three bytes, one of them a space, until the token reaches 4 MiB.
  while (token.size() < (4u << 20)) {
    token += "a b";
    form += "a+b";
  }
  const std::string encoded = mq::plex::http::percent_encode(token);
  const std::string text =
      "url ?X-Plex-Token=" + encoded + " said " + token + " and " + form + " end";
  EXPECT_EQ(mq::plex::http::redact(text, std::string_view(token)),
            "url ?X-Plex-Token=<redacted> said <redacted> and <redacted> end");
  EXPECT_EQ(mq::plex::http::redact("again " + form, std::string_view(token)), "again <redacted>");
  // A text shorter than the token cannot hold it in any form; only the marker rule applies.
  EXPECT_EQ(mq::plex::http::redact("short X-Plex-Token=abc&x", std::string_view(token)),
            "short X-Plex-Token=<redacted>&x");
}

TEST(HttpText, StatusText) {
  struct Case {
    int status;
    std::string reason;
    std::string want;
  };
  // The standard phrase is used where the code has one, so 200 with "Fine" gives "200 OK". 599 has
  // none and falls back to the given reason, or to the bare number with no space after it.
  const Case cases[] = {
      {500, "", "500 Internal Server Error"},
      {401, "Unauthorized", "401 Unauthorized"},
      {200, "Fine", "200 OK"},
      {599, "Odd", "599 Odd"},
      {599, "", "599"},
  };
  for (const auto& c : cases) {
    mq::plex::http::Response r;
    r.status = c.status;
    r.reason = c.reason;
    EXPECT_EQ(r.status_text(), c.want);
  }
}

TEST(HttpText, FailureDescriptions) {
  Failure f{FailureKind::Connect, "http://127.0.0.1:9/x", "Connection refused"};
  EXPECT_EQ(f.describe(), "could not connect (http://127.0.0.1:9/x): Connection refused");
  EXPECT_EQ(
      f.debug(),
      "Failure { kind: Connect, url: \"http://127.0.0.1:9/x\", detail: \"Connection refused\" }");
  Failure b{FailureKind::Build, "", "say \"no\""};
  // The url field is left out when there is no URL, and quotes inside the detail are escaped.
  EXPECT_EQ(b.debug(), "Failure { kind: Build, detail: \"say \\\"no\\\"\" }");
}

}  // namespace
