// The library reads against the fake Plex Media Server and the fake account service.
#include "plex/api/reads.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/logging/logging.hpp"
#include "core/version/version.hpp"
#include "fakes/fake_server.hpp"
#include "plex/api/urls.hpp"
#include "plex/request/request.hpp"
#include "plex/http/http.hpp"
#include "support/temp.hpp"

namespace mq::plex::api {
namespace {

using fakes::FakeAccountService;
using fakes::FakeServer;
using fakes::Recorded;
using fakes::Reply;
using json::Value;
using Dtos = std::vector<PlexLibraryDto>;
using Strings = std::vector<std::string>;

// The client identifier the reads are given as an argument; the header test expects it back
// unchanged in X-Plex-Client-Identifier.
constexpr std::string_view kClientId = "reads-client-id";

// The reads' first clients send X-Plex-Provides; the blocking fallbacks never do. Scripts use
// it to make only one of the two get answers.
bool from_first_client(const Recorded& r) { return r.header("X-Plex-Provides").has_value(); }

// Gives the client a transport failure in place of a status. The difference matters below: the
// listing walks on to its next URL after a silent close, while a 404 or 500 ends it at once.
Reply silent() {
  Reply r;
  r.close_silently = true;
  return r;
}

// A 200 answer typed as JSON whose body breaks off, so the status arrives and the body read fails
// afterwards. A test that needs another status changes it on the returned reply.
Reply cut_off(std::string body) {
  Reply r = Reply::json(std::move(body));
  r.cut_off = true;
  return r;
}

// Each test gets its own pair of running fakes and an empty error log, while the temporary home
// and the extra CA are shared by the whole suite. Whatever the reads remember in the process, such
// as server access tokens, is not reset here, so tests that depend on it use account tokens of
// their own.
class Reads : public ::testing::Test {
 protected:
  // The home comes first because the log path is built from XDG_DATA_HOME, which has to be set
  // before a test asks for it. The CA lets the https URLs of the fakes pass certificate checks.
  static void SetUpTestSuite() {
    home.emplace();
    http::set_extra_ca_pem(fakes::TestCa::instance().pem());
  }
  static void TearDownTestSuite() { home.reset(); }
  // Optional so that the home is created and removed by the two suite hooks and not during static
  // initialisation and exit.
  static inline std::optional<mq::testing::TempHome> home;

  void SetUp() override {
    // Tests count log events exactly, so a line left over from the test before would make them
    // fail. Removing a file that is not there is no error.
    std::filesystem::remove(log_path());
    pms.start("127.0.0.1");
    account.start("127.0.0.1");
    // The address can be set only after the account fake has started. From here on the token
    // lookups go to the fake.
    setenv("MARQUILL_ACCOUNT_ORIGIN", account.https_url().c_str(), 1);
  }
  void TearDown() override {
    pms.stop();
    account.stop();
    // Without this a later user of the variable in the same process would be sent to a server that
    // has stopped.
    unsetenv("MARQUILL_ACCOUNT_ORIGIN");
  }

  static std::string log_path() { return std::string(getenv("XDG_DATA_HOME")) + "/logs/error.log"; }
  // Reads the error log as one JSON value per line, in the order written. A log that was not
  // created cannot be opened, so the loop ends at once and the result is empty, the same as for a
  // log without lines.
  static std::vector<Value> events() {
    std::vector<Value> out;
    std::ifstream in(log_path());
    std::string line;
    while (std::getline(in, line)) out.push_back(Value::parse(line));
    return out;
  }
  // The raw text, for checks that a secret appears nowhere in the log, whichever field might have
  // carried it.
  static std::string log_text() {
    std::ifstream in(log_path());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Puts scheme and target of each recorded request into one string, such as "https
  // /library/sections/5/", so that a single comparison checks the URLs, their order and the switch
  // from http to https. Index i here is the same request as index i of requests().
  Strings targets() const {
    Strings out;
    for (const Recorded& r : pms.requests())
      out.push_back(std::string(r.tls ? "https " : "http ") + r.target);
    return out;
  }

  // An address where nothing listens.
  static std::string dead_address() {
    // Starting a server first yields an address with a real port; once it has stopped, connections
    // to that port are refused. The address is read before the stop.
    FakeServer s;
    s.start("127.0.0.1");
    std::string a = s.address();
    s.stop();
    return a;
  }

  // Serves http and https on the same address; a recorded request tells by its tls flag which of
  // the two was used.
  FakeServer pms;
  FakeAccountService account;
};

// ---------------------------------------------------------------------------------------------
// Listing

TEST_F(Reads, ListingJsonSectionsAndFolders) {
  // One section for each rule: "1" brings its folders along, the one with the numeric key 2 is
  // left out, "3" has no type and a single Location object, and "4" has no folders at all.
  pms.route("GET", "/library/sections", Reply::json(R"({"MediaContainer":{"size":4,"Directory":[
      {"key":"1","type":"movie","title":"Movies","Location":[{"id":1,"path":"/m1"},{"id":2,"path":"/m2"}]},
      {"key":2,"type":"show","title":"Numeric key"},
      {"key":"3","title":"No type","Location":{"path":"/t"}},
      {"key":"4","type":"show","title":"TV"}]}})"));
  // Asked only because the listing gave section "4" no Location; its two folders end up in the
  // result.
  pms.route(
      "GET", "/library/sections/4",
      Reply::json(
          R"({"MediaContainer":{"Directory":[{"Location":[{"path":"/tv1"},{"path":"/tv2"}]}]}})"));
  // The extra slash at the end of the base must not reach the target, which stays
  // /library/sections and does not become //library/sections.
  auto r = list_libraries(pms.base_url() + "/", std::nullopt, kClientId);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (Dtos{{"1", "movie", "Movies", {"/m1", "/m2"}},
                      {"3", "", "No type", {"/t"}},
                      {"4", "show", "TV", {"/tv1", "/tv2"}}}));
  // Sections "1" and "3" already had folders, so just one further read is sent, for "4".
  EXPECT_EQ(targets(), (Strings{"http /library/sections", "http /library/sections/4"}));
  // Pins the order of the fields in the written JSON: key, type, title, roots. The 58 characters
  // end right after the first folder.
  EXPECT_EQ(json::to_text(*r).substr(0, 58),
            R"([{"key":"1","type":"movie","title":"Movies","roots":["/m1")");
  EXPECT_TRUE(events().empty());
}

