/*
 * Works out a rename preview from path text, templates and a few look-ups on disk. A first pass
 * turns every scope path into a local path, because the subtitle finder needs all videos before it
 * can answer for one. The second pass reads each scope path as a movie or an episode, computes its
 * proposal, and files it under operations, warnings or blocking errors. Subtitles are then looked
 * up beside the local path. A bad path is reported in the result and does not stop the others.
 */
#include "rename/video_rename/preview.hpp"

#include <cstdint>
#include <optional>

#include "core/fs/fs.hpp"
#include "core/sys/os_error.hpp"
#include "core/sys/random.hpp"
#include "core/text/ascii.hpp"
#include "core/text/regex.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "rename/naming/paths.hpp"
#include "rename/naming/settings.hpp"
#include "rename/naming/template.hpp"
#include "rename/path_map/path_map.hpp"

namespace mq::rename::video_rename {

using records::PreviewResult;
using records::RenameOperation;

namespace {

constexpr const char* kDefaultMovieTemplate = "{title}[ ({year})]{ext}";
constexpr const char* kDefaultEpisodeTemplate =
    "{showTitle} - S{season:02}E{episode:02} - {title}{ext}";
// Measured with std::string::size, so in bytes: a title in a non-Latin script reaches it with
// fewer characters.
constexpr std::size_t kMaxPathBytes = 255;

using naming::member;

std::string template_of(const json::Value& settings, const char* key, const char* fallback) {
  return naming::text_setting(member(&settings, "templates"), key, fallback);
}

// Anything but a real `false` keeps the check on.
bool path_length_check(const json::Value& settings) {
  return naming::switch_on(member(member(&settings, "general"), "safety"), "pathLengthCheck", true);
}

// "Season 02" passes "02" on to be read as the number. A folder with another name, such as
// "Specials", or with no readable number after the prefix, counts as season 1.
std::int32_t season_of_folder(std::string_view folder_name) {
  const std::string lower = text::ascii_lower(std::string(folder_name));
  if (lower.size() < 7 || !lower.starts_with("season ")) return 1;
  return naming::read_i32(text::trim_white_space(std::string_view(lower).substr(7))).value_or(1);
}

// Compiled once, on first use. Exactly two digits are taken after the E, so "S01E123" gives
// episode 12.
const text::Regex& episode_pattern() {
  static const text::Regex re(u"[sS](\\d{2})[eE](\\d{2})");
  return re;
}

std::int32_t episode_of_file_name(const std::string& file_name) {
  // An ICU matcher refers to its input instead of copying it, so this string must outlive the
  // matcher below.
  const icu::UnicodeString name16 = text::to_utf16(file_name);
  auto m = episode_pattern().over(name16);
  UErrorCode status = U_ZERO_ERROR;
  if (!m->find(status) || U_FAILURE(status)) return 1;
  // \d also matches other scripts' digits; only ASCII ones make a number.
  return naming::read_i32(text::to_utf8(text::group_text(*m, 2))).value_or(1);
}

bool is_episode_path(std::string_view path) {
  // ASCII lower-casing finds exactly what full lower-casing would: no other character
  // lower-cases to a letter of these patterns.
  const std::string lower = text::ascii_lower(std::string(path));
  // Either separator is accepted, since a scope path may come from a server on another system. The
  // last pattern serves files outside a season folder.
  return lower.find("/season ") != std::string::npos ||
         lower.find("\\season ") != std::string::npos || lower.find(" s01e") != std::string::npos;
}

// Blocks a proposal that would leave the library root or name no file.
bool unsafe_relative_path(std::string_view p) {
  // The empty test must come first: front() on an empty view is undefined.
  return p.empty() || p.front() == '/' || path_map::has_unsafe_segment(p);
}

// Writes a NUL as the two characters \0, so that the warning text holds no raw NUL that could cut
// it short.
std::string shown(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

// The subtitle renamed after the video's current stem, keeping its language and the extension
// as written.
RenameOperation subtitle_operation(const subtitle::SubtitleFile& sub, std::string_view stem) {
  // The "subtitle_" prefix is more than a label: apply_video_renames picks the subtitle applier by
  // it. The empty fourth field is the backup path, which a rename does not use.
  return {"rename", sub.path,
          subtitle::with_file_name(sub.path, subtitle::name_after_stem(sub, stem)), std::nullopt,
          "subtitle_" + sys::new_uuid_v4()};
}

}  // namespace

std::variant<naming::MovieItem, naming::EpisodeItem> scope_item(std::string_view path) {
  // Only the title is made valid UTF-8; the item's path keeps its original bytes, so it still
  // names the same file.
  const std::string title =
      text::lossy_utf8(naming::file_stem_bytes(naming::file_name_bytes(path)));
  if (!is_episode_path(path)) {
    naming::MovieItem movie;
    movie.rating_key = "local";
    movie.title = title;
    movie.path = std::string(path);
    return movie;
  }
  naming::EpisodeItem ep;
  ep.rating_key = "local";
  ep.title = title;
  ep.path = std::string(path);
  // For "/tv/Dark/Season 02/Dark S02E05.mkv" the parent folder gives season 2, its own parent
  // gives the show "Dark", and the file name gives episode 5. The S02 in the file name is not
  // consulted.
  const std::string parent = fs::parent_of(std::string(path));
  std::string show = naming::basename(fs::parent_of(parent));
  ep.show_title = show.empty() ? "Show" : std::move(show);
  ep.season = season_of_folder(naming::file_name_bytes(parent));
  ep.season_title = naming::season_folder_name(ep.season);
  ep.episode = episode_of_file_name(naming::basename(path));
  return ep;
}

Result<PreviewResult> preview_video_renames(const records::PreviewRenamesRequest& request,
                                            const EngineContext& ctx,
                                            subtitle::DiscoveryCounts* counts) {
  std::vector<path_map::PathMapping> mappings;
  // Unreadable settings do not fail the preview; it goes on with no mappings.
  if (auto doc = ctx.get_settings()) {
    mappings = path_map::path_mappings_for_server(doc.value(), request.server_id);
  }

  const json::Value& settings = request.settings;
  if (auto groups = naming::require_setting_groups(settings); !groups) return err(groups.error());
  const std::string movie_template = template_of(settings, "movie", kDefaultMovieTemplate);
  const std::string episode_template = template_of(settings, "episode", kDefaultEpisodeTemplate);
  const bool check_length = path_length_check(settings);

  // Every video's local path first: each takes part in deciding which video a subtitle of its
  // folder belongs to.
  std::vector<std::string> local(request.scope.size());
  std::vector<bool> resolved(request.scope.size(), false);
  for (std::size_t i = 0; i < request.scope.size(); ++i) {
    const std::string& path = request.scope[i];
    // The skipped entry stays empty and unresolved, which keeps both vectors aligned with the
    // scope by index.
    if (sys::has_nul(path)) continue;
    auto mapped = path_map::local_path_of(path, mappings, request.server_id);
    // Must be read before the next line moves the value out. An unmapped path stands in for itself
    // there.
    resolved[i] = mapped.has_value();
    local[i] = std::move(mapped).value_or(path);
  }
  subtitle::SubtitleFinder finder(local);

  PreviewResult out;
  for (std::size_t i = 0; i < request.scope.size(); ++i) {
    const std::string& path = request.scope[i];
    if (sys::has_nul(path)) {
      out.warnings.push_back("Skipped " + shown(path) + ": " + sys::kNulInPathText);
      continue;
    }
    // Only a path the mappings lead to is looked for: any other is not a path of this machine.
    if (resolved[i] && !fs::exists(local[i])) out.missing_paths.push_back(path);
    // Built from the path as the scope gave it, not from the local one used for subtitles.
    auto item = scope_item(path);
    if (auto* movie = std::get_if<naming::MovieItem>(&item)) {
      auto op = naming::compute_movie_proposal(*movie, movie_template, settings);
      if (!op) {
        out.blocking_errors.push_back("Failed to compute movie proposal for " + movie->title);
      } else if (unsafe_relative_path(op->new_path)) {
        out.blocking_errors.push_back("Unsafe proposed path for " + movie->title + ": " +
                                      op->new_path);
      } else {
        out.video_operations.push_back(std::move(op).value());
      }
    } else {
      auto& ep = std::get<naming::EpisodeItem>(item);
      auto op = naming::compute_episode_proposal(ep, episode_template, settings);
      if (!op) {
        out.blocking_errors.push_back("Failed to compute episode proposal for " + ep.title);
      } else if (unsafe_relative_path(op->new_path)) {
        out.blocking_errors.push_back("Unsafe proposed path for " + ep.title + ": " + op->new_path);
      } else {
        // Only a warning: the operation is still proposed. 255 bytes pass, 256 are reported.
        if (check_length && op->new_path.size() > kMaxPathBytes) {
          out.warnings.push_back("Path too long (" + std::to_string(op->new_path.size()) +
                                 "): " + op->new_path);
        }
        out.video_operations.push_back(std::move(op).value());
      }
    }

    // Reached even when the video's proposal was blocked, so subtitle operations can appear
    // without one for their video.
    const std::string_view stem = subtitle::video_stem(local[i]);
    for (const subtitle::SubtitleFile& sub : finder.find(local[i])) {
      out.subtitle_operations.push_back(subtitle_operation(sub, stem));
    }
  }
  // Left untouched when the settings check above returns early.
  if (counts) *counts = finder.counts();
  return out;
}

}  // namespace mq::rename::video_rename
