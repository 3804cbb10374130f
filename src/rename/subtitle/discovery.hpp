#pragma once
// Which subtitle files lie beside a video and what language their names carry.
//
// A subtitle belongs to at most one video: its name must continue the video's file stem with
// "." or "_", and when several videos of the folder qualify (Movie and Movie.Extended for
// Movie.Extended.en.srt) the one with the longest stem takes it. A batch lists each folder once
// and decides from names alone which entries are worth a stat.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mq::rename::subtitle {

struct SubtitleFile {
  std::string path;           // the video's folder joined with the subtitle's file name
  std::string proposed_path;  // `path` until a preview rewrites it
  std::optional<std::string> language;
};

// The language read from the last piece of a subtitle's own stem: after its last "_", else
// after its last "."; only a word of Unicode letters counts. Takes a name or a whole path.
std::optional<std::string> classify_subtitle_filename(std::string_view name_or_path);

// The language of a subtitle that continues a video's stem of `stem_size` bytes: only what
// follows the stem and its separator is read. A run of letter words ("eng.sdh", "pt-BR") stays
// whole, so renaming keeps every tag; otherwise the last word as above; nothing when the subtitle
// is named after the video alone.
std::optional<std::string> language_after_stem(std::string_view subtitle_name,
                                               std::size_t stem_size);

struct DiscoveryCounts {
  std::size_t listings = 0;  // folders opened
  std::size_t stats = 0;     // entries whose type the listing did not tell
};

// Subtitle lookups for a batch of videos. Every video of the batch takes part in deciding which
// video a subtitle belongs to, beside the video files of the folder itself; each subtitle is
// handed to one video at most, the first that asks for it.
class SubtitleFinder {
 public:
  explicit SubtitleFinder(const std::vector<std::string>& video_paths);
  ~SubtitleFinder();
  SubtitleFinder(const SubtitleFinder&) = delete;
  SubtitleFinder& operator=(const SubtitleFinder&) = delete;

  // The video's subtitles in the order the listing gave them; empty when the folder cannot be
  // read. Names that are not valid UTF-8 are left out: the answer could not name them exactly.
  std::vector<SubtitleFile> find(const std::string& video_path);

  const DiscoveryCounts& counts() const { return counts_; }

 private:
  struct Folder;
  Folder& folder(const std::string& path);

  std::unordered_map<std::string, std::vector<std::string>> batch_stems_;  // folder -> stems
  std::unordered_map<std::string, std::unique_ptr<Folder>> folders_;
  DiscoveryCounts counts_;
};

// One video on its own.
std::vector<SubtitleFile> find_subtitle_files(const std::string& video_path);

// The file name a subtitle gets after a video's stem: the stem, "." and the subtitle's language
// when it has one, "." and the subtitle's own extension as written ("Movie.en.SRT").
std::string name_after_stem(const SubtitleFile& sub, std::string_view stem);

// `path` with its file name replaced by `name`: the subtitle stays in its folder.
std::string with_file_name(const std::string& path, std::string_view name);

// The folder of a video path and its file stem (raw bytes), as discovery reads them.
std::string video_folder(const std::string& video_path);
std::string_view video_stem(std::string_view video_path);

}  // namespace mq::rename::subtitle
