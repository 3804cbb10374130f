#include "rename/engine/undo_progress.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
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

// The entry a line names, when it is a mark ("<index>" in decimal digits) of one of `entries`.
std::optional<std::size_t> mark_of(std::string_view line, std::size_t entries) {
  if (line.empty() || line.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t i = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), i);
  if (ec != std::errc() || end != line.data() + line.size() || i >= entries) return std::nullopt;
  return i;
}

}  // namespace

UndoProgress::UndoProgress(const std::string& log_path, std::uint64_t fingerprint,
                           std::size_t entries)
    : path_(log_path + ".undo"), done_(entries, false) {
  const std::string header = progress_header(fingerprint);
  // Room for a mark of every entry ("<index>\n"), so the file need not grow on the way.
  const std::size_t room =
      std::max<std::size_t>(entries, 64) * (std::to_string(entries).size() + 1);
  auto read = fs::read_bytes(path_);
  if (read && read->starts_with(header)) {
    const std::string& text = *read;
    // Only whole lines count: a line cut short by a kill names no entry. Past the last line the
    // file holds the room left for marks (NUL bytes), perhaps after a cut-off line.
    size_t start = header.size();
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) break;
      std::string_view line = std::string_view(text).substr(start, end - start);
      start = end + 1;
      if (auto i = mark_of(line, entries)) {
        done_[*i] = true;
      } else {
        ++ignored_;
      }
    }
    // A cut-off line goes, so that no mark written after it runs into it.
    if (auto opened = fs::LineFile::open(path_, start, room)) file_ = std::move(opened).value();
    return;
  }
  if (auto opened = fs::LineFile::open(path_, 0, header.size() + room)) {
    file_ = std::move(opened).value();
    if (!file_.append(header)) file_.close();
  }
}

UndoProgress::~UndoProgress() = default;

bool UndoProgress::done(std::size_t index) const { return index < done_.size() && done_[index]; }

void UndoProgress::mark(std::size_t index) {
  if (!file_.is_open()) return;
  char line[24];
  char* end = std::to_chars(line, line + sizeof line - 1, index).ptr;
  *end++ = '\n';
  (void)file_.append(std::string_view(line, static_cast<std::size_t>(end - line)));  // best effort
}

void UndoProgress::remove() {
  file_.close();
  (void)fs::remove_file(path_);
}

}  // namespace mq::rename::engine
