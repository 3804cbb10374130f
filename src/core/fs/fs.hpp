#pragma once
// Every file-system operation of the application by path: path pieces, questions about a path,
// folders, whole-file reads and writes, appending, the never-replace rename and copy, removal.
//
// Failures are a `Status`/`Result` carrying the system's own text ("File exists (os error 17)");
// errno never leaves this module. A path holding a NUL is refused before any system call with
// "file name contained an unexpected NUL byte": the system would read it cut short and could act
// on a file nobody chose.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mq::fs {

// What a caller may decide on after a failed creation or rename; the error text says the rest.
enum class Cause {
  other,
  missing,  // the source, or the target's folder, is not there
  exists,   // something else is at the target
};

// ---- Path text (nothing on disk is looked at)

// The folder part of `path`: "" for a bare name and for "/", "/" for "/x"; trailing and doubled
// slashes are dropped.
std::string parent_of(const std::string& path);
// The last component of `path` as written (no normalisation).
std::string file_name_of(const std::string& path);
// Joins with a single "/" between the parts ("" joined with `b` is `b`).
std::string join(const std::string& a, std::string_view b);
// True when the extension after the last "." is exactly "json"; a name without a dot, or whose
// only dot is its first character, has none.
bool has_json_extension(std::string_view file_name);
// $HOME when set and not empty, else the account entry's home folder, else "".
std::string home_dir();

// ---- Questions (false, or none, whenever the answer cannot be had)

bool exists(const std::string& path);           // symbolic links followed
bool exists_nofollow(const std::string& path);  // a link counts, wherever it points
bool is_dir(const std::string& path);           // symbolic links followed
bool is_regular(const std::string& path);       // a plain file; symbolic links followed
// The file system answers that nothing is at `path` (no such name, or a name on the way that is
// not a folder); links not followed. False when something is there and whenever the answer is
// not that (no permission to look, an I/O error, a NUL in the path): only a sure "not there".
bool surely_missing(const std::string& path);
// The same file under two names (device and inode; links not followed).
bool same_file(const std::string& a, const std::string& b);
// `b` names the entry `a` names: the same file in the same folder, under the same name or under
// a spelling the folder's lookup folds onto it (case, normalisation), so `b` is no entry of its
// own. Another hard link of the file is not the same entry.
bool same_entry(const std::string& a, const std::string& b);
// The absolute path with every symbolic link resolved.
std::optional<std::string> real_path(const std::string& path);
// Where writing to `path` lands: `path` itself unless it is a symbolic link, else the name its
// chain of links ends at (which need not exist yet), a relative link read from the link's own
// folder. None for a chain that loops or runs past 40 links.
std::optional<std::string> link_target(const std::string& path);

// What tells one file from another at the same name, read without following a symbolic link.
// Size and modification time survive a rename (and a remount, unlike device numbers);
// the status-change time moves with every rename.
struct FileInfo {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_secs = 0;
  std::uint64_t links = 0;  // how many names the file has
  bool is_dir = false;
  bool is_regular = false;
  bool is_link = false;  // only ever from `info_nofollow`
};
std::optional<FileInfo> info_nofollow(const std::string& path);
// The same, asked of the file system itself rather than of what this machine has kept of it: a
// network or FUSE file system may keep another name's link count from before a `link` or an
// `unlink`.
std::optional<FileInfo> fresh_info_nofollow(const std::string& path);
// The same, symbolic links followed.
std::optional<FileInfo> info(const std::string& path);

// ---- Folders

// Creates `path` and its missing ancestors (mode 0777 before the umask). An existing folder is
// success; an empty path does nothing. The error is the system's answer for `path` itself: a
// plain file at `path` reads "File exists", a plain file on the way "Not a directory".
// With `created`, the folders this call made are appended to it, outermost first.
// With `levels`, only the last `levels` components of `path` may be made: the folder above them
// must be there already, else "No such file or directory" (a mount point whose share is gone
// stays unfilled even when it vanishes after the caller last looked).
Status create_dir_all(const std::string& path, std::vector<std::string>* created = nullptr,
                      std::size_t levels = SIZE_MAX);

// What a folder listing says an entry is, without a stat of its own: `unknown` where the file
// system does not tell (ask `is_dir`, `is_regular` and the like then).
enum class EntryType { file, dir, symlink, other, unknown };

struct DirEntry {
  std::string_view name;  // valid during the call it is handed to
  EntryType type = EntryType::unknown;
};

