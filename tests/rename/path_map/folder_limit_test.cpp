// The time limit of a folder test: a file system that never answers a stat (a network share whose
// server stopped) is told as not answering, the stuck thread is left behind without being waited
// on, and only a bounded number of them is ever left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "rename/path_map/path_map.hpp"
#include "support/budget.hpp"

namespace mq::rename::path_map {
namespace {

using namespace std::chrono_literals;
using mq::testing::kPrompt;
using mq::testing::time_left;
using Clock = std::chrono::steady_clock;

const MappingTestResult kFine{true, true, true, ""};

// A check that stands in for a stat on a dead mount: it returns only once the gate opens.
struct Gate {
  std::promise<void> opened;
  std::shared_future<void> waited = opened.get_future().share();
  std::atomic<int> calls{0};

  detail::FolderProbe probe() {
    return [this, w = waited](const std::string&) {
      ++calls;
      w.wait();
      return kFine;
    };
  }
};

TEST(FolderTestLimit, ASilentFolderIsToldAfterTheLimitAndItsLateAnswerChangesNothing) {
  Gate gate;
  const std::string folder = "/stands/for/a/dead/share";
  const auto limit = 200ms;
  const auto start = Clock::now();
  const MappingTestResult r = detail::test_within(folder, limit, gate.probe());
  const auto took = Clock::now() - start;
  EXPECT_FALSE(r.answering);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.exists);
  EXPECT_EQ(r.details, "local_root did not answer within 200 ms");
  EXPECT_GE(took, limit);
  EXPECT_LT(took, kPrompt);
  EXPECT_EQ(json::to_text(r),
            R"({"ok":false,"exists":false,"writable":false,"details":"local_root did not answer )"
            R"(within 200 ms","answering":false})");

  // A second test of the same folder waits on the first one's thread instead of adding one.
  const MappingTestResult again = detail::test_within(folder, 1ms, gate.probe());
  EXPECT_FALSE(again.answering);
  EXPECT_EQ(folder_tests_waiting(), 1u);

  // The answer that comes after the limit went to nobody; the next test gets the folder's own.
  gate.opened.set_value();
  const MappingTestResult later = detail::test_within(folder, time_left(), [](const std::string&) {
    return MappingTestResult{true, true, true, ""};
  });
  EXPECT_TRUE(later.answering);
  EXPECT_TRUE(later.ok);
  EXPECT_EQ(gate.calls.load(), 1);
  EXPECT_EQ(folder_tests_waiting(), 0u);
}

TEST(FolderTestLimit, StuckThreadsAreBounded) {
  Gate gate;
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < kMaxWaitingFolderTests; ++i) {
    folders.push_back("/dead/share/" + std::to_string(i));
    EXPECT_FALSE(detail::test_within(folders.back(), 1ms, gate.probe()).answering);
  }
  EXPECT_EQ(folder_tests_waiting(), kMaxWaitingFolderTests);

  // One more folder is not tested at all: its check never runs, no thread is added.
  bool ran = false;
  const MappingTestResult refused =
      detail::test_within("/dead/share/one-more", time_left(), [&ran](const std::string&) {
        ran = true;
        return kFine;
      });
  EXPECT_FALSE(refused.answering);
  EXPECT_EQ(refused.details,
            "local_root was not tested: 8 earlier folder tests are still waiting for their file "
            "systems");
  EXPECT_EQ(folder_tests_waiting(), kMaxWaitingFolderTests);

  // Once the share answers, the threads come back and folders are tested again.
  gate.opened.set_value();
  for (const std::string& folder : folders) {
    EXPECT_TRUE(detail::test_within(folder, time_left(), gate.probe()).ok) << folder;
  }
  EXPECT_EQ(folder_tests_waiting(), 0u);
  EXPECT_TRUE(detail::test_within("/dead/share/one-more", time_left(), gate.probe()).ok);
  EXPECT_FALSE(ran);
}

TEST(FolderTestLimit, AnAnswerInTimeIsTheFoldersOwn) {
  // The real check, through its thread: a missing folder stays "missing", not "not answering".
  const MappingTestResult r = test_mapping("/nonexistent-mq-folder", time_left());
  EXPECT_TRUE(r.answering);
  EXPECT_FALSE(r.exists);
  EXPECT_EQ(r.details, "local_root does not exist");
}

// A folder on a real FUSE mount whose daemon is stopped (tests/rename/path_map/on_stopped_share.sh
// makes it and names the folder and the daemon); skipped when run on its own.
TEST(StoppedShare, AFolderOnItIsToldAsNotAnswering) {
  const char* folder = std::getenv("MQ_STOPPED_SHARE");
  const char* pid_text = std::getenv("MQ_STOPPED_SHARE_PID");
  if (folder == nullptr || pid_text == nullptr) GTEST_SKIP() << "needs on_stopped_share.sh";
  const pid_t daemon = static_cast<pid_t>(std::atol(pid_text));
  ASSERT_GT(daemon, 0);
  ASSERT_TRUE(test_mapping(folder, time_left()).ok) << "the share answers before it is stopped";

  ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{daemon};
  const auto start = Clock::now();
  const MappingTestResult r = test_mapping(folder);
  const auto took = Clock::now() - start;
  EXPECT_FALSE(r.answering);
  EXPECT_EQ(r.details, "local_root did not answer within 5 s");
  EXPECT_GE(took, kMappingTestLimit);
  EXPECT_LT(took, kPrompt);
  EXPECT_EQ(folder_tests_waiting(), 1u);

  // The daemon goes on: the abandoned stat comes back and the folder answers again.
  ASSERT_EQ(::kill(daemon, SIGCONT), 0);
  const MappingTestResult back = test_mapping(folder, time_left());
  EXPECT_TRUE(back.answering);
  EXPECT_TRUE(back.ok) << back.details;
  EXPECT_EQ(folder_tests_waiting(), 0u);
}

}  // namespace
}  // namespace mq::rename::path_map
