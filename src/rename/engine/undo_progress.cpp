#include "rename/engine/undo_progress.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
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

UndoProgress::UndoProgress(const std::string& log_path, std::uint64_t fingerprint,
                           std::size_t entries)
    : path_(log_path + ".undo") {
  const std::string header = progress_header(fingerprint);
  // Room for a mark of every entry ("<index>\n"), so the file need not grow on the way.
  const std::size_t room =
      std::max<std::size_t>(entries, 64) * (std::to_string(entries).size() + 1);
  auto read = fs::read_bytes(path_);
  if (read && read->starts_with(header)) {
    const std::string& text = *read;
    // Only whole lines count: a line cut short by a crash names no entry. Past the last line the
    // file holds the room left for marks (NUL bytes), perhaps after a cut-off line.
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
    if (auto opened = fs::MappedFile::open(path_, std::max(text.size(), start + room), false)) {
      file_ = std::move(opened).value();
      end_ = start;
      // A cut-off line goes, so that no mark written after it runs into it.
      const std::size_t tail = std::min(text.size(), file_.size());
      std::memset(file_.data() + end_, 0, tail - end_);
    }
    return;
  }
  if (auto opened = fs::MappedFile::open(path_, header.size() + room, true)) {
    file_ = std::move(opened).value();
    std::memcpy(file_.data(), header.data(), header.size());
    end_ = header.size();
  }
}

UndoProgress::~UndoProgress() = default;

bool UndoProgress::done(std::size_t index) const { return index < done_.size() && done_[index]; }

void UndoProgress::mark(std::size_t index) {
  if (!file_.is_open()) return;
  const std::string digits = std::to_string(index);
  if (end_ + digits.size() + 1 > file_.size() &&
      !file_.grow(2 * file_.size() + digits.size() + 1)) {
    return;  // best effort, as the marks are
  }
  std::memcpy(file_.data() + end_, digits.data(), digits.size());
  // The line ends only once its digits are in: killed in between, it names no entry.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  file_.data()[end_ + digits.size()] = '\n';
  end_ += digits.size() + 1;
}

void UndoProgress::remove() {
  file_.close();
  (void)fs::remove_file(path_);
}

}  // namespace mq::rename::engine
