#pragma once
// The one ordered queue through which every thread hands answers and events to the main thread.
// Whatever a command emits is posted before its answer is, and the main thread takes the queue
// whole and in order, so a command's events always reach the page before its answer.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

namespace mq::shell {

struct OutEvent {
  std::string name;
  std::string payload_json;
};

// An answer on its way to the page (see delivery.hpp): the call's id and its reply, both as
// script literals, or, for a reply too large for a script, the reply text itself, which the main
// thread hands over by GET.
struct OutAnswer {
  std::string call_id;
  std::string reply;
  std::string large;
};

// Work a worker hands back to the main thread, which alone may touch the web view and what
// it owns (a finished upload's request, for one).
struct OutTask {
  std::function<void()> run;
};

using OutItem = std::variant<OutEvent, OutAnswer, OutTask>;

class Outbox {
 public:
  // `wake` is called (from the posting thread) whenever the queue turns non-empty; it must
  // arrange for `take` to run on the main thread.
  explicit Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}

  void post(OutItem item) {
    bool was_empty;
    {
      std::lock_guard lock(mutex_);
      was_empty = items_.empty();
      items_.push_back(std::move(item));
    }
    if (was_empty) wake_();
  }

  std::deque<OutItem> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(items_, {});
  }

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<OutItem> items_;
};

}  // namespace mq::shell