// Hands every entry of the folder `path` but "." and ".." to `each`, in the order the system
// lists them, until `each` answers false. Fails with the system's text when the folder cannot
// be opened or a read of it fails part-way: a listing cut short is never taken for the whole
// folder (the entries already handed out stand; the caller decides what they are worth).
Status list_dir(const std::string& path, const std::function<bool(const DirEntry&)>& each);

// Removes an empty folder (not a link to one). Fails with the system's text, "Directory not
// empty" among them; a folder that is already gone is success.
Status remove_empty_dir(const std::string& path);

// ---- Reading

// What a read or a write of the application's own files answers for anything at the name but a
// regular file or a folder (a FIFO, a device, a socket): opening one could wait for ever for a
// writer or a reader, so it is refused without being waited on.
inline constexpr const char* kNotRegularText = "not a regular file";

// The whole file as bytes; with `mode`, also its permission bits (read from the same open file).
// With `max_bytes`, a longer file fails with "the file is longer than the limit of N bytes"
// instead of being read into memory. A folder fails as the system's read of it does; anything
// else but a regular file with `kNotRegularText`, at once.
Result<std::string> read_bytes(const std::string& path, mode_t* mode = nullptr,
                               std::size_t max_bytes = 0);
// The whole file as UTF-8 text ("stream did not contain valid UTF-8" otherwise).
Result<std::string> read_text(const std::string& path);

// ---- Writing whole files

// What a caller that must find its temporary files after a kill is told of each (`TempFile`).
enum class TempNote {
  making,  // the file is about to be made under this name: a failure to note it makes nothing
  taken,   // another file took the name told as `making` first: that name is not ours
};
using TempNotes = std::function<Status(const std::string& temp_path, TempNote note)>;

// A file being written beside its target under a hidden, unique name (".<name>.mqtmp-<pid>-<n>"),
// which takes the target's name only once it is complete and on disk: a reader sees the old file
// or the new one, never a part. Until it is placed, dropping it removes its file.
class TempFile {
 public:
  // Creates the file exclusively in the target's folder. `mode` is filtered by the umask, unless
  // `exact_mode`: then the file has exactly `mode`, and never more than 0600 before that.
  // With `notes`, each name is told before the file is made, and a name something already has is
  // passed over untold: a kill leaves only temporaries a record names, and every name recorded
  // is one this call made or was told as taken.
  static Result<TempFile> beside(const std::string& target, mode_t mode = 0666,
                                 bool exact_mode = false, const TempNotes& notes = {});

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  // Where others may write into the file by name (the file stays open here meanwhile).
  const std::string& path() const { return path_; }

  Status write(std::string_view data);
  // Flushes the file to disk and closes it; writes the system delayed fail here.
  Status finish();
  // Renames the file over `target` (whatever is there is replaced), after `finish` when that
  // has not run yet, then flushes the folder so the new name survives a power cut.
  Status replace(const std::string& target);
  // As `replace`, but through `rename_noreplace`: an existing file at `target` stays.
  Status place_new(const std::string& target);

 private:
  TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  Status place(const std::string& target, bool replace);
  void step() const;

  std::string path_;
  int fd_ = -1;
  bool placed_ = false;
  bool steps_ = false;  // a test's step hook runs for this one
};

// `data` written whole to `path` through a `TempFile` replaced over it. With `exact_mode` the
// file has exactly `mode` from its creation on; otherwise `mode` is filtered by the umask.
Status write_whole(const std::string& path, std::string_view data, mode_t mode = 0666,
                   bool exact_mode = false);

// ---- Appending

// A file written in appended pieces (an event log). Each `append` is one system write, so
// appenders in other threads and processes never split a piece that fits in one. Anything at the
// name but a regular file is refused with `kNotRegularText`.
class AppendFile {
 public:
  enum class Open {
    existing,  // the file must exist
    create,    // created when missing (mode 0666 before the umask)
    truncate,  // created when missing, emptied otherwise
  };
  static Result<AppendFile> open(const std::string& path, Open how);

  AppendFile() = default;  // closed
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  ~AppendFile();

