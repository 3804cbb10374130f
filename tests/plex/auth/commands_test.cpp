// The sign-in and token-store commands as the page reaches them, through the dispatcher.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/support.hpp"
#include "fakes/fake_server.hpp"
#include "plex/auth/auth.hpp"
#include "plex/http/http.hpp"
#include "support/budget.hpp"

namespace mq::plex::auth {
namespace {

using namespace std::chrono_literals;

// Runs one sign-in from start to logout against a fake account service. The login answers at once
// with a pending code, a background poller fetches the token, and the status command then reports
// it.
TEST(SignInCommands, RoutedWithTheirAnswersAndTheOpener) {
  http::set_extra_ca_pem(fakes::TestCa::instance().pem());
  fakes::FakeAccountService account;
  account.pin_created(77, "code77");
  account.pin_polls(77, {fakes::FakeAccountService::pin_confirmed(77, "code77", "tok-77")});
  account.start();
  Options o = default_options();
  o.account_origin = account.https_url();
  // Nothing serves this host. It only has to appear in the URL handed to the opener.
  o.signin_origin = "https://signin.test";
  o.poll_wait = 10ms;
  o.error_pause = 10ms;
  o.poll_lifetime = 4 * mq::testing::kPrompt;  // out of reach: the first poll confirms
  o.print = [](std::string_view) {};
  set_options_for_tests(o);

  auto handle = test::quiet_app();
  // Guards `opened`, so the opener may be called from a thread other than the one that checks the
  // list.
  std::mutex m;
  std::vector<std::string> opened;
  handle->open_url = [&](std::string_view url) -> Status {
    std::lock_guard<std::mutex> g(m);
    opened.emplace_back(url);
    return ok_status();
  };

  auto login = test::call("plex_login", test::json_payload("{}"), handle);
  ASSERT_TRUE(login.ok) << login.body;
  auto v = json::parse(login.body);
  ASSERT_TRUE(v.ok());
  // The id is read back from the answer, not fixed in the test, and the expected URL is built from
  // it.
  const std::string id = v.value()["client_id"].get<std::string>();
  const std::string url = "https://signin.test/auth#?clientID=" + id + "&code=code77";
  EXPECT_EQ(login.body, R"({"status":"pending","code":"code77","client_id":")" + id +
                            R"(","auth_url":")" + url + R"("})");
  {
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(opened, std::vector<std::string>{url});
  }

  // Without this wait the status below could still be pending, because the login returns before
  // its poll is confirmed.
  wait_for_pollers();
  auto st = test::call_json("plex_login_status", "{}");
  ASSERT_TRUE(st.ok);
  EXPECT_EQ(st.body, R"({"status":"authorized","token":"tok-77"})");

  auto out = test::call_json("plex_logout", "{}");
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.body, "null");
  // Logging out drops the token and the authorized state together, and the token is written as
  // null, not left out.
  st = test::call_json("plex_login_status", "{}");
  EXPECT_EQ(st.body, R"({"status":"idle","token":null})");

  set_options_for_tests(std::nullopt);
  account.stop();
}

TEST(TokenStoreCommands, TokenArgumentIsCheckedBeforeTheKeyringIsReached) {
  // Missing, wrong type and null must all fail as argument errors whose text names both the
  // argument and the command.
  for (const char* args : {"{}", R"({"token":5})", R"({"token":null})"}) {
    SCOPED_TRACE(args);
    auto a = test::call_json("secure_save_token", args);
    EXPECT_TRUE(test::is_arg_error(a)) << a.body;
    EXPECT_NE(a.body.find("`token`"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("secure_save_token"), std::string::npos) << a.body;
  }
}

}  // namespace
}  // namespace mq::plex::auth
