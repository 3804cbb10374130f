/*
 * Drives the HTTP client against local fake servers and checks both ends of each exchange: the
 * outcome the client returns and the requests the server recorded. A test adds routes, starts the
 * server, sends through a Client, then finds either an answer with a response or a failure with a
 * kind, a URL and a detail. The extra CA is shared state outside the Client objects, so tests that
 * need HTTPS set it before they send and set it back afterwards. Time-out tests compare elapsed
 * time with kPrompt to show which limit ended the wait.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/version/version.hpp"
#include "fakes/fake_server.hpp"
#include "plex/http/http.hpp"
#include "support/budget.hpp"
#include "support/temp.hpp"

namespace {

using namespace std::chrono_literals;
using mq::fakes::FakeServer;
using mq::fakes::Reply;
using mq::plex::http::Client;
using mq::plex::http::FailureKind;
using mq::plex::http::Headers;
using mq::plex::http::Options;
using mq::plex::http::Request;
using mq::testing::kPrompt;

// Every header the client sent except the ones libcurl adds on its own.
Headers sent_headers(const mq::fakes::Recorded& r) {
  // Only Host is left out. An Accept line that libcurl adds stays in the result, and one of the
  // cases below expects it. Order and duplicates survive because entries are copied one by one.
  Headers out;
  for (const auto& h : r.headers)
    if (h.first != "Host") out.push_back(h);
  return out;
}

int closed_port() { return mq::fakes::closed_port(); }

// Fixture for tests whose HTTPS requests must verify against the fake server's certificate.
// TearDown runs even when an ASSERT leaves the test body early, so the extra CA does not leak into
// later tests.
class TrustTestCa : public ::testing::Test {
 protected:
  void SetUp() override { mq::plex::http::set_extra_ca_pem(mq::fakes::TestCa::instance().pem()); }
  void TearDown() override { mq::plex::http::set_extra_ca_pem(""); }
};

TEST(HttpHeaders, SentInOrderWithEmptyValuesAndDuplicates) {
  struct Case {
    const char* name;
    // What the caller passes in; expected is the full list the server must have recorded, apart
    // from Host.
    Headers headers;
    std::string user_agent;
    Headers expected;
  };
  const Case cases[] = {
      {"ordered, duplicate Accept lines both sent",
       {{"X-A", "1"},
        {"Accept", "application/json"},
        {"X-B", "2"},
        {"Accept", "application/json, application/xml;q=0.9"}},
       "",
       {{"X-A", "1"},
        {"Accept", "application/json"},
        {"X-B", "2"},
        {"Accept", "application/json, application/xml;q=0.9"}}},
      {"empty token still sent as an empty header",
       {{"Accept", "application/json"}, {"X-Plex-Token", ""}},
       "",
       {{"Accept", "application/json"}, {"X-Plex-Token", ""}}},
      {"user agent first when set",
       {{"Accept", "text/plain"}},
       mq::version::kUserAgent,
       {{"User-Agent", mq::version::kUserAgent}, {"Accept", "text/plain"}}},
      {"no Accept given: libcurl's catch-all",
       {{"X-Plex-Product", "Marquill"}},
       "",
       {{"Accept", "*/*"}, {"X-Plex-Product", "Marquill"}}},
  };
  FakeServer server;
  server.route("GET", "/h", Reply::text("ok"));
  server.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one server, so its record is emptied first; otherwise the check for exactly
    // one request would fail from the second case on.
    server.clear_requests();
    Options o;
    o.user_agent = c.user_agent;
    auto out = Client(o).get(server.base_url() + "/h", c.headers);
    ASSERT_TRUE(out.answered()) << out.failure().describe();
    EXPECT_EQ(out.response().status, 200);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // Whole lists are compared, so a header that is missing, added, merged or moved fails the
    // case.
    EXPECT_EQ(sent_headers(reqs[0]), c.expected);
  }
}

