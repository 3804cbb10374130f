#include "core/fs/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/sys/io.hpp"
#include "core/sys/os_error.hpp"
#include "core/text/utf8.hpp"

namespace mq::fs {

namespace {

Error os_error(int e) { return err(sys::os_error_text(e)); }
Error nul_in_path() { return err(sys::kNulInPathText); }

Cause cause_of(int e) {
  if (e == ENOENT) return Cause::missing;
  if (e == EEXIST) return Cause::exists;
  return Cause::other;
}

Status failed(int e, Cause* cause) {
  if (cause) *cause = cause_of(e);
  return os_error(e);
}

int close_fd(int fd) {
  // Linux releases the descriptor even when close is interrupted; only a real error counts.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

}  // namespace

// ---- Path text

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

bool has_json_extension(std::string_view name) {
  auto pos = name.rfind('.');
  if (pos == std::string_view::npos || pos == 0) return false;
  return name.substr(pos + 1) == "json";
}

std::string home_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return found->pw_dir;
  return "";
}

// ---- Questions

bool exists(const std::string& path) {
  struct stat st {};
  return !sys::has_nul(path) && ::stat(path.c_str(), &st) == 0;
}

bool exists_nofollow(const std::string& path) {
  struct stat st {};
  return !sys::has_nul(path) && ::lstat(path.c_str(), &st) == 0;
}

bool surely_missing(const std::string& path) {
  struct stat st {};
  if (sys::has_nul(path) || ::lstat(path.c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return !sys::has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const std::string& path) {
  struct stat st {};
  return !sys::has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (sys::has_nul(a) || sys::has_nul(b)) return false;
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {
// True when `name` is an entry of the folder `dir`, byte for byte (a listing shows names as
// stored, whatever a case-insensitive lookup would also accept).
bool listed_in(const std::string& dir, const std::string& name) {
  bool found = false;
  auto listed = list_dir(dir.empty() ? "." : dir, [&](const DirEntry& e) {
    found = e.name == name;
    return !found;
  });
  // Cannot tell: take it as another name.
  return found || !listed;
}
}  // namespace

// Two hard links share the file but are two entries, and rename(2) between them would report
// success while changing nothing.
bool same_entry(const std::string& from, const std::string& to) {
  if (!same_file(from, to)) return false;
  const std::string from_dir = parent_of(from), to_dir = parent_of(to);
  if (!same_file(from_dir.empty() ? "." : from_dir, to_dir.empty() ? "." : to_dir)) return false;
  const std::string from_name = file_name_of(from), to_name = file_name_of(to);
  return from_name == to_name || !listed_in(to_dir, to_name);
}

std::optional<std::string> real_path(const std::string& path) {
  if (sys::has_nul(path)) return std::nullopt;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::optional<std::string> link_target(const std::string& path) {
  if (sys::has_nul(path)) return std::nullopt;
  std::string at = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(at.c_str(), buf.data(), buf.size());
    // Changed under us (or unreadable): stop rather than guess where it leads.
    if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
    std::string target(buf.data(), static_cast<std::size_t>(n));
    if (target.empty()) return std::nullopt;
    at = target.front() == '/' ? target : join(parent_of(at), target);
  }
  return std::nullopt;
}

namespace {

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.ctime_secs = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  info.links = static_cast<std::uint64_t>(st.st_nlink);
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.is_link = S_ISLNK(st.st_mode);
  return info;
}

}  // namespace

std::optional<FileInfo> info_nofollow(const std::string& path) {
  struct stat st {};
  if (sys::has_nul(path) || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return info_of(st);
}

std::optional<FileInfo> fresh_info_nofollow(const std::string& path) {
  struct statx sx {};
  if (sys::has_nul(path) ||
      ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS,
              &sx) != 0) {
    return std::nullopt;
  }
  FileInfo info;
  info.size = sx.stx_size;
  info.mtime_ns =
      static_cast<std::int64_t>(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
  info.ctime_secs = static_cast<std::int64_t>(sx.stx_ctime.tv_sec);
  info.links = sx.stx_nlink;
  info.is_dir = S_ISDIR(sx.stx_mode);
  info.is_regular = S_ISREG(sx.stx_mode);
  info.is_link = S_ISLNK(sx.stx_mode);
  return info;
}

std::optional<FileInfo> info(const std::string& path) {
  struct stat st {};
  if (sys::has_nul(path) || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return info_of(st);
}

// ---- Folders

namespace {

struct CloseDir {
  void operator()(DIR* d) const { ::closedir(d); }
};

EntryType entry_type(unsigned char d_type) {
  switch (d_type) {
    case DT_REG:
      return EntryType::file;
    case DT_DIR:
      return EntryType::dir;
    case DT_LNK:
      return EntryType::symlink;
    case DT_UNKNOWN:
      return EntryType::unknown;
    default:
      return EntryType::other;
  }
}

}  // namespace

Status list_dir(const std::string& path, const std::function<bool(const DirEntry&)>& each) {
  if (sys::has_nul(path)) return nul_in_path();
  std::unique_ptr<DIR, CloseDir> dir(::opendir(path.c_str()));
  if (!dir) return os_error(errno);
  for (;;) {
    // readdir answers null both at the end and on a failed read; only errno tells them apart.
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) {
      if (errno != 0) return os_error(errno);
      return ok_status();
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!each(DirEntry{name, entry_type(e->d_type)})) return ok_status();
  }
}

Status create_dir_all(const std::string& path, std::vector<std::string>* created,
                      std::size_t levels) {
  if (sys::has_nul(path)) return nul_in_path();
  if (path.empty()) return ok_status();
  if (levels == 0) return is_dir(path) ? ok_status() : os_error(ENOENT);
  auto made = [&] {
    if (created) created->push_back(path);
    return ok_status();
  };
  // The folder itself first: only a missing ancestor sends us up the tree, so the error we
  // report is the one the system gives for this folder (a plain file on the way reads
  // "Not a directory", not the "File exists" of that ancestor).
  if (::mkdir(path.c_str(), 0777) == 0) return made();
  int e = errno;
  if (e == ENOENT) {
    // Each step up drops exactly one component, so `levels` counts them.
    if (levels == 1) return os_error(ENOENT);
    std::string parent = parent_of(path);
    if (!parent.empty() && parent != path) {
      auto r = create_dir_all(parent, created, levels - 1);
      if (!r) return r;
    }
    if (::mkdir(path.c_str(), 0777) == 0) return made();
    e = errno;
  }
  if (is_dir(path)) return ok_status();
  return os_error(e);
}

Status remove_empty_dir(const std::string& path) {
  if (sys::has_nul(path)) return nul_in_path();
  if (::rmdir(path.c_str()) == 0 || errno == ENOENT) return ok_status();
  return os_error(errno);
}

// ---- Reading

namespace {

// Opens without waiting: a FIFO would otherwise hold the open until a writer (or a reader) came,
// and with it whatever the caller holds. Anything but a regular file (or a folder, which the
// caller's own read refuses as usual) is closed again and refused.
Result<int> open_regular(const std::string& path, int flags, struct stat& st, mode_t create = 0) {
  if (sys::has_nul(path)) return nul_in_path();
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, create);
  if (fd < 0) return os_error(errno);
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return os_error(e);
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return err(kNotRegularText);
  }
  return fd;
}

}  // namespace

Result<std::string> read_bytes(const std::string& path, mode_t* mode, std::size_t max_bytes) {
  struct stat st {};
  auto opened = open_regular(path, O_RDONLY, st);
  if (!opened) return err(opened.error());
  const int fd = *opened;
  auto too_long = [&] {
    ::close(fd);
    return err("the file is longer than the limit of " + std::to_string(max_bytes) + " bytes");
  };
  std::string out;
  if (max_bytes && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return too_long();
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  if (mode) *mode = st.st_mode & 07777;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return os_error(e);
    }
    if (n == 0) break;
    // The file may have grown since it was measured.
    if (max_bytes && out.size() + static_cast<size_t>(n) > max_bytes) return too_long();
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> read_text(const std::string& path) {
  auto r = read_bytes(path);
  if (!r) return r;
  if (!text::is_valid_utf8(r.value())) return err("stream did not contain valid UTF-8");
  return r;
}

// ---- Writing whole files

namespace {

std::atomic<unsigned> g_temp_counter{0};
std::function<void()> g_temp_step;  // set by tests only, before any temporary is made

std::string temp_name_base(const std::string& target) {
  std::string base = ".";
  base += file_name_of(target);
  base += ".mqtmp-" + std::to_string(::getpid()) + "-";
  return base;
}

// Without this a power cut soon after a rename may bring back the folder entry from before it.
// Best effort: the rename has happened, and some file systems refuse to flush a folder.
void sync_folder_of(const std::string& path) {
  std::string dir = parent_of(path);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<TempFile> TempFile::beside(const std::string& target, mode_t mode, bool exact_mode,
                                  const TempNotes& notes) {
  if (sys::has_nul(target)) return nul_in_path();
  const std::string dir = parent_of(target);
  const std::string base = temp_name_base(target);
  const bool steps = notes && g_temp_step;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base + std::to_string(g_temp_counter.fetch_add(1));
    std::string full = dir.empty() ? name : join(dir, name);
    if (notes) {
      // Whatever is there already is never noted, so never taken for ours after a kill.
      if (exists_nofollow(full)) continue;
      if (auto noted = notes(full, TempNote::making); !noted) return err(noted.error());
      if (steps) g_temp_step();
    }
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    exact_mode ? (mode & 0600) : mode);
    if (fd < 0) {
      const int e = errno;
      if (e != EEXIST) return os_error(e);
      // Made by someone else since it was looked at: its record must say so before anything
      // else happens, or a recovery would take it for ours.
      if (notes) {
        if (auto noted = notes(full, TempNote::taken); !noted) return err(noted.error());
      }
      continue;
    }
    TempFile t(std::move(full), fd);
    t.steps_ = steps;
    if (exact_mode && ::fchmod(fd, mode) != 0) return os_error(errno);
    t.step();
    return t;
  }
  return os_error(EEXIST);
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), placed_(other.placed_), steps_(other.steps_) {
  other.fd_ = -1;
  other.placed_ = true;
}

void TempFile::step() const {
  if (steps_ && g_temp_step) g_temp_step();
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!placed_ && !path_.empty()) ::unlink(path_.c_str());
}

Status TempFile::write(std::string_view data) {
  if (fd_ < 0) return os_error(EBADF);
  if (int e = sys::write_all(fd_, data)) return os_error(e);
  step();
  return ok_status();
}

Status TempFile::finish() {
  if (fd_ < 0) return ok_status();
  const int fd = fd_;
  fd_ = -1;
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return os_error(e);
  }
  if (int e = close_fd(fd)) return os_error(e);
  step();
  return ok_status();
}

Status TempFile::replace(const std::string& target) { return place(target, true); }

Status TempFile::place_new(const std::string& target) { return place(target, false); }

Status TempFile::place(const std::string& target, bool replace) {
  if (auto done = finish(); !done) return done;
  Status moved = replace ? rename_over(path_, target) : rename_noreplace(path_, target);
  if (!moved) return moved;
  placed_ = true;
  step();
  sync_folder_of(target);
  return ok_status();
}

Status write_whole(const std::string& path, std::string_view data, mode_t mode, bool exact_mode) {
  auto tmp = TempFile::beside(path, mode, exact_mode);
  if (!tmp) return err(tmp.error());
  if (auto w = tmp->write(data); !w) return w;
  return tmp->replace(path);
}

// ---- Appending

Result<AppendFile> AppendFile::open(const std::string& path, Open how) {
  int flags = O_WRONLY | O_APPEND;
  if (how == Open::create) flags |= O_CREAT;
  if (how == Open::truncate) flags |= O_CREAT | O_TRUNC;
  struct stat st {};
  // A folder fails the write-only open itself.
  auto fd = open_regular(path, flags, st, 0666);
  if (!fd) return err(fd.error());
  return AppendFile(*fd);
}

AppendFile::AppendFile(AppendFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

AppendFile::~AppendFile() { close(); }

Status AppendFile::append(std::string_view data) {
  if (fd_ < 0) return os_error(EBADF);
  if (int e = sys::write_all(fd_, data)) return os_error(e);
  return ok_status();
}

void AppendFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---- Lines that a kill cannot lose

namespace {

std::atomic<bool> g_refuse_mappings{false};

// Answers of a file system that cannot map a file for shared writing, or reserve its blocks
// ahead, rather than of a disk that is full or failing.
bool mapping_refused(int e) {
  return e == ENODEV || e == EOPNOTSUPP || e == ENOTSUP || e == ENOSYS || e == EINVAL ||
         e == EACCES || e == EPERM;
}

// Grows the file behind `fd` to at least `size` bytes and maps its first `size` bytes. The
// blocks are reserved here: a store into a page the file system then has no room for would end
// the process (SIGBUS) instead of failing as a write does.
Result<char*> map_at_least(int fd, std::size_t size, int* error) {
  *error = g_refuse_mappings.load() ? ENODEV : 0;
  if (!*error) *error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  if (*error) return os_error(*error);
  void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) {
    *error = errno;
    return os_error(*error);
  }
  return static_cast<char*>(at);
}

int truncate_fd(int fd, std::size_t size) {
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

Result<LineFile> LineFile::open(const std::string& path, std::size_t keep, std::size_t room) {
  struct stat st {};
  auto opened = open_regular(path, O_RDWR | O_CREAT, st, 0666);
  if (!opened) return err(opened.error());
  LineFile f;
  f.fd_ = *opened;
  // Whatever follows the kept lines goes before anything is added after them.
  if (static_cast<std::uint64_t>(st.st_size) > keep) {
    if (int e = truncate_fd(f.fd_, keep)) return os_error(e);
  }
  f.end_ = std::min<std::size_t>(keep, static_cast<std::size_t>(st.st_size));
  int error = 0;
  auto mapped = map_at_least(f.fd_, f.end_ + std::max<std::size_t>(room, 1), &error);
  if (mapped) {
    f.data_ = *mapped;
    f.size_ = f.end_ + std::max<std::size_t>(room, 1);
    return f;
  }
  if (!mapping_refused(error)) return err(mapped.error());
  // The emulated reservation may have written part of the room before it gave up.
  if (int e = truncate_fd(f.fd_, f.end_)) return os_error(e);
  return f;
}

LineFile::LineFile(LineFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      end_(std::exchange(other.end_, 0)) {}

LineFile& LineFile::operator=(LineFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    end_ = std::exchange(other.end_, 0);
  }
  return *this;
}

LineFile::~LineFile() { close(); }

Status LineFile::grow(std::size_t size) {
  int error = 0;
  auto mapped = map_at_least(fd_, size, &error);
  if (!mapped) {
    if (!mapping_refused(error)) return err(mapped.error());
    // Refused only now: the lines stored so far stay, the room after them goes, and the rest
    // is appended.
    ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    if (int e = truncate_fd(fd_, end_)) return os_error(e);
    return ok_status();
  }
  ::munmap(data_, size_);
  data_ = *mapped;
  size_ = size;
  return ok_status();
}

Status LineFile::append(std::string_view lines) {
  if (fd_ < 0) return os_error(EBADF);
  if (lines.empty()) return ok_status();
  if (data_ && end_ + lines.size() > size_) {
    if (auto grown = grow(std::max(2 * size_, end_ + lines.size())); !grown) {
      close();
      return grown;
    }
  }
  if (!data_) return append_written(lines);
  char* at = data_ + end_;
  // Killed before the last newline is in, the lines read as one cut short, which names nothing
  // (the room after them holds no newline).
  std::memcpy(at, lines.data(), lines.size() - 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  at[lines.size() - 1] = lines.back();
  end_ += lines.size();
  return ok_status();
}

Status LineFile::append_written(std::string_view lines) {
  std::size_t done = 0;
  int e = 0;
  while (done < lines.size()) {
    const ssize_t n =
        ::pwrite(fd_, lines.data() + done, lines.size() - done, static_cast<off_t>(end_ + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      e = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // On disk before the caller acts on it: a share may not keep what only reached its cache.
  if (!e) {
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) {
        e = errno;
        break;
      }
    }
  }
  if (!e) {
    end_ += lines.size();
    return ok_status();
  }
  // A part that went in would run into the next lines: it goes, or the file takes no more.
  if (done > 0 && truncate_fd(fd_, end_) != 0) close();
  return os_error(e);
}

void LineFile::close() {
  if (data_) ::munmap(data_, size_);
  if (fd_ >= 0) (void)close_fd(fd_);
  data_ = nullptr;
  fd_ = -1;
  size_ = 0;
  end_ = 0;
}

Status create_new(const std::string& path, Cause* cause) {
  if (sys::has_nul(path)) return nul_in_path();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return failed(errno, cause);
  ::close(fd);
  return ok_status();
}

// ---- Never-replace rename and copy, plain rename, removal

namespace {

std::atomic<int> g_fallback_level{0};
std::function<void()> g_after_link;  // set by tests only, before any rename runs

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
  if (!same_entry(from, to)) return EEXIST;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  return 0;
}

int check_then_rename(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return onto_existing(from, to);
  if (errno != ENOENT) return errno;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  return 0;
}

int link_then_unlink(const std::string& from, const std::string& to) {
  int e = 0;
  if (g_fallback_level.load() >= 2) {
    e = EPERM;
  } else if (::link(from.c_str(), to.c_str()) == 0) {
    if (g_after_link) g_after_link();
    if (::unlink(from.c_str()) == 0) return 0;
    e = errno;
    // Leave the file under its old name only, but never take away a name that has become
    // another file's since.
    if (same_file(from, to)) ::unlink(to.c_str());
    return e;
  } else {
    e = errno;
  }
  if (e == EEXIST) return onto_existing(from, to);
  if (links_refused(e)) return check_then_rename(from, to);
  return e;
}

int noreplace(const std::string& from, const std::string& to) {
  int e = g_fallback_level.load() >= 1 ? EINVAL : sys_renameat2_noreplace(from.c_str(), to.c_str());
  if (e == 0) return 0;
  if (e == EEXIST) return onto_existing(from, to);
  if (flag_refused(e)) return link_then_unlink(from, to);
  return e;
}

}  // namespace

namespace testing {
void set_fallback_level(int level) { g_fallback_level.store(level); }
void refuse_mappings(bool refuse) { g_refuse_mappings.store(refuse); }
void set_after_link(std::function<void()> hook) { g_after_link = std::move(hook); }
void set_temp_step(std::function<void()> hook) { g_temp_step = std::move(hook); }
std::string next_temp_name(const std::string& target, unsigned ahead) {
  const std::string name = temp_name_base(target) + std::to_string(g_temp_counter.load() + ahead);
  const std::string dir = parent_of(target);
  return dir.empty() ? name : join(dir, name);
}
}  // namespace testing

Status rename_noreplace(const std::string& from, const std::string& to, Cause* cause) {
  if (sys::has_nul(from) || sys::has_nul(to)) return nul_in_path();
  if (int e = noreplace(from, to)) return failed(e, cause);
  return ok_status();
}

Status copy_noreplace(const std::string& from, const std::string& to, std::size_t max_bytes,
                      const TempNotes& notes) {
  mode_t mode = 0644;
  auto data = read_bytes(from, &mode, max_bytes);
  if (!data) return err(data.error());
  auto tmp = TempFile::beside(to, mode, true, notes);
  if (!tmp) return err(tmp.error());
  if (auto w = tmp->write(*data); !w) return w;
  return tmp->place_new(to);
}

Status rename_over(const std::string& from, const std::string& to) {
  if (sys::has_nul(from) || sys::has_nul(to)) return nul_in_path();
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  return ok_status();
}

Status remove_file(const std::string& path) {
  if (sys::has_nul(path)) return nul_in_path();
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error(errno);
  return ok_status();
}

namespace {

std::string temp_prefix(const std::string& target) {
  return "." + file_name_of(target) + ".mqtmp-";
}

}  // namespace

bool is_temp_name_for(const std::string& path, const std::string& target) {
  return parent_of(path) == parent_of(target) &&
         file_name_of(path).starts_with(temp_prefix(target));
}

void drop_temp_links(const std::string& target) {
  const std::string dir = parent_of(target);
  const std::string prefix = temp_prefix(target);
  std::vector<std::string> found;
  (void)list_dir(dir.empty() ? "." : dir, [&](const DirEntry& e) {
    if (e.name.starts_with(prefix)) found.emplace_back(e.name);
    return true;
  });
  for (const auto& name : found) {
    const std::string temp = dir.empty() ? name : join(dir, name);
    if (same_file(temp, target) && !same_entry(temp, target)) (void)remove_file(temp);
  }
}

}  // namespace mq::fs
