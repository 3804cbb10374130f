/*
 * Signs the user in with a PIN: a PIN is created at the account service, the browser opens its
 * page, and a background thread polls until a token arrives or time runs out. The whole session
 * lives in LOGIN, and the commands and the poller reach it through LOGIN.with, which hands them
 * the state under its lock. Requests are made outside that lock, so the session can change while
 * one is on its way. The poller therefore compares PIN and client identifier again before it
 * writes its outcome. Logging out or signing in anew makes that comparison fail, which is how an
 * old poller ends.
 */
#include "plex/auth/auth.hpp"

#include "core/version/version.hpp"
#include "plex/request/request.hpp"

#include <condition_variable>
#include <cstdio>
#include <thread>

namespace mq::plex::auth {

// Never deleted, so a detached poller still running while the process exits does not find a
// destroyed session.
Login& LOGIN = *new Login();

void Login::reset_for_tests() {
  // Takes the mutex directly, as the poison mark has to be cleared along with the session.
  std::lock_guard<std::mutex> g(mutex_);
  poisoned_ = false;
  state_.reset();
}

std::string_view status_json(LoginStatus s) {
  switch (s) {
    case LoginStatus::Pending:
      return "pending";
    case LoginStatus::Authorized:
      return "authorized";
    case LoginStatus::Error:
      return "error";
    case LoginStatus::Expired:
      return "expired";
    case LoginStatus::Idle:
      return "idle";
  }
  // Reached only by a value that is none of the enumerators.
  return "idle";
}

// These spellings go into the log lines; the lower-case ones from status_json go into the command
// results.
std::string_view status_name(LoginStatus s) {
  switch (s) {
    case LoginStatus::Pending:
      return "Pending";
    case LoginStatus::Authorized:
      return "Authorized";
    case LoginStatus::Error:
      return "Error";
    case LoginStatus::Expired:
      return "Expired";
    case LoginStatus::Idle:
      return "Idle";
  }
  return "Idle";
}

Result<std::optional<std::string>> session_client_id() {
  // Two layers: an error when the session could not be reached, an empty value when there is no
  // session.
  return LOGIN.with([](std::optional<LoginState>& s) -> std::optional<std::string> {
    if (!s) return std::nullopt;
    return s->client_id;
  });
}

std::string current_client_id() {
  // The lock is released before the fallback is made; a poisoned lock still yields an identifier.
  try {
    auto id = session_client_id();
    // A session that was logged out still has its identifier, so it goes on being used until the
    // next sign-in replaces it.
    if (id && id.value()) return *id.value();
  } catch (...) {
  }
  return request::fallback_client_id();
}

// ---- Helpers ------------------------------------------------------------------------------

std::string auth_url(std::string_view signin_origin, std::string_view client_id,
                     std::string_view code) {
  // The values stand after "#", in the fragment, which a browser does not send with its request;
  // the page itself has to read them.
  return std::string(signin_origin) + "/auth#?clientID=" + http::percent_encode(client_id) +
         "&code=" + http::percent_encode(code);
}

// ---- Account-service requests -------------------------------------------------------------

void with_plex_headers(http::Request& request, std::string_view client_id) {
  // Both PIN requests parse their answers as JSON, so the Accept header matters as much as the
  // identifying ones.
  request.header("X-Plex-Client-Identifier", std::string(client_id))
      .header("X-Plex-Product", "Marquill")
      .header("X-Plex-Version", version::kText)
      .header("X-Plex-Device-Name", "Marquill")
      .header("X-Plex-Device", "linux")
      .header("X-Plex-Platform", "linux")
      .header("Accept", "application/json");
}

Result<http::Client> make_account_client() {
  http::Options o;
  // Limits each request to 30 seconds, so one that hangs cannot hold up a sign-in or the poller
  // for good.
  o.total_timeout = std::chrono::seconds(30);
  return http::Client::create(o);
}

namespace {

// A body that cannot be read counts as the empty text.
std::string body_text(const http::Response& r) {
  auto t = r.text();
  return t ? t.value() : std::string();
}

}  // namespace

Result<PinCreateResp> create_pin(const http::Client& client, std::string_view account_origin,
                                 std::string_view client_id) {
  http::Request req;
  req.method = "POST";
  req.url = std::string(account_origin) + "/api/v2/pins?strong=true";
  with_plex_headers(req, client_id);
  http::Outcome out = client.send(req);
  if (!out) return err("create pin error: " + out.failure().describe());
  const http::Response& r = out.response();
  // Read before the status is checked, because the error text for a failed status quotes the body.
  const std::string body = body_text(r);
  if (!r.success()) return err("create pin http " + r.status_text() + ": " + body);
  auto pin = json::from_text<PinCreateResp>(body);
  if (!pin) return err("create pin parse error: " + pin.error());
  return std::move(pin).value();
}

Result<PollResult> poll_pin(const http::Client& client, std::string_view account_origin,
                            std::int64_t pin_id, std::string_view client_id) {
  http::Request req;
  req.method = "GET";
  req.url = std::string(account_origin) + "/api/v2/pins/" + std::to_string(pin_id);
  with_plex_headers(req, client_id);
  http::Outcome out = client.send(req);
  if (!out) return err("poll pin error: " + out.failure().describe());
  const http::Response& r = out.response();
  const std::string body = body_text(r);
  // Must come before the success check: a 404 means the PIN is gone and ends the polling, while an
  // error would be retried until the deadline.
  if (r.status == 404) return PollResult{true, std::nullopt};
  if (!r.success()) return err("poll pin http " + r.status_text() + ": " + body);
  auto v = json::parse(body);
  if (!v) return err("poll pin parse error: " + v.error());
  PollResult res;
  const json::Value& doc = v.value();
  if (doc.is_object()) {
    auto it = doc.find("authToken");
    if (it != doc.end() && it->is_string()) {
      res.token = it->get<std::string>();
    } else {
      // Also tried when authToken is present but not a string, such as null.
      auto alt = doc.find("auth_token");
      if (alt != doc.end() && alt->is_string()) res.token = alt->get<std::string>();
    }
  }
  // Without a string token the result is neither expired nor authorized, which tells the poller to
  // go on.
  return res;
}

// ---- Options ------------------------------------------------------------------------------

namespace {

// Guards g_test_options, which pollers and commands on other threads may read while a test sets
// it.
std::mutex g_options_mutex;
std::optional<Options> g_test_options;

std::mutex g_print_mutex;

void print_stdout(std::string_view line) {
  // Text, line break and flush are separate calls; the lock keeps lines from different threads
  // from mixing.
  std::lock_guard<std::mutex> g(g_print_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Pollers still running, so tests can wait for them.
std::mutex g_pollers_mutex;
// Signalled when g_pollers falls to zero; both are used under g_pollers_mutex.
std::condition_variable g_pollers_cv;
int g_pollers = 0;

}  // namespace

Options default_options() {
  Options o;
  o.account_origin = request::account_origin();
  o.signin_origin = request::origin_from_env("MARQUILL_SIGNIN_ORIGIN", kSigninOrigin);
  o.make_client = make_account_client;
  o.print = print_stdout;
  return o;
}

Options options() {
  {
    std::lock_guard<std::mutex> g(g_options_mutex);
    // Returned as a copy, so a command or poller keeps the options it started with even if a test
    // changes them later.
    if (g_test_options) return *g_test_options;
  }
  return default_options();
}

void set_options_for_tests(std::optional<Options> o) {
  std::lock_guard<std::mutex> g(g_options_mutex);
  g_test_options = std::move(o);
}

void wait_for_pollers() {
  std::unique_lock<std::mutex> g(g_pollers_mutex);
  // The condition is tested before waiting, so this returns at once when no poller runs.
  g_pollers_cv.wait(g, [] { return g_pollers == 0; });
}

// ---- The PIN poller -----------------------------------------------------------------------

namespace {

// Whether `s` is still the session that waits for this poller's PIN. A logout clears the PIN;
// a new sign-in replaces the session.
bool waits_for(const std::optional<LoginState>& s, std::int64_t pin_id,
               const std::string& client_id) {
  // With no session, or with the PIN cleared, the comparison is simply false.
  return s && s->pin_id == pin_id && s->client_id == client_id;
}

// False too when the lock is poisoned: no outcome could be written anyway.
bool still_waited_for(std::int64_t pin_id, const std::string& client_id) {
  try {
    auto r =
        LOGIN.with([&](std::optional<LoginState>& s) { return waits_for(s, pin_id, client_id); });
    return r && r.value();
  } catch (...) {
    return false;
  }
}

// Takes its arguments by value, since it runs on a detached thread that outlives the call that
// started it.
void run_poller(Options opt, std::string client_id, std::int64_t pin_id) {
  const std::string pin = std::to_string(pin_id);
  opt.print("Starting background poller for PIN " + pin + "...");
  auto made = opt.make_client();
  if (!made) {
    opt.print("Failed to create poll client: " + made.error());
    return;
  }
  const http::Client& client = made.value();

  // A steady clock keeps changes to the system time from moving the deadline. It is tested only
  // between rounds, so the last wait and request may run past it.
  const auto deadline = std::chrono::steady_clock::now() + opt.poll_lifetime;
  LoginStatus outcome = LoginStatus::Pending;
  std::optional<std::string> token;
  std::int32_t count = 0;
  while (std::chrono::steady_clock::now() < deadline && outcome == LoginStatus::Pending) {
    // The wait comes first, so even the first request goes out only after one poll_wait.
    std::this_thread::sleep_for(opt.poll_wait);
    // Signed out or signed in anew meanwhile: nobody waits for this PIN any more, so the account
    // service is not asked again.
    if (!still_waited_for(pin_id, client_id)) return;
    ++count;
    opt.print("Polling attempt " + std::to_string(count) + " for PIN " + pin + "...");
    auto r = poll_pin(client, opt.account_origin, pin_id, client_id);
    if (!r) {
      // The error may quote an answer body, so it goes through redact before it is printed.
      opt.print("Poll error " + std::to_string(count) + ": " +
                http::redact(r.error(), std::nullopt));
      // A failed poll does not end the sign-in. The next attempt follows after error_pause plus
      // the usual poll_wait.
      std::this_thread::sleep_for(opt.error_pause);
      continue;
    }
    const PollResult& p = r.value();
    opt.print("Poll response " + std::to_string(count) + ": expired=" +
              (p.expired ? "true" : "false") + ", has_token=" + (p.token ? "true" : "false"));
    // When neither branch applies the outcome stays Pending and the loop runs again.
    if (p.expired) {
      outcome = LoginStatus::Expired;
    } else if (p.token) {
      outcome = LoginStatus::Authorized;
      token = p.token;
    }
  }
  // Time ran out with no decision. Left as Pending, the session would make plex_login hand back
  // the old PIN instead of creating a new one.
  if (outcome == LoginStatus::Pending) outcome = LoginStatus::Expired;

  try {
    (void)LOGIN.with([&](std::optional<LoginState>& s) {
      // The session may have been logged out or replaced while the last poll was on its way.
      if (!waits_for(s, pin_id, client_id)) return;
      // Status and token change under one lock, so plex_login_status cannot see Authorized without
      // its token.
      s->status = outcome;
      s->token = outcome == LoginStatus::Authorized ? token : std::nullopt;
      opt.print(std::string("Updated login state: status=") + std::string(status_name(outcome)) +
                ", has_token=" + (s->token ? "true" : "false") +
                ", poll_count=" + std::to_string(count));
    });
  } catch (...) {
    // The lock is poisoned now; the poller just ends.
  }
}

void start_poller(const Options& opt, const std::string& client_id, std::int64_t pin_id) {
  {
    std::lock_guard<std::mutex> g(g_pollers_mutex);
    // Counted before the thread exists, so wait_for_pollers cannot see zero between the start and
    // the thread's first step.
    ++g_pollers;
  }
  // Has to run exactly once for each increment: at the end of the thread, or in the catch below
  // when no thread was started.
  auto finished = [] {
    std::lock_guard<std::mutex> g(g_pollers_mutex);
    if (--g_pollers == 0) g_pollers_cv.notify_all();
  };
  try {
    // Everything is captured by copy, because the references passed in may be gone while the
    // detached thread still runs.
    std::thread([opt, client_id, pin_id, finished] {
      // An exception leaving a thread function would end the process; catching it here also makes
      // sure finished() is reached.
      try {
        run_poller(opt, client_id, pin_id);
      } catch (...) {
      }
      finished();
    }).detach();
  } catch (const std::exception& e) {
    // No thread: the session stays pending until a logout, as when the poll client fails.
    opt.print(std::string("Failed to start poller: ") + e.what());
    finished();
  }
}

}  // namespace

// ---- Commands -----------------------------------------------------------------------------

Result<LoginStartResult> plex_login(const OpenUrl& open_url) {
  // One copy of the options serves the whole sign-in and is handed on to the poller.
  Options opt = options();
  opt.print("Starting Plex login process...");

  // A sign-in still waiting for its PIN is handed back as it is.
  std::optional<std::string> previous_token;
  auto pending = LOGIN.with([&](std::optional<LoginState>& s) -> std::optional<LoginStartResult> {
    if (!s) return std::nullopt;
    if (s->status != LoginStatus::Pending) {
      // Kept only so that the old token can be blotted out of the error texts below.
      previous_token = s->token;
      return std::nullopt;
    }
    return LoginStartResult{std::string(status_json(LoginStatus::Pending)), s->code, s->client_id,
                            auth_url(opt.signin_origin, s->client_id, s->code)};
  });
  if (!pending) return Error{pending.error()};
  // The page address is rebuilt from the stored code and identifier. No new PIN is made, no
  // browser opened and no second poller started.
  if (pending.value()) return *pending.value();

  // A new identifier for each sign-in also sets this session apart from an earlier one whose
  // poller may still be running.
  const std::string client_id = request::new_uuid_v4();
  auto made = opt.make_client();
  if (!made)
    return err("Failed to create HTTP client: " + http::redact(made.error(), previous_token));
  opt.print("Creating Plex PIN...");
  auto pin = create_pin(made.value(), opt.account_origin, client_id);
  // Returning here leaves the stored session as it was, so a failed attempt does not throw away an
  // earlier token.
  if (!pin) return err(http::redact(pin.error(), previous_token));
  const PinCreateResp& p = pin.value();
  opt.print("Created PIN with ID: " + std::to_string(p.id));

  const std::string url = auth_url(opt.signin_origin, client_id, p.code);
  // Stored before the poller starts, because a poller that does not find its PIN in the session
  // ends without asking.
  auto stored = LOGIN.with([&](std::optional<LoginState>& s) {
    s = LoginState{client_id, p.code, std::nullopt, LoginStatus::Pending, p.id};
  });
  if (!stored) return Error{stored.error()};

  opt.print("Auth URL: " + url);
  opt.print("Saving login state...");
  opt.print("Opening browser for authentication...");
  // An empty open_url is treated like a browser that failed to open.
  Status opened = open_url ? open_url(url) : Status(err("no opener available"));
  // The poller runs even when the browser could not be opened: the user may open the page
  // by hand, and without it the session would stay pending until a logout.
  start_poller(opt, client_id, p.id);
  // The caller gets an error although the session is pending and polled; calling plex_login again
  // meanwhile returns the same code and page address.
  if (!opened) return err("Failed to open browser: " + opened.error());

  return LoginStartResult{std::string(status_json(LoginStatus::Pending)), p.code, client_id, url};
}

Result<LoginStatusResponse> plex_login_status() {
  Options opt = options();
  opt.print("Checking login status...");
  return LOGIN.with([&](std::optional<LoginState>& s) {
    // No session is reported as idle, not as an error; an error here means the session could not
    // be reached.
    if (!s) {
      opt.print("No active login session found");
      return LoginStatusResponse{std::string(status_json(LoginStatus::Idle)), std::nullopt};
    }
    opt.print("Current login status: " + std::string(status_name(s->status)) +
              ", has_token: " + (s->token ? "true" : "false"));
    // The token is passed on as stored, and the poller stores one only together with Authorized.
    return LoginStatusResponse{std::string(status_json(s->status)), s->token};
  });
}

Status plex_logout() {
  std::string fresh_id;
  // Made outside the lock: the lock only ever guards copies and assignments.
  fresh_id = request::new_uuid_v4();
  auto r = LOGIN.with([&](std::optional<LoginState>& s) {
    // The identifier and code stay. Clearing the PIN is what stops a running poller: its next
    // check no longer matches, and an answer already on its way is dropped.
    if (s) {
      s->token.reset();
      s->status = LoginStatus::Idle;
      s->pin_id.reset();
    } else {
      // With no session yet, an idle one is stored, so current_client_id returns this fresh
      // identifier from now on instead of the fallback.
      s = LoginState{fresh_id, "", std::nullopt, LoginStatus::Idle, std::nullopt};
    }
  });
  // Fails only when the session could not be reached; logging out twice is no error.
  if (!r) return Error{r.error()};
  return ok_status();
}

}  // namespace mq::plex::auth
