// Sign-in against the fake account service over TLS, with the poller's timings shortened.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/version/version.hpp"
#include "fakes/fake_server.hpp"
#include "plex/auth/auth.hpp"
#include "plex/http/http.hpp"
#include "plex/request/request.hpp"
#include "support/budget.hpp"

namespace mq::plex::auth {
namespace {

using fakes::FakeAccountService;
using fakes::Reply;
using namespace std::chrono_literals;
using mq::testing::kPrompt;
using mq::testing::time_left;

// A poller's lifetime that no case reaches unless it asks to: each poller here ends on an answer
// or a sign-out, however slowly a loaded machine answers its polls.
constexpr std::chrono::milliseconds kOutOfReach = 4 * kPrompt;

// Printed lines and opener calls of one test.
struct Recorder {
  // Guards both lists: the printer and the opener are called on the test's thread and on a
  // poller's thread.
  std::mutex m;
  std::vector<std::string> lines;
  std::vector<std::string> opened;

  // Returns a copy made under the lock and does not empty the list, so a later call returns the
  // earlier lines again.
  std::vector<std::string> take_lines() {
    std::lock_guard<std::mutex> g(m);
    return lines;
  }
  std::vector<std::string> opened_urls() {
    std::lock_guard<std::mutex> g(m);
    return opened;
  }
};

// Gives each test an empty sign-in state, a fake account service of its own and options that lead
// to both. The options hold a pointer into the fixture, so they have to be taken back before it is
// destroyed.
class SignIn : public ::testing::Test {
 protected:
  // The test authority is registered before any request, as the fake is reached over TLS and its
  // certificate has to verify. The service is started before its address is read and passed on.
  void SetUp() override {
    http::set_extra_ca_pem(fakes::TestCa::instance().pem());
    LOGIN.reset_for_tests();
    account.start();
    use(account.https_url());
  }

  // The order matters. Pollers still use the account service and print into the recorder, so they
  // must end first; then the options with the pointer to the recorder are dropped, and only then
  // the state is cleared and the service stopped.
  void TearDown() override {
    wait_for_pollers();
    set_options_for_tests(std::nullopt);
    LOGIN.reset_for_tests();
    account.stop();
  }

  // Points the sign-in at `origin` with short pauses.
  void use(std::string origin, std::chrono::milliseconds lifetime = kOutOfReach) {
    // Starting from the defaults keeps any option not set below at its normal value. The sign-in
    // origin is never contacted: it only shows up in the page address handed to the opener.
    Options o = default_options();
    o.account_origin = std::move(origin);
    o.signin_origin = "https://signin.test";
    o.poll_wait = 10ms;
    o.error_pause = 10ms;
    o.poll_lifetime = lifetime;
    // The printer captures this plain pointer instead of the fixture; it stays valid because
    // TearDown removes the options while the recorder still exists.
    auto rec = &recorder;
    o.print = [rec](std::string_view line) {
      std::lock_guard<std::mutex> g(rec->m);
      rec->lines.emplace_back(line);
    };
    set_options_for_tests(o);
  }

  // The opener records the address before it returns the chosen result, so an attempt that fails
  // is counted as well.
  OpenUrl opener(Status result = ok_status()) {
    auto rec = &recorder;
    return [rec, result](std::string_view url) -> Status {
      std::lock_guard<std::mutex> g(rec->m);
      rec->opened.emplace_back(url);
      return result;
    };
  }

  // Uses EXPECT because ASSERT macros need a function returning void; on failure the caller gets a
  // default response and goes on. The call itself also prints lines, which the tests on printed
  // lines have to allow for.
  LoginStatusResponse status() {
    auto r = plex_login_status();
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : LoginStatusResponse{};
  }

  // How often the account service was asked about `pin`.
  std::size_t polls_of(std::int64_t pin) {
    // The whole target is compared, so PIN 2 would not be counted for PIN 21, and the POST that
    // creates a PIN is left out by its method.
    const std::string target = "/api/v2/pins/" + std::to_string(pin);
    std::size_t n = 0;
    for (const auto& r : account.requests()) n += r.method == "GET" && r.target == target;
    return n;
  }

