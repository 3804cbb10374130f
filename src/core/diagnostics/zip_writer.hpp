#pragma once
// A ZIP archive of regular-file entries: Deflate level 6, dated 1980-01-01 00:00:00, Unix mode
// 0644, no folder entries.
#include <string>
#include <vector>

#include "core/result.hpp"

namespace mq::diagnostics {

struct ZipEntry {
  std::string name;          // path inside the archive
  std::string display_name;  // as error texts name it
  std::string content;
};

// Writes the archive to `path` (created or truncated). Error texts: "Failed to create zip file: ",
// "Failed to add <x> to zip: ", "Failed to write <x> to zip: ", "Failed to finish zip file: ".
Status write_zip(const std::string& path, const std::vector<ZipEntry>& entries);

}  // namespace mq::diagnostics