  Status append(std::string_view data);
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  explicit AppendFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// ---- Lines that a kill cannot lose

// A file of lines for records that the process being killed at any moment must not lose (a
// batch's journal, an undo's progress), each line in the file before anything that depends on it
// is done. Where the file system allows it the file is mapped into memory and a line is stored
// into it, which costs no system call and is the file's the moment it is stored; the room not
// written yet is NUL bytes, which no line holds. Where the file system refuses a shared writable
// mapping or reserving blocks (many network and FUSE file systems), each line is appended with one
// write and flushed to disk. Either way a line ends with its newline only once the rest of it is
// in, so readers take only lines that end in one: a line cut short names nothing. (Neither road
// keeps what a power cut takes before the file system wrote it out.)
class LineFile {
 public:
  // Opens `path` (created when missing, mode 0666 before the umask), keeping its first `keep`
  // bytes, which must be whole lines, and dropping whatever follows (a line cut short, the room
  // an earlier writer left). Room for `room` more bytes is made at once on the mapped road, so a
  // full disk fails here rather than at a store. Anything at the name but a regular file is
  // refused with `kNotRegularText`.
  static Result<LineFile> open(const std::string& path, std::size_t keep, std::size_t room);

  LineFile() = default;  // closed
  LineFile(LineFile&& other) noexcept;
  LineFile& operator=(LineFile&& other) noexcept;
  ~LineFile();

  // Adds `lines`, which end in a newline. A failure leaves the lines before them as they were:
  // on the mapped road nothing was stored (the file is closed: it could not make room), on the
  // appended road a part that went in is taken back (the file is closed when it cannot be).
  Status append(std::string_view lines);
  bool is_open() const { return fd_ >= 0; }
  bool mapped() const { return data_ != nullptr; }
  void close();

 private:
  Status grow(std::size_t size);
  Status append_written(std::string_view lines);
  int fd_ = -1;
  char* data_ = nullptr;
  std::size_t size_ = 0;  // of the mapping
  std::size_t end_ = 0;   // where the next line goes
};

// Creates `path` as an empty file (mode 0666 before the umask), failing when anything is there
// already.
Status create_new(const std::string& path, Cause* cause = nullptr);

// ---- Never-replace rename and copy, plain rename, removal

// Renames `from` to `to` without ever replacing an existing file: a target that exists fails
// with "File exists (os error 17)" unless it is the very same name: the same file in the same
// folder, reached under a spelling the file system folds onto it (a rename onto itself, a
// case-only rename on a case-insensitive mount). Another hard link of the file is another name
// and is refused like any existing file. Tries
// renameat2(RENAME_NOREPLACE); where the file system refuses the flag, link + unlink; where it
// has no hard links, a check and then a rename. With `cause`, says what kind of failure it was.
// A kill between the `link` and the `unlink` leaves the file under both names; an `unlink` that
// fails takes the new name away again (while it is still the same file) and fails.
Status rename_noreplace(const std::string& from, const std::string& to, Cause* cause = nullptr);

// Copies the bytes and permission bits of `from` to `to` through a `TempFile` placed with
// `place_new`: an existing file at `to` fails with "File exists (os error 17)" and stays.
// `max_bytes` as for `read_bytes`: a longer file is not copied.
// `notes` as for `TempFile::beside`.
Status copy_noreplace(const std::string& from, const std::string& to, std::size_t max_bytes = 0,
                      const TempNotes& notes = {});

// A plain rename: whatever is at `to` is replaced.
Status rename_over(const std::string& from, const std::string& to);

// Removes a file (not a folder). One that is already gone is success.
Status remove_file(const std::string& path);

// Removes the hidden temporary names (`TempFile`) beside `target` that are other names of the
// file at `target`: what a placement cut off between the `link` and the `unlink` of the
// never-replace fallback leaves. Temporary files that are not `target`'s file stay.
void drop_temp_links(const std::string& target);

// `path` is in the shape of a `TempFile` of `target`: in its folder, named ".<name>.mqtmp-...".
bool is_temp_name_for(const std::string& path, const std::string& target);

namespace testing {
// Lets tests walk the fallbacks a file system without RENAME_NOREPLACE would force:
// 0 = normal, 1 = flag refused (link + unlink), 2 = flag and hard links refused.
void set_fallback_level(int level);
// Lets tests take the road of a file system that refuses shared writable mappings: every
// `LineFile` then appends.
void refuse_mappings(bool refuse);
// Runs `hook` between the `link` and the `unlink` of the fallback (none: nothing), so a test can
// stop a process exactly there.
void set_after_link(std::function<void()> hook);
// Runs `hook` at each step of a `TempFile` made with notes: its name told, the file made, each
// write, the flush, the placing (none: nothing), so a test can stop a process at each of them.
void set_temp_step(std::function<void()> hook);
// The name the `ahead`-th next `TempFile` beside `target` in this process tries first.
std::string next_temp_name(const std::string& target, unsigned ahead = 0);
}  // namespace testing

}  // namespace mq::fs