  FakeAccountService account;
  Recorder recorder;
};

bool is_uuid_v4(const std::string& s) {
  // Accepts lower-case hex only, with 4 as the version digit and 8, 9, a or b as the variant
  // digit. Being static, the pattern is compiled once.
  static const std::regex re(
      "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(s, re);
}

// The recorded headers other than the ones the HTTP layer adds on its own.
fakes::Headers own_headers(const fakes::Recorded& r) {
  // Keeps the remaining headers in the order received, so that the comparison with signin_set also
  // fails on an additional or repeated header.
  fakes::Headers out;
  for (const auto& h : r.headers) {
    if (h.first == "Host" || h.first == "Content-Length") continue;
    out.push_back(h);
  }
  return out;
}

// The full identification expected on the PIN creation and on each poll. Only the client
// identifier varies between sessions; the version is taken from the program's own constant, so a
// new version does not break the tests.
fakes::Headers signin_set(const std::string& client_id) {
  return {{"X-Plex-Client-Identifier", client_id},
          {"X-Plex-Product", "Marquill"},
          {"X-Plex-Version", version::kText},
          {"X-Plex-Device-Name", "Marquill"},
          {"X-Plex-Device", "linux"},
          {"X-Plex-Platform", "linux"},
          {"Accept", "application/json"}};
}

// No session and a session without a login both read as idle, and only the printed lines tell them
// apart. The test goes from the first state to the second by logging out.
TEST_F(SignIn, FreshProcessAndLogoutWithoutSession) {
  EXPECT_EQ(current_client_id(), request::fallback_client_id());
  auto s = status();
  EXPECT_EQ(s.status, "idle");
  EXPECT_EQ(s.token, std::nullopt);
  EXPECT_EQ(json::to_text(s), R"({"status":"idle","token":null})");
  EXPECT_EQ(recorder.take_lines(), (std::vector<std::string>{"Checking login status...",
                                                             "No active login session found"}));

  ASSERT_TRUE(plex_logout().ok());
  s = status();
  EXPECT_EQ(s.status, "idle");
  EXPECT_EQ(s.token, std::nullopt);
  auto lines = recorder.take_lines();
  // Before the logout this line was "No active login session found"; now there is a session to
  // report on, although nobody has signed in.
  EXPECT_EQ(lines.back(), "Current login status: Idle, has_token: false");
  // The logout made a session, and with it the client identifier of the library reads.
  auto id = session_client_id();
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(id.value().has_value());
  EXPECT_TRUE(is_uuid_v4(*id.value())) << *id.value();
  EXPECT_EQ(current_client_id(), *id.value());
}

TEST_F(SignIn, LoginAnswersPendingOpensThePageOnceAndHandsTheSameSessionBack) {
  account.pin_created(4242, "abcd1234");
  // A waiting answer keeps the session pending, which the second plex_login below depends on.
  account.pin_polls(4242, {FakeAccountService::pin_waiting(4242, "abcd1234")});
  auto h = opener();

  auto first = plex_login(h);
  ASSERT_TRUE(first.ok()) << first.error();
  const LoginStartResult& a = first.value();
  EXPECT_EQ(a.status, "pending");
  EXPECT_EQ(a.code, "abcd1234");
  EXPECT_TRUE(is_uuid_v4(a.client_id)) << a.client_id;
  EXPECT_EQ(a.auth_url, "https://signin.test/auth#?clientID=" + a.client_id + "&code=abcd1234");
  EXPECT_EQ(json::to_text(a), R"({"status":"pending","code":"abcd1234","client_id":")" +
                                  a.client_id + R"(","auth_url":")" + a.auth_url + R"("})");
  EXPECT_EQ(recorder.opened_urls(), std::vector<std::string>{a.auth_url});
  EXPECT_EQ(current_client_id(), a.client_id);

