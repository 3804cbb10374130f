// What the opener reveals for a path the page hands it: the item, or its nearest existing
// ancestor; refusals keep their texts.
#include "shell/reveal.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "core/logging/test_support.hpp"
#include "core/sys/os_error.hpp"

namespace mq::shell {
namespace {

using mq::testing::TempDir;

TEST(Reveal, ShowsTheItemOrItsNearestExistingAncestor) {
  TempDir dir;
  mq::testing::write_file(dir / "logs/error.log", "x");
  struct Case {
    std::string asked, shown;
    bool is_dir;
  } cases[] = {
      {dir.path(), dir.path(), true},
      {dir / "logs/error.log", dir / "logs/error.log", false},
      {dir / "logs/", dir / "logs/", true},
      {dir / "not written yet/sub", dir.path(), true},
      // A file where a folder was expected: the file is shown.
      {dir / "logs/error.log/sub", dir / "logs/error.log", false},
      {"/no such folder of marquill's", "/", true},
  };
  for (const auto& c : cases) {
    auto target = reveal_target(c.asked);
    ASSERT_TRUE(target.ok()) << c.asked << ": " << target.error();
    EXPECT_EQ(target->path, c.shown) << c.asked;
    EXPECT_EQ(target->is_dir, c.is_dir) << c.asked;
  }
}

TEST(Reveal, RefusesWhatItCannotLookUp) {
  for (const char* relative : {"", "logs", "./logs"}) {
    auto target = reveal_target(relative);
    ASSERT_FALSE(target.ok()) << relative;
    EXPECT_EQ(target.error(), "the path to reveal must be absolute");
  }
  auto nul = reveal_target(std::string("/tmp/a\0b", 8));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error(), sys::kNulInPathText);

  // A folder that may not be entered is reported, not passed over for its parent.
  TempDir dir;
  mq::testing::write_file(dir / "private/item", "x");
  ::chmod((dir / "private").c_str(), 0);
  std::string seen = mq::testing::run_unprivileged([&] {
    auto target = reveal_target(dir / "private/item");
    return target.ok() ? "revealed " + target->path : target.error();
  });
  ::chmod((dir / "private").c_str(), 0700);
  EXPECT_EQ(seen, "Permission denied (os error 13)");
}

}  // namespace
}  // namespace mq::shell
