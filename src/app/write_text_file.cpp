#include "app/write_text_file.hpp"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/command/handlers.hpp"
#include "core/sys/io.hpp"
#include "core/sys/os_error.hpp"

namespace mq::app {

namespace {

Error os_error(int code) { return err(sys::os_error_text(code)); }

}  // namespace

Status write_text_file(std::string_view path, std::string_view contents) {
  // A path cut short at a NUL would silently write somewhere the user did not choose.
  if (sys::has_nul(path)) return err(sys::kNulInPathText);
  const std::string p(path);
  int fd;
  do {
    fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);

  if (const int code = sys::write_all(fd, contents)) {
    ::close(fd);
    return os_error(code);
  }
  // Delayed write errors (full disk on some file systems, network mounts) surface here; the
  // export must not be reported as written when it was not.
  if (::close(fd) != 0 && errno != EINTR) return os_error(errno);
  return ok_status();
}

}  // namespace mq::app

namespace mq::cmd {

command::Answer write_text_file(command::Call& call) {
  const std::string path = call.text("path");
  const std::string contents = call.text("contents");
  return command::answer(app::write_text_file(path, contents));
}

}  // namespace mq::cmd
