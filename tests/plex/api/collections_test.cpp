// The collection reads against the fake Plex Media Server: plain HTTP first, HTTPS second on the
// same port, the first transport failure ends the read.
#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "plex/api/reads.hpp"
#include "plex/api/urls.hpp"
#include "plex/http/http.hpp"

namespace mq::plex::api {
namespace {

using fakes::FakeServer;
using fakes::Recorded;
using fakes::Reply;
using json::Value;
using Strings = std::vector<std::string>;

constexpr std::string_view kClientId = "collections-client-id";
const std::string kListPath = "/library/sections/1/collection";
// Kept apart from the path because routes are registered by path alone, while recorded targets and
// error texts carry the query as well.
const std::string kListQuery = "X-Plex-Container-Start=0&X-Plex-Container-Size=1000";

// Lets one handler on one port answer differently to the plain and the TLS attempt of the same
// read.
Reply by_scheme(const Recorded& r, Reply plain, Reply tls) { return r.tls ? tls : plain; }

// Each test gets its own server, so routes and recorded requests do not leak from one test to the
// next. Tests add their routes first and then call start, since the address they pass to the reads
// depends on it.
class Collections : public ::testing::Test {
 protected:
  // The extra authority is a process-wide setting, made once before the first test of the suite.
  // Without it the HTTPS attempts would fail on the fake server's certificate.
  static void SetUpTestSuite() { http::set_extra_ca_pem(fakes::TestCa::instance().pem()); }

  // Lists the requests in the order they were recorded, with the scheme in front, so one
  // comparison checks order, number and full target together.
  Strings targets(const FakeServer& s) const {
    Strings out;
    for (const Recorded& r : s.requests())
      out.push_back(std::string(r.tls ? "https " : "http ") + r.target);
    return out;
  }

  FakeServer pms;
};

// A 401 over plain HTTP is an answer but not a success, so the read goes on to HTTPS at the same
// address and returns that body.
TEST_F(Collections, PlainRefusalThenTlsAnswer) {
  pms.route_handler("GET", kListPath, [](const Recorded& r) {
    return by_scheme(
        r, Reply::text("no", 401),
        Reply::json(
            R"({"MediaContainer":{"size":1,"Metadata":[{"title":"Heists","ratingKey":"5"}]}})"));
  });
  pms.start("127.0.0.1");
  auto r = fetch_collections(pms.address(), "1", std::string("tok+en"), kClientId);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(),
            R"({"MediaContainer":{"Metadata":[{"ratingKey":"5","title":"Heists"}],"size":1}})");
  EXPECT_EQ(targets(pms), (Strings{"http " + kListPath + "?" + kListQuery,
                                   "https " + kListPath + "?" + kListQuery}));

  // The token is a header only; the rest is the server header set and the read headers.
  for (const Recorded& req : pms.requests()) {
    EXPECT_FALSE(req.query_param("X-Plex-Token").has_value());
    Strings lines;
    // Host is left out because its value depends on the address the server got for this run.
    for (const auto& [name, value] : req.headers) {
      if (name != "Host") lines.push_back(name + ": " + value);
    }
    const std::string cid(kClientId);
    // Comparing a whole list fixes the order and the repeats: Accept is expected twice, once from
    // each header set. The token goes out as `tok+en`, with no percent encoding, because it is a
    // header value.
    EXPECT_EQ(
        lines,
        (Strings{"X-Plex-Client-Identifier: " + cid, "X-Plex-Product: Marquill",
                 "X-Plex-Version: 1.0.0", "X-Plex-Device-Name: Marquill", "X-Plex-Device: Marquill",
                 "X-Plex-Platform: linux", "X-Plex-Platform-Version: 1.0.0",
                 "X-Plex-Provides: controller", "Accept: application/json",
                 "Accept: application/json, application/xml;q=0.9", "Accept-Encoding: identity",
                 "Connection: close", "X-Plex-Token: tok+en"}));
  }
}

// A key of `..` has to be sent as `%2E%2E`; left as dots it could be resolved as a step up,
// turning the path into `/library/items`. The self-closing Directory 11 gives no entry, so one
// item is expected.
TEST_F(Collections, ItemsFromXmlWithoutAToken) {
  pms.route(
      "GET", "/library/collections/%2E%2E/items",
      Reply::xml(
          R"(<MediaContainer size="2"><Video ratingKey="10" title="A"></Video><Directory ratingKey="11"/></MediaContainer>)"));
  pms.start("127.0.0.1");
  auto r = fetch_collection_items(pms.address(), "..", std::nullopt, kClientId);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"MediaContainer":{"Metadata":[{"ratingKey":"10"}]}})");
  // The plain request succeeded, so no HTTPS request follows.
  ASSERT_EQ(pms.request_count(), 1u);
  EXPECT_FALSE(pms.requests()[0].header("X-Plex-Token").has_value());
}

