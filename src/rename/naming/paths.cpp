/*
 * Cuts file names, stems and extensions out of paths as views into the caller's bytes, which must
 * outlive them, and turns them into text only in the two functions that return strings. It also
 * replaces characters a proposed path may not hold.
 */
#include "rename/naming/paths.hpp"

#include "core/text/utf8.hpp"

namespace mq::rename::naming {

// Each round drops trailing slashes and then one "." component: "/a/./" becomes "/a/.", then "/a",
// and yields "a".
std::string_view file_name_bytes(std::string_view path) {
  for (;;) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // "a/." names "a"; a leading "." alone names nothing.
    if (last == "." && slash != std::string_view::npos) {
      path = path.substr(0, slash);
      continue;
    }
    if (last.empty() || last == "." || last == "..") return {};
    return last;
  }
}

// A full stop at position 0 starts a hidden name, so ".profile" has no extension.
std::string_view extension_bytes(std::string_view file_name, bool* found) {
  const std::size_t dot = file_name.rfind('.');
  const bool has = dot != std::string_view::npos && dot != 0;
  if (found) *found = has;
  return has ? file_name.substr(dot + 1) : std::string_view{};
}

std::string_view file_stem_bytes(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  return dot != std::string_view::npos && dot != 0 ? file_name.substr(0, dot) : file_name;
}

std::string basename(std::string_view path) { return text::lossy_utf8(file_name_bytes(path)); }

std::string extname(std::string_view path) {
  return text::lossy_utf8(extension_bytes(file_name_bytes(path)));
}

// Swaps single ASCII bytes, so the length stays the same and multi-byte UTF-8 characters are not
// touched.
std::string sanitize_and_validate_path(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    switch (c) {
      case '\\':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace mq::rename::naming
