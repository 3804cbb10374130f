#pragma once
// Scratch folders and whole-file helpers for the renaming engine's tests.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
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

// One operation as the subtitle and file-operation tests pass it (the engine's fixture has its
// own, with operation ids).
inline records::RenameOperation Op(std::string type, std::string from, std::string to,
                                   std::optional<std::string> backup = std::nullopt) {
  return {std::move(type), std::move(from), std::move(to), std::move(backup), "op"};
}

}  // namespace mq::rename::testutil
