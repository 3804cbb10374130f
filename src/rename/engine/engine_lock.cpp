/*
 * Takes the in-process mutex at construction and the folder's flock later, on request; the
 * destructor closes the descriptor before guard_ releases the mutex.
 */
#include "rename/engine/engine_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace mq::rename::engine {
namespace {

std::mutex g_engine_mutex;

}  // namespace

EngineLock::EngineLock() : guard_(g_engine_mutex) {}

EngineLock::~EngineLock() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the flock
}

void EngineLock::lock_folder(const std::string& dir) {
  if (fd_ >= 0) return;
  std::string path = dir + (dir.ends_with('/') ? "" : "/") + ".rename.lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return;
  // A signal can interrupt the wait, so it starts again.
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

}  // namespace mq::rename::engine