  auto lines = recorder.take_lines();
  // Three opening lines and three later ones are certain. The poller may already have added its
  // own, hence the lower bound instead of an exact count.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{"Starting Plex login process...", "Creating Plex PIN...",
                                      "Created PIN with ID: 4242"}));
  // The poller starts on its own thread, so its first line may come in between.
  std::vector<std::string> rest;
  // rfind with position 0 matches only at the start of the line. Dropping the poller's lines this
  // way leaves those of the login itself in a fixed order.
  for (size_t i = 3; i < lines.size(); ++i)
    if (lines[i].rfind("Starting background poller", 0) != 0 && lines[i].rfind("Poll", 0) != 0)
      rest.push_back(lines[i]);
  EXPECT_EQ(rest, (std::vector<std::string>{"Auth URL: " + a.auth_url, "Saving login state...",
                                            "Opening browser for authentication..."}));

  // While a session is pending, a further login returns the same code, client identifier and page
  // address. It opens no second page and, as the POST count below shows, creates no second PIN.
  auto second = plex_login(h);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.value().code, a.code);
  EXPECT_EQ(second.value().client_id, a.client_id);
  EXPECT_EQ(second.value().auth_url, a.auth_url);
  EXPECT_EQ(recorder.opened_urls().size(), 1u);

  // The identification is compared as a whole with the client identifier that plex_login returned,
  // which ties the request to the session. No token and no User-Agent may be sent.
  auto posts = 0;
  for (const auto& r : account.requests()) {
    if (r.method != "POST") continue;
    ++posts;
    EXPECT_EQ(r.target, "/api/v2/pins?strong=true");
    EXPECT_TRUE(r.tls);
    EXPECT_EQ(own_headers(r), signin_set(a.client_id));
    EXPECT_EQ(r.header("X-Plex-Token"), std::nullopt);
    EXPECT_EQ(r.header("User-Agent"), std::nullopt);
  }
  EXPECT_EQ(posts, 1);
  // The poller asks for the same PIN with the same identification.
  ASSERT_TRUE(account.wait_for_requests(2, time_left()));
  // Two requests are enough here: the POST and the first poll. Further polls may have come in by
  // now, and each must look the same.
  for (const auto& r : account.requests()) {
    if (r.method != "GET") continue;
    EXPECT_EQ(r.target, "/api/v2/pins/4242");
    EXPECT_EQ(own_headers(r), signin_set(a.client_id));
  }
  // Let the poller end quickly.
  account.pin_polls(4242, {Reply::text("gone", 404)});
}

// One run of the poller: the answers it gets and what must remain afterwards. A token of nullopt
// means none, which differs from an empty token that was received.
struct PollCase {
  const char* name;
  std::vector<Reply> polls;
  std::chrono::milliseconds lifetime;
  std::string status;
  std::optional<std::string> token;
  std::vector<std::string> poll_lines;  // between "Starting background poller" and the end
  std::string last_line;
};

TEST_F(SignIn, PollerOutcomes) {
  // What ends a run is a token or a 404; other HTTP errors and unreadable answers are retried.
  // Each attempt counts, failed or not, so three 500 answers and a success give poll_count=4.
  // auth_token is used only when authToken is null, so an empty authToken still wins over "other"
  // and signs in with an empty token.
  const std::vector<PollCase> cases = {
      {"confirmed",
       {FakeAccountService::pin_waiting(7, "c"),
        FakeAccountService::pin_confirmed(7, "c", "tok-ABC")},
       kOutOfReach,
       "authorized",
       "tok-ABC",
       {"Polling attempt 1 for PIN 7...", "Poll response 1: expired=false, has_token=false",
        "Polling attempt 2 for PIN 7...", "Poll response 2: expired=false, has_token=true"},
       "Updated login state: status=Authorized, has_token=true, poll_count=2"},
      {"auth_token when authToken is null",
       {Reply::json(R"({"id":7,"code":"c","authToken":null,"auth_token":"tok-alt"})")},
       kOutOfReach,
       "authorized",
       "tok-alt",
       {"Polling attempt 1 for PIN 7...", "Poll response 1: expired=false, has_token=true"},
       "Updated login state: status=Authorized, has_token=true, poll_count=1"},
      {"empty authToken counts",
       {Reply::json(R"({"id":7,"authToken":"","auth_token":"other"})")},
       kOutOfReach,
       "authorized",
       "",
       {"Polling attempt 1 for PIN 7...", "Poll response 1: expired=false, has_token=true"},
       "Updated login state: status=Authorized, has_token=true, poll_count=1"},
      {"404 expires at once",
       {Reply::text("Not here", 404)},
       kOutOfReach,
       "expired",
       std::nullopt,
       {"Polling attempt 1 for PIN 7...", "Poll response 1: expired=true, has_token=false"},
       "Updated login state: status=Expired, has_token=false, poll_count=1"},
      {"three 500 answers then success",
       {Reply::text("busy", 500), Reply::text("busy", 500), Reply::text("busy", 500),
        FakeAccountService::pin_confirmed(7, "c", "tok-late")},
       kOutOfReach,
       "authorized",
       "tok-late",
       {"Polling attempt 1 for PIN 7...",
        "Poll error 1: poll pin http 500 Internal Server Error: busy",
        "Polling attempt 2 for PIN 7...",
        "Poll error 2: poll pin http 500 Internal Server Error: busy",
        "Polling attempt 3 for PIN 7...",
        "Poll error 3: poll pin http 500 Internal Server Error: busy",
        "Polling attempt 4 for PIN 7...", "Poll response 4: expired=false, has_token=true"},
       "Updated login state: status=Authorized, has_token=true, poll_count=4"},
      {"unparsable answer is retried",
       {Reply::json("{nope"), FakeAccountService::pin_confirmed(7, "c", "tok-2")},
       kOutOfReach,
       "authorized",
       "tok-2",
       {"Polling attempt 1 for PIN 7...",
        "Poll error 1: poll pin parse error: key must be a string at line 1 column 2",
        "Polling attempt 2 for PIN 7...", "Poll response 2: expired=false, has_token=true"},
       "Updated login state: status=Authorized, has_token=true, poll_count=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An authorized or expired session of the previous row would otherwise carry over into this
    // one.
    LOGIN.reset_for_tests();
    use(account.https_url(), c.lifetime);
    // All rows use PIN 7, so without clearing, the search for the start line below would find the
    // one of an earlier row.
    recorder.lines.clear();
    account.pin_created(7, "c");
    account.pin_polls(7, c.polls);
    auto h = opener();
    ASSERT_TRUE(plex_login(h).ok());
    // plex_login returns while the session is still pending; the outcome can be read only once the
    // poller has ended.
    wait_for_pollers();
    auto s = status();
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.token, c.token);

    auto lines = recorder.take_lines();
    auto start = std::find(lines.begin(), lines.end(), "Starting background poller for PIN 7...");
    ASSERT_NE(start, lines.end());
    std::vector<std::string> poll_lines;
    std::string last;
    // The prefix "Poll" covers attempts, responses and errors in one go, while lines of the login
    // thread that fall in between are ignored. For the update line the last match wins, which is
    // the final state.
    for (auto it = start + 1; it != lines.end(); ++it) {
      if (it->rfind("Poll", 0) == 0) poll_lines.push_back(*it);
      if (it->rfind("Updated login state", 0) == 0) last = *it;
    }
    EXPECT_EQ(poll_lines, c.poll_lines);
    EXPECT_EQ(last, c.last_line);
    for (const auto& l : lines) {
      // The token must not appear in any printed line, only has_token. An empty token is left out
      // because find would report a match in every line.
      if (c.token && !c.token->empty()) {
        EXPECT_EQ(l.find(*c.token), std::string::npos) << l;
      }
    }
  }
}

