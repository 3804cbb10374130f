#include "rename/engine/undo_progress.hpp"

#include <string_view>

namespace mq::rename::engine {

namespace {

std::string progress_header(std::uint64_t fingerprint) {
  static const char* hex = "0123456789abcdef";
  std::string s = "undo-of ";
  for (int shift = 60; shift >= 0; shift -= 4) s += hex[(fingerprint >> shift) & 15];
  s += '\n';
  return s;
}

}  // namespace

UndoProgress::UndoProgress(const std::string& log_path, std::uint64_t fingerprint)
    : path_(log_path + ".undo") {
  const std::string header = progress_header(fingerprint);
  auto read = fs::read_bytes(path_);
  if (read && read->starts_with(header)) {
    const std::string& text = *read;
    // Only whole lines count: a line cut short by a crash names no entry.
    size_t start = header.size();
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) break;
      std::string_view line = std::string_view(text).substr(start, end - start);
      start = end + 1;
      if (line.empty() || line.size() > 18 ||
          line.find_first_not_of("0123456789") != std::string_view::npos) {
        continue;
      }
      size_t i = std::stoull(std::string(line));
      if (i >= done_.size()) done_.resize(i + 1, false);
      done_[i] = true;
    }
    if (auto opened = fs::AppendFile::open(path_, fs::AppendFile::Open::existing)) {
      file_ = std::move(opened).value();
      if (!text.ends_with('\n') && !file_.append("\n")) file_.close();
    }
    return;
  }
  if (auto opened = fs::AppendFile::open(path_, fs::AppendFile::Open::truncate)) {
    file_ = std::move(opened).value();
    if (!file_.append(header)) {
      file_.close();
      (void)fs::remove_file(path_);
    }
  }
}

UndoProgress::~UndoProgress() = default;

bool UndoProgress::done(std::size_t index) const { return index < done_.size() && done_[index]; }

void UndoProgress::mark(std::size_t index) {
  if (!file_.is_open()) return;
  // A mark that did not go out whole must not be followed by others that would run into it.
  if (!file_.append(std::to_string(index) + "\n")) file_.close();
}

void UndoProgress::remove() {
  file_.close();
  (void)fs::remove_file(path_);
}

}  // namespace mq::rename::engine
