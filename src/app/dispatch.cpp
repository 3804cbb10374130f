#include "app/dispatch.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_table.hpp"
#include "app/dispatch_internal.hpp"
#include "core/command/call.hpp"

namespace mq::app {

using command::Answer;
using command::AppHandle;
using command::ArgError;
using command::Call;
using command::JsonText;
using command::Payload;
using command::Reply;

namespace {

// Runs one call to its end and answers it exactly once, whatever the handler does. Argument
// text is parsed here, so a large payload holds up only the thread that runs its call.
void run_call(const Command& command, Payload& payload, const Reply& reply,
              std::shared_ptr<AppHandle> app) {
  Answer answer;
  try {
    if (auto* text = std::get_if<JsonText>(&payload)) {
      auto parsed = json::parse(text->text);
      if (parsed)
        payload = std::move(parsed).value();
      else
        answer = Answer::reject(parsed.error());
    }
    if (!std::holds_alternative<JsonText>(payload)) {
      Call call(command.name, payload, std::move(app));
      answer = command.handler(call);
    }
  } catch (const ArgError& e) {
    answer = Answer::reject(e.what());
  } catch (const std::exception& e) {
    answer = Answer::reject(std::string("internal error: ") + e.what());
  } catch (...) {
    answer = Answer::reject("internal error: unknown exception");
  }
  try {
    reply(std::move(answer));
  } catch (...) {
    // The answerer belongs to the shell; its failure must not take the command thread down.
  }
}

// The one thread that runs quick commands, in the order they were handed over. It is never
// joined: closing the window ends the process without waiting for it.
class CommandThread {
 public:
  static CommandThread& instance() {
    // Deliberately leaked so that no destructor races the thread at process exit.
    static CommandThread* t = new CommandThread();
    return *t;
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

 private:
  CommandThread() {
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
};

// Threads for long calls. Every call gets a thread of its own for as long as it runs, so a call
// blocked on the network for 30 s never holds up another; a thread whose call has ended waits a
// while for the next one instead of ending, because starting a thread and giving its stack back
// cost more than a short call itself (a screen of cached posters is two hundred such calls).
class LongThreads {
 public:
  static LongThreads& instance() {
    // Deliberately leaked, like the command thread: idle workers may still wait at process exit.
    static LongThreads* t = new LongThreads();
    return *t;
  }

  // Hands `job` to an idle worker, or starts a new one. Throws when no thread can be started;
  // the job has then been given to nobody.
  void run(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Worker* w = idle_.back();
        idle_.pop_back();
        w->job = std::move(job);
        w->handed.notify_one();
        return;
      }
    }
    std::thread([this, job = std::move(job)]() mutable { work(std::move(job)); }).detach();
  }

 private:
  static constexpr std::size_t kMaxIdle = 64;
  static constexpr std::chrono::seconds kIdleTime{10};

  struct Worker {
    std::function<void()> job;
    std::condition_variable handed;
  };

  void work(std::function<void()> job) {
    Worker self;
    for (;;) {
      job();
      job = nullptr;
      std::unique_lock lock(mutex_);
      if (idle_.size() >= kMaxIdle) return;
      idle_.push_back(&self);
      if (!self.handed.wait_for(lock, kIdleTime, [&] { return static_cast<bool>(self.job); })) {
        // Nothing came; nobody can hand this worker a job once it is off the list.
        std::erase(idle_, &self);
        return;
      }
      job = std::move(self.job);
      self.job = nullptr;
    }
  }

  std::mutex mutex_;
  std::vector<Worker*> idle_;  // the most recently idle last: its stack is the warmest
};

}  // namespace

namespace detail {

bool dispatch_in(std::span<const Command> table, std::string_view name, Payload payload,
                 Reply reply, std::shared_ptr<AppHandle> app) {
  const Command* command = find_in(table, name);
  if (command == nullptr) return false;

  struct Pending {
    const Command* command;
    Payload payload;
    Reply reply;
    std::shared_ptr<AppHandle> app;
  };
  auto pending = std::make_shared<Pending>(
      Pending{command, std::move(payload), std::move(reply), std::move(app)});
  auto job = [pending] {
    run_call(*pending->command, pending->payload, pending->reply, std::move(pending->app));
  };

  try {
    if (command->run == Run::Quick) {
      CommandThread::instance().post(std::move(job));
    } else {
      // One thread per long call: a call blocked on the network for 30 s, or a sign-in poller
      // living for minutes, can then never hold up another call.
      LongThreads::instance().run(std::move(job));
    }
  } catch (const std::exception& e) {
    // No thread could be started; the call must still be answered, once.
    try {
      pending->reply(Answer::reject(std::string("internal error: ") + e.what()));
    } catch (...) {
    }
  }
  return true;
}

}  // namespace detail

bool dispatch(std::string_view name, Payload payload, Reply reply, std::shared_ptr<AppHandle> app) {
  const Command* command = find_command(name);
  if (command == nullptr) return false;
  return detail::dispatch_in(std::span<const Command>(command, 1), name, std::move(payload),
                             std::move(reply), std::move(app));
}

void run_on_worker(std::function<void()> job) { LongThreads::instance().run(std::move(job)); }

std::string unknown_command_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name);
  text += " not found";
  return text;
}

}  // namespace mq::app
