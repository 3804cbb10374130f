#pragma once
// The one lock of the renaming engine's batches: every apply, undo and clean-up holds it for its
// whole run, so two of them never interleave their file operations or their rollback logs.
// Within the process it is one mutex; against another process, an advisory flock on
// ".rename.lock" in the log folder.
#include <mutex>
#include <string>

namespace mq::rename::engine {

class EngineLock {
 public:
  // Waits for the in-process lock.
  EngineLock();
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;
  ~EngineLock();

  // Waits for the folder's lock as well. Without a usable log folder there is no rollback log
  // to race over; the in-process lock still holds.
  void lock_folder(const std::string& dir);

 private:
  std::unique_lock<std::mutex> guard_;
  int fd_ = -1;
};

}  // namespace mq::rename::engine