// The token travels twice: percent-encoded in the query, where + becomes %2B and / becomes %2F,
// and unchanged in the X-Plex-Token header. The Directory here is a single object and still counts
// as a list of one.
TEST_F(Reads, ListingHeadersPutTheTokenFirst) {
  pms.route(
      "GET", "/library/sections",
      Reply::json(
          R"({"MediaContainer":{"Directory":{"key":"1","title":"A","Location":{"path":"/a"}}}})"));
  auto r = list_libraries(pms.base_url(), std::string("tok+/en"), kClientId);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (Dtos{{"1", "", "A", {"/a"}}}));
  ASSERT_EQ(pms.request_count(), 1u);
  Recorded req = pms.requests()[0];
  EXPECT_EQ(req.target, "/library/sections?X-Plex-Token=tok%2B%2Fen");
  Strings names;
  // Keeps the headers the read is responsible for, in the order sent, and leaves out others such
  // as Host. Repeated names stay in, which is how the two Accept lines can be checked.
  for (const auto& [name, value] : req.headers)
    if (name.starts_with("X-Plex") || name == "Accept" || name == "Accept-Encoding" ||
        name == "Connection" || name == "User-Agent")
      names.push_back(name + ": " + value);
  ASSERT_GE(names.size(), 14u);
  const std::string cid(kClientId), agent = std::string("User-Agent: ") + version::kUserAgent;
  // The comparison covers order as well as content. Accept is sent once with the client's default
  // headers and once more after the token, the second time also admitting XML at a lower
  // preference.
  EXPECT_EQ(names, (Strings{agent, "X-Plex-Client-Identifier: " + cid, "X-Plex-Product: Marquill",
                            "X-Plex-Version: 1.0.0", "X-Plex-Device-Name: Marquill",
                            "X-Plex-Device: Marquill", "X-Plex-Platform: linux",
                            "X-Plex-Platform-Version: 1.0.0", "X-Plex-Provides: controller",
                            "Accept: application/json", "X-Plex-Token: tok+/en",
                            "Accept: application/json, application/xml;q=0.9",
                            "Accept-Encoding: identity", "Connection: close"}));
}

// Covers an escaped title (&amp; becomes &), Location written both self-closing and with an end
// tag, a section without folders, which is kept with an empty list, and a section without a title,
// which is dropped.
TEST_F(Reads, ListingXmlSections) {
  pms.route("GET", "/library/sections", Reply::xml(R"(<?xml version="1.0"?>
<MediaContainer size="3"><Directory key="1" type="movie" title="Films &amp; More"><Location id="1" path="/a"/><Location id="2" path="/b"></Location></Directory>
<Directory key="2" type="show" title="TV"/><Directory key="3" type="artist"><Location path="/c"/></Directory></MediaContainer>)"));
  auto r = list_libraries(pms.base_url(), std::nullopt, kClientId);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (Dtos{{"1", "movie", "Films & More", {"/a", "/b"}}, {"2", "show", "TV", {}}}));
  EXPECT_EQ(pms.request_count(), 1u);  // XML sections never get a per-section read
}

// An answer with a status ends the listing, whatever it holds: no other URL, no fallback and no
// token lookup follows. Status and body-read failures are logged; an answer that arrives whole but
// holds no usable sections is reported to the caller and not logged.
TEST_F(Reads, ListingStatusAndParseFailures) {
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> token;
    // The full expected error. A text that ends in ": " is compared as a prefix, because the rest
    // is the transport's own wording.
    std::string error;
    bool logged;
  };
  const Case cases[] = {
      {"404 ends at once", Reply::text("nope", 404), std::nullopt, "HTTP 404 Not Found: nope",
       true},
      {"401 without a token", Reply::text("who?", 401), std::nullopt, "HTTP 401 Unauthorized: who?",
       true},
      {"HTML page", Reply::text("<html><body>Hi</body></html>"), std::nullopt,
       "Failed to parse libraries from response. Response: <html><body>Hi</body></html>", false},
      {"JSON without Directory", Reply::json(R"({"error":"x"})"), std::nullopt,
       R"(Failed to parse libraries from response. Response: {"error":"x"})", false},
      {"XML Directory without a title",
       Reply::xml(R"(<MediaContainer><Directory key="1"/></MediaContainer>)"), std::nullopt,
       R"(Failed to parse libraries from response. Response: <MediaContainer><Directory key="1"/></MediaContainer>)",
       false},
      {"a token the server echoes is not shown", Reply::text("bad token sekrit", 500),
       std::string("sekrit"), "HTTP 500 Internal Server Error: bad token <redacted>", true},
      {"unknown status", Reply::text("x", 599), std::nullopt, "HTTP 599 <unknown status code>: x",
       true},
      {"body cut off", cut_off(R"({"MediaContainer":)"), std::nullopt,
       "Failed to read response text: ", true},
  };
  // The cases share one server and one log, so both are emptied before each read; otherwise the
  // counts below would add up over the cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log_path());
    pms.clear_requests();
    pms.route("GET", "/library/sections", c.reply);
    auto r = list_libraries(pms.base_url(), c.token, kClientId);
    ASSERT_FALSE(r);
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(pms.request_count(), 1u);
    // Two of the cases answer 401 or 500 in ways that might suggest a lookup, but without a token
    // there is no account to ask, and a 500 does not call for one.
    EXPECT_EQ(account.request_count(), 0u);
    auto ev = events();
    // An ASSERT because ev[0] is read right after it when a line is expected.
    ASSERT_EQ(ev.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(ev[0]["level"], "ERROR");
      EXPECT_EQ(ev[0]["component"], "list_libraries");
      // The log holds the server in masked form, so the expected value goes through the same
      // masking function.
      EXPECT_EQ(ev[0]["context"], (Value{{"server", logging::mask_text(pms.base_url())}}));
    }
  }
  EXPECT_EQ(log_text().find("sekrit"), std::string::npos);
}

// A transport failure on the first URL is logged and the walk goes on to the same path with a
// slash at the end. The listing succeeds, yet one event remains, and its message names the URL
// that failed.
TEST_F(Reads, ListingFirstUrlBrokenSecondAnswers) {
  pms.route("GET", "/library/sections", silent());
  pms.route(
      "GET", "/library/sections/",
      Reply::json(
          R"({"MediaContainer":{"Directory":[{"key":"1","title":"A","Location":{"path":"/a"}}]}})"));
  auto r = list_libraries(pms.base_url(), std::nullopt, kClientId);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (Dtos{{"1", "", "A", {"/a"}}}));
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_NE(ev[0]["message"].get<std::string>().find(" @ http://"), std::string::npos) << ev[0];
}

TEST_F(Reads, Listing401SecondPassWithServerAccessToken) {
  const std::string base = pms.base_url();
  // The entries carry different access tokens or none, so the token that arrives at the server
  // shows which entry was chosen. The handler below accepts srv/tok alone; a wrong choice would
  // end in "denied".
  account.resources(R"([
      {"product":"Plex Media Server","accessToken":"wrong","connections":[{"uri":"https://127.0.0.1:1"}]},
      {"product":"plex media server","accessToken":"case","connections":[{"uri":")" +
                    base + R"("}]},
      {"product":"Plex Media Server","connections":[{"uri":")" +
                    base + R"("}]},
      {"product":"Plex Media Server","accessToken":"srv/tok","connections":[{"uri":7},{"uri":"X)" +
                    std::string("HTTP://127.0.0.1:") + std::to_string(pms.port()) + R"(/"}]}])");
  pms.route_handler("GET", "/library/sections", [](const Recorded& r) {
    if (r.header("X-Plex-Token") == "srv/tok")
      return Reply::json(
          R"({"MediaContainer":{"Directory":[{"key":"1","title":"A","Location":[{"path":"/a"}]},{"key":"2","title":"B"}]}})");
    return Reply::text("denied", 401);
  });
  // The base names https, but the walk starts with plain http all the same, as the targets below
  // show.
  auto r = list_libraries("https://" + pms.address(), std::string("acct"), kClientId);
  ASSERT_TRUE(r) << r.error();
  // Folders in the same answer are kept; no per-section read on this road.
  EXPECT_EQ(*r, (Dtos{{"1", "", "A", {"/a"}}, {"2", "", "B", {}}}));
  // The 401 stops the first pass after one request; the second pass starts again at the first URL
  // with the token from the account service, its slash encoded as %2F.
  EXPECT_EQ(targets(), (Strings{"http /library/sections?X-Plex-Token=acct",
                                "http /library/sections?X-Plex-Token=srv%2Ftok"}));
  ASSERT_EQ(account.request_count(), 1u);
  Recorded ask = account.requests()[0];
  EXPECT_TRUE(ask.tls);
  EXPECT_EQ(ask.target, "/api/v2/resources?includeHttps=1&includeRelay=1");
  EXPECT_EQ(ask.header("X-Plex-Token"), "acct");
  EXPECT_EQ(ask.headers_named("Accept"), (Strings{"application/json", "application/json"}));
  // The first 401 is not logged, since the second pass made the listing succeed.
  EXPECT_TRUE(events().empty());
  // The listing remembers the token for the reads after it.
  EXPECT_EQ(request::known_access_token("acct", "https://" + pms.address()), "srv/tok");
  // The remembered token lives outside the fixture, so it is dropped here and cannot affect a
  // later read with the same account token and address.
  forget_server_access_token("acct", base);
}