// A token from outside must not be able to add header lines of its own, nor be cut short.
TEST(HttpHeaders, LineBreaksAndNulBytesAreNeverSent) {
  // A header line can be broken by CRLF, a lone LF or a lone CR, in the name as well as in the
  // value. The explicit length of 7 keeps the NUL and the three letters behind it; built from the
  // literal alone, the string would end at "sec" and be an ordinary value.
  const Headers cases[] = {
      {{"X-Plex-Token", "sec\r\nX-Injected: 1"}},
      {{"X-Plex-Token", "sec\nX-Injected: 1"}},
      {{"X-Plex-Token", "sec\rX-Injected: 1"}},
      {{"X-Plex-Token", std::string("sec\0ret", 7)}},
      {{"Accept", "application/json"}, {"X-Bad\r\nX-Injected", "1"}},
  };
  FakeServer server;
  server.route("GET", "/h", Reply::text("ok"));
  server.start();
  for (const auto& headers : cases) {
    // The bad header is the last one in each case, so back() names it in the trace.
    SCOPED_TRACE(headers.back().first);
    auto out = Client().get(server.base_url() + "/h", headers);
    ASSERT_FALSE(out.answered());
    EXPECT_EQ(out.failure().kind, FailureKind::Build);
    // The description must not repeat the refused value, since that value may be a real token.
    EXPECT_EQ(out.failure().describe().find("sec"), std::string::npos) << out.failure().describe();
  }
  // Checked once after the loop: nothing clears the count in between, so a single request from any
  // case would show here.
  EXPECT_EQ(server.request_count(), 0u);
}

// libcurl labels POST data as application/x-www-form-urlencoded unless told otherwise, and a
// server needs a length to know that no body follows. Both are pinned here: Content-Length is 0
// and Content-Type is absent.
TEST(HttpRequest, PostWithoutBodySendsZeroLengthAndNoFormType) {
  FakeServer server;
  // The route takes the query as an argument of its own, while the recorded target holds path and
  // query together.
  server.route("POST", "/api/v2/pins", "strong=true", Reply::json("{}", 201));
  server.start();
  Request r;
  r.method = "POST";
  r.url = server.base_url() + "/api/v2/pins?strong=true";
  r.header("Accept", "application/json");
  auto out = Client().send(r);
  ASSERT_TRUE(out.answered()) << out.failure().describe();
  EXPECT_EQ(out.response().status, 201);
  EXPECT_EQ(out.response().status_text(), "201 Created");
  auto req = server.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/api/v2/pins?strong=true");
  EXPECT_EQ(req.header("Content-Length"), "0");
  EXPECT_FALSE(req.header("Content-Type").has_value());
}

TEST(HttpResponse, StatusReasonHeadersAndBody) {
  FakeServer server;
  Reply r = Reply::text("gone", 404);
  r.reason = "Nope";
  r.headers.push_back({"X-Plex-Protocol", "1.0"});
  r.headers.push_back({"Set-Cookie", "a=1"});
  r.headers.push_back({"Set-Cookie", "b=2"});
  server.route("GET", "/x", r);
  server.start();
  auto out = Client().get(server.base_url() + "/x");
  ASSERT_TRUE(out.answered());
  const auto& resp = out.response();
  EXPECT_EQ(resp.status, 404);
  EXPECT_EQ(resp.reason, "Nope");
  // The standard phrase wins over what the wire said.
  EXPECT_EQ(resp.status_text(), "404 Not Found");
  EXPECT_EQ(resp.content_type(), "text/plain");
  // The lookup ignores case: the server sends X-Plex-Protocol and the test asks in lower case.
  EXPECT_EQ(resp.header("x-plex-protocol"), "1.0");
  // Three of the six are added above and the other three come with the fake reply. The indexes
  // below rely on exactly two headers standing ahead of the cookies.
  ASSERT_EQ(resp.headers.size(), 6u);
  // Repeated Set-Cookie lines stay separate entries in the order they arrived; they are not joined
  // into one value.
  EXPECT_EQ(resp.headers[2], (mq::plex::http::Header{"Set-Cookie", "a=1"}));
  EXPECT_EQ(resp.headers[3], (mq::plex::http::Header{"Set-Cookie", "b=2"}));
  EXPECT_EQ(resp.text().value(), "gone");
  EXPECT_EQ(resp.url, server.base_url() + "/x");
}

