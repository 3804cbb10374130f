// Without the switch in the environment the test commands do not exist.
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "app/dispatch.hpp"

namespace mq::app {
namespace {

using command::Answer;
using command::AppHandle;

const bool g_unset = [] {
  unsetenv("MARQUILL_TEST_COMMANDS");
  return true;
}();

TEST(TestCommands, UnknownWithoutTheSwitch) {
  ASSERT_TRUE(g_unset);
  for (const char* name : {"__test_emit", "__test_sleep", "__test_throw"}) {
    bool replied = false;
    EXPECT_FALSE(dispatch(
        name, json::Value::object(), [&](Answer) { replied = true; },
        std::make_shared<AppHandle>()))
        << name;
    EXPECT_FALSE(replied);
  }
  // Switching it on later changes nothing: the choice is made once.
  setenv("MARQUILL_TEST_COMMANDS", "1", 1);
  EXPECT_EQ(find_command("__test_sleep"), nullptr);
}

}  // namespace
}  // namespace mq::app
