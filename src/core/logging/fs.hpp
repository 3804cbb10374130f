#pragma once
// Small file-system helpers shared by the stores: error texts in the command interface's form,
// folder creation and whole-file writes (temporary file in the same folder, then rename).
#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/sys/os_error.hpp"

namespace mq::fsx {

// $HOME when set and not empty, else the account entry's home folder, else "".
std::string home_dir();

// "<description> (os error N)".
using sys::os_error_text;

// Creates `path` and its missing ancestors with mode 0777 before the umask; an existing folder
// is success; an empty path does nothing.
Status create_dir_all(const std::string& path);

// The folder part of `path` ("" for a bare name, "/" for "/x").
std::string parent_of(const std::string& path);
// The last component of `path` as written (no normalisation).
std::string file_name_of(const std::string& path);
// Joins with a single "/" between the parts.
std::string join(const std::string& a, std::string_view b);

// Writes `data` into a fresh temporary file beside `path`, then renames it over `path`, so a
// reader sees the old document or the new one, never a part. With `exact_mode` the file gets
// exactly `mode` from its creation on; otherwise `mode` is filtered by the umask.
Status write_whole(const std::string& path, std::string_view data, mode_t mode, bool exact_mode);

// Creates an empty temporary file beside `path` (mode 0666 before the umask) and answers its name.
Result<std::string> make_temp_beside(const std::string& path);

// Reads a whole file as bytes.
Result<std::string> read_bytes(const std::string& path);
// Reads a whole file as UTF-8 text ("stream did not contain valid UTF-8" otherwise).
Result<std::string> read_text(const std::string& path);

// True when the metadata of `path` can be read (symbolic links followed).
bool exists(const std::string& path);

// True when the text is empty or holds only characters with the Unicode White_Space property.
bool is_blank(std::string_view utf8);

// The extension after the last "." of a file name; none for a name without a dot or whose only
// dot is its first character.
bool has_json_extension(std::string_view file_name);

}  // namespace mq::fsx
