// Where calls run and how they are answered: quick calls one at a time and in order on the
// command thread, long calls each on their own, every call answered exactly once.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatch_internal.hpp"
#include "core/command/call.hpp"
#include "support.hpp"

namespace mq::app {
namespace {

using command::Answer;
using command::Call;
using command::JsonText;
using command::Reply;

using namespace std::chrono_literals;
using mq::testing::entry_deadline;
using mq::testing::kPrompt;

// Collects answers from whichever thread gives them.
class Answers {
 public:
  Reply reply_for(std::string tag) {
    return [this, tag = std::move(tag)](Answer a) {
      std::lock_guard lock(mutex_);
      got_.push_back({tag, std::move(a)});
      changed_.notify_all();
    };
  }
  bool wait_for_count(std::size_t n,
                      std::chrono::steady_clock::time_point until = entry_deadline()) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, until, [&] { return got_.size() >= n; });
  }
  std::vector<std::pair<std::string, Answer>> all() {
    std::lock_guard lock(mutex_);
    return got_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Answer>> got_;
};

// --- Handlers of our own -------------------------------------------------------------------

std::atomic<int> g_in_flight{0};
std::atomic<int> g_max_in_flight{0};
std::mutex g_threads_mutex;
std::vector<std::thread::id> g_threads;

Answer quick_step(Call& call) {
  const int now = ++g_in_flight;
  int seen = g_max_in_flight.load();
  while (now > seen && !g_max_in_flight.compare_exchange_weak(seen, now)) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(*call.opt_usize("sleepMs")));
  {
    std::lock_guard lock(g_threads_mutex);
    g_threads.push_back(std::this_thread::get_id());
  }
  --g_in_flight;
  return Answer::value_json(std::to_string(*call.opt_usize("i")));
}

// Released by the test only after dispatch has returned; answers whether the release came before
// the test's time ran out.
std::shared_future<void> g_release;
Answer wait_for_release(Call&) {
  const bool released = g_release.wait_until(entry_deadline()) == std::future_status::ready;
  return Answer::value_json(released ? "true" : "false");
}

// Every one of N calls waits until all N have started: only calls that truly run side by side
// can all get through.
std::mutex g_meet_mutex;
std::condition_variable g_meet_cv;
int g_arrived = 0;
constexpr int kMeeting = 24;
Answer rendezvous(Call&) {
  std::unique_lock lock(g_meet_mutex);
  ++g_arrived;
  g_meet_cv.notify_all();
  const bool all =
      g_meet_cv.wait_until(lock, entry_deadline(), [] { return g_arrived >= kMeeting; });
  return Answer::value_json(all ? "true" : "false");
}

// The same for a meeting whose size the call names: {"n": N}. Meetings run one after another, so
// a call handed to a waiting thread that is not woken never gets through: its meeting waits until
// the test's time runs out and answers false.
int g_met = 0;
Answer rendezvous_n(Call& call) {
  const int n = static_cast<int>(*call.opt_usize("n"));
  std::unique_lock lock(g_meet_mutex);
  ++g_met;
  g_meet_cv.notify_all();
  const bool all = g_meet_cv.wait_until(lock, entry_deadline(), [&] { return g_met >= n; });
  return Answer::value_json(all ? "true" : "false");
}

Answer throw_std(Call&) { throw std::runtime_error("disk on fire"); }
Answer throw_other(Call&) { throw 42; }
Answer ok_null(Call&) { return Answer::null(); }
Answer echo_i(Call& call) { return Answer::value_json(std::to_string(*call.opt_usize("i"))); }

const Command kTable[] = {
    {"quick_step", &quick_step, Run::Quick},
    {"quick_wait", &wait_for_release, Run::Quick},
    {"long_wait", &wait_for_release, Run::Long},
    {"long_meet", &rendezvous, Run::Long},
    {"long_meet_n", &rendezvous_n, Run::Long},
    {"quick_throw", &throw_std, Run::Quick},
    {"quick_throw_other", &throw_other, Run::Quick},
    {"long_throw", &throw_std, Run::Long},
    {"long_throw_other", &throw_other, Run::Long},
    {"quick_ok", &ok_null, Run::Quick},
    {"long_ok", &ok_null, Run::Long},
    {"quick_echo", &echo_i, Run::Quick},
    {"long_echo", &echo_i, Run::Long},
};

