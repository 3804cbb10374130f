#include "rename/subtitle/subtitle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/fs/fs.hpp"
#include "core/sys/os_error.hpp"
#include "core/text/utf8.hpp"

namespace mq::rename::subtitle {

using sys::os_error_text;

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// False on an odd final byte or an unpaired surrogate: such a file is not the text we think.
bool decode_utf16(std::string_view bytes, bool big_endian, std::string& out) {
  if (bytes.size() % 2 != 0) return false;
  auto unit = [&](size_t i) -> char16_t {
    auto a = static_cast<unsigned char>(bytes[i]);
    auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  out.reserve(bytes.size() * 3 / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return false;
      char16_t l = unit(i + 2);
      if (l < 0xDC00 || l > 0xDFFF) return false;
      text::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (l - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    } else {
      text::append_utf8(out, u);
    }
  }
  return true;
}

// Only the start of a file counts: a byte-order mark, or nothing at all.
EncodingGuess guess_encoding(std::string_view head) {
  if (head.empty()) return EncodingGuess{"empty", false};
  if (head.starts_with("\xEF\xBB\xBF")) return EncodingGuess{"utf-8", true};
  if (head.starts_with("\xFF\xFE")) return EncodingGuess{"utf-16le", true};
  if (head.starts_with("\xFE\xFF")) return EncodingGuess{"utf-16be", true};
  return EncodingGuess{"utf-8", false};
}

// A file's bytes as UTF-8 text without a byte-order mark, read by its detected label.
Result<std::string> utf8_text(std::string_view data, const std::string& label) {
  std::string text;
  if (label == "utf-16le" || label == "utf-16be") {
    if (!decode_utf16(data.substr(2), label == "utf-16be", text)) {
      return err("Failed to read input file: stream did not contain valid UTF-16");
    }
    return text;
  }
  if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
  // A file in some single-byte code page must not come out labelled as UTF-8.
  if (!text::is_valid_utf8(data)) {
    return err("Failed to read input file: stream did not contain valid UTF-8");
  }
  return std::string(data);
}

Status do_convert(const std::string& original, const std::string& new_path,
                  const fs::TempNotes& temps = {}) {
  mode_t mode = 0;
  auto data = fs::read_bytes(original, &mode, kMaxSubtitleBytes);
  if (!data) return err("Failed to read input file: " + data.error());
  auto converted = utf8_text(*data, guess_encoding(*data).label);
  if (!converted) return err(converted.error());

  // In place the output keeps the original's permissions exactly; elsewhere it is a new file.
  const bool in_place = new_path == original || fs::same_entry(original, new_path);
  auto temp = in_place ? fs::TempFile::beside(new_path, mode, true, temps)
                       : fs::TempFile::beside(new_path, 0666, false, temps);
  if (!temp) return err("Failed to create output file: " + temp.error());
  if (auto w = temp->write("\xEF\xBB\xBF"); !w) return err("Failed to write BOM: " + w.error());
  if (auto w = temp->write(*converted); !w) {
    return err("Failed to write converted content: " + w.error());
  }
  if (auto f = temp->finish(); !f) return err("Failed to write converted content: " + f.error());
  // Replacing is allowed only in place: the original bytes are safe in the backup (or the
  // caller asked for a conversion without one); any other file at new_path stays untouched.
  auto placed = in_place ? temp->replace(new_path) : temp->place_new(new_path);
  if (!placed) return err("Failed to create output file: " + placed.error());
  return ok_status();
}

bool same_bytes(const std::string& a, const std::string& b) {
  auto da = fs::read_bytes(a, nullptr, kMaxSubtitleBytes);
  auto db = fs::read_bytes(b, nullptr, kMaxSubtitleBytes);
  return da && db && *da == *db;
}

}  // namespace

Result<EncodingGuess> detect_subtitle_encoding(const std::string& path) {
  // Without waiting: a FIFO under a subtitle's name would otherwise hold the command for ever.
  Fd f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (f.fd < 0) return err("Failed to open file " + path + ": " + os_error_text(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0)
    return err("Failed to read file " + path + ": " + os_error_text(errno));
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return err("Failed to read file " + path + ": " + fs::kNotRegularText);
  }
  char buf[1024];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = ::read(f.fd, buf + got, sizeof buf - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err("Failed to read file " + path + ": " + os_error_text(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return guess_encoding(std::string_view(buf, got));
}

Status convert_subtitle_to_utf8(const std::string& original, const std::string& new_path) {
  return do_convert(original, new_path);
}

Status apply_single_operation(const records::RenameOperation& op, const fs::TempNotes& temps) {
  const std::string& t = op.operation_type;
  if (t == "move" || t == "rename") {
    if (auto moved = fs::rename_noreplace(op.original_path, op.new_path); !moved) {
      return err((t == "move" ? "Failed to move " : "Failed to rename ") + op.original_path +
                 " to " + op.new_path + ": " + moved.error());
    }
    return ok_status();
  }
  if (t == "convert") {
    if (!op.backup_path) return ok_status();
    if (auto s = fs::copy_noreplace(op.original_path, *op.backup_path, kMaxSubtitleBytes, temps);
        !s) {
      return err("Failed to create backup: " + s.error());
    }
    return do_convert(op.original_path, op.new_path, temps);
  }
  return err("Unknown operation type: " + t);
}

namespace {

// `put_back`: a file was moved back (false when the operation had left nothing to reverse).
Status undo_one(const records::RenameOperation& op, bool& put_back) {
  const std::string& t = op.operation_type;
  if (t == "move" || t == "rename") {
    fs::Cause cause = fs::Cause::other;
    Status moved = fs::rename_noreplace(op.new_path, op.original_path, &cause);
    if (!moved && cause == fs::Cause::missing) {
      const bool at_new = fs::exists_nofollow(op.new_path);
      if (!at_new && fs::exists_nofollow(op.original_path)) return ok_status();  // never moved
      std::string parent = fs::parent_of(op.original_path);
      if (at_new && !parent.empty() && !fs::exists(parent)) {
        // The clean-up after the batch may have removed the folder the file came from.
        if (auto made = fs::create_dir_all(parent); !made) {
          return err("Failed to create directory " + parent + ": " + made.error());
        }
        moved = fs::rename_noreplace(op.new_path, op.original_path);
      }
    } else if (!moved && cause == fs::Cause::exists && !fs::exists_nofollow(op.new_path)) {
      return ok_status();  // never moved: the original is in its place and nothing is at new_path
    }
    if (!moved) {
      return err("Failed to undo rename " + op.new_path + " to " + op.original_path + ": " +
                 moved.error());
    }
    put_back = true;
    return ok_status();
  }
  if (t == "convert") {
    if (!op.backup_path || !fs::exists(*op.backup_path)) return ok_status();
    const std::string& backup = *op.backup_path;
    if (fs::same_file(backup, op.original_path) && !fs::same_entry(backup, op.original_path)) {
      // An undo's own never-replace restore cut off between its `link` and its `unlink`: the
      // backup is back at the original's name already, and a rename between two names of one
      // file would change nothing.
      if (auto gone = fs::remove_file(backup); !gone) {
        return err("Failed to restore backup " + backup + " to " + op.original_path + ": " +
                   gone.error());
      }
      put_back = true;
      return ok_status();
    }
    const bool in_place =
        op.new_path == op.original_path || fs::same_entry(op.new_path, op.original_path);
    Status restored = ok_status();
    if (in_place ||
        (fs::exists_nofollow(op.original_path) && same_bytes(backup, op.original_path))) {
      // The file at original_path is the conversion's output (or an identical copy): the
      // backup holds the bytes to bring back.
      restored = fs::rename_over(backup, op.original_path);
    } else if (!fs::exists_nofollow(op.original_path)) {
      restored = fs::rename_noreplace(backup, op.original_path);
    } else {
      // The original was never rewritten and differs from the backup: keep both.
      return ok_status();
    }
    if (!restored) {
      return err("Failed to restore backup " + backup + " to " + op.original_path + ": " +
                 restored.error());
    }
    put_back = true;
    return ok_status();
  }
  return err("Cannot undo unknown operation type: " + t);
}

}  // namespace

Status undo_single_operation(const records::RenameOperation& op, bool* reversed) {
  bool put_back = false;
  Status s = undo_one(op, put_back);
  if (reversed) *reversed = s.ok() && put_back;
  return s;
}

Status undo_unfinished_operation(const records::RenameOperation& op, bool* reversed) {
  if (reversed) *reversed = false;
  if (op.operation_type == "convert" && op.backup_path) {
    // Cut off while placing the backup or the output: their temporary files may still be
    // second names of them.
    fs::drop_temp_links(*op.backup_path);
    fs::drop_temp_links(op.new_path);
  }
  const bool in_place =
      op.operation_type == "convert" && op.backup_path &&
      (op.new_path == op.original_path || fs::same_entry(op.new_path, op.original_path));
  if (!in_place || !fs::exists(*op.backup_path)) return undo_single_operation(op, reversed);
  const std::string& backup = *op.backup_path;
  auto now = fs::read_bytes(op.original_path, nullptr, kMaxSubtitleBytes);
  auto saved = fs::read_bytes(backup, nullptr, kMaxSubtitleBytes);
  if (!now || !saved) return ok_status();  // nothing to compare: both files stay
  auto converted = utf8_text(*saved, guess_encoding(*saved).label);
  const bool ours =
      *now == *saved || (converted && *now == std::string("\xEF\xBB\xBF") + *converted);
  if (!ours) return ok_status();
  return undo_single_operation(op, reversed);
}

Status undo_failed_operation(const records::RenameOperation& op, bool* reversed) {
  if (reversed) *reversed = false;
  if (op.operation_type != "convert" || !op.backup_path) return ok_status();
  const std::string& backup = *op.backup_path;
  if (!fs::exists_nofollow(backup) || !fs::exists_nofollow(op.original_path) ||
      fs::same_file(backup, op.original_path) || !same_bytes(backup, op.original_path)) {
    return ok_status();
  }
  if (auto restored = fs::rename_over(backup, op.original_path); !restored) {
    return err("Failed to restore backup " + backup + " to " + op.original_path + ": " +
               restored.error());
  }
  return ok_status();
}

engine::Reversal reversal() {
  return {undo_single_operation, undo_unfinished_operation, undo_failed_operation};
}

}  // namespace mq::rename::subtitle