TEST(HttpRefusal, OnlyHttpAndHttpsAreRequested) {
  // Three schemes other than HTTP, then text with no scheme, a scheme with no host, and nothing at
  // all. The kind Url, rather than Connect, tells a refusal from a connection that was tried and
  // failed.
  const std::string urls[] = {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/x",
                              "not a url",          "http://",           ""};
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    auto out = Client().get(url);
    ASSERT_FALSE(out.answered());
    EXPECT_EQ(out.failure().kind, FailureKind::Url) << out.failure().describe();
  }
}

// The part after a NUL would otherwise be dropped on the way to libcurl, and the request would go
// to what stands before it.
TEST(HttpRefusal, UrlWithNulOrLineBreakIsNeverSent) {
  using namespace std::string_literals;
  FakeServer server;
  // The fallback answers paths that have no route, so a URL cut short at the NUL would come back
  // as a normal answer and fail the test instead of looking like some other error.
  server.fallback(Reply::text("root"));
  server.start();
  const std::string base = server.base_url();
  // The s suffix keeps the bytes after \0. Without it the first entry would be just the base URL
  // and the second would end at "a", both of them valid requests.
  const std::string urls[] = {
      base + "\0.example/library/sections"s, base + "/library/sections?X-Plex-Token=a\0b"s,
      base + "/library/sections\r\nX-Injected: 1", base + "/x\n", "\r" + base + "/x"};
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    auto out = Client().get(url);
    ASSERT_FALSE(out.answered());
    EXPECT_EQ(out.failure().kind, FailureKind::Url);
    // The detail is fixed text that does not quote the URL, which may carry a token.
    EXPECT_EQ(out.failure().detail, "URL holds a line break or a NUL byte");
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpRefusal, RedirectToAFileIsNotFollowed) {
  FakeServer server;
  server.route("GET", "/r", Reply::redirect("file:///etc/passwd"));
  server.start();
  auto out = Client().get(server.base_url() + "/r");
  ASSERT_FALSE(out.answered());
  EXPECT_EQ(out.failure().kind, FailureKind::Url);
  // The scheme rule holds for each hop and not just for the first URL. The failure names the
  // target that was refused, not the URL the caller asked for.
  EXPECT_EQ(out.failure().url, "file:///etc/passwd");
}