// Covers the other way to expire: no 404, only waiting answers until the lifetime has run out.
TEST_F(SignIn, DeadlineExpiresAfterTheLastAttempt) {
  // Long compared with the 10 ms pause between polls, so there is time for at least one attempt,
  // yet short enough to wait for.
  use(account.https_url(), 300ms);
  account.pin_created(9, "c9");
  account.pin_polls(9, {FakeAccountService::pin_waiting(9, "c9")});
  auto h = opener();
  ASSERT_TRUE(plex_login(h).ok());
  wait_for_pollers();
  auto s = status();
  EXPECT_EQ(s.status, "expired");
  EXPECT_EQ(s.token, std::nullopt);
  auto lines = recorder.take_lines();
  std::string last;
  int attempts = 0;
  for (const auto& l : lines) {
    if (l.rfind("Polling attempt", 0) == 0) ++attempts;
    if (l.rfind("Updated login state", 0) == 0) last = l;
  }
  // How many polls fit into 300 ms depends on the machine, so the number is counted from the
  // attempt lines. The final poll_count must equal it: running out of time does not count as an
  // attempt.
  EXPECT_GE(attempts, 1);
  EXPECT_EQ(last, "Updated login state: status=Expired, has_token=false, poll_count=" +
                      std::to_string(attempts));
}

// A failed PIN creation returns its cause and leaves no trace: no page is opened and no session is
// made. That is why the rows can follow each other without a reset.
TEST_F(SignIn, PinCreationFailuresLeaveTheSessionAlone) {
  struct Case {
    const char* name;
    Reply reply;
    std::string expected;  // whole text, or a prefix when it ends in "..."
  };
  // HTTP errors quote status and body; parse errors give a position. In the row with the id "12"
  // column 10 is the closing quote of that value, in the duplicate row column 12 is the closing
  // quote of the second id, and in the last row column 8 is the closing brace, where code is found
  // missing.
  const std::vector<Case> cases = {
      {"http 500", Reply::text("database down", 500),
       "create pin http 500 Internal Server Error: database down"},
      {"http 418 json", Reply::json(R"({"error":"x"})", 418),
       R"(create pin http 418 I'm a teapot: {"error":"x"})"},
      {"wrong type", Reply::json(R"({"id":"12","code":"c"})"),
       "create pin parse error: invalid type: string \"12\", expected i64 at line 1 column 10"},
      {"duplicated id", Reply::json(R"({"id":1,"id":2,"code":"c"})"),
       "create pin parse error: duplicate field `id` at line 1 column 12"},
      {"malformed", Reply::json(R"({"id":1,)"),
       "create pin parse error: EOF while parsing a value at line 1 column 8"},
      {"missing code", Reply::json(R"({"id":1})"),
       "create pin parse error: missing field `code` at line 1 column 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    account.route("POST", "/api/v2/pins", "strong=true", c.reply);
    auto h = opener();
    auto r = plex_login(h);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.expected);
    EXPECT_TRUE(recorder.opened_urls().empty());
    // Idle alone would also fit a session without a login, so the next line checks that there is
    // no session identifier at all.
    EXPECT_EQ(status().status, "idle");
    EXPECT_FALSE(session_client_id().value().has_value());
  }
}

