#pragma once
// Account sign-in with a PIN confirmed on the web sign-in page, and the process-wide sign-in
// session that the library reads take their client identifier from.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"
#include "plex/http/http.hpp"

namespace mq::plex::auth {

enum class LoginStatus { Pending, Authorized, Error, Expired, Idle };

// "pending", "authorized", ... (JSON) and "Pending", "Authorized", ... (printed lines).
std::string_view status_json(LoginStatus s);
std::string_view status_name(LoginStatus s);

struct LoginState {
  std::string client_id;
  std::string code;  // empty for a session made by plex_logout
  std::optional<std::string> token;
  LoginStatus status = LoginStatus::Idle;
  // The PIN this session waits for. Only the poller started for this PIN may write its outcome
  // here; a logout clears it so that a late confirmation cannot sign a logged-out user back in.
  // A poller that wakes up to find another PIN here (or none) stops without asking again.
  std::optional<std::int64_t> pin_id;
};

inline constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";

// The one sign-in session of the process behind one mutex. A holder that throws while holding
// the lock poisons it: every later access fails with kPoisoned and changes nothing.
class Login {
 public:
  // Runs `fn(std::optional<LoginState>&)` under the lock. Fails with kPoisoned when poisoned.
  template <class Fn, class R = std::invoke_result_t<Fn&, std::optional<LoginState>&>>
  Result<std::conditional_t<std::is_void_v<R>, Unit, R>> with(Fn&& fn) {
    std::lock_guard<std::mutex> g(mutex_);
    if (poisoned_) return err(std::string(kPoisoned));
    try {
      if constexpr (std::is_void_v<R>) {
        fn(state_);
        return Unit{};
      } else {
        return fn(state_);
      }
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  // Tests only: back to a fresh process (no session, not poisoned).
  void reset_for_tests();

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<LoginState> state_;
};

// Never destroyed: PIN pollers may still be running when the process exits.
extern Login& LOGIN;

// The session's client identifier, when a session exists.
Result<std::optional<std::string>> session_client_id();

// The client identifier the library reads send: the session's when a session exists, else the
// process's fallback identifier (also when the session lock is poisoned). Never fails.
std::string current_client_id();

// Answers.
struct LoginStartResult {
  std::string status;
  std::string code;
  std::string client_id;
  std::string auth_url;
};
MQ_JSON_RECORD(LoginStartResult, status, code, client_id, auth_url)

struct LoginStatusResponse {
  std::string status;
  std::optional<std::string> token;
};
MQ_JSON_RECORD(LoginStatusResponse, status, token)

// The account service's answer to PIN creation.
struct PinCreateResp {
  std::int64_t id = 0;
  std::string code;
  std::optional<std::int64_t> expiresIn;
};
MQ_JSON_RECORD(PinCreateResp, id, code, expiresIn)

// ---- Account-service requests -------------------------------------------------------------

// The sign-in header set, in its fixed order, added to a request under construction.
void with_plex_headers(http::Request& request, std::string_view client_id);

// "<sign-in origin>/auth#?clientID=<id>&code=<code>".
std::string auth_url(std::string_view signin_origin, std::string_view client_id,
                     std::string_view code);

// The client every account-service request is sent with: 30 s in all, certificates verified.
Result<http::Client> make_account_client();

Result<PinCreateResp> create_pin(const http::Client& client, std::string_view account_origin,
                                 std::string_view client_id);

struct PollResult {
  bool expired = false;
  std::optional<std::string> token;
};
Result<PollResult> poll_pin(const http::Client& client, std::string_view account_origin,
                            std::int64_t pin_id, std::string_view client_id);

// ---- Configuration and test seams ---------------------------------------------------------

inline constexpr std::string_view kSigninOrigin = "https://app.plex.tv";

struct Options {
  // Both origins can be moved by MARQUILL_ACCOUNT_ORIGIN / MARQUILL_SIGNIN_ORIGIN.
  std::string account_origin;
  std::string signin_origin;
  std::chrono::milliseconds poll_wait{1000};
  std::chrono::milliseconds error_pause{2000};
  std::chrono::milliseconds poll_lifetime{300000};
  // Makes one account-service client; a failure carries the client's description.
  std::function<Result<http::Client>()> make_client;
  // Receives every printed line (without its line break).
  std::function<void(std::string_view)> print;
};

// The options in force: defaults, the environment, then whatever a test set.
Options options();
// Tests only: replaces the options (nullopt restores the defaults).
void set_options_for_tests(std::optional<Options> o);
// The built-in options (production origins unless the environment moves them).
Options default_options();

// Tests only: blocks until every PIN poller started so far has ended.
void wait_for_pollers();

// ---- Operations ---------------------------------------------------------------------------

// Opens a URL in the user's default browser.
using OpenUrl = std::function<Status(std::string_view url)>;

Result<LoginStartResult> plex_login(const OpenUrl& open_url);
Result<LoginStatusResponse> plex_login_status();
Status plex_logout();

}  // namespace mq::plex::auth
