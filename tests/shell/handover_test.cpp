#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "shell/handover.hpp"

using namespace mq::shell;
using namespace std::chrono_literals;

// A text is claimed once, by the name it was given; names do not repeat, and nothing else
// claims anything.
TEST(Handover, HandsEachTextOutOnceUnderItsOwnName) {
  Handover store;
  std::string big(3 << 20, 'a');
  std::string a = store.put(big);
  std::string b = store.put("{\"x\":1}");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 36u);
  EXPECT_EQ(store.take("no-such-upload"), std::nullopt);
  EXPECT_EQ(store.take(""), std::nullopt);
  EXPECT_EQ(store.take(b), "{\"x\":1}");
  EXPECT_EQ(store.take(b), std::nullopt);
  EXPECT_EQ(store.take(a), big);
  EXPECT_EQ(store.size(), 0u);

  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) names.insert(store.put(""));
  EXPECT_EQ(names.size(), 1000u);
}

// A page that reloads between the two halves of a call leaves a text behind; the next put after
// the keeping time drops it, and keeps what is younger.
TEST(Handover, DropsTextsNobodyClaimedInTime) {
  Handover store(1min);
  auto t0 = Handover::Clock::time_point{} + 1h;
  std::string old_one = store.put("old", t0);
  std::string young = store.put("young", t0 + 30s);
  std::string fresh = store.put("fresh", t0 + 61s);
  EXPECT_EQ(store.take(old_one), std::nullopt);
  EXPECT_EQ(store.take(young), "young");
  EXPECT_EQ(store.take(fresh), "fresh");
}