// A server that speaks only TLS drops the plain request: that ends the read, HTTPS is not tried.
TEST_F(Collections, TransportFailureEndsTheRead) {
  FakeServer tls_only({fakes::Schemes::TlsOnly});
  // This route would answer an HTTPS attempt with success, so the failure below shows that none
  // was made.
  tls_only.route("GET", "/library/collections/7/items", Reply::json("{}"));
  tls_only.start("127.0.0.1");
  auto r = fetch_collection_items(tls_only.address(), "7", std::string("sekrit"), kClientId);
  ASSERT_FALSE(r);
  const std::string url = "http://" + tls_only.address() + "/library/collections/7/items";
  EXPECT_TRUE(r.error().starts_with("transport error on " + url + ": ")) << r.error();
  EXPECT_EQ(tls_only.request_count(), 0u);

  // Nothing listens on this port, which gives a refused connection, a second kind of transport
  // failure with the same error form.
  const std::string refused = "127.0.0.1:" + std::to_string(fakes::closed_port());
  r = fetch_collections(refused, "1", std::nullopt, kClientId);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("transport error on http://" + refused + kListPath + "?" +
                                    kListQuery + ": "))
      << r.error();
}

TEST_F(Collections, Failures) {
  struct Case {
    const char* name;
    Reply plain, tls;
    std::string error;  // exact, or a prefix when it ends in ": "
    // Tells whether HTTPS was tried: 2 when the plain status was no success, 1 when it was,
    // whatever then went wrong with the body.
    std::size_t requests;
  };
  Reply cut = Reply::json(R"({"MediaContainer":)");
  cut.cut_off = true;
  // A successful status settles the choice of URL, so a truncated, oversized or unparseable body
  // ends the read although the TLS reply would have been fine. The oversized row sends 10485761
  // bytes, one more than the limit in its message.
  const Case cases[] = {
      {"404 on both", Reply::text("no", 404), Reply::text("no", 404),
       "fetch_collections failed on all URLs", 2},
      {"5xx then 3xx with nowhere to go", Reply::text("", 503), Reply::text("", 304),
       "fetch_collections failed on all URLs", 2},
      {"body cut off", cut, Reply::json("{}"), "read response error: ", 1},
      {"body longer than the cap", Reply::text(std::string(kMaxTextBody + 1, 'x')),
       Reply::json("{}"),
       "read response error: the body is longer than the limit of 10485760 bytes", 1},
      {"plain text is a JSON string", Reply::text("not found"), Reply::json("{}"), "", 1},
      {"JSON cut short", Reply::json(" {\"a\":"), Reply::json("{}"), "JSON parse error: ", 1},
  };
  pms.start("127.0.0.1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One server serves the whole table, so the record is emptied for the count to cover this row
    // alone.
    pms.clear_requests();
    // Registering the path again puts this row's replies in place of the last row's. The handler
    // holds `c` by reference, which is enough because the row outlives the fetch below.
    pms.route_handler("GET", kListPath,
                      [&](const Recorded& r) { return by_scheme(r, c.plain, c.tls); });
    auto r = fetch_collections(pms.address(), "1", std::nullopt, kClientId);
    EXPECT_EQ(pms.request_count(), c.requests);
    // An empty error text marks the row that is expected to succeed.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, Value("not found"));
      continue;
    }
    ASSERT_FALSE(r);
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // The other read must put its own name in the error text.
  pms.route("GET", "/library/collections/3/items", Reply::text("", 404));
  auto items = fetch_collection_items(pms.address(), "3", std::nullopt, kClientId);
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error(), "fetch_collection_items failed on all URLs");
}

