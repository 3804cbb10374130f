/*
 * Assembles the application context and runs its builder on a separate thread with a fixed stack
 * size, handing the result back to the waiting caller. Failures do not return: they go through one
 * fatal exit that writes straight to standard error.
 */
#include "shell/context.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <string>

#include "core/sys/os_error.hpp"

namespace mq::shell {

AppContext build_context() {
  AppContext ctx;
  ctx.assets = all_assets();
  return ctx;
}

[[noreturn]] void fatal(std::string_view what, std::string_view detail) {
  std::string line = "marquill: fatal: ";
  line += what;
  if (!detail.empty()) {
    line += ": ";
    line += detail;
  }
  line += '\n';
  // One write, no stdio buffer: nothing is left to flush when the process ends at once.
  ssize_t rc = ::write(STDERR_FILENO, line.data(), line.size());
  (void)rc;
  // Unlike exit, this runs no atexit handlers or static destructors, which could touch state that
  // other threads still use.
  _exit(101);
}

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

// Lives on the caller's stack; the caller reads it only after the join, so it needs no lock.
struct Job {
  const std::function<AppContext()>* inner;
  std::unique_ptr<AppContext> ctx;
  std::string fault;
};

void* context_thread(void* arg) {
  auto* job = static_cast<Job*>(arg);
  pthread_setname_np(pthread_self(), "mq-context");
  // An exception that left the thread's start function would end the process through
  // std::terminate, so it is kept as text for the caller to report.
  try {
    job->ctx = std::make_unique<AppContext>((*job->inner)());
  } catch (const std::exception& e) {
    job->fault = e.what();
  } catch (...) {
    job->fault = "unknown fault";
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<AppContext> build_context_on_own_thread(const std::function<AppContext()>& inner) {
  Job job{&inner, nullptr, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, &context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack", sys::os_error_text(rc));
  pthread_join(tid, nullptr);
  if (!job.ctx) {
    std::string report = "thread 'mq-context' failed: " + job.fault + "\n";
    ssize_t w = ::write(STDERR_FILENO, report.data(), report.size());
    (void)w;
    fatal("the application context could not be built", "");
  }
  return std::move(job.ctx);
}

}  // namespace mq::shell
