#pragma once
// File names and extensions under this platform's path rules, and the cleaning every proposed
// relative path goes through. Pure text work; nothing here touches a file.
#include <string>
#include <string_view>

namespace mq::rename::naming {

// The last component, raw bytes: trailing "/" and "." components are ignored; nothing for "",
// "/" or a path ending in "..".
std::string_view file_name_bytes(std::string_view path);

// The file name before its last full stop; the whole name when the only full stop is the first
// character or there is none. Raw bytes.
std::string_view file_stem_bytes(std::string_view file_name);

// After the last full stop of the file name, unless that full stop is its first character; empty
// when there is none. Raw bytes; `found` tells "none" from an empty extension ("movie.").
std::string_view extension_bytes(std::string_view file_name, bool* found = nullptr);

// The file name of `path` as text (invalid UTF-8 becomes U+FFFD); "" when there is none.
std::string basename(std::string_view path);
// The extension of that file name as text, without the full stop; "" when there is none.
std::string extname(std::string_view path);

// Each of \ : * ? " < > | becomes "_"; the slashes, which separate the proposal's folders, and
// everything else stay.
std::string sanitize_and_validate_path(std::string_view path);

}  // namespace mq::rename::naming