bool send(std::string_view name, std::string_view args, Reply reply) {
  return detail::dispatch_in(kTable, name, test::json_payload(args), std::move(reply),
                             test::quiet_app());
}

// Arguments as the shell hands them over: the page's JSON text, unread.
bool send_text(std::string_view name, std::string text, Reply reply) {
  return detail::dispatch_in(kTable, name, JsonText{std::move(text)}, std::move(reply),
                             test::quiet_app());
}

// --- Tests -----------------------------------------------------------------------------------

TEST(Threads, QuickCallsRunOneAtATimeInDeliveryOrderOnTheCommandThread) {
  Answers answers;
  constexpr int kCalls = 12;
  for (int i = 0; i < kCalls; ++i) {
    // Earlier calls take longer: only strict serial order keeps their answers in order.
    const std::string args =
        "{\"i\":" + std::to_string(i) + ",\"sleepMs\":" + std::to_string((kCalls - i) * 3) + "}";
    ASSERT_TRUE(send("quick_step", args, answers.reply_for(std::to_string(i))));
  }
  ASSERT_TRUE(answers.wait_for_count(kCalls));
  const auto got = answers.all();
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(got[i].first, std::to_string(i));
    EXPECT_TRUE(got[i].second.ok);
    EXPECT_EQ(got[i].second.body, std::to_string(i));
  }
  EXPECT_EQ(g_max_in_flight.load(), 1);
  std::lock_guard lock(g_threads_mutex);
  ASSERT_EQ(g_threads.size(), static_cast<std::size_t>(kCalls));
  for (const auto& id : g_threads) {
    EXPECT_EQ(id, g_threads.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(Threads, DispatchReturnsBeforeTheCallRuns) {
  for (const char* name : {"quick_wait", "long_wait"}) {
    SCOPED_TRACE(name);
    std::promise<void> release;
    g_release = release.get_future().share();
    Answers answers;
    ASSERT_TRUE(send(name, "{}", answers.reply_for(name)));
    // Had the call run inside dispatch, it would have timed out waiting for this.
    release.set_value();
    ASSERT_TRUE(answers.wait_for_count(1));
    EXPECT_EQ(answers.all()[0].second.body, "true");
  }
}

TEST(Threads, ArgumentTextIsParsedByTheCallWithTheParsersTexts) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const struct {
    std::string text;
    bool ok;
    std::string body;
  } rows[] = {
      {R"({"i":7})", true, "7"},
      {" {\"i\" : 8 }\n", true, "8"},
      {R"({"i":)", false, json::parse(R"({"i":)").error()},
      {"{\"i\":1} x", false, json::parse("{\"i\":1} x").error()},
      {deep, false, json::parse(deep).error()},
      {R"({"i":"7"})", false,
       "invalid args `i` for command `quick_echo`: invalid type: string \"7\", expected usize"},
  };
  EXPECT_EQ(json::parse(deep).error().rfind("recursion limit exceeded", 0), 0u);
  for (const char* name : {"quick_echo", "long_echo"}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(name) + " " + row.text.substr(0, 20));
      Answers answers;
      ASSERT_TRUE(send_text(name, row.text, answers.reply_for("text")));
      ASSERT_TRUE(answers.wait_for_count(1));
      const Answer a = answers.all()[0].second;
      EXPECT_EQ(a.ok, row.ok);
      std::string body = row.body;
      if (auto at = body.find("quick_echo"); at != std::string::npos) body.replace(at, 10, name);
      EXPECT_EQ(a.body, body);
    }
  }
}

