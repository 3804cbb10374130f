// The host probe against fake servers on loopback: what one host's ScanResult says.
#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "plex/discovery/probe.hpp"
#include "support/budget.hpp"

namespace mq::plex::discovery {
namespace {

using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::Recorded;
using fakes::Reply;
using fakes::Schemes;
using fakes::ServerOptions;
using mq::testing::kPrompt;

// No case here runs into it (every server answers or closes at once); it only has to outlast
// what a probe takes on a loaded machine.
constexpr std::chrono::milliseconds kT = kPrompt;
// The identifier sits at the front on purpose. The over-the-cap row pads this text with trailing
// spaces, so a probe that merely cut the body at the cap would still find it and report a server.
const std::string kIdentity = R"(<MediaContainer machineIdentifier="abc" version="1.40"/>)";

// Works on its own copy of the reply, so one base reply can serve several rows. The extra headers
// go after those already present, and nothing is replaced.
Reply with_headers(Reply r, fakes::Headers extra) {
  r.headers.insert(r.headers.end(), extra.begin(), extra.end());
  return r;
}

// Answers depending on the scheme the request came in on.
fakes::Handler by_scheme(Reply plain, Reply tls) {
  // Both replies are captured by value, because the handler runs long after the arguments of the
  // table row are gone.
  return [plain, tls](const Recorded& r) { return r.tls ? tls : plain; };
}

// What differs between rows. The address can't be spelled out here since the port is known only
// once the server runs, so the loop builds it from `over_https`.
struct Want {
  bool over_https;
  bool is_plex;
  std::optional<std::string> name;
  std::optional<std::string> details;  // exact, or a prefix when ending in "…"
  // Counts requests the server received over TLS, not attempts. With an HttpOnly server an HTTPS
  // attempt fails before any request is recorded, so those rows expect 0.
  std::size_t tls_requests;
};

struct Case {
  const char* what;
  ServerOptions options;
  fakes::Handler identity;  // empty: no route, so 404
  bool https;
  Want want;
};

fakes::Handler always(Reply r) {
  return [r](const Recorded&) { return r; };
}

TEST(ProbeHost, Table) {
  const Reply unrelated = Reply::text("<html>router</html>");
  const Reply identity = Reply::xml(kIdentity);
  // Takes the reply by value, so `identity` and `unrelated` stay unchanged for the rows that
  // follow.
  const auto named = [](Reply r, const char* header, std::string value) {
    return with_headers(std::move(r), {{header, std::move(value)}});
  };
  const std::nullopt_t none = std::nullopt;
  // clang-format off
  const Case cases[] = {
      {"identity over HTTP: no HTTPS request", {},
       always(named(identity, "X-Plex-Device-Name", "Den")), true, {false, true, "Den", none, 0}},
      {"404 over HTTP, no TLS on the port", {Schemes::HttpOnly},
       nullptr, true, {false, false, none, "Request failed: …", 0}},
      {"404 over HTTP, HTTPS not wanted", {},
       nullptr, false, {false, false, none, "HTTP 404 Not Found", 0}},
      {"unrelated 200 on both", {},
       always(unrelated), true, {false, false, none, none, 1}},
      {"unrelated 200 over HTTP, HTTPS fails: the HTTPS failure", {Schemes::HttpOnly},
       always(unrelated), true, {false, false, none, "Request failed: …", 0}},
      {"HTTPS only, untrusted certificate", {Schemes::TlsOnly, true},
       always(named(identity, "X-Plex-Device-Name", "Vault")), true,
       {true, true, "Vault", none, 1}},
      {"server over HTTPS only, name from the HTTP answer", {},
       by_scheme(named(unrelated, "X-Plex-Device", "Attic"), identity), true,
       {true, true, "Attic", none, 1}},
      {"no server anywhere: HTTP name kept, HTTPS status as details", {},
       by_scheme(named(unrelated, "X-Plex-Device-Name", "Cam"),
                 named(Reply::text("no", 403), "X-Plex-Device-Name", "Other")), true,
       {false, false, "Cam", "HTTP 403 Forbidden", 1}},
      {"only an X-Plex-Protocol header, empty body", {},
       always(named(Reply::text(""), "x-plex-protocol", "1.0")), true,
       {false, true, none, none, 0}},
      {"machineIdentifier in a JSON body", {},
       always(Reply::json(R"({"machineIdentifier":"m"})")), true, {false, true, none, none, 0}},
      {"device name with a byte above 0x7E: no name, X-Plex-Device not tried", {},
       always(with_headers(identity, {{"X-Plex-Device-Name", "Caf\xE9"},
                                      {"X-Plex-Device", "Box"}})),
       true, {false, true, none, none, 0}},
      {"device name with a control byte", {},
       always(named(identity, "X-Plex-Device-Name", "a\x01" "b")), true,
       {false, true, none, none, 0}},
      {"tab inside a device name is fine", {},
       always(named(identity, "X-Plex-Device-Name", "Den\tTwo")), true,
       {false, true, "Den\tTwo", none, 0}},
      {"status without a standard phrase", {},
       always(Reply::text("", 599)), false,
       {false, false, none, "HTTP 599 <unknown status code>", 0}},
      {"identity body over the cap counts as empty", {},
       always(Reply::xml(kIdentity + std::string(kIdentityBodyCap, ' '))), false,
       {false, false, none, none, 0}},
  };
  // clang-format on

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer s(c.options);
    if (c.identity) s.route_handler("GET", "/identity", c.identity);
    // Routes are set before the start, and the port is read only after it.
    s.start();
    const ScanResult r = probe_host("127.0.0.1", s.port(), kT, c.https);
    const std::string socket_text = "127.0.0.1:" + std::to_string(s.port());
    EXPECT_EQ(r.ip, "127.0.0.1");
    // The address turns to https only when the server was identified that way. A failed HTTPS
    // attempt leaves http here, even though the details then quote the https URL.
    EXPECT_EQ(r.address, (c.want.over_https ? "https://" : "http://") + socket_text);
    // Holds for each row, since some scheme always gets an answer: a 404, an unrelated page or a
    // failed second attempt still leaves the host reachable.
    EXPECT_TRUE(r.reachable);
    EXPECT_EQ(r.is_plex, c.want.is_plex);
    EXPECT_EQ(r.name, c.want.name);
    if (c.want.details && c.want.details->ends_with("…")) {
      const std::string_view ellipsis = "…";
      // The ellipsis is three bytes in UTF-8, so its size is taken off rather than one character:
      // "Request failed: …" leaves the 16 characters of "Request failed: ".
      const std::string prefix =
          c.want.details->substr(0, c.want.details->size() - ellipsis.size());
      // Stops the test here when there are no details, because the next lines dereference them.
      ASSERT_TRUE(r.details.has_value());
      EXPECT_TRUE(r.details->starts_with(prefix)) << *r.details;
      // Finding the https URL in the text proves that the failure reported is that of the HTTPS
      // attempt, not of the HTTP one before it.
      EXPECT_NE(r.details->find("https://" + socket_text + "/identity"), std::string::npos)
          << *r.details;
    } else {
      EXPECT_EQ(r.details, c.want.details);
    }
    std::size_t tls = 0;
    for (const Recorded& q : s.requests()) {
      tls += q.tls;
      EXPECT_EQ(q.target, "/identity");
      // The probe is anonymous: no identification, no token.
      for (const auto& [k, v] : q.headers) EXPECT_FALSE(k.starts_with("X-Plex")) << k;
    }
    EXPECT_EQ(tls, c.want.tls_requests);
  }
}

// HTTPS is allowed, yet the result keeps the http address and carries no details: a refused
// connection is told by `reachable` alone, without an error text.
TEST(ProbeHost, NothingListening) {
  const std::uint16_t port = fakes::closed_port();
  EXPECT_EQ(probe_host("127.0.0.1", port, kT, true),
            (ScanResult{"127.0.0.1", "http://127.0.0.1:" + std::to_string(port), false, false,
                        std::nullopt, std::nullopt}));
}

TEST(ProbeHost, HostTextThatIsNoAddressIsUnreachable) {
  // A host with a port of its own is not a host: nothing resolves, nothing is sent.
  const ScanResult r = probe_host("127.0.0.1:80", 32400, kT, true);
  // The address is the host text and the port simply joined, hence two ports in it. It is kept as
  // given even though it can't be used.
  EXPECT_EQ(r, (ScanResult{"127.0.0.1:80", "http://127.0.0.1:80:32400", false, false, std::nullopt,
                           std::nullopt}));
}

TEST(ProbeIdentity, RedirectIsAnAnswerNotFollowed) {
  // The target listens on another loopback address and would identify itself as a server, so
  // following the redirect would show both in `is_plex` and in its request count.
  FakeServer target;
  target.route("GET", "/identity", Reply::xml(kIdentity));
  target.start("127.0.0.2");
  FakeServer s;
  s.route("GET", "/identity", Reply::redirect(target.base_url() + "/identity"));
  s.start();
  EXPECT_EQ(probe_identity(s.base_url(), kT),
            (IdentityProbe{std::nullopt, false, "HTTP 302 Found"}));
  // The whole host probe, with HTTPS allowed, ends in the same status text, and the count below
  // covers both calls.
  EXPECT_EQ(probe_host("127.0.0.1", s.port(), kT, true).details, "HTTP 302 Found");
  EXPECT_EQ(target.request_count(), 0u);
}

TEST(ProbeIdentity, TrailingSlashesOfTheBaseDropped) {
  FakeServer s;
  s.route("GET", "/identity", Reply::xml(kIdentity));
  s.start();
  // Joined as it stands, the path would be "////identity", which has no route and would get a 404.
  EXPECT_TRUE(probe_identity(s.base_url() + "///", kT).is_plex);
  ASSERT_EQ(s.request_count(), 1u);
  EXPECT_EQ(s.requests()[0].target, "/identity");
}

TEST(ProbeIdentity, TimeOutCoversTheWholeRequest) {
  FakeServer s;
  Reply slow = Reply::xml(kIdentity);
  // The delay is far above the limit checked below, so a probe that ignored its 200ms could not
  // pass by luck.
  slow.delay = 4 * kPrompt;
  s.route("GET", "/identity", slow);
  s.start();
  const auto t0 = std::chrono::steady_clock::now();
  const IdentityProbe p = probe_identity(s.base_url(), 200ms);
  // The bound is much looser than 200ms to allow for a loaded machine. The steady clock keeps
  // changes of the system time out of the measurement.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, kPrompt);
  EXPECT_FALSE(p.is_plex);
  ASSERT_TRUE(p.details.has_value());
  EXPECT_TRUE(p.details->starts_with("Request failed: request timed out")) << *p.details;
}

}  // namespace
}  // namespace mq::plex::discovery