// The account service lists a server under https names of its own; the plain address and port
// beside them tell which server a connection leads to.
TEST_F(Reads, ServerAccessTokenMatchesAddressAndPort) {
  // Wraps one connection in an otherwise complete resource, so that the outcome of a case depends
  // on the connection alone.
  auto resource = [](std::string connection) {
    return R"([{"product":"Plex Media Server","accessToken":"srv","connections":[)" + connection +
           "]}]";
  };
  // The start of a connection without its opening brace; the cases add brace and further fields.
  // Its URI equals none of the bases, so a case that uses it can match by address and port alone.
  const std::string direct = R"("uri":"https://10-0-0-5.0123456789abcdef.plex.direct:32400")";
  struct Case {
    const char* name;
    std::string base;
    std::string connection;
    bool found;
  };
  const Case cases[] = {
      {"address and port", "http://10.0.0.5:32400",
       "{" + direct + R"(,"protocol":"https","address":"10.0.0.5","port":32400})", true},
      {"an https base, a trailing slash", "https://10.0.0.5:32400/",
       "{" + direct + R"(,"address":"10.0.0.5","port":32400})", true},
      {"port written as text", "http://10.0.0.5:32400", R"({"address":"10.0.0.5","port":"32400"})",
       true},
      {"host name in capitals", "http://NAS.local:32400", R"({"address":"nas.LOCAL","port":32400})",
       true},
      {"IPv6 base in brackets", "http://[fd00::5]:32400", R"({"address":"fd00::5","port":32400})",
       true},
      {"another port", "http://10.0.0.5:32400",
       "{" + direct + R"(,"address":"10.0.0.5","port":32401})", false},
      {"another address", "http://10.0.0.5:32400",
       "{" + direct + R"(,"address":"10.0.0.6","port":32400})", false},
      {"no port", "http://10.0.0.5:32400", R"({"address":"10.0.0.5"})", false},
      {"port of the scheme when the base names none", "http://10.0.0.5",
       R"({"address":"10.0.0.5","port":80})", true},
      {"a base without a scheme has no address to compare", "10.0.0.5:32400",
       R"({"address":"10.0.0.5","port":32400})", false},
      {"the URI rule still holds", "http://10.0.0.5:32400", R"({"uri":"HTTP://10.0.0.5:32400/"})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    account.resources(resource(c.connection));
    // Calls the lookup directly, so each case asks the account service afresh and no remembered
    // token gets in the way. No match is an empty optional.
    auto found = fetch_server_access_token("acct", c.base, kClientId);
    EXPECT_EQ(found, c.found ? std::optional<std::string>("srv") : std::nullopt);
  }
}

// A user of a shared server: the account token gets 401 everywhere, the server's own access token
// (looked up once for this server and account token) opens every read.
TEST_F(Reads, ReadsTakeASecondPassWithTheServerAccessToken) {
  const std::string port = std::to_string(pms.port());
  // The URI is a name the base does not contain, so the match has to come from address and port.
  account.resources(
      R"([{"product":"Plex Media Server","accessToken":"srv/tok","connections":[{"protocol":"https",
      "address":"127.0.0.1","port":)" +
      port + R"(,"uri":"https://127-0-0-1.0123456789abcdef.plex.direct:)" + port + R"("}]}])");
  // Answers for all paths at once: 401 until the server's token arrives, then a body fit for the
  // read. The search gets XML and the others get Metadata, which lets one handler show the
  // different results of the four reads.
  pms.fallback_handler([](const Recorded& r) {
    if (r.header("X-Plex-Token") != "srv/tok") return Reply::text("denied", 401);
    if (r.path.starts_with("/hubs/")) return Reply::xml("<MediaContainer/>");
    return Reply::json(R"({"MediaContainer":{"Metadata":[{"title":"A"}]}})");
  });
  // The same account token serves all four reads, which is what makes the single lookup at the end
  // meaningful.
  const Token shared("shared-user");
  const auto none = std::nullopt;
  struct Case {
    const char* name;
    // Held as a function so that the read runs inside the loop, after the requests of the case
    // before have been cleared.
    std::function<Result<Value>()> read;
    std::string answer;
    std::string second_target;  // the first request with the server access token
  };
  // The paging sent when the caller names neither start nor size: from 0, 200 entries.
  const std::string q = "X-Plex-Container-Start=0&X-Plex-Container-Size=200";
  // The shows read returns the same Metadata under Directory, because that read settles on one
  // name for its list.
  const Case cases[] = {
      {"content",
       [&] { return fetch_library_content(pms.address(), "1", shared, none, none, kClientId); },
       R"({"MediaContainer":{"Metadata":[{"title":"A"}]}})",
       "http /library/sections/1/allLeaves?" + q + "&X-Plex-Token=srv%2Ftok"},
      {"shows",
       [&] { return fetch_tv_shows(pms.address(), "2", shared, none, none, none, kClientId); },
       R"({"MediaContainer":{"Directory":[{"title":"A"}]}})",
       "http /library/sections/2/all?" + q + "&type=2&includeDetails=1&X-Plex-Token=srv%2Ftok"},
      {"episodes",
       [&] { return fetch_show_episodes(pms.address(), "3", shared, none, none, kClientId); },
       R"({"MediaContainer":{"Metadata":[{"title":"A"}]}})",
       "http /library/metadata/3/allLeaves?" + q + "&X-Plex-Token=srv%2Ftok"},
      {"search", [&] { return search_content(pms.address(), "q", none, none, shared, kClientId); },
       R"({"MediaContainer":{"Hub":[]}})", "http /hubs/search?query=q&X-Plex-Token=srv%2Ftok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pms.clear_requests();
    auto r = c.read();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::write_compact(*r), c.answer);
    const auto sent = targets();
    // Searched for and not expected at a fixed place: the first read has refused requests ahead of
    // it, while the later ones may begin with the remembered token.
    auto second = std::find(sent.begin(), sent.end(), c.second_target);
    ASSERT_NE(second, sent.end()) << ::testing::PrintToString(sent);
    // targets() adds one string per request, so the position found there also picks the matching
    // record, whose header can then be checked.
    const Recorded with_access = pms.requests()[static_cast<std::size_t>(second - sent.begin())];
    EXPECT_EQ(with_access.header("X-Plex-Token"), "srv/tok");
  }
  // The lookup made for the first read serves the three after it.
  EXPECT_EQ(account.request_count(), 1u);
  EXPECT_TRUE(events().empty());
}

// A remembered token that stops opening the server is dropped; the next 401 asks again, and a
// failed lookup leaves the 401 as it was.
TEST_F(Reads, ServerAccessTokenIsAskedAgainOnceItNoLongerWorks) {
  const std::string port = std::to_string(pms.port());
  // The account's answer for this server with a given access token, matched by address and port.
  auto listing = [&](const char* access) {
    return R"([{"product":"Plex Media Server","accessToken":")" + std::string(access) +
           R"(","connections":[{"address":"127.0.0.1","port":)" + port + "}]}]";
  };
  // The token the server takes at the moment (the test changes it while the server runs).
  static constexpr const char* kAccepted[] = {"old", "new", "newer"};
  // Atomic because the handler reads it while the test changes it.
  std::atomic<int> accepted{0};
  pms.fallback_handler([&accepted](const Recorded& r) {
    if (r.header("X-Plex-Token") != kAccepted[accepted.load()]) return Reply::text("denied", 401);
    return Reply::json(R"({"MediaContainer":{"Metadata":[]}})");
  });
  // An account token used by no other test here, so nothing is remembered for it when the first
  // read starts.
  const Token user("renewed-user");
  auto read = [&] {
    return fetch_show_episodes(pms.base_url(), "3", user, std::nullopt, std::nullopt, kClientId);
  };

  account.resources(listing("old"));
  ASSERT_TRUE(read());
  // The second read finds the token remembered by the first, so the lookup count stays at 1.
  ASSERT_TRUE(read());
  EXPECT_EQ(account.request_count(), 1u);

  // The remembered token goes first; once refused it is dropped and the same read asks again.
  accepted = 1;
  account.resources(listing("new"));
  pms.clear_requests();
  ASSERT_TRUE(read());
  EXPECT_EQ(account.request_count(), 2u);
  Strings tokens;
  for (const Recorded& r : pms.requests()) tokens.push_back(r.header("X-Plex-Token").value_or(""));
  // Shows the whole road of a stale token: "old" is refused and dropped, the account token is
  // tried and refused, and the lookup that follows supplies "new".
  EXPECT_EQ(tokens, (Strings{"old", "renewed-user", "new"}));
  pms.clear_requests();
  ASSERT_TRUE(read()) << "the stale token was kept";
  // One request means that "new" was remembered and went first.
  EXPECT_EQ(pms.request_count(), 1u);

  // Now the server refuses "new" too and the account service answers 500. The caller gets the
  // server's own 401, not the failure of the lookup.
  accepted = 2;
  account.resources("[]", 500);
  auto refused = read();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "HTTP 401 Unauthorized: denied");
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(read());
  // Two lookups came before, the refused read made the third, and the two reads in the loop made
  // one each: 2 + 1 + 2 = 5. If a failed lookup were remembered, the count would stop at 3.
  EXPECT_EQ(account.request_count(), 5u);  // a failed lookup is not remembered
}

