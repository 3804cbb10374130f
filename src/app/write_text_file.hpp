#pragma once
// Writes a text file the user chose (the settings export).
#include <string_view>

#include "core/result.hpp"

namespace mq::app {

// Writes exactly the bytes of `contents` to `path`: creates the file (0666 before the umask) or
// truncates it first. The folder is never created. Errors read "<description> (os error N)".
Status write_text_file(std::string_view path, std::string_view contents);

}  // namespace mq::app