TEST_F(SignIn, PinAnswerWithoutExpiresInOrOtherMembersStillSignsIn) {
  account.route(
      "POST", "/api/v2/pins", "strong=true",
      Reply::json(R"({"id":5,"code":"x y/z","product":"p","expiresIn":0,"extra":[1]})", 201));
  // The 404 ends the poller at its first poll, as this test is only about the creation answer.
  account.pin_polls(5, {Reply::text("", 404)});
  auto h = opener();
  auto r = plex_login(h);
  ASSERT_TRUE(r.ok()) << r.error();
  // The code is returned as received; only in the page address is it encoded, with the space as
  // %20 and the slash as %2F.
  EXPECT_EQ(r.value().code, "x y/z");
  EXPECT_EQ(r.value().auth_url,
            "https://signin.test/auth#?clientID=" + r.value().client_id + "&code=x%20y%2Fz");
}

TEST_F(SignIn, TransportFailuresOfPinCreation) {
  // Nothing listens on a port that was just closed.
  FakeAccountService closed;
  closed.start();
  const std::string dead = closed.https_url();
  closed.stop();
  // This service presents a certificate the client does not accept, so the TLS handshake has to
  // fail.
  FakeAccountService untrusted({.untrusted_certificate = true});
  untrusted.pin_created(1, "c");
  untrusted.start();

  // Only a word of the cause is compared, because the rest of the text comes from the layers
  // below. The prefix is fixed and differs from the one for HTTP errors.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dead, "connect"}, {untrusted.https_url(), "certificate"}};
  for (const auto& [origin, cause] : cases) {
    SCOPED_TRACE(origin);
    use(origin);
    auto h = opener();
    auto r = plex_login(h);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("create pin error: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(cause), std::string::npos) << r.error();
    EXPECT_EQ(status().status, "idle");
  }
  // The connection was refused during the handshake, so not even the request with the client
  // identifier reached the service.
  EXPECT_EQ(untrusted.request_count(), 0u);
  untrusted.stop();
}

// The session is stored and its poller runs even though plex_login reports a failure, so a user
// who opens the page by other means can still finish signing in.
TEST_F(SignIn, BrowserThatCannotOpenStillGetsAPoller) {
  account.pin_created(11, "c11");
  account.pin_polls(11, {FakeAccountService::pin_waiting(11, "c11"),
                         FakeAccountService::pin_confirmed(11, "c11", "tok-by-hand")});
  auto h = opener(err("no handler for https"));
  auto r = plex_login(h);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to open browser: no handler for https");
  // The opener records before it fails, so one attempt is expected here, and the count must still
  // be one at the end.
  EXPECT_EQ(recorder.opened_urls().size(), 1u);

  // The pending session is handed back meanwhile, without a second PIN or page.
  auto again = plex_login(h);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value().code, "c11");

  wait_for_pollers();
  auto s = status();
  EXPECT_EQ(s.status, "authorized");
  EXPECT_EQ(s.token, "tok-by-hand");
  EXPECT_EQ(recorder.opened_urls().size(), 1u);
}

