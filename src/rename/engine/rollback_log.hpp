#pragma once
// The rollback log of one applied batch, safe against the process dying at any moment.
//
// Before the first file operation the batch claims its log name ("rollback_<secs>.json", else
// "rollback_<secs>_<n>.json") by creating an empty file exclusively, and opens a journal beside
// it ("<log name>.journal"). Each operation is written to the journal before it is performed
// and its outcome after (the outcome of one and the intent of the next go out together). The
// journal is an `fs::LineFile`: mapped into memory where the file system allows, so a line is in
// the file as soon as it is stored, with no system call; appended and synced where it does not.
// Either way a line ends with its newline only once the rest of it is in, and only lines that
// end in one count. A temporary file an operation makes is noted in the journal before it is
// made, so that undo can take away one a kill left. When the batch ends, the finished log is
// written whole (temporary file flushed to disk, then renamed over the claimed name) and the
// journal is removed.
//
// So a log file is either the finished array or empty; an empty log with a journal is a batch
// that was cut off, or whose finished log could not be written, and `read_rollback_log` rebuilds
// its entries from the journal.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/fs/fs.hpp"
#include "core/result.hpp"
#include "rename/records/records.hpp"

namespace mq::rename::engine {

enum class EntryStatus { Success, Failed, Unknown };  // Unknown: cut off mid-operation

// Size and modification time of a file the batch left somewhere: a rename keeps both, so undo
// can tell the file it moved from another one that took its name since (or that a damaged log
// names). Device and inode numbers would not survive a remount of a network share.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
MQ_JSON_RECORD(FileStamp, mtime_ns, size)

std::optional<FileStamp> stamp_of(const std::string& path);

// Logs written before these members existed lack them: see undo for how such entries are read.
struct RollbackEntry {
  records::RenameOperation op;
  EntryStatus status = EntryStatus::Unknown;
  std::string error;  // Failed only
  // The file at new_path as the batch left it (a move or rename: the source as it was before).
  std::optional<FileStamp> new_file;
  // A conversion's backup as it made it.
  std::optional<FileStamp> backup_file;
  // The folders the operation made for its new path, outermost first.
  std::vector<std::string> created_folders;
  // How many names the file being moved had just before (journal only): a file system without
  // the no-replace rename moves by `link` + `unlink`, and one name more than this, at both
  // paths, is what a batch cut off in between left.
  std::optional<std::uint64_t> links_before;
  // The temporary files the operation was making when its batch was cut off, as the journal
  // noted them before each was made (gone once its outcome is written). Each may be left
  // beside its target; no other file is one of them.
  std::vector<std::string> temps;
};

// The finished log's text: pretty-printed array, members of each entry in ascending order.
std::string rollback_log_text(const std::vector<RollbackEntry>& entries);

class RollbackBatch {
 public:
  // Claims a log name in `log_dir` (which must exist) for a batch started at `secs`.
  // Fails with the system error's text.
  // `operations`: how many the batch has, to make room in the journal at once.
  static Result<RollbackBatch> begin(const std::string& log_dir, std::int64_t secs,
                                     std::size_t operations = 0);

  RollbackBatch(RollbackBatch&&) noexcept;
  RollbackBatch& operator=(RollbackBatch&&) = delete;
  ~RollbackBatch();

  const std::string& path() const { return path_; }

  // Records that `op` is about to be performed (with the stamp of the file it is about to
  // move, and how many names that file has); the operation must not run when this fails.
  Status intend(const records::RenameOperation& op, std::optional<FileStamp> moving = std::nullopt,
                std::optional<std::uint64_t> links = std::nullopt);
  // The outcome, with what the operation left behind: folders it made, a conversion's files.
  void succeeded(const std::vector<std::string>& created_folders = {},
                 std::optional<FileStamp> new_file = std::nullopt,
                 std::optional<FileStamp> backup_file = std::nullopt);
  void failed(const std::string& error, const std::vector<std::string>& created_folders = {});
  // Notes a temporary file of the running operation (see `fs::TempNotes`), in the journal at once.
  Status note_temp(const std::string& path, fs::TempNote note);

  // True when some operation may have changed a file or left a folder or a backup: otherwise
  // the batch left nothing an undo could reverse.
  bool left_anything() const;

  // Writes the finished log and drops the journal. Fails with the system error's text; the
  // journal then stays, so undo still finds every operation.
  Status finish();

  // Takes away the claimed log and its journal of a batch that performed nothing.
  void abandon();

 private:
  RollbackBatch() = default;

  std::string path_;
  // Appends whole lines to the journal; false (and the journal closed) when they cannot go in.
  Status put(std::string_view lines);

  std::string journal_path_;
  fs::LineFile journal_;
  std::string pending_;  // the last outcome, sent with the next intent
  std::vector<RollbackEntry> entries_;
};

// One log as undo sees it.
struct RollbackLog {
  std::vector<RollbackEntry> entries;
  bool from_journal = false;
  std::uint64_t fingerprint = 0;  // of the texts read (log and journal)
};

// Reads a log file: the finished array (status and error taken when present), or, for an empty
// file, the journal beside it (no journal: a batch cut off before its first operation). Lines of
// the journal that do not end in a newline were cut short and name nothing.
// Errors: "Failed to read rollback log: ..." or "Failed to parse rollback log <file name>: ...".
Result<RollbackLog> read_rollback_log(const std::string& path);

// Replaces the log with `entries` (written whole) and removes its journal.
Status rewrite_rollback_log(const std::string& path, const std::vector<RollbackEntry>& entries);

// Removes the log and its journal (either already gone is fine); fails with the system error's
// text of the first removal that fails.
Status remove_rollback_log(const std::string& path);

// The journal that belongs to a log file.
std::string journal_path_for(const std::string& log_path);

}  // namespace mq::rename::engine