// Once the listing found that a server takes only its own access token, every later read of that
// server (and of its section folders and collections) goes with that token alone: no request is
// refused again and the account service is not asked again.
TEST_F(Reads, ReadsOfAServerKnownToNeedItsAccessTokenSendThatTokenFirst) {
  const std::string port = std::to_string(pms.port());
  account.resources(R"([{"product":"Plex Media Server","accessToken":"srv/known","connections":[)"
                    R"({"address":"127.0.0.1","port":)" +
                    port + "}]}]");
  // Counts the requests that come without the server's token. The reads below must leave it at the
  // 1 from the first listing.
  std::atomic<int> refused{0};
  pms.fallback_handler([&refused](const Recorded& r) {
    // Takes the token from the header or, failing that, from the query, so a read that sends it in
    // either place is recognised.
    const std::string given =
        r.header("X-Plex-Token").value_or(r.query_param("X-Plex-Token").value_or(""));
    if (given != "srv/known") {
      ++refused;
      return Reply::text("denied", 401);
    }
    if (r.path == "/library/sections" || r.path == "/library/sections/")
      return Reply::json(R"({"MediaContainer":{"Directory":[{"key":"2","title":"B"}]}})");
    // The folders of section "2", which the listing above gives without a Location.
    if (r.path == "/library/sections/2" || r.path == "/library/sections/2/")
      return Reply::json(R"({"MediaContainer":{"Directory":[{"Location":[{"path":"/b"}]}]}})");
    if (r.path.starts_with("/hubs/")) return Reply::json(R"({"MediaContainer":{"Hub":[]}})");
    return Reply::json(R"({"MediaContainer":{"Metadata":[{"title":"A"}]}})");
  });
  const Token user("known-user");
  const auto none = std::nullopt;
  auto listed = list_libraries(pms.base_url(), user, kClientId);
  ASSERT_TRUE(listed) << listed.error();
  // The first request with the account token was refused, and the listing then switched to the
  // server's token and remembered it.
  EXPECT_EQ(refused.load(), 1);
  EXPECT_EQ(request::known_access_token("known-user", pms.base_url()), "srv/known");

  // Clears the first listing's refused request, so the loop at the end can demand the server's
  // token on all that remain.
  pms.clear_requests();
  // The calls name the server in two ways, with a scheme through base_url() and without one
  // through address(); the remembered token has to be found for both. Each result is reduced to
  // success or failure, since the contents are checked in other tests.
  const std::function<bool()> reads[] = {
      [&] { return bool(list_libraries(pms.base_url(), user, kClientId)); },
      [&] { return bool(fetch_library_content(pms.base_url(), "2", user, none, none, kClientId)); },
      [&] { return bool(fetch_tv_shows(pms.base_url(), "2", user, none, none, none, kClientId)); },
      [&] { return bool(fetch_show_episodes(pms.base_url(), "3", user, none, none, kClientId)); },
      [&] { return bool(search_content(pms.base_url(), "q", none, none, user, kClientId)); },
      [&] { return bool(fetch_collections(pms.address(), "2", user, kClientId)); },
      [&] { return bool(fetch_collection_items(pms.address(), "9", user, kClientId)); },
  };
  for (const auto& read : reads) EXPECT_TRUE(read());
  EXPECT_EQ(refused.load(), 1);
  EXPECT_EQ(account.request_count(), 1u);
  // The listing read the folders of its section without a folder list with the same token.
  const Strings sent = targets();
  // The first listing went through the second pass, which reads no folders by section. This one
  // starts with the right token on the ordinary road, so section "2" gets its own read.
  EXPECT_NE(
      std::find(sent.begin(), sent.end(), "http /library/sections/2?X-Plex-Token=srv%2Fknown"),
      sent.end())
      << ::testing::PrintToString(sent);
  // Checks header and target separately: the server's token must be in the header, and the account
  // token must not have slipped into a URL.
  for (const Recorded& r : pms.requests()) {
    EXPECT_EQ(r.header("X-Plex-Token"), "srv/known") << r.target;
    EXPECT_EQ(r.target.find("known-user"), std::string::npos) << r.target;
  }
  EXPECT_TRUE(events().empty());
}