TEST(Threads, ArgumentTextIsNotReadByTheDispatchingThread) {
  std::promise<void> release;
  g_release = release.get_future().share();
  Answers answers;
  ASSERT_TRUE(send("quick_wait", "{}", answers.reply_for("wait")));
  ASSERT_TRUE(send_text("quick_echo", "{not json", answers.reply_for("text")));
  // Refused while being handed over, the text's answer would be here already, ahead of the
  // call that still holds the command thread.
  EXPECT_TRUE(answers.all().empty());
  release.set_value();
  ASSERT_TRUE(answers.wait_for_count(2));
  const auto got = answers.all();
  EXPECT_EQ(got[0].first, "wait");
  EXPECT_EQ(got[1].first, "text");
  EXPECT_FALSE(got[1].second.ok);
  EXPECT_EQ(got[1].second.body, json::parse("{not json").error());
}

TEST(Threads, QuickCallsAreAnsweredWhileALongCallIsBlocked) {
  std::promise<void> release;
  g_release = release.get_future().share();
  Answers answers;
  ASSERT_TRUE(send("long_wait", "{}", answers.reply_for("long")));
  ASSERT_TRUE(send("quick_ok", "{}", answers.reply_for("quick")));
  ASSERT_TRUE(answers.wait_for_count(1));
  EXPECT_EQ(answers.all()[0].first, "quick");
  release.set_value();
  ASSERT_TRUE(answers.wait_for_count(2));
  EXPECT_EQ(answers.all()[1].second.body, "true");
}

TEST(Threads, LongCallsRunSideBySideWithoutLimit) {
  Answers answers;
  for (int i = 0; i < kMeeting; ++i) {
    ASSERT_TRUE(send("long_meet", "{}", answers.reply_for("meet")));
  }
  ASSERT_TRUE(answers.wait_for_count(kMeeting));
  for (const auto& [tag, a] : answers.all()) EXPECT_EQ(a.body, "true");
}

// Threads whose calls have ended wait for later ones; a later burst larger than the number of
// such threads must still run side by side, every call on a thread of its own.
TEST(Threads, LaterBurstsOfLongCallsStillRunSideBySide) {
  for (int n : {30, 100, 12}) {
    {
      std::lock_guard lock(g_meet_mutex);
      g_met = 0;
    }
    Answers answers;
    const std::string args = "{\"n\":" + std::to_string(n) + "}";
    for (int i = 0; i < n; ++i) ASSERT_TRUE(send("long_meet_n", args, answers.reply_for("meet")));
    ASSERT_TRUE(answers.wait_for_count(static_cast<std::size_t>(n))) << n;
    for (const auto& [tag, a] : answers.all()) EXPECT_EQ(a.body, "true") << n;
  }
}

