#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/outbox.hpp"

using namespace mq::shell;

// Several workers each emit events, answer, and hand the main thread a task; the main thread
// takes the queue whenever it is woken. Every worker's items must come out in the order that
// worker posted them, so no answer can overtake an event its command emitted.
TEST(Outbox, KeepsEachProducersOrderAndWakesOncePerFill) {
  std::atomic<int> wakes{0};
  Outbox box([&] { wakes.fetch_add(1); });
  constexpr int kWorkers = 6, kEvents = 500;
  std::vector<int> tasks_run(kWorkers, 0);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < kEvents; ++i)
        box.post(OutEvent{"e" + std::to_string(w), std::to_string(i)});
      box.post(OutAnswer{std::to_string(w), std::to_string(kEvents), {}});
      box.post(OutTask{[&, w] { ++tasks_run[w]; }});
    });
  std::vector<int> next(kWorkers, 0);
  std::vector<bool> answered(kWorkers, false);
  int taken_batches = 0;
  int done = 0;
  while (done < kWorkers) {  // a worker is done once its task has run
    auto items = box.take();
    if (items.empty()) {
      std::this_thread::yield();
      continue;
    }
    ++taken_batches;
    for (auto& item : items) {
      if (auto* task = std::get_if<OutTask>(&item)) {
        task->run();
        ++done;
        continue;
      }
      if (auto* ev = std::get_if<OutEvent>(&item)) {
        int w = std::stoi(ev->name.substr(1));
        ASSERT_FALSE(answered[w]) << "event after its command's answer";
        ASSERT_EQ(std::stoi(ev->payload_json), next[w]++);
      } else {
        auto& a = std::get<OutAnswer>(item);
        int w = std::stoi(a.call_id);
        ASSERT_EQ(next[w], kEvents);
        ASSERT_EQ(tasks_run[w], 0) << "task before the answer posted ahead of it";
        answered[w] = true;
      }
    }
  }
  for (auto& t : workers) t.join();
  EXPECT_TRUE(box.take().empty());
  for (int w = 0; w < kWorkers; ++w) EXPECT_TRUE(answered[w] && tasks_run[w] == 1);
  // A wake is due exactly when the queue turns non-empty: one per batch taken, no more.
  EXPECT_EQ(wakes.load(), taken_batches);
}