// When no connection fits a loopback address, the server itself is asked at /identity, and its
// machineIdentifier is compared with the clientIdentifier of the listed resources. The resource
// that agrees supplies the token.
TEST_F(Reads, ServerAccessTokenOfThisMachinesServerByItsIdentifier) {
  // The account lists the server under its network address only; it is reached over loopback.
  const std::string listed =
      R"([{"product":"Plex Media Server","accessToken":"other","clientIdentifier":"m-2","connections":[{"address":"10.0.0.9","port":32400}]},)"
      R"({"product":"Plex Media Server","accessToken":"srv","clientIdentifier":"m-1","connections":[{"address":"10.0.0.5","port":32400}]}])";
  struct Case {
    const char* name;
    std::string identity;
    std::optional<std::string> found;
  };
  // The identifier is read from JSON and from an XML attribute alike. One that is unknown or
  // absent gives no token.
  const Case cases[] = {
      {"JSON identity", R"({"MediaContainer":{"machineIdentifier":"m-1"}})", "srv"},
      {"XML identity", R"(<MediaContainer machineIdentifier="m-2" version="1"/>)", "other"},
      {"an identifier the account does not list",
       R"({"MediaContainer":{"machineIdentifier":"m-3"}})", std::nullopt},
      {"no identifier", R"({"MediaContainer":{}})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    account.resources(listed);
    const std::string body = c.identity;
    // The check inside the handler makes sure the identity question carries no token in its
    // header. The body is captured by value and its first character decides whether it is sent as
    // XML or JSON.
    pms.route_handler("GET", "/identity", [body](const Recorded& r) {
      EXPECT_EQ(r.header("X-Plex-Token"), std::nullopt) << "asked without a token";
      return body.front() == '<' ? Reply::xml(body) : Reply::json(body);
    });
    EXPECT_EQ(fetch_server_access_token("acct", pms.base_url(), kClientId), c.found);
  }
}

// Whenever the second pass brings nothing usable, the caller sees the 401 of the first pass,
// whatever went wrong later, and that failure is logged once.
TEST_F(Reads, Listing401SecondPassWithoutUsableAnswer) {
  struct Case {
    const char* name;
    std::string resources;
    int resources_status;
    // The first 401 counts as one. With a token from the account service, four more follow, the
    // path with and without a slash over http and https, which makes 5. With the identity question
    // it is 2, and with no usable list of resources it stays at 1.
    std::size_t pms_requests;
  };
  const std::string base = pms.base_url();
  const Case cases[] = {
      {"second pass gets only XML",
       R"([{"product":"Plex Media Server","accessToken":"s","connections":[{"uri":")" + base +
           R"("}]}])",
       200, 5},
      // The server on this machine is also asked for its identifier, which no resource has.
      {"only an https connection: no match",
       R"([{"product":"Plex Media Server","accessToken":"s","connections":[{"uri":")" +
           pms.https_url() + R"("}]}])",
       200, 2},
      {"account service answers 401", "[]", 401, 1},
      {"account service answers an object", R"({"product":"Plex Media Server"})", 200, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pms.clear_requests();
    std::filesystem::remove(log_path());
    account.resources(c.resources, c.resources_status);
    // XML would satisfy the first pass, but the second pass takes JSON alone, so this answer to
    // the token "s" leaves it empty-handed.
    pms.route_handler("GET", "/library/sections", [](const Recorded& r) {
      if (r.header("X-Plex-Token") == "s")
        return Reply::xml(R"(<MediaContainer><Directory key="1" title="A"/></MediaContainer>)");
      return Reply::text("first 401", 401);
    });
    pms.route_handler("GET", "/library/sections/", [](const Recorded&) {
      return Reply::xml(R"(<MediaContainer><Directory key="1" title="A"/></MediaContainer>)");
    });
    // The same account token is used in all the cases, and the second still begins with a refused
    // request. A token whose pass gave no listing is therefore not remembered.
    auto r = list_libraries(base, std::string("acct"), kClientId);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "HTTP 401 Unauthorized: first 401");
    EXPECT_EQ(pms.request_count(), c.pms_requests);
    EXPECT_EQ(events().size(), 1u);
  }
}

TEST_F(Reads, ListingFallbackWhenTheFirstClientGetsNoAnswer) {
  // Silent to the first client and open to the fallback, so a result can have come from the
  // fallback alone.
  pms.route_handler("GET", "/library/sections", [](const Recorded& r) {
    if (from_first_client(r)) return silent();
    return Reply::json(
        R"({"MediaContainer":{"Directory":[{"key":"1","title":"A","Location":{"path":"/a"}},{"key":"2","type":"show","title":"B"}]}})");
  });
  pms.route_handler("GET", "/library/sections/", [](const Recorded& r) {
    return from_first_client(r) ? silent() : Reply::text("x", 404);
  });
  auto r = list_libraries(pms.base_url(), std::string("t"), kClientId);
  ASSERT_TRUE(r) << r.error();
  // The fallback takes folders that are in the answer but sends no read for the section without
  // them.
  EXPECT_EQ(*r, (Dtos{{"1", "", "A", {"/a"}}, {"2", "show", "B", {}}}));
  // Four first-pass URLs, each logged, then the fallback's first URL.
  EXPECT_EQ(
      targets(),
      (Strings{"http /library/sections?X-Plex-Token=t", "http /library/sections/?X-Plex-Token=t",
               "https /library/sections?X-Plex-Token=t", "https /library/sections/?X-Plex-Token=t",
               "http /library/sections?X-Plex-Token=t"}));
  EXPECT_EQ(events().size(), 4u);
  // The last request is the fallback's; its headers differ from the first client's in both order
  // and content.
  Recorded fb = pms.requests().back();
  Strings names;
  for (const auto& h : fb.headers) names.push_back(h.first);
  // There is no X-Plex-Provides in this list, which is the difference from_first_client() relies
  // on.
  EXPECT_EQ(names,
            (Strings{"Host", "Accept", "Accept-Encoding", "Connection", "User-Agent",
                     "X-Plex-Product", "X-Plex-Version", "X-Plex-Client-Identifier",
                     "X-Plex-Platform", "X-Plex-Device", "X-Plex-Device-Name", "X-Plex-Token"}));
  EXPECT_EQ(fb.header("X-Plex-Version"), version::kText);
  // The fallback sends the platform as device and the machine's name as device name, where the
  // first client sends Marquill for both.
  EXPECT_EQ(fb.header("X-Plex-Device"), "linux");
  EXPECT_EQ(fb.header("X-Plex-Device-Name"), device_name());
}

