/*
 * Builds the list of proposed subtitle operations for a scope of videos without changing anything
 * on disk. Settings are checked and read first, then one finder serves the whole scope; each
 * subtitle found gets a name from its video's stem, the movie rules if they apply, and, when
 * asked, an encoding check that turns the rename into a conversion.
 */
#include <string>
#include <string_view>

#include "core/sys/random.hpp"
#include "rename/naming/paths.hpp"
#include "rename/naming/settings.hpp"
#include "rename/subtitle/discovery.hpp"
#include "rename/subtitle/renames.hpp"
#include "rename/subtitle/subtitle.hpp"

namespace mq::rename::subtitle {

using naming::member;
using records::PreviewResult;
using records::RenameOperation;

namespace {

void replace_all(std::string& s, std::string_view what, std::string_view with) {
  // The search resumes after the inserted text, so a replacement is not scanned again. `what` must
  // not be empty.
  for (std::size_t at = s.find(what); at != std::string::npos;
       at = s.find(what, at + with.size())) {
    s.replace(at, what.size(), with);
  }
}

// The movie libraries' subtitle rules, on the file name only: a folder named "x.sdh" is none of
// their business.
struct MovieRules {
  std::string sdh;  // "strip", "normalize", or anything else for none
  bool append_unk = false;

  void apply(std::string& name, bool has_language) const {
    // "Movie.en.sdh.srt" becomes "Movie.en.srt" when stripped and "Movie.en.forced.srt" when
    // normalized; the match is case-sensitive.
    if (sdh == "strip") replace_all(name, ".sdh", "");
    if (sdh == "normalize") replace_all(name, ".sdh", ".forced");
    // "Movie.srt" without a language becomes "Movie.unk.srt".
    if (append_unk && !has_language) {
      bool found = false;
      const std::string ext(naming::extension_bytes(name, &found));
      if (found) name = std::string(naming::file_stem_bytes(name)) + ".unk." + ext;
    }
  }
};

}  // namespace

Result<PreviewResult> preview_renames(const records::PreviewRenamesRequest& request) {
  const json::Value& settings = request.settings;
  if (auto groups = naming::require_setting_groups(settings); !groups) return err(groups.error());
  PreviewResult out;
  const json::Value* general = member(member(&settings, "general"), "subtitles");
  // The groups are checked before this switch, so missing settings fail even when subtitles are
  // skipped; skipping itself is an empty success.
  if (naming::switch_on(general, "skipSubtitles", false)) return out;
  const bool convert = naming::switch_on(general, "convertToUtf8", false);

  std::optional<MovieRules> movie_rules;
  if (request.library_id.starts_with("movie")) {
    const json::Value* movies = member(member(&settings, "movies"), "subtitles");
    movie_rules =
        MovieRules{naming::text_setting(movies, "forcedSdhHandling", ""),
                   naming::text_setting(movies, "unknownSubtitleHandling", "") == "append_unk"};
  }

  // One finder for the whole scope: a video listed twice does not yield its subtitles twice.
  SubtitleFinder finder(request.scope);
  for (const std::string& video : request.scope) {
    const std::string_view stem = video_stem(video);
    for (const SubtitleFile& sub : finder.find(video)) {
      std::string name = name_after_stem(sub, stem);
      if (movie_rules) movie_rules->apply(name, sub.language.has_value());

      bool needs_conversion = false;
      if (convert) {
        auto guess = detect_subtitle_encoding(sub.path);
        if (guess) {
          needs_conversion = guess->label != "utf-8";
        } else {
          // A failed detection only warns; the subtitle is still proposed as a plain rename.
          out.warnings.push_back("Could not detect encoding for " + sub.path + ": " +
                                 guess.error());
        }
      }
      // An operation is added even when the new path equals the old one.
      RenameOperation op{needs_conversion ? "convert" : "rename", sub.path,
                         with_file_name(sub.path, name), std::nullopt,
                         "subtitle_" + sys::new_uuid_v4()};
      if (needs_conversion) op.backup_path = sub.path + ".backup";
      out.subtitle_operations.push_back(std::move(op));
    }
  }
  return out;
}

}  // namespace mq::rename::subtitle