// Holds one poll answer at the fake until the test lets it go, so that the session can change
// while that poll is in flight, after the poller last looked at the session.
class HeldPoll {
 public:
  // On the fake's thread; gives up when the test's time runs out, so that a failing test cannot
  // hang the fake.
  void hold() {
    // Announces the arrival first and then waits. Both flags stay set once set, so a release that
    // comes before this call is not lost, and later polls pass straight through after it.
    std::unique_lock<std::mutex> g(m_);
    arrived_ = true;
    cv_.notify_all();
    // The predicate guards against spurious wake-ups. The wait gives up the lock, which lets
    // release and wait_until_arrived take it.
    cv_.wait_until(g, mq::testing::entry_deadline(), [this] { return released_; });
  }
  bool wait_until_arrived() {
    std::unique_lock<std::mutex> g(m_);
    // Returns false when the deadline passes without a poll, so callers must check the result
    // before they rely on a poll being in flight.
    return cv_.wait_until(g, mq::testing::entry_deadline(), [this] { return arrived_; });
  }
  void release() {
    std::lock_guard<std::mutex> g(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool arrived_ = false;
  bool released_ = false;
};

TEST_F(SignIn, AnOldPollerNeverWritesIntoANewerOrLoggedOutSession) {
  // PIN 21's second poll is held until the test lets it answer with a confirmation.
  HeldPoll held;
  // Counted in the handler on the fake's side: the first poll is answered as waiting, and any
  // later one goes to the hold.
  std::atomic<int> polls21{0};
  std::atomic<int> confirmed_answers{0};
  account.pin_created(21, "c21");
  account.route_handler("GET", "/api/v2/pins/21", [&](const fakes::Recorded&) {
    if (++polls21 == 1) return FakeAccountService::pin_waiting(21, "c21");
    held.hold();
    ++confirmed_answers;
    return FakeAccountService::pin_confirmed(21, "c21", "tok-old");
  });
  auto h = opener();
  auto first = plex_login(h);
  ASSERT_TRUE(first.ok());
  // From here on the old poller has sent its request and cannot look at the session again before
  // the answer comes, which is the moment the test needs.
  ASSERT_TRUE(held.wait_until_arrived());

  // Signed out, then a new sign-in with PIN 22 while the PIN 21 poll is in flight.
  ASSERT_TRUE(plex_logout().ok());
  // PIN 22 is set up after the logout, so the next plex_login gets it. Its polls stay waiting
  // until end22 is set, which keeps the new session pending while the old answer arrives.
  account.pin_created(22, "c22");
  std::atomic<bool> end22{false};
  account.route_handler("GET", "/api/v2/pins/22", [&](const fakes::Recorded&) {
    return end22 ? Reply::text("", 404) : FakeAccountService::pin_waiting(22, "c22");
  });
  auto second = plex_login(h);
  ASSERT_TRUE(second.ok()) << second.error();
  // A new session gets a new client identifier, so the two logins cannot be mistaken for each
  // other.
  EXPECT_NE(second.value().client_id, first.value().client_id);

  // The first PIN is confirmed late: its poller ends, and the new session stays its own.
  held.release();
  while (confirmed_answers == 0 && time_left().count() > 0) std::this_thread::sleep_for(10ms);
  // The counter goes up just before the fake returns the confirmation, so the answer may still be
  // on its way. That is what the pause after this line allows for.
  ASSERT_GT(confirmed_answers.load(), 0);
  std::this_thread::sleep_for(200ms);  // time for a wrongful write to land
  auto s = status();
  EXPECT_EQ(s.status, "pending");
  EXPECT_EQ(s.token, std::nullopt);

  // Makes the next poll of PIN 22 answer 404. The new session then expires through its own poller,
  // which shows that the old one neither ended nor changed it.
  end22 = true;
  wait_for_pollers();
  s = status();
  EXPECT_EQ(s.status, "expired");
  EXPECT_EQ(s.token, std::nullopt);
  // The late token must not have been printed either, even though the old poller did receive it.
  for (const auto& l : recorder.take_lines()) EXPECT_EQ(l.find("tok-old"), std::string::npos) << l;
}

TEST_F(SignIn, ALateConfirmationDoesNotSignALoggedOutUserIn) {
  // The confirmation is on its way when the user signs out.
  HeldPoll held;
  // Same arrangement as for PIN 21, but with no new login afterwards: the late token meets a
  // session that was logged out and must be discarded.
  std::atomic<int> polls{0};
  account.pin_created(23, "c23");
  account.route_handler("GET", "/api/v2/pins/23", [&](const fakes::Recorded&) {
    if (++polls == 1) return FakeAccountService::pin_waiting(23, "c23");
    held.hold();
    return FakeAccountService::pin_confirmed(23, "c23", "tok-late");
  });
  auto h = opener();
  ASSERT_TRUE(plex_login(h).ok());
  ASSERT_TRUE(held.wait_until_arrived());
  ASSERT_TRUE(plex_logout().ok());
  // Released only after the logout has returned, so the confirmation surely arrives in a
  // logged-out session.
  held.release();
  wait_for_pollers();
  auto s = status();
  EXPECT_EQ(s.status, "idle");
  EXPECT_EQ(s.token, std::nullopt);
}

// Runs `action` once, on the poller's thread, right after the first poll was answered: the
// poller is then between two polls.
void after_first_poll(std::function<void()> action) {
  // Builds on the options now in force, which keeps the short pauses and the recorder. It has to
  // be called after use and before the login whose first poll it should catch.
  Options o = options();
  // The flag is shared because a std::function must be copyable and an atomic is not; this way all
  // copies of the printer see the same flag.
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The earlier printer is copied into the capture before o.print is replaced, so the new one
  // calls the recorder and not itself.
  o.print = [print = o.print, action = std::move(action), done](std::string_view line) {
    print(line);
    // The line is recorded first and the recorder's lock is free again, so the action may call
    // commands that print. The exchange keeps it to one run: in the login, logout, login test the
    // poller of PIN 62 also prints a first response, and a second run would log that session out.
    if (line.rfind("Poll response 1:", 0) == 0 && !done->exchange(true)) action();
  };
  set_options_for_tests(o);
}

TEST_F(SignIn, ALogoutStopsThePollerAtItsNextWakeUp) {
  account.pin_created(51, "c51");
  account.pin_polls(51, {FakeAccountService::pin_waiting(51, "c51")});
  // Logging out between two polls means that the poller must notice on waking, before it sends
  // another request.
  after_first_poll([] { EXPECT_TRUE(plex_logout().ok()); });
  auto h = opener();
  ASSERT_TRUE(plex_login(h).ok());
  wait_for_pollers();
  // Exactly one poll: a second one would mean that the poller asked again without checking its
  // session first.
  EXPECT_EQ(polls_of(51), 1u);
  EXPECT_EQ(status().status, "idle");
}

TEST_F(SignIn, LoginLogoutLoginLeavesOnlyTheNewPollerRunning) {
  account.pin_created(61, "c61");
  account.pin_polls(61, {FakeAccountService::pin_waiting(61, "c61")});
  auto h = opener();
  // Both the logout and the new login happen on the first poller's thread, before it goes on to
  // its pause. When it wakes there is a pending session again, but not its own, so checking for
  // pending alone would not stop it.
  after_first_poll([&] {
    EXPECT_TRUE(plex_logout().ok());
    account.pin_created(62, "c62");
    account.pin_polls(
        62, {FakeAccountService::pin_waiting(62, "c62"), FakeAccountService::pin_waiting(62, "c62"),
             FakeAccountService::pin_confirmed(62, "c62", "tok-62")});
    auto second = plex_login(h);
    EXPECT_TRUE(second.ok() && second.value().code == "c62");
  });
  ASSERT_TRUE(plex_login(h).ok());
  wait_for_pollers();
  // One poll for the old PIN, and for the new one exactly its three scripted answers, the last of
  // which confirms.
  EXPECT_EQ(polls_of(61), 1u);
  EXPECT_EQ(polls_of(62), 3u);
  auto s = status();
  EXPECT_EQ(s.status, "authorized");
  EXPECT_EQ(s.token, "tok-62");
}

// An authorized session is not handed back as a pending one is: the next login makes a new PIN and
// client identifier, opens the page again and drops the old token.
TEST_F(SignIn, NewLoginAfterAnOutcomeStartsOver) {
  account.pin_created(31, "c31");
  account.pin_polls(31, {FakeAccountService::pin_confirmed(31, "c31", "tok-31")});
  auto h = opener();
  auto first = plex_login(h);
  ASSERT_TRUE(first.ok());
  wait_for_pollers();
  ASSERT_EQ(status().token, "tok-31");

  account.pin_created(32, "c32");
  account.pin_polls(32, {FakeAccountService::pin_waiting(32, "c32")});
  auto second = plex_login(h);
  ASSERT_TRUE(second.ok());
  EXPECT_NE(second.value().client_id, first.value().client_id);
  EXPECT_EQ(second.value().code, "c32");
  auto s = status();
  EXPECT_EQ(s.status, "pending");
  // tok-31 belonged to the finished session and must not show through while the new one is
  // pending.
  EXPECT_EQ(s.token, std::nullopt);
  EXPECT_EQ(recorder.opened_urls().size(), 2u);
  EXPECT_EQ(current_client_id(), second.value().client_id);

  // The user signs out while the poller still runs; it stops at its next wake-up.
  ASSERT_TRUE(plex_logout().ok());
  // The logout clears status and token but keeps the client identifier, as the last check in this
  // group shows.
  s = status();
  EXPECT_EQ(s.status, "idle");
  EXPECT_EQ(s.token, std::nullopt);
  EXPECT_EQ(current_client_id(), second.value().client_id);
  account.pin_polls(32, {Reply::text("", 404)});
}

TEST_F(SignIn, AnEarlierTokenQuotedByTheAccountServiceIsRedacted) {
  // Contains a space, plus, slash and equals sign, so its plain and percent-encoded forms differ
  // and both have to be recognised.
  const std::string token = "tok +/=31";
  account.pin_created(41, "c41");
  account.pin_polls(41, {Reply::json(R"({"authToken":"tok +/=31"})")});
  auto h = opener();
  ASSERT_TRUE(plex_login(h).ok());
  wait_for_pollers();
  ASSERT_EQ(status().token, token);

  // The session with the earlier token still exists when this login fails, so the token is known
  // and can be searched for in the quoted answer.
  account.route("POST", "/api/v2/pins", "strong=true",
                Reply::text("saw tok +/=31 and tok%20%2B%2F%3D31 and X-Plex-Token=abc&x", 500));
  auto r = plex_login(h);
  ASSERT_FALSE(r.ok());
  // Both forms of the known token are replaced. The third value, abc, is not that token: it is
  // replaced because it follows X-Plex-Token=, up to the next ampersand.
  EXPECT_EQ(r.error(),
            "create pin http 500 Internal Server Error: saw <redacted> and <redacted> and "
            "X-Plex-Token=<redacted>&x");
  // Looks for the tail of the token, so a line containing only part of it would fail as well.
  for (const auto& l : recorder.take_lines()) EXPECT_EQ(l.find("+/=31"), std::string::npos) << l;
}

TEST(SignInOptions, OriginsComeFromTheEnvironmentWhenSet) {
  // The variables are cleared first because the environment of the test run might already set
  // them.
  unsetenv("MARQUILL_ACCOUNT_ORIGIN");
  unsetenv("MARQUILL_SIGNIN_ORIGIN");
  Options d = default_options();
  EXPECT_EQ(d.account_origin, "https://plex.tv");
  EXPECT_EQ(d.signin_origin, "https://app.plex.tv");
  EXPECT_EQ(d.poll_wait, 1000ms);
  EXPECT_EQ(d.error_pause, 2000ms);
  EXPECT_EQ(d.poll_lifetime, 300000ms);

  // One origin has a closing slash and one has not: the slash is removed, so that paths starting
  // with a slash can be appended. request::account_origin must read the same variable in the same
  // way.
  setenv("MARQUILL_ACCOUNT_ORIGIN", "https://127.0.0.1:4443/", 1);
  setenv("MARQUILL_SIGNIN_ORIGIN", "https://127.0.0.2:4444", 1);
  Options e = default_options();
  EXPECT_EQ(e.account_origin, "https://127.0.0.1:4443");
  EXPECT_EQ(request::account_origin(), "https://127.0.0.1:4443");
  EXPECT_EQ(e.signin_origin, "https://127.0.0.2:4444");
  // The environment belongs to the whole process, so it is cleared again for tests that call
  // default_options later.
  unsetenv("MARQUILL_ACCOUNT_ORIGIN");
  unsetenv("MARQUILL_SIGNIN_ORIGIN");
}

TEST_F(SignIn, APoisonedLockFailsEveryCommand) {
  // An exception thrown inside the lock marks it as poisoned. It still reaches the caller, and
  // every later command answers with an error instead of using a state that may be half changed.
  EXPECT_THROW((void)LOGIN.with([](std::optional<LoginState>&) { throw std::runtime_error("x"); }),
               std::runtime_error);
  auto h = opener();
  auto login = plex_login(h);
  ASSERT_FALSE(login.ok());
  EXPECT_EQ(login.error(), "poisoned lock: another task failed inside");
  auto st = plex_login_status();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "poisoned lock: another task failed inside");
  auto out = plex_logout();
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "poisoned lock: another task failed inside");
  // The login fails on the lock before it asks for a PIN, so no request goes out and no page is
  // opened.
  EXPECT_EQ(account.request_count(), 0u);
  EXPECT_TRUE(recorder.opened_urls().empty());
  // The reads still get an identifier.
  EXPECT_EQ(current_client_id(), request::fallback_client_id());
}

}  // namespace
}  // namespace mq::plex::auth