// Calls the blocking fallback directly with two URLs. It passes over an error status to the next
// URL, but a successful answer that cannot be read or parsed ends it.
TEST_F(Reads, FallbackReadings) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;  // one per URL, in order
    // For a success this is the whole JSON text; for a failure it is the beginning of the error,
    // since the rest holds a parser's wording or a URL with a changing port.
    std::string outcome;         // JSON of the sections, or the error prefix
    bool ok;
  };
  Reply json_caps = Reply::json(R"({"MediaContainer":{"Directory":[{"key":"1","title":"A"}]}})");
  json_caps.headers = {{"Content-Type", "Application/JSON; charset=utf-8"}};
  // With its headers cleared the reply carries no Content-Type, so the fallback cannot tell that
  // the body is JSON.
  Reply json_untyped = Reply::text(R"({"MediaContainer":{"Directory":[{"key":"1","title":"A"}]}})");
  json_untyped.headers.clear();
  // The fallback reads less than the first client does. A Directory that is one object, or an XML
  // section closed within its own tag, gives an empty list and still counts as success. The 11 MiB
  // reply of blanks goes over the text limit of 10 MiB.
  const Case cases[] = {
      {"404 then JSON: the second answer counts",
       {Reply::text("x", 404),
        Reply::json(R"({"MediaContainer":{"Directory":[{"key":"1","title":"A"}]}})")},
       R"([{"key":"1","type":"","title":"A","roots":[]}])",
       true},
      {"content type in capitals with a charset",
       {json_caps},
       R"([{"key":"1","type":"","title":"A","roots":[]}])",
       true},
      {"JSON without a content type goes to the XML reader", {json_untyped}, "[]", true},
      {"JSON Directory as one object",
       {Reply::json(R"({"MediaContainer":{"Directory":{"key":"1","title":"A"}}})")},
       "[]",
       true},
      {"self-closing XML sections",
       {Reply::xml(R"(<MediaContainer><Directory key="1" title="A"/></MediaContainer>)")},
       "[]",
       true},
      {"XML section without type",
       {Reply::xml(
           R"(<MediaContainer><Directory key="1" title="A"></Directory></MediaContainer>)")},
       R"([{"key":"1","type":"","title":"A","roots":[]}])",
       true},
      {"JSON that does not parse", {Reply::json("{oops")}, "libraries json parse error: ", false},
      {"text over 10 MiB",
       {Reply::xml(std::string(11 * 1024 * 1024, ' '))},
       "libraries read error: ",
       false},
      {"every URL fails",
       {Reply::text("a", 500), Reply::text("b", 404)},
       "blocking libraries request error: HTTP status client error (404 Not Found) for url (",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pms.clear_requests();
    pms.route("GET", "/one", c.replies[0]);
    // For cases with one reply the second URL answers 500. If the fallback went on after a parse
    // or read error, the result would be a request error and the expected prefix would not match.
    pms.route("GET", "/two", c.replies.size() > 1 ? c.replies[1] : Reply::text("unused", 500));
    // The name BASE is not contacted; it appears in the error text when all URLs have failed.
    auto r = fetch_sections_blocking("BASE", {pms.base_url() + "/one", pms.base_url() + "/two"},
                                     std::nullopt, "cid");
    EXPECT_EQ(r.ok(), c.ok) << (r ? json::to_text(*r) : r.error());
    if (c.ok && r) {
      EXPECT_EQ(json::to_text(*r), c.outcome);
    }
    if (!c.ok && !r) {
      EXPECT_TRUE(r.error().starts_with(c.outcome)) << r.error();
      // With 500 and then 404 the error names the 404, the newest failure. The end is checked
      // apart from the beginning because the URL between them holds the port; the escaped bytes
      // are a dash in UTF-8.
      if (std::string(c.name) == "every URL fails") {
        EXPECT_TRUE(r.error().ends_with(" \xE2\x80\x94 server BASE")) << r.error();
      }
    }
  }
  // Without any URL there is no failure to quote, so the error says "unknown".
  auto none = fetch_sections_blocking("B", {}, std::nullopt, "cid");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "blocking libraries request error: unknown \xE2\x80\x94 server B");
}

// With nothing listening, the error quotes the last URL of the first pass and adds that the
// fallback failed too. The token is part of that URL and has to be replaced in the returned error
// as well as in the log.
TEST_F(Reads, ListingEverythingDead) {
  const std::string server = "http://" + dead_address();
  auto r = list_libraries(server, std::string("sekrit"), kClientId);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("libraries request error: Failure { kind: Connect"))
      << r.error();
  EXPECT_TRUE(r.error().ends_with(
      "/library/sections/?X-Plex-Token=<redacted> | blocking fallback also failed"))
      << r.error();
  EXPECT_EQ(r.error().find("sekrit"), std::string::npos);
  auto ev = events();
  ASSERT_EQ(ev.size(), 5u);  // four refusals and the final failure
  // The fallback's own failures add no lines, so the fifth event is the final error, masked the
  // same way as any other log text.
  EXPECT_EQ(ev[4]["message"], logging::mask_text(r.error()));
  EXPECT_EQ(log_text().find("sekrit"), std::string::npos);
}

// What follows a NUL must not be dropped on the way out: the read would go to the server's root.
TEST_F(Reads, ListingOfAnAddressWithANulSendsNothing) {
  // Answers whatever path is asked, so a request cut short at the NUL would succeed and return
  // "Root listing".
  pms.fallback(
      Reply::json(R"({"MediaContainer":{"Directory":[{"key":"1","title":"Root listing"}]}})"));
  // The length 9 is needed: built from the literal alone, the string would end at the NUL and be
  // empty.
  auto r = list_libraries(pms.base_url() + std::string("\0.example", 9), std::nullopt, kClientId);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("libraries request error: Failure { kind: Url")) << r.error();
  EXPECT_NE(r.error().find("URL holds a line break or a NUL byte"), std::string::npos) << r.error();
  // The URL is refused before any connection is made, by the first client and by the fallback.
  EXPECT_EQ(pms.request_count(), 0u);
}

// Walks the bases with and without a slash at the end until one gives an answer. Unlike the
// listing, it goes on after a 404 and even after a 401.
TEST_F(Reads, SectionRootsRead) {
  const Strings bases = read_bases(pms.base_url());
  // Refused (silent), 404, then JSON folders.
  pms.route("GET", "/library/sections/5", silent());
  pms.route("GET", "/library/sections/5/", Reply::text("no", 404));
  // Only the https request gets folders, so the result proves that the walk passed the silent
  // close and the 404 on the http base.
  pms.route_handler("GET", "/library/sections/5", [](const Recorded& r) {
    return r.tls ? Reply::json(R"({"MediaContainer":{"Directory":{"Location":{"path":"/five"}}}})")
                 : silent();
  });
  auto r = fetch_section_roots(bases, "5", std::nullopt, "cid");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (Strings{"/five"}));

  pms.route_handler("GET", "/library/sections/6",
                    [](const Recorded&) { return Reply::text("no", 401); });
  pms.route("GET", "/library/sections/6/", Reply::text("no", 401));
  auto all401 = fetch_section_roots(bases, "6", std::string("sekrit"), "cid");
  ASSERT_FALSE(all401);
  // All four URLs answered 401, and the error names the last one, https with the closing slash.
  // The token in it is replaced.
  EXPECT_EQ(all401.error(), "HTTP 401 Unauthorized @ " + pms.https_url() +
                                "/library/sections/6/?X-Plex-Token=<redacted>");

  // An answer without a Directory is a success with no folders, not an error.
  pms.route("GET", "/library/sections/7", Reply::json(R"({"MediaContainer":{"size":0}})"));
  auto no_dir = fetch_section_roots(bases, "7", std::nullopt, "cid");
  ASSERT_TRUE(no_dir);
  EXPECT_TRUE(no_dir->empty());
}

// ---------------------------------------------------------------------------------------------
// Shows, episodes, search

