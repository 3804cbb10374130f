#include "support/budget.hpp"

#include <algorithm>

namespace mq::testing {

namespace {

// Every entry runs one process of its own (gtest_discover_tests starts one per test), so the
// entry's clock starts with the process.
const std::chrono::steady_clock::time_point g_started = std::chrono::steady_clock::now();

// Enough to print a failure, stop the fakes and join their threads on a loaded machine.
constexpr std::chrono::seconds kReportMargin{30};

}  // namespace

std::chrono::steady_clock::time_point entry_deadline() {
  return g_started + std::chrono::seconds(MQ_TEST_TIMEOUT_S) - kReportMargin;
}

std::chrono::milliseconds time_left() {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      entry_deadline() - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace mq::testing
