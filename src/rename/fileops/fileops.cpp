/*
 * Renames a file without replacing another one, makes folders and compares paths, directly on
 * Linux system calls. A rename first asks the kernel for its no-replace flag, falls back to a hard
 * link plus unlink when the flag is refused, and to a look followed by a plain rename when links
 * are refused too. Whichever stage finds the target taken hands over to the same-file check.
 * Failures travel as errno values, so errno is copied before a later call can overwrite it.
 */
#include "rename/fileops/fileops.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace mq::rename::fileops {

namespace {

std::atomic<int> g_fallback_level{0};

int sys_renameat2_noreplace(const char* from, const char* to) {
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  return errno;
#else
  (void)from;
  (void)to;
  return ENOSYS;
#endif
}

bool flag_refused(int e) { return e == EINVAL || e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP; }
bool links_refused(int e) { return e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == EMLINK; }

// The target exists: allowed only when it is the source itself under another spelling.
int onto_existing(const std::string& from, const std::string& to) {
  if (!same_file(from, to)) return EEXIST;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  return 0;
}

int check_then_rename(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return onto_existing(from, to);
  // Only ENOENT shows that the name is free. After another error, such as EACCES, the target is
  // unknown, so the rename is not tried.
  if (errno != ENOENT) return errno;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  return 0;
}

int link_then_unlink(const std::string& from, const std::string& to) {
  int e = 0;
  if (g_fallback_level.load() >= 2) {
    // EPERM is among the errors links_refused accepts, so level 2 goes on to check_then_rename.
    e = EPERM;
  } else if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return 0;
    // Saved first, because the unlink that takes the new name back may set errno itself.
    e = errno;
    ::unlink(to.c_str());  // leave the file under its old name only
    return e;
  } else {
    e = errno;
  }
  if (e == EEXIST) return onto_existing(from, to);
  if (links_refused(e)) return check_then_rename(from, to);
  return e;
}

}  // namespace

namespace testing {
void set_fallback_level(int level) { g_fallback_level.store(level); }
}  // namespace testing

bool exists_follow(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool exists_nofollow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int rename_noreplace(const std::string& from, const std::string& to) {
  // EINVAL is one of the errors flag_refused accepts, so a raised level takes the same path as a
  // real refusal.
  int e = g_fallback_level.load() >= 1 ? EINVAL : sys_renameat2_noreplace(from.c_str(), to.c_str());
  if (e == 0) return 0;
  if (e == EEXIST) return onto_existing(from, to);
  if (flag_refused(e)) return link_then_unlink(from, to);
  return e;
}

// Repeated and trailing slashes do not count: "a//b/" gives "a", and "/a" gives "/".
std::string parent_of(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "";  // "/" or "": nothing above
  size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return "";
  size_t pend = path.find_last_not_of('/', slash);
  if (pend == std::string::npos) return "/";
  return path.substr(0, pend + 1);
}

// Tries the folder itself first and climbs only on ENOENT, so existing parents cost no calls. The
// recursion ends because each parent is a shorter text.
int create_directories(const std::string& dir) {
  if (dir.empty()) return 0;
  if (::mkdir(dir.c_str(), 0777) == 0) return 0;
  int e = errno;
  if (e == EEXIST) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return EEXIST;
  }
  if (e != ENOENT) return e;
  std::string parent = parent_of(dir);
  if (parent.empty() || parent == dir) return e;
  if (int pe = create_directories(parent); pe != 0) return pe;
  if (::mkdir(dir.c_str(), 0777) == 0) return 0;
  e = errno;
  // Another process may have made the folder since the first mkdir, which is still a success.
  if (e == EEXIST) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  }
  return e;
}

}  // namespace mq::rename::fileops