TEST_F(Reads, FirstAnswerReadsWalkTheirUrls) {
  // No URL gives an answer, so each read has to go through its complete list and the recorded
  // targets show all of it.
  pms.fallback(silent());
  const std::string q = "X-Plex-Container-Start=0&X-Plex-Container-Size=200";
  auto shows = fetch_tv_shows(pms.address(), "2", std::string("t"), std::nullopt, std::nullopt,
                              std::nullopt, kClientId);
  ASSERT_FALSE(shows);
  EXPECT_TRUE(shows.error().starts_with("all attempts failed: ")) << shows.error();
  EXPECT_NE(shows.error().find("<redacted>"), std::string::npos) << shows.error();
  // The order within one base: paging and token, token without paging, then the same two without
  // the token. The four repeat for https, eight requests in all.
  const Strings per_base = {
      "/library/sections/2/all?" + q + "&type=2&includeDetails=1&X-Plex-Token=t",
      "/library/sections/2/all?type=2&includeDetails=1&X-Plex-Token=t",
      "/library/sections/2/all?" + q + "&type=2&includeDetails=1",
      "/library/sections/2/all?type=2&includeDetails=1"};
  Strings expected;
  for (const char* scheme : {"http ", "https "})
    for (const auto& t : per_base) expected.push_back(scheme + t);
  EXPECT_EQ(targets(), expected);

  pms.clear_requests();
  // Without a token there is nothing to leave out but the paging, so two URLs remain for each
  // base. The values 5 and 6 arrive as start and size.
  auto eps = fetch_show_episodes(pms.base_url(), "9", std::nullopt, 5, 6, kClientId);
  ASSERT_FALSE(eps);
  EXPECT_EQ(
      targets(),
      (Strings{
          "http /library/metadata/9/allLeaves?X-Plex-Container-Start=5&X-Plex-Container-Size=6",
          "http /library/metadata/9/allLeaves",
          "https /library/metadata/9/allLeaves?X-Plex-Container-Start=5&X-Plex-Container-Size=6",
          "https /library/metadata/9/allLeaves"}));
  pms.clear_requests();
  // The blanks around the words are kept and sent as %20, and a section of -1 is passed on as
  // given. The search has no variant to retry, so one URL per base is all.
  auto search = search_content(pms.base_url(), " two words ", -1, 10, std::nullopt, kClientId);
  ASSERT_FALSE(search);
  EXPECT_EQ(targets(),
            (Strings{"http /hubs/search?query=%20two%20words%20&sectionId=-1&limit=10",
                     "https /hubs/search?query=%20two%20words%20&sectionId=-1&limit=10"}));
  EXPECT_TRUE(events().empty());
}