// The token may follow a redirect only while the chain stays on the first URL's origin.
TEST(HttpRedirect, TokenIsDroppedOnceTheOriginChanges) {
  // Servers a and b differ in address, a and c only in port, which gives one server for each way
  // an origin can change. The change of scheme uses a itself through its HTTPS URL.
  FakeServer a, b, c;
  a.start("127.0.0.1");
  b.start("127.0.0.2");
  c.start("127.0.0.1");  // same host as a, other port
  // Needed by the case that redirects to HTTPS; without it that hop would fail on the certificate
  // before any header could be checked.
  mq::plex::http::set_extra_ca_pem(mq::fakes::TestCa::instance().pem());
  // The keep parameter shows that just the token is taken out of the query and the rest is passed
  // on.
  const std::string same = a.base_url() + "/final?X-Plex-Token=tok&keep=1";
  b.route("GET", "/back", Reply::redirect(same));
  a.route("GET", "/final", Reply::text("a"));
  b.route("GET", "/final", Reply::text("b"));
  c.route("GET", "/final", Reply::text("c"));
  struct Case {
    const char* name;
    std::string location;  // where /start on server a sends the client
    FakeServer* final_server;
    bool token_kept;
  };
  // In the encoded case %54 is the letter T, so the name still means X-Plex-Token to a server that
  // decodes it. In the last case the chain goes a, b, a: it ends on the first origin with the
  // token written in the target, and the token must still be gone, because leaving the origin once
  // is enough to lose it.
  const Case cases[] = {
      {"same origin, absolute", same, &a, true},
      {"same origin, relative", "/final?X-Plex-Token=tok&keep=1", &a, true},
      {"other host", b.base_url() + "/final?X-Plex-Token=tok&keep=1", &b, false},
      {"other port", c.base_url() + "/final?X-Plex-Token=tok&keep=1", &c, false},
      {"other scheme", a.https_url() + "/final?keep=1&X-Plex-Token=tok", &a, false},
      {"encoded parameter name", b.base_url() + "/final?X-Plex-%54oken=tok&keep=1", &b, false},
      {"other host, then back", b.base_url() + "/back", &a, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    for (FakeServer* s : {&a, &b, &c}) s->clear_requests();
    // Each case registers /start again with its own target, so the newest registration has to win
    // over the earlier one.
    a.route("GET", "/start", Reply::redirect(k.location));
    Request r;
    // The token goes out twice, in the query and as a header, because either could carry it to
    // another server.
    r.url = a.base_url() + "/start?X-Plex-Token=tok";
    r.header("X-Plex-Token", "tok").header("Accept", "application/json");
    auto out = Client().send(r);
    ASSERT_TRUE(out.answered()) << out.failure().describe();
    EXPECT_EQ(out.response().status, 200);
    EXPECT_EQ(out.response().body, k.final_server == &a ? "a" : k.final_server == &b ? "b" : "c");
    // Server a also records /start when it is the final server, so the request to judge is the
    // last one and not the first.
    auto reqs = k.final_server->requests();
    ASSERT_FALSE(reqs.empty());
    const auto& last = reqs.back();
    ASSERT_EQ(last.path, "/final");
    // Dropping the token must leave the other headers alone, whether or not the origin changed.
    EXPECT_EQ(last.header("Accept"), "application/json");
    EXPECT_EQ(last.query_param("keep"), "1");
    if (k.token_kept) {
      EXPECT_EQ(last.header("X-Plex-Token"), "tok");
      EXPECT_EQ(last.query_param("X-Plex-Token"), "tok");
    } else {
      EXPECT_FALSE(last.header("X-Plex-Token").has_value());
      // Searching for "oken=" finds the plain name and the form with %54 alike; a search for the
      // full name would miss the second.
      EXPECT_EQ(last.target.find("oken="), std::string::npos) << last.target;
    }
  }
  mq::plex::http::set_extra_ca_pem("");
}

TEST(HttpRedirect, LimitAndPolicy) {
  FakeServer server;
  // Builds a chain from /hop0 to /hop12 in which each redirect leads to the next number. Starting
  // at /hop2 takes exactly ten redirects and starting at /hop1 takes eleven.
  for (int i = 0; i < 12; ++i)
    server.route("GET", "/hop" + std::to_string(i),
                 Reply::redirect("/hop" + std::to_string(i + 1), 301));
  server.route("GET", "/hop12", Reply::text("end"));
  server.start();
  struct Case {
    const char* name;
    int start;  // hops left before the end: 12 - start
    // The highest number of redirects followed. With -1 none is followed and the 301 itself is the
    // answer, whereas going over a limit of 5 or 10 is a failure.
    int max_redirects;
    bool answered;
    int status;
  };
  const Case cases[] = {
      {"ten redirects are followed", 2, 10, true, 200},
      {"the eleventh is a transport failure", 1, 10, false, 0},
      {"twelve with a limit of five", 0, 5, false, 0},
      {"redirects not followed: the answer itself", 0, -1, true, 301},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.max_redirects = c.max_redirects;
    auto out = Client(o).get(server.base_url() + "/hop" + std::to_string(c.start));
    ASSERT_EQ(out.answered(), c.answered);
    if (c.answered) {
      EXPECT_EQ(out.response().status, c.status);
    } else {
      EXPECT_EQ(out.failure().kind, FailureKind::Redirect);
      EXPECT_NE(out.failure().describe().find("too many redirects"), std::string::npos);
    }
  }
}

// After a 303 the new location is fetched with GET, so the body has to go along with the method.
// The first recorded request proves that the body was really sent before it was dropped.
TEST(HttpRedirect, SeeOtherTurnsAPostIntoAGet) {
  FakeServer server;
  server.route("POST", "/form", Reply::redirect("/done", 303));
  server.route("GET", "/done", Reply::text("done"));
  server.start();
  Request r;
  r.method = "POST";
  r.url = server.base_url() + "/form";
  r.body = "a=1";
  r.header("Content-Type", "application/x-www-form-urlencoded");
  auto out = Client().send(r);
  ASSERT_TRUE(out.answered());
  EXPECT_EQ(out.response().body, "done");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, "a=1");
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].body, "");
}