TEST(Threads, FaultsBecomeRejectionsAndLaterCallsStillWork) {
  const struct {
    const char* name;
    const char* must_contain;
  } rows[] = {
      {"quick_throw", "disk on fire"},
      {"long_throw", "disk on fire"},
      {"quick_throw_other", "internal error"},
      {"long_throw_other", "internal error"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Answers answers;
    ASSERT_TRUE(send(row.name, "{}", answers.reply_for("fault")));
    ASSERT_TRUE(send("quick_ok", "{}", answers.reply_for("after")));
    ASSERT_TRUE(send("long_ok", "{}", answers.reply_for("after")));
    ASSERT_TRUE(answers.wait_for_count(3));
    std::this_thread::sleep_for(20ms);  // a second answer to any call would show up here
    const auto got = answers.all();
    ASSERT_EQ(got.size(), 3u);
    for (const auto& [tag, a] : got) {
      if (tag == "fault") {
        EXPECT_FALSE(a.ok);
        EXPECT_NE(a.body.find(row.must_contain), std::string::npos) << a.body;
      } else {
        EXPECT_TRUE(a.ok);
        EXPECT_EQ(a.body, "null");
      }
    }
  }
}

TEST(Threads, AnAnswererThatThrowsDoesNotStopTheCommandThread) {
  ASSERT_TRUE(send("quick_ok", "{}", [](Answer) { throw std::runtime_error("shell gone"); }));
  Answers answers;
  ASSERT_TRUE(send("quick_ok", "{}", answers.reply_for("next")));
  ASSERT_TRUE(answers.wait_for_count(1));
}

// plex_discover waits on the network and test_mapping stats a folder that may sit on a dead
// mount; each is sent here with its place from the application's table but a handler held
// until released, standing in for the wait.
TEST(Threads, CommandsThatMayBlockDoNotHoldUpTheQuickCommandsSentAfterThem) {
  for (const std::string_view slow : {"plex_discover", "test_mapping"}) {
    SCOPED_TRACE(slow);
    const Command* real = find_command(slow);
    const Command* quick = find_command("get_settings");
    ASSERT_NE(real, nullptr);
    ASSERT_NE(quick, nullptr);
    const Command table[] = {{slow, &wait_for_release, real->run}, *quick};

    std::promise<void> release;
    g_release = release.get_future().share();
    Answers answers;
    ASSERT_TRUE(detail::dispatch_in(table, slow, test::json_payload("{}"),
                                    answers.reply_for("slow"), test::quiet_app()));
    ASSERT_TRUE(detail::dispatch_in(table, "get_settings", test::json_payload("{}"),
                                    answers.reply_for("quick"), test::quiet_app()));
    // Queued behind the held call, get_settings would wait for the release, which comes only
    // after this wait: far longer than a quick call takes on a loaded machine.
    const bool answered_first =
        answers.wait_for_count(1, std::chrono::steady_clock::now() + kPrompt) &&
        answers.all()[0].first == "quick";
    release.set_value();
    ASSERT_TRUE(answers.wait_for_count(2));
    EXPECT_TRUE(answered_first);
    const auto got = answers.all();
    EXPECT_TRUE(got[0].second.ok) << got[0].second.body;
    EXPECT_EQ(got[1].second.body, "true");  // the held call was released, not timed out
  }
}

// The test commands of the real dispatcher (switched on for this process in support.cpp).
TEST(TestCommands, EmitSendsEventsBeforeTheAnswer) {
  std::mutex mutex;
  std::vector<std::string> seen;
  auto app = test::quiet_app();
  app->emit = [&](std::string_view event, std::string payload) {
    std::lock_guard lock(mutex);
    seen.push_back(std::string(event) + " " + payload);
  };
  std::promise<void> done;
  ASSERT_TRUE(dispatch(
      "__test_emit", test::json_payload(R"({"count":3})"),
      [&](Answer a) {
        std::lock_guard lock(mutex);
        seen.push_back((a.ok ? "ok " : "err ") + a.body);
        done.set_value();
      },
      app));
  ASSERT_EQ(done.get_future().wait_until(entry_deadline()), std::future_status::ready);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::string>{R"(test_event {"i":0})", R"(test_event {"i":1})",
                                            R"(test_event {"i":2})", "ok 3"}));
}

TEST(TestCommands, SleepReturnsAtOnceAndThrowIsARejection) {
  std::promise<Answer> slept;
  auto slept_future = slept.get_future();
  ASSERT_TRUE(dispatch(
      "__test_sleep", test::json_payload(R"({"ms":1500})"),
      [&](Answer a) { slept.set_value(std::move(a)); }, test::quiet_app()));
  EXPECT_NE(slept_future.wait_for(0s), std::future_status::ready);

  const Answer thrown = test::call("__test_throw", json::Value::object());
  EXPECT_FALSE(thrown.ok);
  EXPECT_FALSE(thrown.body.empty());

  EXPECT_EQ(test::call("__test_emit", json::Value::object()).body,
            "invalid args `count` for command `__test_emit`: command __test_emit missing required "
            "key count");
  EXPECT_FALSE(test::is_arg_error(test::call("get_logs_directory_path", json::Value::object())));

  ASSERT_EQ(slept_future.wait_until(entry_deadline()), std::future_status::ready);
  const Answer a = slept_future.get();
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.body, "null");
}

}  // namespace
}  // namespace mq::app
