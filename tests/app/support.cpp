#include "support.hpp"

#include <cstdlib>

#include "support/temp.hpp"

namespace mq::test {

namespace {

// Made before main: every real command a test reaches sees only a private scratch folder, never
// the user's own configuration, logs, caches or keyring; the test commands are switched on.
// Each test runs in a process of its own, and the folder goes with it.
struct Scratch {
  Scratch() {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("MARQUILL_TEST_COMMANDS", "1", 1);
  }
  mq::testing::TempHome home;
} const g_scratch;

}  // namespace

const std::string& scratch_dir() { return g_scratch.home.path(); }

}  // namespace mq::test
