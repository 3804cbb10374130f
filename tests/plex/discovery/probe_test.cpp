// The host probe against fake servers on loopback: what one host's ScanResult says.
#include <gtest/gtest.h>

#include <functional>

#include "fakes/fake_server.hpp"
#include "plex/discovery/probe.hpp"

namespace mq::plex::discovery {
namespace {

using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::Recorded;
using fakes::Reply;
using fakes::Schemes;
using fakes::ServerOptions;

constexpr auto kT = 1500ms;
const std::string kIdentity = R"(<MediaContainer machineIdentifier="abc" version="1.40"/>)";

Reply with_headers(Reply r, fakes::Headers extra) {
  r.headers.insert(r.headers.end(), extra.begin(), extra.end());
  return r;
}

// Answers depending on the scheme the request came in on.
fakes::Handler by_scheme(Reply plain, Reply tls) {
  return [plain, tls](const Recorded& r) { return r.tls ? tls : plain; };
}

struct Case {
  const char* what;
  ServerOptions options;
  std::function<void(FakeServer&)> script;
  bool https;
  // Expected, with "P" in the address standing for the port.
  bool over_https;
  bool is_plex;
  std::optional<std::string> name;
  std::optional<std::string> details;  // exact, or a prefix when ending in "…"
  std::size_t tls_requests;
};

TEST(ProbeHost, Table) {
  const Reply unrelated = Reply::text("<html>router</html>");
  const Case cases[] = {
      {"identity over HTTP: no HTTPS request",
       {},
       [&](FakeServer& s) {
         s.route("GET", "/identity",
                 with_headers(Reply::xml(kIdentity), {{"X-Plex-Device-Name", "Den"}}));
       },
       true,
       false,
       true,
       "Den",
       std::nullopt,
       0},
      {"404 over HTTP, no TLS on the port",
       {Schemes::HttpOnly},
       [](FakeServer&) {},
       true,
       false,
       false,
       std::nullopt,
       "Request failed: …",
       0},
      {"404 over HTTP, HTTPS not wanted",
       {},
       [](FakeServer&) {},
       false,
       false,
       false,
       std::nullopt,
       "HTTP 404 Not Found",
       0},
      {"unrelated 200 on both",
       {},
       [&](FakeServer& s) { s.route("GET", "/identity", unrelated); },
       true,
       false,
       false,
       std::nullopt,
       std::nullopt,
       1},
      {"unrelated 200 over HTTP, HTTPS fails: the HTTPS failure",
       {Schemes::HttpOnly},
       [&](FakeServer& s) { s.route("GET", "/identity", unrelated); },
       true,
       false,
       false,
       std::nullopt,
       "Request failed: …",
       0},
      {"HTTPS only, untrusted certificate",
       {Schemes::TlsOnly, true},
       [&](FakeServer& s) {
         s.route("GET", "/identity",
                 with_headers(Reply::xml(kIdentity), {{"X-Plex-Device-Name", "Vault"}}));
       },
       true,
       true,
       true,
       "Vault",
       std::nullopt,
       1},
      {"server over HTTPS only, name from the HTTP answer",
       {},
       [&](FakeServer& s) {
         s.route_handler("GET", "/identity",
                         by_scheme(with_headers(unrelated, {{"X-Plex-Device", "Attic"}}),
                                   Reply::xml(kIdentity)));
       },
       true,
       true,
       true,
       "Attic",
       std::nullopt,
       1},
      {"no server anywhere: HTTP name kept, HTTPS status as details",
       {},
       [&](FakeServer& s) {
         s.route_handler(
             "GET", "/identity",
             by_scheme(with_headers(unrelated, {{"X-Plex-Device-Name", "Cam"}}),
                       with_headers(Reply::text("no", 403), {{"X-Plex-Device-Name", "Other"}})));
       },
       true,
       false,
       false,
       "Cam",
       "HTTP 403 Forbidden",
       1},
      {"only an X-Plex-Protocol header, empty body",
       {},
       [](FakeServer& s) {
         s.route("GET", "/identity", with_headers(Reply::text(""), {{"x-plex-protocol", "1.0"}}));
       },
       true,
       false,
       true,
       std::nullopt,
       std::nullopt,
       0},
      {"machineIdentifier in a JSON body",
       {},
       [](FakeServer& s) {
         s.route("GET", "/identity", Reply::json(R"({"machineIdentifier":"m"})"));
       },
       true,
       false,
       true,
       std::nullopt,
       std::nullopt,
       0},
      {"device name with a byte above 0x7E: no name, X-Plex-Device not tried",
       {},
       [](FakeServer& s) {
         s.route("GET", "/identity",
                 with_headers(Reply::xml(kIdentity),
                              {{"X-Plex-Device-Name", "Caf\xE9"}, {"X-Plex-Device", "Box"}}));
       },
       true,
       false,
       true,
       std::nullopt,
       std::nullopt,
       0},
      {"device name with a control byte",
       {},
       [](FakeServer& s) {
         s.route("GET", "/identity",
                 with_headers(Reply::xml(kIdentity), {{"X-Plex-Device-Name",
                                                       "a\x01"
                                                       "b"}}));
       },
       true,
       false,
       true,
       std::nullopt,
       std::nullopt,
       0},
      {"tab inside a device name is fine",
       {},
       [](FakeServer& s) {
         s.route("GET", "/identity",
                 with_headers(Reply::xml(kIdentity), {{"X-Plex-Device-Name", "Den\tTwo"}}));
       },
       true,
       false,
       true,
       "Den\tTwo",
       std::nullopt,
       0},
      {"status without a standard phrase",
       {},
       [](FakeServer& s) { s.route("GET", "/identity", Reply::text("", 599)); },
       false,
       false,
       false,
       std::nullopt,
       "HTTP 599 <unknown status code>",
       0},
      {"identity body over the cap counts as empty",
       {},
       [](FakeServer& s) {
         s.route("GET", "/identity", Reply::xml(kIdentity + std::string(kIdentityBodyCap, ' ')));
       },
       false,
       false,
       false,
       std::nullopt,
       std::nullopt,
       0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer s(c.options);
    c.script(s);
    s.start();
    const ScanResult r = probe_host("127.0.0.1", s.port(), kT, c.https);
    const std::string socket_text = "127.0.0.1:" + std::to_string(s.port());
    EXPECT_EQ(r.ip, "127.0.0.1");
    EXPECT_EQ(r.address, (c.over_https ? "https://" : "http://") + socket_text);
    EXPECT_TRUE(r.reachable);
    EXPECT_EQ(r.is_plex, c.is_plex);
    EXPECT_EQ(r.name, c.name);
    if (c.details && c.details->ends_with("…")) {
      const std::string prefix = c.details->substr(0, c.details->size() - std::string("…").size());
      ASSERT_TRUE(r.details.has_value());
      EXPECT_TRUE(r.details->starts_with(prefix)) << *r.details;
      EXPECT_NE(r.details->find("https://" + socket_text + "/identity"), std::string::npos)
          << *r.details;
    } else {
      EXPECT_EQ(r.details, c.details);
    }
    std::size_t tls = 0;
    for (const Recorded& q : s.requests()) {
      tls += q.tls;
      EXPECT_EQ(q.target, "/identity");
      // The probe is anonymous: no identification, no token.
      for (const auto& [k, v] : q.headers) EXPECT_FALSE(k.starts_with("X-Plex")) << k;
    }
    EXPECT_EQ(tls, c.tls_requests);
  }
}

TEST(ProbeHost, NothingListening) {
  const std::uint16_t port = fakes::closed_port();
  EXPECT_EQ(probe_host("127.0.0.1", port, kT, true),
            (ScanResult{"127.0.0.1", "http://127.0.0.1:" + std::to_string(port), false, false,
                        std::nullopt, std::nullopt}));
}

TEST(ProbeHost, HostTextThatIsNoAddressIsUnreachable) {
  // A host with a port of its own is not a host: nothing resolves, nothing is sent.
  const ScanResult r = probe_host("127.0.0.1:80", 32400, kT, true);
  EXPECT_EQ(r, (ScanResult{"127.0.0.1:80", "http://127.0.0.1:80:32400", false, false, std::nullopt,
                           std::nullopt}));
}

TEST(ProbeIdentity, RedirectIsAnAnswerNotFollowed) {
  FakeServer target;
  target.route("GET", "/identity", Reply::xml(kIdentity));
  target.start("127.0.0.2");
  FakeServer s;
  s.route("GET", "/identity", Reply::redirect(target.base_url() + "/identity"));
  s.start();
  EXPECT_EQ(probe_identity(s.base_url(), kT),
            (IdentityProbe{std::nullopt, false, "HTTP 302 Found"}));
  EXPECT_EQ(probe_host("127.0.0.1", s.port(), kT, true).details, "HTTP 302 Found");
  EXPECT_EQ(target.request_count(), 0u);
}

TEST(ProbeIdentity, TrailingSlashesOfTheBaseDropped) {
  FakeServer s;
  s.route("GET", "/identity", Reply::xml(kIdentity));
  s.start();
  EXPECT_TRUE(probe_identity(s.base_url() + "///", kT).is_plex);
  ASSERT_EQ(s.request_count(), 1u);
  EXPECT_EQ(s.requests()[0].target, "/identity");
}

TEST(ProbeIdentity, TimeOutCoversTheWholeRequest) {
  FakeServer s;
  Reply slow = Reply::xml(kIdentity);
  slow.delay = 5s;
  s.route("GET", "/identity", slow);
  s.start();
  const auto t0 = std::chrono::steady_clock::now();
  const IdentityProbe p = probe_identity(s.base_url(), 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_FALSE(p.is_plex);
  ASSERT_TRUE(p.details.has_value());
  EXPECT_TRUE(p.details->starts_with("Request failed: request timed out")) << *p.details;
}

}  // namespace
}  // namespace mq::plex::discovery