// The first answer with a status decides, good or bad, which is why one request is expected in all
// cases. A body that is neither JSON nor the expected XML is handed back under "_raw" and is not
// an error.
TEST_F(Reads, FirstAnswerReadsAnswers) {
  struct Case {
    const char* name;
    int read;  // 0 shows, 1 episodes, 2 search
    Reply reply;
    std::string outcome;  // JSON text, or the error text
    // True by default, so the rows that succeed can leave it out.
    bool ok = true;
  };
  // The shows read keeps just the list and drops fields such as size. XML numbers become JSON
  // numbers, so "+7" gives 7. The byte FF is not valid UTF-8 and turns into the three bytes EF BF
  // BD, the replacement character.
  const Case cases[] = {
      {"shows: Directory object becomes a list", 0,
       Reply::json(R"({"MediaContainer":{"size":1,"Directory":{"title":"S"}}})"),
       R"({"MediaContainer":{"Directory":[{"title":"S"}]}})"},
      {"shows: Metadata moves under Directory", 0,
       Reply::json(R"({"MediaContainer":{"Metadata":[{"title":"S"}]}})"),
       R"({"MediaContainer":{"Directory":[{"title":"S"}]}})"},
      {"shows: XML", 0,
       Reply::xml(
           R"(<MediaContainer><Directory ratingKey="4" key="/k" title="S"/></MediaContainer>)"),
       R"({"MediaContainer":{"Directory":[{"key":"/k","ratingKey":"4","title":"S"}]}})"},
      {"shows: invalid JSON", 0, Reply::json(R"({"MediaContainer":)"),
       R"({"_raw":"{\"MediaContainer\":"})"},
      {"shows: a stray invalid byte is replaced, not fatal", 0,
       Reply::json("{\"MediaContainer\":{\"Directory\":[{\"title\":\"A\xFF\"}]}}"),
       "{\"MediaContainer\":{\"Directory\":[{\"title\":\"A\xEF\xBF\xBD\"}]}}"},
      {"episodes: XML media document", 1,
       Reply::xml(R"(<MediaContainer><Video title="E" year="+7"/></MediaContainer>)"),
       R"({"MediaContainer":{"Metadata":[{"Media":[],"title":"E","year":7}]}})"},
      {"episodes: JSON numbers kept as written", 1,
       Reply::json(R"({"MediaContainer":{"b":1500.0,"a":10000000000000000}})"),
       R"({"MediaContainer":{"a":10000000000000000,"b":1500.0}})"},
      {"search: XML with the word", 2,
       Reply::xml("<MediaContainer size=\"1\"><Hub/></MediaContainer>"),
       R"({"MediaContainer":{"Hub":[]}})"},
      {"search: text", 2, Reply::text("  hello "), R"({"_raw":"  hello "})"},
      {"401 ends the walk", 2, Reply::text("go away", 401), "HTTP 401 Unauthorized: go away",
       false},
      {"an unreadable 200 body counts as empty", 0, cut_off(R"({"MediaContainer":)"),
       R"({"_raw":""})"},
      {"an unreadable 404 body counts as empty", 1,
       [] {
         // Built in a function because the status has to be changed after the reply is made. The
         // unreadable body leaves the text after the status empty.
         Reply r = cut_off("gone");
         r.status = 404;
         return r;
       }(),
       "HTTP 404 Not Found: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pms.clear_requests();
    pms.fallback(c.reply);
    const auto none = std::nullopt;
    Result<Value> r =
        c.read == 0   ? fetch_tv_shows(pms.base_url(), "1", none, none, none, none, kClientId)
        : c.read == 1 ? fetch_show_episodes(pms.base_url(), "1", none, none, none, kClientId)
                      : search_content(pms.base_url(), "q", none, none, none, kClientId);
    EXPECT_EQ(pms.request_count(), 1u);
    ASSERT_EQ(r.ok(), c.ok) << (r ? json::write_compact(*r) : r.error());
    EXPECT_EQ(r ? json::write_compact(*r) : r.error(), c.outcome);
  }
}

// ---------------------------------------------------------------------------------------------
// Library content

TEST_F(Reads, ContentFirstPass) {
  struct Case {
    const char* name;
    Reply reply;
    std::string outcome;
    bool ok;
    // How many log lines the read leaves: one for a failure and none for a success.
    std::size_t events;
  };
  // The 300 nested lists are well-formed JSON, so what fails is the parser's limit on depth and
  // not the syntax.
  const Case cases[] = {
      {"XML gives the media document",
       Reply::xml(
           R"(<MediaContainer><Video title="M" year="1999"><Media><Part file="/m.mkv"/></Media></Video></MediaContainer>)"),
       R"({"MediaContainer":{"Metadata":[{"Media":[{"Part":[{"file":"/m.mkv"}]}],"title":"M","year":1999}]}})",
       true, 0},
      {"JSON handed on", Reply::json(R"({"MediaContainer":{"Metadata":[]}})"),
       R"({"MediaContainer":{"Metadata":[]}})", true, 0},
      {"text as a string", Reply::text("OK"), R"("OK")", true, 0},
      {"unreadable body fails at once", cut_off(R"({"MediaContainer":)"),
       "read response error: ", false, 1},
      {"cut-short JSON fails at once", Reply::json(R"({"MediaContainer":{)"),
       "JSON parse error: ", false, 1},
      {"JSON nested too deep fails at once",
       Reply::json(std::string(300, '[') + std::string(300, ']')),
       "JSON parse error: recursion limit exceeded", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pms.clear_requests();
    std::filesystem::remove(log_path());
    pms.route("GET", "/library/sections/3/allLeaves", c.reply);
    auto r = fetch_library_content(pms.base_url(), "3", std::nullopt, std::nullopt, std::nullopt,
                                   kClientId);
    EXPECT_EQ(pms.request_count(), 1u);
    ASSERT_EQ(r.ok(), c.ok);
    if (r) {
      EXPECT_EQ(json::write_compact(*r), c.outcome);
    } else {
      EXPECT_TRUE(r.error().starts_with(c.outcome)) << r.error();
    }
    auto ev = events();
    ASSERT_EQ(ev.size(), c.events);
    if (!ev.empty()) {
      EXPECT_EQ(ev[0]["context"],
                (Value{{"library_key", "3"}, {"server", logging::mask_text(pms.base_url())}}));
    }
  }
}

// For content a 401 does not end the walk. Both passes go through all their URLs, 2 passes by 2
// schemes by 2 paths, eight requests, before the error is returned.
TEST_F(Reads, ContentUnauthorizedEverywhere) {
  pms.fallback(Reply::text("no", 401));
  auto r = fetch_library_content(pms.address(), "3", std::string("sek+rit"), 10, 20, kClientId);
  ASSERT_FALSE(r);
  const std::string q = "X-Plex-Container-Start=10&X-Plex-Container-Size=20&X-Plex-Token=sek%2Brit";
  // Quotes the last URL of the first pass, https with /all, and replaces the token there.
  EXPECT_EQ(r.error(),
            "fetch_library_content failed: HTTP 401 Unauthorized @ " + pms.https_url() +
                "/library/sections/3/"
                "all?X-Plex-Container-Start=10&X-Plex-Container-Size=20&X-Plex-Token=<redacted>"
                " | blocking fallback also failed");
  Strings per_base = {"/library/sections/3/allLeaves?" + q, "/library/sections/3/all?" + q};
  Strings expected;
  for (int pass = 0; pass < 2; ++pass)
    for (const char* scheme : {"http ", "https "})
      for (const auto& t : per_base) expected.push_back(scheme + t);
  EXPECT_EQ(targets(), expected);
  EXPECT_EQ(pms.requests()[0].header("X-Plex-Token"), "sek+rit");
  auto ev = events();
  // The first pass leaves no lines of its own. Each of the fallback's four attempts is logged with
  // its number from 0 to 3, and the final error makes the fifth.
  ASSERT_EQ(ev.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(ev[i]["message"].get<std::string>().starts_with("blocking error: ")) << ev[i];
    EXPECT_EQ(ev[i]["context"]["attempt"], i);
    EXPECT_TRUE(ev[i]["context"]["url"].get<std::string>().ends_with("X-Plex-Token=<redacted>"))
        << ev[i];
  }
  EXPECT_EQ(ev[4]["message"], logging::mask_text(r.error()));
  EXPECT_EQ(ev[4]["context"],
            (Value{{"library_key", "3"}, {"server", logging::mask_text(pms.address())}}));
  // Looks for the first three letters, so that neither the plain form sek+rit nor the encoded
  // sek%2Brit could pass unnoticed.
  EXPECT_EQ(log_text().find("sek"), std::string::npos);
}

// The last error text names the kind of the newest transport failure of the first pass.
TEST_F(Reads, ContentTransportFailureKinds) {
  struct Case {
    const char* name;
    std::optional<Reply> reply;  // nothing: no server listens
    std::string kind;
  };
  // The redirect leads to the very path that sends it, so the client goes in a circle until it
  // gives up.
  const Case cases[] = {
      {"connection closed without an answer", silent(), "request"},
      {"nothing listens", std::nullopt, "connect"},
      {"redirects without end", Reply::redirect("/library/sections/3/all"), "send error"},
  };
  const std::string q = "?X-Plex-Container-Start=0&X-Plex-Container-Size=200";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaced by an unused address when the case has no reply, since the running fake would still
    // accept connections.
    std::string address = pms.address();
    if (c.reply) {
      pms.fallback(*c.reply);
    } else {
      address = dead_address();
    }
    auto r =
        fetch_library_content(address, "3", std::nullopt, std::nullopt, std::nullopt, kClientId);
    ASSERT_FALSE(r);
    // The URL is the last of the first pass, and the words about the fallback follow whatever the
    // kind of failure was.
    EXPECT_EQ(r.error(), "fetch_library_content failed: " + c.kind + " @ https://" + address +
                             "/library/sections/3/all" + q + " | blocking fallback also failed");
  }
}

TEST_F(Reads, ContentFallback) {
  struct Case {
    const char* name;
    Reply reply;
    std::string outcome;
    bool ok;
  };
  // The content type is compared without regard to case, and the charset after it is ignored. The
  // next reply has no content type at all and is handed on as a string, although it holds JSON.
  Reply caps = Reply::text(R"({"a":[1,2]})");
  caps.headers = {{"Content-Type", "Application/JSON; charset=utf-8"}};
  Reply untyped = Reply::text(R"({"a":1})");
  untyped.headers.clear();
  // The fallback does not turn XML into the media document as the first client does; the text
  // reaches the caller as one JSON string.
  const Case cases[] = {
      {"XML handed on as a string", Reply::xml("<MediaContainer/>"), R"("<MediaContainer/>")",
       true},
      {"JSON content type in capitals", caps, R"({"a":[1,2]})", true},
      {"no content type: a string", untyped, R"("{\"a\":1}")", true},
      {"declared JSON that does not parse", Reply::json("{"), "read json error: ", false},
      {"text over 10 MiB", Reply::text(std::string(11 * 1024 * 1024, 'x')),
       "read body error: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pms.clear_requests();
    std::filesystem::remove(log_path());
    Reply reply = c.reply;
    // The first client gets silence on both paths, which forces the read into the fallback, and
    // the fallback's first URL gets the reply of the case. The reply is copied so that the handler
    // holds its own.
    pms.route_handler("GET", "/library/sections/3/allLeaves", [reply](const Recorded& r) {
      return from_first_client(r) ? silent() : reply;
    });
    pms.route_handler("GET", "/library/sections/3/all", [](const Recorded&) { return silent(); });
    auto r = fetch_library_content(pms.base_url(), "3", std::nullopt, std::nullopt, std::nullopt,
                                   kClientId);
    ASSERT_EQ(r.ok(), c.ok) << (r ? json::write_compact(*r) : r.error());
    if (r) {
      EXPECT_EQ(json::write_compact(*r), c.outcome);
    } else {
      EXPECT_TRUE(r.error().starts_with(c.outcome)) << r.error();
    }
    EXPECT_EQ(pms.request_count(), 5u);  // four first-pass URLs, then the fallback's first
    EXPECT_TRUE(events().empty());       // the fallback's own read failures are not logged
  }
}

}  // namespace
}  // namespace mq::plex::api
