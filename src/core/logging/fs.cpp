/*
 * Locates, splits, creates, reads and writes files by path, reporting system failures as error
 * texts. Both temporary-file functions go through open_temp, which builds a unique name from the
 * path helpers; write_whole then fills that file and renames it into place. read_text is
 * read_bytes plus a UTF-8 check. Paths are tested for NUL before they reach a file call, because
 * c_str() would end there and name another file. The only shared state is the atomic counter
 * behind the temporary names.
 */
#include "core/logging/fs.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/json/json.hpp"
#include "core/sys/io.hpp"

namespace mq::fsx {

std::string home_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd pw{};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  // A zero result with found still null means there is no such account. The strings in pw live in
  // buf, so pw_dir is copied into the returned string before buf goes away.
  if (getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return found->pw_dir;
  return "";
}

static bool is_dir(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status create_dir_all(const std::string& path) {
  if (sys::has_nul(path)) return err(sys::kNulInPathText);
  if (path.empty()) return ok_status();
  // The folder itself first: only a missing ancestor sends us up the tree, so the error we
  // report is the one the system gives for this folder (a plain file on the way reads
  // "Not a directory", not the "File exists" of that ancestor).
  if (::mkdir(path.c_str(), 0777) == 0) return ok_status();
  int e = errno;
  if (e == ENOENT) {
    std::string parent = parent_of(path);
    if (!parent.empty() && parent != path) {
      // With none of a/b/c present, the calls go up to a, create it, and each level then retries
      // its own mkdir on the way back.
      auto r = create_dir_all(parent);
      if (!r) return r;
    }
    if (::mkdir(path.c_str(), 0777) == 0) return ok_status();
    e = errno;
  }
  // Covers a folder that was there already or that another process created in the meantime; a
  // plain file of that name still reports the error.
  if (is_dir(path)) return ok_status();
  return err(os_error_text(e));
}

// Repeated and trailing slashes are dropped: "/a//b/" gives "/a". The root has no parent and gives
// "", which ends the climb in create_dir_all.
std::string parent_of(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto pos = p.rfind('/');
  if (pos == std::string::npos) return "";
  if (pos == 0) return p == "/" ? "" : "/";
  std::string parent = p.substr(0, pos);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  return parent;
}

std::string file_name_of(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto pos = p.rfind('/');
  return pos == std::string::npos ? p : p.substr(pos + 1);
}

std::string join(const std::string& a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (a.back() == '/') return a + std::string(b);
  return a + "/" + std::string(b);
}

// Shared by all threads; together with the process id it keeps their temporary names apart.
static std::atomic<unsigned> g_temp_counter{0};

static Result<std::pair<std::string, int>> open_temp(const std::string& path, mode_t mode) {
  // A NUL would silently cut the name short at the system call.
  if (sys::has_nul(path)) return err(sys::kNulInPathText);
  std::string dir = parent_of(path);
  std::string base = "." + file_name_of(path) + ".tmp-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base + std::to_string(g_temp_counter.fetch_add(1));
    std::string full = dir.empty() ? name : join(dir, name);
    // O_EXCL refuses a name that already exists, such as a leftover from an earlier process with
    // the same id, and the loop then tries the next number.
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return std::make_pair(full, fd);
    if (errno != EEXIST) return err(os_error_text(errno));
  }
  return err(os_error_text(EEXIST));
}

Status write_whole(const std::string& path, std::string_view data, mode_t mode, bool exact_mode) {
  // An exact mode starts with owner read and write at most, so the file is never more open than
  // asked before fchmod sets the final bits, which the umask does not touch.
  auto tmp = open_temp(path, exact_mode ? (mode & 0600) : mode);
  if (!tmp) return err(tmp.error());
  auto [tmp_path, fd] = tmp.value();
  // The error number is passed in by value because close and unlink may overwrite errno.
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(tmp_path.c_str());
    return Status(err(os_error_text(e)));
  };
  if (exact_mode && ::fchmod(fd, mode) != 0) return fail(errno);
  if (int e = sys::write_all(fd, data)) return fail(e);
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    // The descriptor must not be closed a second time after a failed close, so fail is not used
    // here.
    int e = errno;
    ::unlink(tmp_path.c_str());
    return err(os_error_text(e));
  }
  if (::rename(tmp_path.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp_path.c_str());
    return err(os_error_text(e));
  }
  return ok_status();
}

// The file stays on disk, and removing or renaming it is up to the caller.
Result<std::string> make_temp_beside(const std::string& path) {
  auto tmp = open_temp(path, 0666);
  if (!tmp) return err(tmp.error());
  ::close(tmp.value().second);
  return tmp.value().first;
}

Result<std::string> read_bytes(const std::string& path) {
  if (sys::has_nul(path)) return err(sys::kNulInPathText);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(os_error_text(errno));
  std::string out;
  struct stat st{};
  // The size is only a hint for the allocation; the loop reads until end of file, so files that
  // report size 0 or grow are still read.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return err(os_error_text(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> read_text(const std::string& path) {
  auto r = read_bytes(path);
  if (!r) return r;
  if (!json::is_valid_utf8(r.value())) return err("stream did not contain valid UTF-8");
  return r;
}

bool exists(const std::string& path) {
  if (sys::has_nul(path)) return false;
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_blank(std::string_view s) {
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // U8_NEXT advances i and gives a negative c for malformed bytes, which therefore count as not
    // blank.
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return false;
  }
  return true;
}

// The comparison is case-sensitive: "a.json" matches, "a.JSON" and ".json" do not.
bool has_json_extension(std::string_view name) {
  auto pos = name.rfind('.');
  if (pos == std::string_view::npos || pos == 0) return false;
  return name.substr(pos + 1) == "json";
}

}  // namespace mq::fsx