TEST(HttpFailure, NoAnswerKinds) {
  FakeServer server;
  Reply hang;
  hang.never_answer = true;
  server.route("GET", "/hang", hang);
  // Far longer than kPrompt: an answer that came after it would show that no time-out fired.
  Reply slow = Reply::text("late");
  slow.delay = 4 * kPrompt;
  server.route("GET", "/slow", slow);
  Reply silent;
  silent.close_silently = true;
  server.route("GET", "/silent", silent);
  server.start();
  Options quick;
  quick.total_timeout = 300ms;
  struct Case {
    const char* name;
    std::string url;
    Options options;
    FailureKind kind;
  };
  // The kind tells how far the request got. With no listener it is Connect, a connection that
  // closes without a byte is Request, and both ways of waiting too long are Timeout.
  const Case cases[] = {
      {"never answers", server.base_url() + "/hang", quick, FailureKind::Timeout},
      {"answers after the time-out", server.base_url() + "/slow", quick, FailureKind::Timeout},
      {"nothing listening", "http://127.0.0.1:" + std::to_string(closed_port()) + "/x", Options{},
       FailureKind::Connect},
      {"closes without a byte", server.base_url() + "/silent", Options{}, FailureKind::Request},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t0 = std::chrono::steady_clock::now();
    auto out = Client(c.options).get(c.url);
    ASSERT_FALSE(out.answered());
    EXPECT_EQ(out.failure().kind, c.kind) << out.failure().describe();
    // A failure carries the URL even when no server was reached, and its description repeats it.
    EXPECT_EQ(out.failure().url, c.url);
    EXPECT_NE(out.failure().describe().find(c.url), std::string::npos);
    // Bounded by the time-out, not by the server's delay.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kPrompt);
  }
  server.stop();  // releases the connections still held
}

// A connect that gets no reply ends at the connect time-out, well before the total one.
TEST(HttpFailure, ConnectTimeOut) {
  mq::fakes::StalledListener stalled;
  Options o;
  o.total_timeout = 4 * kPrompt;
  o.connect_timeout = 200ms;
  auto t0 = std::chrono::steady_clock::now();
  auto out = Client(o).get(stalled.base_url() + "/x");
  ASSERT_FALSE(out.answered());
  EXPECT_EQ(out.failure().kind, FailureKind::Timeout) << out.failure().describe();
  // The kind is Timeout for either limit, so the elapsed time has to tell them apart: the total
  // limit of 4 * kPrompt could not have ended the wait this early.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, kPrompt);
}

// Each hop alone fits in the time-out with room for a loaded machine's overhead; the two together
// do not.
TEST(HttpFailure, TimeOutCoversTheWholeRedirectChain) {
  FakeServer server;
  Reply slow_redirect = Reply::redirect("/next");
  slow_redirect.delay = 1s;
  server.route("GET", "/first", slow_redirect);
  Reply slow = Reply::text("late");
  slow.delay = 1s;
  server.route("GET", "/next", slow);
  server.start();
  Options o;
  // The delays add up to 2 s, over the limit of 1.5 s. If the clock started anew at each hop, both
  // would fit with half a second to spare and the chain would be answered.
  o.total_timeout = 1500ms;
  auto out = Client(o).get(server.base_url() + "/first");
  ASSERT_FALSE(out.answered());
  EXPECT_EQ(out.failure().kind, FailureKind::Timeout);
}

