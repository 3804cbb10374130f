#include "support.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <stdexcept>

namespace mq::test {

namespace {

// Runs before main: every real command a test reaches sees only a private scratch folder, never
// the user's own configuration, logs, caches or keyring; the test commands are switched on.
std::string make_scratch() {
  char templ[] = "/tmp/mq-app-test-XXXXXX";
  if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string dir = templ;
  for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    setenv(var, dir.c_str(), 1);
  }
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("MARQUILL_TEST_COMMANDS", "1", 1);
  return dir;
}

const std::string g_scratch = make_scratch();

// Each test runs in a process of its own; leave no folder behind.
struct RemoveScratch {
  ~RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
  }
} g_remove_scratch;

}  // namespace

const std::string& scratch_dir() { return g_scratch; }

}  // namespace mq::test
