/*
 * Checks how requests to a Plex server are put together and sent: the client id, the access tokens
 * remembered per server, and a GET that tries a list of URLs until one answers. The id and token
 * tests call the functions directly, while the GET tests mostly run a local fake server and
 * compare the headers and paths it recorded, in order. Ids, tokens and the extra certificate
 * setting are state of the whole process, so they outlive a single test. The token test therefore
 * uses account names of its own and forgets its entry at the end.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include "core/version/version.hpp"
#include "fakes/fake_server.hpp"
#include "plex/request/request.hpp"

namespace {

using namespace std::chrono_literals;
using mq::fakes::FakeServer;
using mq::fakes::Reply;
using mq::plex::http::Headers;
namespace request = mq::plex::request;

int closed_port() { return mq::fakes::closed_port(); }

// The order counts, as the test compares the full header list. The first value must equal the
// client id that the test passes to the call.
const Headers kServerSet = {
    {"X-Plex-Client-Identifier", "cid-1"}, {"X-Plex-Product", "Marquill"},
    {"X-Plex-Version", "1.0.0"},           {"X-Plex-Device-Name", "Marquill"},
    {"X-Plex-Device", "Marquill"},         {"X-Plex-Platform", "linux"},
    {"X-Plex-Platform-Version", "1.0.0"},  {"X-Plex-Provides", "controller"},
    {"Accept", "application/json"},
};

TEST(ClientId, FallbackIsOneUuidForTheProcess) {
  // The fixed 4 is the UUID version, and the group after it must start with 8, 9, a or b, the
  // standard variant.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  std::vector<std::thread> threads;
  std::mutex m;
  // Eight threads ask at about the same time, so an id created on first use without protection
  // could come out twice. The set then holds more than one value.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      auto id = request::fallback_client_id();
      // Taken only after the id has been fetched. Locking earlier would put the calls in a row and
      // hide a race between them.
      std::lock_guard lock(m);
      seen.insert(id);
    });
  for (auto& t : threads) t.join();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(std::regex_match(*seen.begin(), uuid)) << *seen.begin();
  EXPECT_EQ(request::fallback_client_id(), *seen.begin());

  std::set<std::string> fresh;
  for (int i = 0; i < 200; ++i) {
    auto id = request::new_uuid_v4();
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    fresh.insert(id);
  }
  EXPECT_EQ(fresh.size(), 200u);
}

// One server is one entry whichever scheme or letter case names it; another account token or
// another port is another entry; a token is forgotten only while it is the one remembered.
TEST(AccessTokens, KnownPerServerAddressAndAccountToken) {
  // The scheme and the trailing slashes go and the letters become lower case, so the first address
  // gives nas.local:32400. The port stays, since it tells two servers on one host apart.
  EXPECT_EQ(request::access_key_of("HTTPS://NAS.local:32400//"), "nas.local:32400");
  EXPECT_EQ(request::access_key_of("http://10.0.0.5:32400"), "10.0.0.5:32400");
  EXPECT_EQ(request::access_key_of("10.0.0.5:32400"), "10.0.0.5:32400");

  request::remember_access_token("acct-1", "http://nas.local:32400", "srv-1");
  for (const char* same : {"http://nas.local:32400", "https://NAS.local:32400/", "nas.local:32400"})
    EXPECT_EQ(request::known_access_token("acct-1", same), "srv-1") << same;
  EXPECT_EQ(request::known_access_token("acct-2", "http://nas.local:32400"), std::nullopt);
  EXPECT_EQ(request::known_access_token("acct-1", "http://nas.local:32401"), std::nullopt);

  // Replaces srv-1 under the same key. The following attempt to forget srv-1 must then do nothing,
  // so a late refusal of an old token can't erase its newer replacement.
  request::remember_access_token("acct-1", "nas.local:32400", "srv-2");
  request::forget_access_token("acct-1", "http://nas.local:32400", "srv-1");
  EXPECT_EQ(request::known_access_token("acct-1", "http://nas.local:32400"), "srv-2");
  request::forget_access_token("acct-1", "http://nas.local:32400", "srv-2");
  EXPECT_EQ(request::known_access_token("acct-1", "http://nas.local:32400"), std::nullopt);
}

TEST(FirstAnswerGet, SendsTheServerSetThenTheReadHeaders) {
  struct Case {
    const char* name;
    std::optional<std::string> token;
    Headers tail;
  };
  const Headers read = {{"Accept", "application/json, application/xml;q=0.9"},
                        {"Accept-Encoding", "identity"},
                        {"Connection", "close"}};
  // Tests whether a token was given, not whether it has text: an empty one still adds a header
  // with an empty value. The image fetch differs here, as it treats an empty token as none.
  auto with = [&](std::optional<std::string> token) {
    Headers h = read;
    if (token) h.push_back({"X-Plex-Token", *token});
    return h;
  };
  const Case cases[] = {
      {"with a token", "ab+c/d", with("ab+c/d")},
      {"empty token: empty header", "", with("")},
      {"no token", std::nullopt, with(std::nullopt)},
  };
  FakeServer server;
  server.route("GET", "/library/sections", Reply::json("{}"));
  server.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_requests();
    auto r = request::http_get_with_variants({server.base_url() + "/library/sections"}, "cid-1",
                                             c.token);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 200);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // The whole list is compared, from Host down to the token, so an extra header fails the test
    // just like a missing or misplaced one.
    Headers want = {{"Host", server.address()}, {"User-Agent", mq::version::kUserAgent}};
    want.insert(want.end(), kServerSet.begin(), kServerSet.end());
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(reqs[0].headers, want);
    EXPECT_EQ(reqs[0].version, "HTTP/1.1");
  }
}

TEST(FirstAnswerGet, WalksTheVariantsUntilTheFirstAnswer) {
  FakeServer server;
  server.route("GET", "/missing", Reply::text("no", 404));
  server.route("GET", "/ok", Reply::json("{\"a\":1}"));
  Reply hang;
  hang.never_answer = true;
  server.route("GET", "/hang", hang);
  server.start();
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port());
  const std::string base = server.base_url();
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    int status;
    std::vector<std::string> requested;  // paths the server saw, in order
  };
  // URLs that can't be used, or that nobody answers, never reach the server and so are absent from
  // the expected paths. The hanging one does reach it and is listed. A 404 ends this walk, whereas
  // the image fetch goes on to its next URL.
  const Case cases[] = {
      {"an error status is an answer: later URLs untouched",
       {base + "/missing", base + "/ok"},
       404,
       {"/missing"}},
      {"refused, then 200", {refused + "/x", base + "/ok"}, 200, {"/ok"}},
      {"not a URL, then 200", {"::nonsense", base + "/ok"}, 200, {"/ok"}},
      {"file address skipped", {"file:///etc/passwd", base + "/ok"}, 200, {"/ok"}},
      {"time-out, then 200", {base + "/hang", base + "/ok"}, 200, {"/hang", "/ok"}},
  };
  // The time-out cuts /hang short, and /ok must answer within it on a loaded machine too.
  mq::plex::http::Options o = request::first_answer_options();
  o.total_timeout = 5s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_requests();
    auto r = request::http_get_with_variants(c.urls, "cid", "tok", o);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, c.status);
    std::vector<std::string> paths;
    for (const auto& q : server.requests()) paths.push_back(q.path);
    EXPECT_EQ(paths, c.requested);
  }
  server.stop();
}

TEST(FirstAnswerGet, AllAttemptsFailedTexts) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port());
  // The URL below carries this token twice, encoded as se%2Bcr%2Fet and raw, and the error text
  // must hide both.
  const std::string token = "se+cr/et";
  auto r = request::http_get_with_variants(
      {"file:///etc/passwd",
       refused + "/a?X-Plex-Token=" + mq::plex::http::percent_encode(token) + "&raw=" + token},
      "cid", token);
  ASSERT_FALSE(r.ok());
  const std::string prefix = "all attempts failed: could not connect (" + refused +
                             "/a?X-Plex-Token=<redacted>&raw=<redacted>): ";
  // Only the beginning is compared, because the reason that follows it is worded by the lower
  // layers.
  EXPECT_EQ(r.error().substr(0, prefix.size()), prefix) << r.error();
  EXPECT_EQ(r.error().find("se+cr"), std::string::npos);
  EXPECT_EQ(r.error().find("se%2Bcr"), std::string::npos);
  // Only the last failure is named.
  EXPECT_EQ(r.error().find("file:"), std::string::npos);

  // With no URL there is no failure to name, so the text ends without a colon and a reason.
  auto none = request::http_get_with_variants({}, "cid", std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "all attempts failed");
}

TEST(FirstAnswerGet, ServerCertificateIsNotChecked) {
  mq::plex::http::set_extra_ca_pem("");
  FakeServer server(mq::fakes::ServerOptions{.untrusted_certificate = true});
  server.route("GET", "/s", Reply::json("{}"));
  server.start();
  auto r = request::http_get_with_variants({server.https_url() + "/s"}, "cid", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  // Shows that the answer really came over TLS, as a request sent over plain HTTP would say
  // nothing about certificates.
  EXPECT_TRUE(server.requests().at(0).tls);
}

}  // namespace
