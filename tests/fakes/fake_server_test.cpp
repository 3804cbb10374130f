// The fakes are what every server test stands on; a routing slip here would hide real faults.
#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "plex/http/http.hpp"
#include "support/budget.hpp"

namespace {

using namespace std::chrono_literals;
using mq::fakes::FakeAccountService;
using mq::fakes::FakeServer;
using mq::fakes::Reply;

// Reduces an exchange to a pair of status and body. A request that gets no answer comes back as
// status 0 with the failure's description as the body, so a failed comparison on the body prints
// the reason.
std::pair<int, std::string> fetch(const std::string& url, const char* method = "GET") {
  mq::plex::http::Request r;
  r.method = method;
  r.url = url;
  mq::plex::http::Options o;
  o.max_redirects = -1;
  auto out = mq::plex::http::Client(o).send(r);
  if (!out.answered()) return {0, out.failure().describe()};
  return {out.response().status, out.response().body};
}

TEST(FakeServer, RoutesByMethodPathAndQuery) {
  FakeServer s;
  s.route("GET", "/a", Reply::text("plain"));
  s.route("GET", "/a", "x=1", Reply::text("with query"));
  s.route("POST", "/a", Reply::text("posted"));
  s.route("GET", "/b", Reply::text("old"));
  s.route("GET", "/b", Reply::text("replaced"));
  s.route_sequence("GET", "/seq",
                   {Reply::text("one", 500), Reply::text("two", 500), Reply::text("last")});
  // The handler dereferences query_param without a check, so each request to /echo must carry v.
  // The value arrives percent-decoded: a%2Bb%20c becomes "a+b c".
  s.route_handler("GET", "/echo",
                  [](const mq::fakes::Recorded& r) { return Reply::text(*r.query_param("v")); });
  s.start();
  struct Case {
    std::string target;
    const char* method;
    int status;
    std::string body;
  };
  // The rows run in order against one server, and the four /seq rows depend on that: two 500s,
  // then "last", which repeats once the sequence is used up. The x=2 row shows that a query
  // without its own route falls back to the route registered without one.
  const Case cases[] = {
      {"/a", "GET", 200, "plain"},
      {"/a?x=1", "GET", 200, "with query"},
      {"/a?x=2", "GET", 200, "plain"},
      {"/a", "POST", 200, "posted"},
      {"/b", "GET", 200, "replaced"},
      {"/nowhere", "GET", 404, "no route for GET /nowhere"},
      {"/seq", "GET", 500, "one"},
      {"/seq", "GET", 500, "two"},
      {"/seq", "GET", 200, "last"},
      {"/seq", "GET", 200, "last"},
      {"/echo?v=a%2Bb%20c", "GET", 200, "a+b c"},
  };
  for (const auto& c : cases) {
    auto [status, body] = fetch(s.base_url() + c.target, c.method);
    EXPECT_EQ(status, c.status) << c.target;
    EXPECT_EQ(body, c.body) << c.target;
  }
  // The request that ended in 404 is counted too, so the total equals the number of rows.
  EXPECT_EQ(s.request_count(), std::size(cases));
  // Set while the server is running: the path that gave 404 in the table now gives 418.
  s.fallback(Reply::text("caught", 418));
  EXPECT_EQ(fetch(s.base_url() + "/nowhere").first, 418);
}

TEST(FakeServer, RefusesNonLoopbackAddresses) {
  {
    // On the machine's own network, wherever this test runs.
    mq::fakes::AsOnTheHostNetwork host_network;
    FakeServer s;
    EXPECT_THROW(s.start("0.0.0.0"), std::invalid_argument);
    EXPECT_THROW(s.start("192.168.1.1"), std::invalid_argument);
    EXPECT_NO_THROW(mq::fakes::require_test_address("127.0.0.5"));
  }
  // As it is: inside a network namespace of the test's own (`unshare -n`) any address will do.
  FakeServer s;
  if (mq::fakes::in_own_network_namespace()) {
    EXPECT_NO_THROW(s.start("0.0.0.0"));
  } else {
    EXPECT_THROW(s.start("0.0.0.0"), std::invalid_argument);
  }
}

TEST(FakeServer, StopReleasesAConnectionThatNeverGetsAnAnswer) {
  FakeServer s;
  Reply hang;
  hang.never_answer = true;
  s.route("GET", "/hang", hang);
  s.start();
  std::thread client([&] { fetch(s.base_url() + "/hang"); });
  // The stop must come after the server has seen the request. Stopped earlier, the client could
  // fail to connect, and the test would pass without a held connection.
  ASSERT_TRUE(s.wait_for_requests(1, mq::testing::time_left()));
  auto t0 = std::chrono::steady_clock::now();
  s.stop();
  client.join();
  // The client has no time-out of its own: without the stop it would wait for ever.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, mq::testing::kPrompt);
}

TEST(FakeAccountService, ScriptedPinRoutes) {
  FakeAccountService acct;
  acct.pin_created(42, "ABCD");
  // Polls are answered in this order, so the two GETs below must stay first waiting, then
  // confirmed.
  acct.pin_polls(42, {FakeAccountService::pin_waiting(42, "ABCD"),
                      FakeAccountService::pin_confirmed(42, "ABCD", "tok-ABC")});
  acct.resources("[]");
  acct.start();
  EXPECT_EQ(fetch(acct.base_url() + "/api/v2/pins?strong=true", "POST"),
            (std::pair<int, std::string>{201, "{\"id\":42,\"code\":\"ABCD\",\"expiresIn\":1800}"}));
  EXPECT_EQ(fetch(acct.base_url() + "/api/v2/pins/42").second,
            "{\"id\":42,\"code\":\"ABCD\",\"authToken\":null}");
  EXPECT_EQ(fetch(acct.base_url() + "/api/v2/pins/42").second,
            "{\"id\":42,\"code\":\"ABCD\",\"authToken\":\"tok-ABC\"}");
  EXPECT_EQ(fetch(acct.base_url() + "/api/v2/resources?includeHttps=1&includeRelay=1").second,
            "[]");
}

}  // namespace
