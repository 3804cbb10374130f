/*
 * Finds the subtitles that belong to a video by comparing file names within one folder, and reads
 * a language from what follows the video's stem. The finder learns the stems of the whole batch
 * first; the first lookup in a folder lists it and caches its subtitle names with the video stems
 * that compete for them, and later lookups there reuse that. Lookups also share the record of
 * subtitles already handed out, so their order matters when two videos have the same stem.
 * Separate helpers turn a found subtitle and a stem back into a file name and path.
 */
#include "rename/subtitle/discovery.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_set>

#include "core/fs/fs.hpp"
#include "core/sys/os_error.hpp"
#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"
#include "rename/naming/paths.hpp"

namespace mq::rename::subtitle {

namespace {

enum class Kind { kOther, kSubtitle, kVideo };

// By the extension alone, ASCII case ignored; no allocation, since a folder may hold tens of
// thousands of names.
Kind kind_of(std::string_view name) {
  bool found = false;
  const std::string_view ext = naming::extension_bytes(name, &found);
  // The size limit protects the four-byte buffer below, and no listed extension is longer. A
  // longer one added to the lists would never match unless both grow.
  if (!found || ext.empty() || ext.size() > 4) return Kind::kOther;
  char low[4];
  for (std::size_t i = 0; i < ext.size(); ++i) low[i] = text::ascii_lower(ext[i]);
  const std::string_view e(low, ext.size());
  static constexpr std::string_view kSubtitles[] = {"srt", "ass", "ssa", "vtt"};
  static constexpr std::string_view kVideos[] = {"3gp", "asf", "avi", "divx", "flv", "m2ts", "m4v",
                                                 "mkv", "mov", "mp4", "mpeg", "mpg", "mts",  "ogm",
                                                 "ogv", "ts",  "vob", "webm", "wmv"};
  for (std::string_view x : kSubtitles) {
    if (x == e) return Kind::kSubtitle;
  }
  for (std::string_view x : kVideos) {
    if (x == e) return Kind::kVideo;
  }
  return Kind::kOther;
}

bool all_alphabetic(std::string_view s) {
  // An empty piece is no word; the callers count on this to reject doubled or trailing separators.
  if (s.empty()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (!text::utf8_step(p + i, s.size() - i, len, &cp)) return false;
    if (!u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC)) return false;
    i += len;
  }
  return true;
}

// After the last `sep`, or the whole text.
std::string_view after_last(std::string_view s, char sep) {
  const std::size_t at = s.rfind(sep);
  return at == std::string_view::npos ? s : s.substr(at + 1);
}

std::optional<std::string> last_word(std::string_view stem) {
  // "my_movie.en" gives "movie.en" after the "_", which the full stop disqualifies, so the second
  // attempt finds "en". Text with neither separator is tried whole.
  if (auto w = after_last(stem, '_'); all_alphabetic(w)) return std::string(w);
  if (auto w = after_last(stem, '.'); all_alphabetic(w)) return std::string(w);
  return std::nullopt;
}

// Words of letters joined by ".", "_" or "-" ("eng.sdh", "pt-BR").
bool words_only(std::string_view s) {
  std::size_t start = 0;
  // `<=` lets a trailing separator produce one last empty piece, so "eng." is refused; without a
  // trailing separator `start` ends at size + 1 and the loop stops.
  while (start <= s.size()) {
    std::size_t end = s.find_first_of("._-", start);
    if (end == std::string_view::npos) end = s.size();
    if (!all_alphabetic(s.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

bool continues_stem(std::string_view name, std::string_view stem) {
  // The size test comes first so that the byte after the stem exists. Requiring a separator there
  // keeps "Movie2.srt" away from "Movie".
  return name.size() > stem.size() && name.starts_with(stem) &&
         (name[stem.size()] == '.' || name[stem.size()] == '_');
}

}  // namespace

std::optional<std::string> classify_subtitle_filename(std::string_view name_or_path) {
  const std::string name = text::lossy_utf8(naming::file_name_bytes(name_or_path));
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  return last_word(std::string_view(name).substr(0, dot));
}

std::optional<std::string> language_after_stem(std::string_view subtitle_name,
                                               std::size_t stem_size) {
  const std::size_t dot = subtitle_name.rfind('.');
  // For the stem "Movie" (5 bytes), "Movie.srt" has its last full stop at 5 and "Movie..srt" at 6,
  // so neither has a tag; "Movie.en.srt" has it at 8, leaving the two bytes "en" from offset 6.
  if (dot == std::string_view::npos || dot <= stem_size + 1) return std::nullopt;
  const std::string rest =
      text::lossy_utf8(subtitle_name.substr(stem_size + 1, dot - stem_size - 1));
  // "1080p.en" is not all words because of the digits, so only its last word, "en", is kept.
  if (words_only(rest)) return rest;
  return last_word(rest);
}

std::string name_after_stem(const SubtitleFile& sub, std::string_view stem) {
  std::string name = text::lossy_utf8(stem);
  if (sub.language) name += "." + *sub.language;
  name += ".";
  name += naming::extension_bytes(naming::file_name_bytes(sub.path));
  return name;
}

std::string with_file_name(const std::string& path, std::string_view name) {
  const std::string_view old_name = naming::file_name_bytes(path);
  // A path without a file name has nothing to replace, so the name is added below it.
  if (old_name.empty()) return fs::join(path, name);
  // `old_name` points into `path`, so the pointer difference is the length of the folder part,
  // which is kept byte for byte, separator included.
  return path.substr(0, static_cast<std::size_t>(old_name.data() - path.data())) +
         std::string(name);
}

// Both the batch stems and the cached listings are keyed by this result; deriving the folder
// differently in one place would make the batch stems miss their folder.
std::string video_folder(const std::string& video_path) { return fs::parent_of(video_path); }

std::string_view video_stem(std::string_view video_path) {
  return naming::file_stem_bytes(naming::file_name_bytes(video_path));
}

// Together with `std::equal_to<>` this lets the sets be searched with a string_view, so testing
// each prefix of a name builds no string.
struct StemHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One listing of a folder, reduced to what subtitle lookups need.
struct SubtitleFinder::Folder {
  struct Entry {
    std::string name;
    std::size_t order = 0;  // position in the listing
    fs::EntryType type = fs::EntryType::unknown;
  };
  std::vector<Entry> subtitles;  // sorted by name
  // Only the stems some subtitle name continues: the others can never own anything.
  std::unordered_set<std::string, StemHash, std::equal_to<>> video_stems;
  // Names already given to a video; `find` skips them, so asking twice for the same video gives
  // nothing the second time.
  std::unordered_set<std::string, StemHash, std::equal_to<>> handed_out;
};

SubtitleFinder::SubtitleFinder(const std::vector<std::string>& video_paths) {
  for (const std::string& v : video_paths) {
    if (sys::has_nul(v)) continue;
    const std::string_view stem = video_stem(v);
    // All stems are gathered before any folder is listed, because a cached folder is not updated
    // with stems afterwards.
    if (!stem.empty()) batch_stems_[video_folder(v)].emplace_back(stem);
  }
}

SubtitleFinder::~SubtitleFinder() = default;

SubtitleFinder::Folder& SubtitleFinder::folder(const std::string& path) {
  // The slot is filled even when the listing fails, so an unreadable folder is tried once per
  // finder. The Folder lives behind a pointer and keeps its address when the map grows.
  auto& slot = folders_[path];
  if (slot) return *slot;
  slot = std::make_unique<Folder>();
  Folder& f = *slot;

  // The video stems of the listing go into one buffer; most are dropped once the subtitle
  // names are known.
  std::string stems;
  // Offset and length rather than views, since `stems` may move its bytes as it grows.
  std::vector<std::pair<std::size_t, std::size_t>> stem_at;
  ++counts_.listings;
  std::size_t order = 0;
  auto listed = fs::list_dir(path, [&](const fs::DirEntry& e) {
    if (e.type == fs::EntryType::dir) return true;
    switch (kind_of(e.name)) {
      case Kind::kSubtitle:
        f.subtitles.push_back({std::string(e.name), order++, e.type});
        break;
      case Kind::kVideo: {
        const std::string_view stem = naming::file_stem_bytes(e.name);
        stem_at.emplace_back(stems.size(), stem.size());
        stems.append(stem);
        break;
      }
      case Kind::kOther:
        break;
    }
    return true;
  });
  if (!listed) {
    // Part of a listing could hand a subtitle to a shorter video stem than the one it belongs
    // to: a folder that cannot be read whole is taken as one that cannot be read.
    f.subtitles.clear();
    stem_at.clear();
  }
  std::sort(f.subtitles.begin(), f.subtitles.end(),
            [](const Folder::Entry& a, const Folder::Entry& b) { return a.name < b.name; });

  std::unordered_set<std::string_view> continued;  // views into f.subtitles, which stays put
  for (const Folder::Entry& e : f.subtitles) {
    // "Movie.Extended.en.srt" yields "Movie", "Movie.Extended" and "Movie.Extended.en". Starting
    // at 1 leaves out the empty stem. This must follow the sort, which moves the strings the views
    // point into.
    for (std::size_t p = 1; p < e.name.size(); ++p) {
      if (e.name[p] == '.' || e.name[p] == '_')
        continued.insert(std::string_view(e.name).substr(0, p));
    }
  }
  for (const auto& [at, size] : stem_at) {
    const std::string_view stem = std::string_view(stems).substr(at, size);
    if (continued.contains(stem)) f.video_stems.emplace(stem);
  }
  // Batch videos compete even when the listing does not show them or their extension is not in the
  // video list.
  if (auto it = batch_stems_.find(path); it != batch_stems_.end()) {
    f.video_stems.insert(it->second.begin(), it->second.end());
  }
  return f;
}

std::vector<SubtitleFile> SubtitleFinder::find(const std::string& video_path) {
  if (sys::has_nul(video_path)) return {};
  const std::string_view stem = video_stem(video_path);
  if (stem.empty()) return {};  // a path without a file name names no video
  const std::string dir = video_folder(video_path);
  Folder& f = folder(dir);
  const std::string_view own_name = naming::file_name_bytes(video_path);

  std::vector<const Folder::Entry*> mine;
  // Byte order puts all names that start with the stem side by side, so the scan begins at the
  // first name not below it and ends at the first without that prefix.
  auto it = std::lower_bound(
      f.subtitles.begin(), f.subtitles.end(), stem,
      [](const Folder::Entry& e, std::string_view s) { return std::string_view(e.name) < s; });
  for (; it != f.subtitles.end() && std::string_view(it->name).starts_with(stem); ++it) {
    const std::string_view name = it->name;
    if (!continues_stem(name, stem) || name == own_name) continue;
    if (f.handed_out.contains(name) || !text::is_valid_utf8(name)) continue;
    // A longer video stem that this name also continues takes the subtitle.
    bool longer_owner = false;
    // For the stem "Movie" and the name "Movie.Extended.en.srt" the search starts at byte 6, past
    // the stem's own separator; at byte 14 it meets "Movie.Extended", and if that is a known video
    // stem the subtitle is left for it.
    for (std::size_t p = stem.size() + 1; p < name.size() && !longer_owner; ++p) {
      if ((name[p] == '.' || name[p] == '_') && f.video_stems.contains(name.substr(0, p))) {
        longer_owner = true;
      }
    }
    if (longer_owner) continue;
    // Comes after all the name tests, so that only a real candidate of unclear type costs a stat.
    if (it->type != fs::EntryType::file) {
      if (it->type != fs::EntryType::symlink && it->type != fs::EntryType::unknown) continue;
      ++counts_.stats;
      if (!fs::is_regular(fs::join(dir, name))) continue;
    }
    mine.push_back(&*it);
  }
  // The scan ran in name order; this restores listing order. The pointers stay valid because the
  // cached vector no longer changes.
  std::sort(mine.begin(), mine.end(),
            [](const Folder::Entry* a, const Folder::Entry* b) { return a->order < b->order; });

  std::vector<SubtitleFile> out;
  out.reserve(mine.size());
  for (const Folder::Entry* e : mine) {
    f.handed_out.insert(e->name);
    std::string path = fs::join(dir, e->name);
    out.push_back({path, path, language_after_stem(e->name, stem.size())});
  }
  return out;
}

// A finder of its own, so nothing handed out elsewhere counts; other video files in the folder
// still compete.
std::vector<SubtitleFile> find_subtitle_files(const std::string& video_path) {
  return SubtitleFinder({video_path}).find(video_path);
}

}  // namespace mq::rename::subtitle
