#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fs/fs.hpp"

namespace mq::rename::engine {

// Which entries of a log an undo has already reversed ("<log name>.undo" beside the log), so
// that an undo cut off part-way is finished by the next one instead of reversing the same
// entries twice (a batch that swapped two files would end up swapped again). The file names
// the fingerprint of the log it belongs to; a file left over from another text of the log is
// ignored and started afresh. Marking is best effort: when the file cannot be written, undo
// goes on as before.
//
// The marks are lines of an `fs::LineFile`: each is in the file the moment it is made, and a
// kill at any moment loses none (a mark cut short names no entry).
class UndoProgress {
 public:
  // `entries`: how many entries the log has. A mark of no entry of it, and a line that is no
  // mark, is damage: it counts for nothing (see `ignored`).
  UndoProgress(const std::string& log_path, std::uint64_t fingerprint, std::size_t entries = 0);
  UndoProgress(const UndoProgress&) = delete;
  UndoProgress& operator=(const UndoProgress&) = delete;
  ~UndoProgress();

  bool done(std::size_t index) const;
  void mark(std::size_t index);
  // Drops the file (the log it describes is gone or was rewritten).
  void remove();
  // How many whole lines of the file read were damage.
  std::size_t ignored() const { return ignored_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  fs::LineFile file_;
  std::vector<bool> done_;
  std::size_t ignored_ = 0;
};

}  // namespace mq::rename::engine