// HTTPS certificates are checked: one from an unknown authority is a transport failure.
TEST_F(Collections, UntrustedCertificateFails) {
  FakeServer untrusted({fakes::Schemes::Both, true});
  untrusted.route_handler("GET", kListPath, [](const Recorded& r) {
    // The plain 401 is what moves the read on to HTTPS, where the certificate is checked.
    return by_scheme(r, Reply::text("", 401), Reply::json("{}"));
  });
  untrusted.start("127.0.0.1");
  auto r = fetch_collections(untrusted.address(), "1", std::nullopt, kClientId);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("transport error on https://" + untrusted.address()))
      << r.error();
}

// The server is put in front of the path as it is: anything but a host and a port would send the
// request, with the token header, to another path or another host.
TEST_F(Collections, ServerIsAHostWithAnOptionalPortOnly) {
  pms.route("GET", kListPath, Reply::json("{}"));
  // Answers if a bad address does steer a request here, so the zero count below covers that path
  // too.
  pms.route("GET", "/evil", Reply::json("{}"));
  pms.start("127.0.0.1");
  const std::string port = std::to_string(pms.port());
  // Put in front of the path, `/evil?x=` would turn the real path into a query value, `#` would
  // cut it off as a fragment, and `user@` would be read as user information. The others break the
  // host or port form, such as 99999, which is above the highest port, 65535.
  for (const std::string& bad : Strings{"127.0.0.1:" + port + "/evil?x=", "127.0.0.1:" + port + "#",
                                        "user@127.0.0.1:" + port, "127.0.0.1:" + port + "\\evil",
                                        "127.0.0.1:", "127.0.0.1:99999", ":" + port, "",
                                        "127.0.0.1:" + port + " ", "[::1", "[::1]x"}) {
    SCOPED_TRACE(bad);
    auto list = fetch_collections(bad, "1", std::string("tok3n-s3cret"), kClientId);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(),
              "Invalid server address (expected a host with an optional port): " + bad);
    EXPECT_FALSE(fetch_collection_items(bad, "3", std::nullopt, kClientId));
  }
  EXPECT_EQ(pms.request_count(), 0u);
  for (const std::string& good : {"127.0.0.1:" + port, std::string("localhost:") + port}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(fetch_collections(good, "1", std::nullopt, kClientId)) << good;
  }
  // These check the address form alone, with no connection: a bare name, a bracketed IPv6 address
  // with a port, and a name with an underscore.
  EXPECT_TRUE(is_host_and_port("nas.local"));
  EXPECT_TRUE(is_host_and_port("[fe80::1]:32400"));
  EXPECT_TRUE(is_host_and_port("my_server-2:1"));
}

// The token is a header only, but wherever else a caller put it, no error text shows it.
TEST_F(Collections, ErrorTextsNeverShowTheToken) {
  const std::string refused = "127.0.0.1:" + std::to_string(fakes::closed_port());
  // The token doubles as the rating key, which puts it into the URL that the transport error
  // quotes.
  auto r = fetch_collection_items(refused, "s3kr1t", std::string("s3kr1t"), kClientId);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().find("s3kr1t"), std::string::npos) << r.error();
  // Shows that the URL is still in the text with just the token replaced; an empty message would
  // pass the check above.
  EXPECT_NE(r.error().find("/library/collections/<redacted>/items"), std::string::npos)
      << r.error();
}

}  // namespace
}  // namespace mq::plex::api