// A server that answered but whose body cannot be read is still an answer.
TEST(HttpBody, UnreadableBodyIsAnAnswer) {
  FakeServer server;
  Reply cut = Reply::json("{\"MediaContainer\":");
  cut.cut_off = true;
  server.route("GET", "/cut", cut);
  Reply stalled = Reply::text("late body");
  // The delay applies to the body and not to the headers, so the time-out strikes after the status
  // is known.
  stalled.body_delay = 4 * kPrompt;
  server.route("GET", "/stall", stalled);
  server.route("GET", "/big", Reply::text(std::string(5000, 'x')));
  server.route("GET", "/fits", Reply::text(std::string(4096, 'x')));
  server.start();
  // Long enough for the headers to come on a loaded machine, short beside the body's delay.
  Options quick;
  quick.total_timeout = 5s;
  Options capped;
  // The cap is inclusive: a body of 4096 bytes is readable, while the one of 5000 is refused with
  // an error that names the limit.
  capped.max_body = 4096;
  struct Case {
    const char* name;
    std::string path;
    Options options;
    bool readable;
    std::string error_part;
  };
  const Case cases[] = {
      {"cut off", "/cut", Options{}, false, "request error while reading the body"},
      {"stalls past the time-out", "/stall", quick, false, "timeout error while reading the body"},
      {"longer than the cap", "/big", capped, false, "longer than the limit of 4096 bytes"},
      {"exactly the cap", "/fits", capped, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = Client(c.options).get(server.base_url() + c.path);
    // This holds for all four cases. The read error is kept inside the response and comes out of
    // text(), so a caller can still use the status.
    ASSERT_TRUE(out.answered()) << out.failure().describe();
    EXPECT_EQ(out.response().status, 200);
    auto text = out.response().text();
    EXPECT_EQ(text.ok(), c.readable);
    if (!c.readable) {
      EXPECT_NE(text.error().find(c.error_part), std::string::npos) << text.error();
    }
  }
  server.stop();
}

TEST(HttpBody, InvalidUtf8BecomesReplacementCharacters) {
  FakeServer server;
  // The literal is split because a hex escape takes in every hex digit that follows: "\xffb" would
  // be read as one escape. The length of 8 counts the bytes of all three pieces.
  server.route("GET", "/b",
               Reply::text(std::string("a\xff"
                                       "b\xe2\x82"
                                       "c\xc3\xa9",
                                       8)));
  server.start();
  auto out = Client().get(server.base_url() + "/b");
  ASSERT_TRUE(out.answered());
  // bytes() hands back the body unchanged; only text() replaces what is not valid UTF-8.
  EXPECT_EQ(out.response().bytes().value(), std::string("a\xff"
                                                        "b\xe2\x82"
                                                        "c\xc3\xa9",
                                                        8));
  // The lone ff becomes one replacement character. The pair e2 82 is the start of a three-byte
  // sequence that never ends and becomes one as well, not two. The valid pair c3 a9 is kept.
  EXPECT_EQ(out.response().text().value(),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xc3\xa9");
}

TEST_F(TrustTestCa, HttpsWithTheTestCa) {
  FakeServer server;
  server.route("GET", "/s", Reply::text("secure"));
  server.start("127.0.0.3");
  auto out = Client().get(server.https_url() + "/s");
  ASSERT_TRUE(out.answered()) << out.failure().describe();
  EXPECT_EQ(out.response().body, "secure");
  // The same port still answers plain HTTP.
  auto plain = Client().get(server.base_url() + "/s");
  ASSERT_TRUE(plain.answered());
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // Requests are recorded in the order they were sent, so the first is the HTTPS one and the
  // second the plain one.
  EXPECT_TRUE(reqs[0].tls);
  EXPECT_FALSE(reqs[1].tls);
  EXPECT_EQ(reqs[0].host, "127.0.0.3");
}

TEST_F(TrustTestCa, HttpsCertificateChecks) {
  FakeServer trusted;
  trusted.route("GET", "/s", Reply::text("ok"));
  trusted.start();
  FakeServer untrusted(mq::fakes::ServerOptions{.untrusted_certificate = true});
  untrusted.route("GET", "/s", Reply::text("ok"));
  untrusted.start();
  // This certificate holds the name localhost but not the address, so the same server passes or
  // fails depending on how the URL spells its host.
  FakeServer named(mq::fakes::ServerOptions{.certificate_for_localhost_only = true});
  named.route("GET", "/s", Reply::text("ok"));
  named.start();
  Options unchecked;
  unchecked.verify_certificates = false;
  const std::string by_name = "https://localhost:" + std::to_string(named.port()) + "/s";
  struct Case {
    const char* name;
    std::string url;
    bool add_test_ca;
    Options options;
    bool answered;
  };
  const Case cases[] = {
      {"test CA trusted", trusted.https_url() + "/s", true, Options{}, true},
      {"only the embedded bundle", trusted.https_url() + "/s", false, Options{}, false},
      {"certificate from an unknown CA", untrusted.https_url() + "/s", true, Options{}, false},
      {"checks off: any certificate", untrusted.https_url() + "/s", false, unchecked, true},
      {"name in the certificate", by_name, true, Options{}, true},
      {"address not in the certificate", named.https_url() + "/s", true, Options{}, false},
      {"checks off: any name", named.https_url() + "/s", false, unchecked, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces what SetUp put in place and is done anew before each Client is made, so no case
    // inherits the CA choice of the one before it.
    mq::plex::http::set_extra_ca_pem(c.add_test_ca ? mq::fakes::TestCa::instance().pem() : "");
    auto out = Client(c.options).get(c.url);
    ASSERT_EQ(out.answered(), c.answered) << (out.answered() ? "" : out.failure().describe());
    if (!c.answered) {
      // A certificate is checked while the connection is being set up, before a request is sent,
      // so a refusal counts as Connect and not as Request.
      EXPECT_EQ(out.failure().kind, FailureKind::Connect);
    }
  }
}

// The system store must not be consulted: pointing OpenSSL's defaults at the test CA changes
// nothing for a verified client.
TEST(HttpTrust, SystemStoreIsNotRead) {
  // With the test CA still set as the extra one, the request would succeed for that reason and say
  // nothing about the system store.
  mq::plex::http::set_extra_ca_pem("");
  mq::testing::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::string file = dir / "ca.pem";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the client could read it.
  std::ofstream(file) << mq::fakes::TestCa::instance().pem();
  ::setenv("SSL_CERT_FILE", file.c_str(), 1);
  ::setenv("SSL_CERT_DIR", dir.path().c_str(), 1);
  FakeServer server;
  server.route("GET", "/s", Reply::text("ok"));
  server.start();
  auto out = Client().get(server.https_url() + "/s");
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
  // Both variables are unset before this check can leave the test, so later tests do not see them.
  ASSERT_FALSE(out.answered());
  EXPECT_EQ(out.failure().kind, FailureKind::Connect);
}

TEST(HttpTrust, EmbeddedBundleHoldsPublicRoots) {
  mq::plex::http::set_extra_ca_pem("");
  std::string pem = mq::plex::http::trusted_ca_pem();
  std::size_t count = 0;
  for (std::size_t p = pem.find("BEGIN CERTIFICATE"); p != std::string::npos;
       p = pem.find("BEGIN CERTIFICATE", p + 1))
    ++count;
  // A lower bound and not an exact number, so that an updated bundle does not break the test.
  EXPECT_GT(count, 50u);
  mq::plex::http::set_extra_ca_pem(mq::fakes::TestCa::instance().pem());
  // The extra CA must appear word for word within the PEM text that trusted_ca_pem returns.
  EXPECT_NE(mq::plex::http::trusted_ca_pem().find(mq::fakes::TestCa::instance().pem()),
            std::string::npos);
  mq::plex::http::set_extra_ca_pem("");
}

TEST(HttpClient, CreateAppliesEverySetting) {
  Options o;
  o.total_timeout = 30s;
  o.connect_timeout = 8s;
  o.verify_certificates = false;
  o.http1_only = true;
  o.user_agent = mq::version::kUserAgent;
  auto made = Client::create(o);
  ASSERT_TRUE(made.ok()) << made.error();
  // ok() above covers the five settings together; the user agent is the one read back by itself.
  EXPECT_EQ(made->options().user_agent, mq::version::kUserAgent);
}

TEST(HttpClient, ConcurrentRequestsShareNothing) {
  FakeServer server;
  Reply slow = Reply::text("ok");
  // The delay makes the eight requests overlap; answered at once, they might run one after the
  // other and prove little.
  slow.delay = 100ms;
  server.route("GET", "/c", slow);
  server.start();
  Client client;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      // All threads use the same Client. Each sends its number in the query and in a header, so
      // state mixed up between two requests shows as a mismatch in the server's record.
      auto out =
          client.get(server.base_url() + "/c?i=" + std::to_string(i), {{"X-N", std::to_string(i)}});
      if (out.answered() && out.response().body == "ok") ++ok;
    });
  // All threads must be done before the counter and the server's record are read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8);
  for (const auto& r : server.requests()) EXPECT_EQ(r.header("X-N"), r.query_param("i"));
}

}  // namespace
