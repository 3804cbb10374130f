#pragma once
// Scratch folders and whole-file helpers for the renaming engine's tests.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rename/records/records.hpp"
#include "support/temp.hpp"

namespace mq::rename::testutil {

using mq::testing::TempDir;

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

inline bool is_dir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline void make_dirs(const std::string& path) {
  std::string cmd = "mkdir -p '" + path + "'";
  (void)std::system(cmd.c_str());
}

// `items` in the order the listing of `dir` gives the names `name_of` picks from them.
template <class T, class NameOf>
std::vector<T> in_listing_order(const std::string& dir, std::vector<T> items, NameOf name_of) {
  std::vector<std::string> order;
  DIR* d = opendir(dir.c_str());
  while (const dirent* e = d ? readdir(d) : nullptr) order.push_back(e->d_name);
  if (d) closedir(d);
  auto pos = [&](const T& item) {
    return std::find(order.begin(), order.end(), name_of(item)) - order.begin();
  };
  std::stable_sort(items.begin(), items.end(),
                   [&](const T& a, const T& b) { return pos(a) < pos(b); });
  return items;
}

// A uid no account uses: tests run as root, which ignores permission bits.
inline constexpr uid_t kNobodyUid = 64123;

// Runs `body` in a child process that has dropped to kNobodyUid; the child's exit status
// (0 = every expectation held) is returned. Expectations inside are plain checks that set the
// exit status, since gtest's state does not cross the fork.
inline int run_unprivileged(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(kNobodyUid) != 0 || setuid(kNobodyUid) != 0) _exit(90);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// Runs `body` in a child process and answers its exit status, or -1 when it has not ended
// within `bound` (it is killed then): for a call that, wrongly, might wait for ever.
inline int in_child_within(std::chrono::seconds bound, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// What `on_small_tmpfs` answers when this machine gives the test no mount namespace of its own.
inline constexpr int kNoMountNamespace = 77;

// Runs `body` in a child process in a mount namespace of its own, with `dir` (which must exist)
// on a tmpfs of its own that has about `free_bytes` left (a file fills the rest), as a nearly
// full disk: the child's exit status is `body`'s answer, or kNoMountNamespace when the machine
// allows no such thing (not root, no unshare).
inline int on_small_tmpfs(const std::string& dir, std::size_t free_bytes,
                          const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") != 0) {
      _exit(kNoMountNamespace);
    }
    const std::string filler = dir + "/.filler";
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string block(4096, 'x');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    // Full now: free what the test asks for, page by page.
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 ||
        ftruncate(fd, st.st_size - static_cast<off_t>(free_bytes)) != 0) {
      _exit(kNoMountNamespace);
    }
    close(fd);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// One operation as the subtitle and file-operation tests pass it (the engine's fixture has its
// own, with operation ids).
inline records::RenameOperation Op(std::string type, std::string from, std::string to,
                                   std::optional<std::string> backup = std::nullopt) {
  return {std::move(type), std::move(from), std::move(to), std::move(backup), "op"};
}

}  // namespace mq::rename::testutil
