#pragma once
// Killing a batch at a chosen moment and undoing it from a fresh process, for every apply
// command's crash tests.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "core/fs/fs.hpp"

namespace mq::rename::testutil {

// The roads a file system can force on the engine, each with the same guarantees: the
// never-replace rename done as `link` + `unlink` (NFS, many FUSE file systems), and the journal
// and undo progress appended and synced instead of mapped (shared writable mappings refused).
struct Road {
  const char* name;
  int fallback_level;  // as fs::testing::set_fallback_level
  bool appended;
};
inline const Road kRoads[] = {
    {"Native", 0, false},
    {"LinkThenUnlink", 1, false},
    {"AppendedJournal", 0, true},
    {"LinkThenUnlinkAndAppendedJournal", 1, true},
};
inline std::ostream& operator<<(std::ostream& out, const Road& road) { return out << road.name; }
inline std::string road_name(const Road& road) { return road.name; }

// Whether this process makes kill run `run` of a table of `runs`: every run, or where the entry
// names a slice in MQ_CRASH_SLICE ("k/n", k from 1) the k-th of n equal parts, so that an entry
// on a slow file system can be cut into several that each stay well inside their time-out. The
// runs' moments are drawn for the whole table whichever slice runs, so the slices together make
// the same runs as one entry.
inline bool in_this_slice(int run, int runs) {
  const char* slice = std::getenv("MQ_CRASH_SLICE");
  int k = 0, n = 0;
  if (slice == nullptr || std::sscanf(slice, "%d/%d", &k, &n) != 2 || n < 1 || k < 1 || k > n)
    return true;
  return run * n / runs == k - 1;
}

// Takes `road` for the life of the object (and in the processes forked meanwhile).
class OnRoad {
 public:
  explicit OnRoad(const Road& road) {
    fs::testing::set_fallback_level(road.fallback_level);
    fs::testing::refuse_mappings(road.appended);
  }
  ~OnRoad() {
    fs::testing::set_fallback_level(0);
    fs::testing::refuse_mappings(false);
    fs::testing::set_after_link(nullptr);
    fs::testing::set_temp_step(nullptr);
  }
  OnRoad(const OnRoad&) = delete;
  OnRoad& operator=(const OnRoad&) = delete;
};

// Ends this process with SIGKILL between the `link` and the `unlink` of its `nth` fallback
// rename (counted from 1): what a kill at that moment leaves. For a child process.
inline void die_after_link(int nth) {
  auto seen = std::make_shared<int>(0);
  fs::testing::set_after_link([seen, nth] {
    if (++*seen == nth) ::kill(::getpid(), SIGKILL);
  });
}

// Ends this process with SIGKILL at the `nth` step (counted from 1) of the temporary files it
// makes with notes (`fs::testing::set_temp_step`). With `nth` 0 only counts the steps into
// `*steps`. For a child process.
inline void die_at_temp_step(int nth, int* steps = nullptr) {
  auto seen = std::make_shared<int>(0);
  fs::testing::set_temp_step([seen, nth, steps] {
    if (++*seen == nth) ::kill(::getpid(), SIGKILL);
    if (steps) *steps = *seen;
  });
}

// Runs `body` in a child process; its exit status, or 100 + the signal that ended it.
inline int in_child(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Runs `body` in a child process and kills it with SIGKILL `wait_us` after the child started.
// False when the child could not be started.
inline bool kill_after(long wait_us, const std::function<void()>& body) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    (void)!write(ready[1], "x", 1);
    body();
    _exit(0);
  }
  char c;
  const bool started = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  close(ready[1]);
  std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return started;
}

// Runs `undo` (which answers a Result<ApplyResult>) in a fresh process: 0 when it reversed
// everything or found no log, 1 when it was rejected otherwise, 2 when a reversal failed.
template <class Undo>
int undo_in_fresh_process(Undo&& undo) {
  return in_child([&] {
    auto u = undo();
    if (!u.ok()) return u.error() == "No rollback logs found" ? 0 : 1;
    return u->success ? 0 : 2;
  });
}

// Files below `dir` that have more than one name there (device and inode seen twice); -1 when
// they cannot be counted. (Not by link counts: a FUSE mount may show a name's count from before
// a `link` or an `unlink` of another name.)
inline int files_under_two_names(const std::string& dir) {
  std::string cmd =
      "find '" + dir + "' -type f -printf '%D:%i\\n' 2>/dev/null | sort | uniq -d | wc -l";
  FILE* p = popen(cmd.c_str(), "r");
  int n = 0;
  if (p && std::fscanf(p, "%d", &n) != 1) n = -1;
  if (p) pclose(p);
  return n;
}

// Regular files below `dir` that also pass the `find` tests in `tests` ("-name 'a*'"); -1 when
// they cannot be counted.
inline int count_files(const std::string& dir, const std::string& tests = "") {
  std::string cmd = "find '" + dir + "' -type f " + tests + " 2>/dev/null | wc -l";
  FILE* p = popen(cmd.c_str(), "r");
  int n = 0;
  if (p && std::fscanf(p, "%d", &n) != 1) n = -1;
  if (p) pclose(p);
  return n;
}

}  // namespace mq::rename::testutil
