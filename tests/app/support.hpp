#pragma once
// Calling the dispatcher from a test and waiting for its answer.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "core/json/json.hpp"
#include "support/budget.hpp"

namespace mq::test {

// The temporary home every test process runs in (configuration, data and cache in its config/,
// data/ and cache/ folders).
const std::string& scratch_dir();

inline command::Payload json_payload(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.error());
  if (!v.ok()) return json::Value();
  return std::move(v).value();
}

inline std::shared_ptr<command::AppHandle> quiet_app() {
  auto app = std::make_shared<command::AppHandle>();
  app->emit = [](std::string_view, std::string) {};
  app->open_url = [](std::string_view) -> Status { return err("no browser in tests"); };
  return app;
}

// Dispatches and waits for the answer, as long as the entry may still run (a call with texts of
// tens of megabytes on a loaded machine takes minutes); a call that is not a command, or that is
// not answered by then, fails the test.
inline command::Answer call(std::string_view name, command::Payload payload,
                            std::shared_ptr<command::AppHandle> handle = quiet_app()) {
  auto promise = std::make_shared<std::promise<command::Answer>>();
  auto future = promise->get_future();
  const bool known = app::dispatch(
      name, std::move(payload), [promise](command::Answer a) { promise->set_value(std::move(a)); },
      std::move(handle));
  if (!known) {
    ADD_FAILURE() << name << " was not routed";
    return command::Answer::reject("not routed");
  }
  if (future.wait_until(mq::testing::entry_deadline()) != std::future_status::ready) {
    ADD_FAILURE() << name << " was not answered";
    return command::Answer::reject("not answered");
  }
  return future.get();
}

inline command::Answer call_json(std::string_view name, std::string_view args) {
  return call(name, json_payload(args));
}

inline bool is_arg_error(const command::Answer& a) {
  return !a.ok && a.body.rfind("invalid args `", 0) == 0;
}

}  // namespace mq::test
