/*
 * Deflates in-memory entries one after another into a new archive through minizip, then closes it,
 * which writes the central directory. The first failure closes the handle and returns at once,
 * leaving a partial file at the path. The ZIP export therefore passes a temporary file and renames
 * it over the target only on success.
 */
#include "core/diagnostics/zip_writer.hpp"

#include <cerrno>

#include <minizip/zip.h>
#include <zlib.h>

#include "core/sys/os_error.hpp"

namespace mq::diagnostics {

namespace {

// 1980-01-01 00:00:00 in MS-DOS form: date (year-1980)<<9 | month<<5 | day in the high half.
constexpr uLong kDosEpoch = ((0u << 9) | (1u << 5) | 1u) << 16;
// Regular file, rw-r--r--, in the high half of the external attributes; "made by" Unix (3).
constexpr uLong kUnixFileMode = 0100644u;
// The 3 in the high byte tells readers to take the upper half of the external attributes as a Unix
// mode.
constexpr uLong kMadeByUnix = (3u << 8) | 20u;

std::string zip_error_text(int code) {
  switch (code) {
    // The cause is in errno here; EIO stands in for zero, which would read as success.
    case ZIP_ERRNO:
      return sys::os_error_text(errno ? errno : EIO);
    case ZIP_PARAMERROR:
      return "invalid parameter";
    case ZIP_BADZIPFILE:
      return "invalid zip archive";
    case ZIP_INTERNALERROR:
      return "internal archive writer error";
    default:
      return "archive writer error " + std::to_string(code);
  }
}

}  // namespace

Status write_zip(const std::string& path, const std::vector<ZipEntry>& entries) {
  errno = 0;
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) return err("Failed to create zip file: " + sys::os_error_text(errno ? errno : EIO));
  for (const auto& e : entries) {
    zip_fileinfo info{};
    info.dosDate = kDosEpoch;
    info.internal_fa = 0;
    info.external_fa = kUnixFileMode << 16;
    // Decided before the entry opens, since it shapes the local header. 0xffffffff itself counts
    // as too large because ZIP reserves it as the Zip64 marker.
    const int zip64 = e.content.size() >= 0xffffffffu ? 1 : 0;
    errno = 0;
    // Negative window bits give raw Deflate without the zlib header, as ZIP requires.
    int rc = zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, 6, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, 0, zip64);
    if (rc != ZIP_OK) {
      zipClose(zf, nullptr);
      return err("Failed to add " + e.display_name + " to zip: " + zip_error_text(rc));
    }
    const char* data = e.content.data();
    std::size_t left = e.content.size();
    while (left > 0) {
      // The length parameter is an unsigned int, so 2.5 GiB goes in as 1, 1 and 0.5 GiB. Empty
      // content skips the loop and still gets its entry.
      unsigned chunk = left > (1u << 30) ? (1u << 30) : static_cast<unsigned>(left);
      errno = 0;
      rc = zipWriteInFileInZip(zf, data, chunk);
      if (rc != ZIP_OK) {
        // Saved first because zipClose may change errno.
        int saved = errno ? errno : EIO;
        zipClose(zf, nullptr);
        return err("Failed to write " + e.display_name + " to zip: " + sys::os_error_text(saved));
      }
      data += chunk;
      left -= chunk;
    }
    rc = zipCloseFileInZip(zf);
    if (rc != ZIP_OK) {
      int saved = errno ? errno : EIO;
      zipClose(zf, nullptr);
      return err("Failed to write " + e.display_name + " to zip: " + sys::os_error_text(saved));
    }
  }
  errno = 0;
  int rc = zipClose(zf, nullptr);
  if (rc != ZIP_OK) return err("Failed to finish zip file: " + zip_error_text(rc));
  return ok_status();
}

}  // namespace mq::diagnostics
