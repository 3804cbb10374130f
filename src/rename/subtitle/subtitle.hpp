#pragma once
// Subtitle operations (rename, move, conversion to UTF-8) and their undo, and the encoding
// detection the conversion reads by.
//
// Nothing here ever replaces an existing file (see core/fs). The one deliberate
// replacement is putting a conversion's backup back over the file the conversion rewrote in
// place.
#include <cstddef>
#include <string>

#include "core/fs/fs.hpp"
#include "core/result.hpp"
#include "rename/engine/undo.hpp"
#include "rename/records/records.hpp"

namespace mq::rename::subtitle {

// The longest file a conversion reads (and copies as its backup). Generous for subtitles, which
// can carry embedded fonts, but a mislabelled video must not be pulled into memory.
inline constexpr std::size_t kMaxSubtitleBytes = 64 * 1024 * 1024;

struct EncodingGuess {
  std::string label;  // "empty", "utf-8", "utf-16le", "utf-16be"
  bool certain = false;
};

Result<EncodingGuess> detect_subtitle_encoding(const std::string& path);

// Writes the text of `original` as UTF-8 with a byte-order mark to `new_path`, through a
// temporary file renamed into place. `new_path` may be `original` itself (then it is
// replaced); any other existing file at `new_path` is refused.
Status convert_subtitle_to_utf8(const std::string& original, const std::string& new_path);

// Performs one operation. A conversion tells `temps` of each temporary file (its backup's copy,
// its output) before making it, so that a batch cut off meanwhile can find them.
Status apply_single_operation(const records::RenameOperation& op, const fs::TempNotes& temps = {});

// Reverses one operation. Never overwrites; recreates missing parent folders of the original
// path; an operation whose file never moved (nothing at new_path, the original in place) is
// nothing to do.
// With `reversed`, says whether a file was put back (false when there was nothing to do).
Status undo_single_operation(const records::RenameOperation& op, bool* reversed = nullptr);

// Reverses an operation whose outcome was never recorded (its batch was cut off): as
// `undo_single_operation`, except that a backup is put back over a file converted in place only
// when that file is the backup's own bytes or their conversion. Otherwise the conversion may
// never have run (refused because the backup was already there), and the file stays.
Status undo_unfinished_operation(const records::RenameOperation& op, bool* reversed = nullptr);

// Reverses what a failed operation left behind. Only a conversion that failed after making its
// backup leaves anything: a copy of the untouched original, which is put back over the
// original as after a success, but only while the two still hold the same bytes (a backup the
// operation refused to replace is someone else's and stays).
// Putting such a backup back reverses nothing: `reversed` stays false.
Status undo_failed_operation(const records::RenameOperation& op, bool* reversed = nullptr);

// The three above, for the engine's undo: every batch's operations are these, whichever applier
// ran them (a video rename or move is reversed as a subtitle's is).
engine::Reversal reversal();

}  // namespace mq::rename::subtitle
