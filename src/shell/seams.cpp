/*
 * Lets environment variables replace dialogs and opener launches with files. Scripted answers
 * share one position across the process, guarded by a mutex; opener records keep no state and
 * reopen the log for each call.
 */
#include "shell/seams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

#include "core/json/json.hpp"

namespace mq::shell {

namespace {
// Set but empty counts as unset, which leaves the seam off.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}
}  // namespace

bool automation_enabled() {
  const char* v = env("MARQUILL_AUTOMATION");
  return v != nullptr && std::string_view(v) == "1";
}

std::optional<std::optional<std::string>> scripted_dialog_answer() {
  const char* file = env("MARQUILL_DIALOG_ANSWERS");
  if (file == nullptr) return std::nullopt;
  static std::mutex mutex;
  static std::vector<std::string> lines;
  static bool loaded = false;
  static size_t next = 0;
  std::lock_guard lock(mutex);
  if (!loaded) {
    // Set before reading, so a file that cannot be opened counts as empty and is not tried again.
    loaded = true;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  if (next >= lines.size() || lines[next].empty()) {
    ++next;
    return std::optional<std::string>{};
  }
  return std::optional<std::string>{lines[next++]};
}

bool record_opener_call(std::string_view op, std::string_view arg) {
  const char* file = env("MARQUILL_OPENER_LOG");
  if (file == nullptr) return false;
  json::Value rec = json::Value::object();
  rec["op"] = std::string(op);
  rec["arg"] = json::lossy_utf8(arg);
  std::string line = json::write_compact(rec) + "\n";
  // Appending each record in one write keeps the main thread and the reveal worker from
  // overwriting each other's lines. The result is true even when the file cannot be opened, so
  // nothing is launched while the seam is on.
  int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ssize_t rc = ::write(fd, line.data(), line.size());
    (void)rc;
    ::close(fd);
  }
  return true;
}

}  // namespace mq::shell
