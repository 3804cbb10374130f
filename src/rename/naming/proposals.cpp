/*
 * Turns a film or episode and a naming template into the rename proposed for its file. Metadata is
 * trimmed and flattened into a table of named values, and the template is rendered from it. The
 * result gets its extension and, for films, an edition, and then loses leading full stops from its
 * file name. Grouping folders go in front only after that: collection, structure or own folder for
 * films, a season folder for episodes. Last, the whole path is normalized and cleaned, so text
 * from every source passes through the same final step.
 */
#include "rename/naming/proposals.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "core/text/regex.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "rename/naming/paths.hpp"
#include "rename/naming/settings.hpp"
#include "rename/naming/template.hpp"
#include "rename/placement/placement.hpp"

namespace mq::rename::naming {

using records::RenameOperation;

namespace {

// ---- values ----

// Metadata must not make folders of its own: a "/" or "\" inside a value would.
std::string flat(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '/' || c == '\\') c = '_';
  }
  return out;
}

std::string opt_flat(const std::optional<std::string>& s) { return s ? flat(*s) : std::string(); }

bool ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the separator (a dash, en or em dash, or full stop) at `at`; 0 for none.
std::size_t separator_at(std::string_view s, std::size_t at) {
  // The caller must keep `at` below the size, since s[at] is read unchecked. The three-byte
  // comparisons need no such care, because substr stops at the end of the text.
  if (s[at] == '-' || s[at] == '.') return 1;
  if (s.substr(at, 3) == "\xE2\x80\x93" || s.substr(at, 3) == "\xE2\x80\x94") return 3;
  return 0;
}

// The mirror of separator_at: the length of the separator that ends just before `end`. The size
// tests keep the subtractions from wrapping below zero.
std::size_t separator_before(std::string_view s, std::size_t end) {
  if (end >= 1 && (s[end - 1] == '-' || s[end - 1] == '.')) return 1;
  if (end >= 3 && separator_at(s, end - 3) == 3) return 3;
  return 0;
}

// The text without the full stops it begins with and what they leave behind them: more full
// stops, dashes, underscores, slashes and white space («...And Counting» is «And Counting»,
// «../../.config/x» is «config/x»). A name that begins with a full stop is hidden from file
// managers and skipped by media scanners, so the item would vanish from the user's library.
std::string without_leading_dots(std::string_view s) {
  // Only a leading full stop starts the stripping: "_x" comes back as it is, while "._x" becomes
  // "x". Text made up of nothing but strippable characters, such as "...", ends up empty.
  if (s.empty() || s.front() != '.') return std::string(s);
  std::size_t at = 0;
  while (at < s.size()) {
    if (s[at] == '_' || s[at] == '/' || s[at] == '\\' || ascii_white_space(s[at])) {
      ++at;
    } else if (const std::size_t n = separator_at(s, at)) {
      at += n;
    } else {
      break;
    }
  }
  return std::string(s.substr(at));
}

// A title without the separators dangling at its ends: white space, and dashes or full stops that
// white space parts from the words («- Static -» is «Static»; «Monsters, Inc.» keeps its full
// stop), nor the full stops it begins with. A title of dashes and white space alone stays as it
// is; one of full stops is empty.
std::string title_text(std::string_view title) {
  // The front pass. `end` runs over a group of separators, and `start` moves past it only when
  // white space follows, so "-Static" keeps its dash. In "- Static -" the dash at 0 is followed by
  // a space, and `start` ends at 2, on the "S".
  std::size_t start = 0;
  for (;;) {
    while (start < title.size() && ascii_white_space(title[start])) ++start;
    std::size_t end = start;
    while (end < title.size()) {
      const std::size_t n = separator_at(title, end);
      if (n == 0) break;
      end += n;
    }
    if (end == start || end == title.size() || !ascii_white_space(title[end])) break;
    start = end;
  }
  // The back pass works the same way towards the front. In "Monsters, Inc." `begin` steps over the
  // full stop and meets "c" instead of white space, so `stop` does not move.
  std::size_t stop = title.size();
  for (;;) {
    while (stop > start && ascii_white_space(title[stop - 1])) --stop;
    std::size_t begin = stop;
    while (begin > start) {
      const std::size_t n = separator_before(title, begin);
      // A separator that would reach below `start` is left alone, so the back pass cannot cross
      // what the front pass has settled.
      if (n == 0 || begin - n < start) break;
      begin -= n;
    }
    if (begin == stop || begin == start || !ascii_white_space(title[begin - 1])) break;
    stop = begin;
  }
  // When the front pass has used up everything, as it does for " - ", the title is taken whole
  // instead of as an empty text.
  return without_leading_dots(start >= stop ? title : title.substr(start, stop - start));
}

// Joins the ids that are present in a fixed order, each under its prefix: imdb "tt1" and tvdb "5"
// give "imdb:tt1,tvdb:5".
std::string ids_value(const std::optional<std::string>& imdb,
                      const std::optional<std::string>& tmdb,
                      const std::optional<std::string>& tvdb) {
  std::string out;
  const std::pair<const char*, const std::optional<std::string>*> ids[] = {
      {"imdb:", &imdb}, {"tmdb:", &tmdb}, {"tvdb:", &tvdb}};
  for (const auto& [prefix, id] : ids) {
    if (!*id) continue;
    if (!out.empty()) out += ',';
    out += prefix + flat(**id);
  }
  return out;
}

// The values films and episodes share. A missing field is entered as an empty text, so these keys
// are in the table whatever the item lacks. `ext` is expected with its full stop, as dotted_ext
// returns it.
Values common_values(const std::string& title, const std::optional<std::int32_t>& year,
                     const std::optional<std::string>& imdb, const std::optional<std::string>& tmdb,
                     const std::optional<std::string>& tvdb, const std::string& ext) {
  return {{"title", flat(title_text(title))},
          {"year", year ? std::to_string(*year) : std::string()},
          {"imdb", opt_flat(imdb)},
          {"tmdb", opt_flat(tmdb)},
          {"tvdb", opt_flat(tvdb)},
          {"ids", ids_value(imdb, tmdb, tvdb)},
          {"ext", ext}};
}

// ".mkv" for ".../Film.mkv"; "" for a file without an extension.
std::string dotted_ext(std::string_view path) {
  // A file named "Film." has an empty extension and is treated like one without any, so no lone
  // full stop is added later.
  std::string e = extname(path);
  return e.empty() ? e : "." + e;
}

// The template may have placed the extension itself, so it is added only when the name does not
// end with it; otherwise "Film.mkv" would become "Film.mkv.mkv". The comparison is case-sensitive.
std::string with_ext(std::string name, const std::string& ext) {
  if (!ext.empty() && !name.ends_with(ext)) name += ext;
  return name;
}

// The name with its file name's leading full stops gone (another field than the title may have
// brought them); nothing when no other character of its stem is left, for a file name of its
// extension alone would be hidden too.
std::optional<std::string> without_hiding_dots(std::string name, const std::string& ext) {
  // Only the last component is examined; folders in front of it are put back unchanged. For
  // "Films/..Up.mkv" `first` is 6, the stem is "..Up", and the result is "Films/Up.mkv".
  const std::size_t slash = name.rfind('/');
  const std::size_t first = slash == std::string::npos ? 0 : slash + 1;
  if (first >= name.size() || name[first] != '.') return name;
  const std::string_view file = std::string_view(name).substr(first);
  // The extension is set apart so that its own full stop is neither stripped nor mistaken for part
  // of the name. With ".mkv" as extension, "....mkv" has the stem "...", which leaves nothing, and
  // the caller gets no name.
  const std::size_t stem =
      !ext.empty() && file.ends_with(ext) ? file.size() - ext.size() : file.size();
  const std::string shown = without_leading_dots(file.substr(0, stem));
  if (shown.empty()) return std::nullopt;
  return name.substr(0, first) + shown + std::string(file.substr(stem));
}

constexpr std::string_view kNoFileName = "No file name is left once its leading full stops go";

// The replacement of forbidden characters runs on text already in NFC, so it has the last word on
// the new path. Slashes survive it, which is why values must be flattened before they reach a
// template. The original path is passed on unchanged.
RenameOperation operation(std::string prefix, const std::string& rating_key,
                          const std::string& original, const std::string& name) {
  return {"rename", original, sanitize_and_validate_path(text::to_nfc(name)), std::nullopt,
          std::move(prefix) + rating_key};
}

// ---- editions ----

const std::array<text::Regex, 3>& edition_patterns() {
  // Built once, on the first call. The order is the precedence edition_pieces follows: curly
  // brackets, then round, then square.
  static const std::array<text::Regex, 3> res{
      text::Regex(u"\\{edition-([^}]+)\\}"),
      text::Regex(u"\\(edition-([^)]+)\\)"),
      text::Regex(u"\\[edition-([^\\]]+)\\]"),
  };
  return res;
}

// Compares a whole piece, already in lower case, with the table; an empty result means it is
// unknown. Several spellings share one label, and edition_text relies on that to drop repeats.
std::string_view edition_label(std::string_view lower) {
  static const std::pair<std::string_view, std::string_view> table[] = {
      {"dc", "Director's Cut"},
      {"directors", "Director's Cut"},
      {"extended", "Extended Edition"},
      {"uncut", "Extended Edition"},
      {"unrated", "Unrated"},
      {"theatrical", "Theatrical Cut"},
      {"remastered", "Remastered"},
      {"restored", "Remastered"},
      {"se", "Special Edition"},
      {"special", "Special Edition"},
      {"ce", "Collector's Edition"},
      {"collectors", "Collector's Edition"},
      {"de", "Deluxe Edition"},
      {"deluxe", "Deluxe Edition"},
      {"ae", "Anniversary Edition"},
      {"anniversary", "Anniversary Edition"},
      {"ue", "Ultimate Edition"},
      {"ultimate", "Ultimate Edition"},
      {"diamond", "Diamond Edition"},
      {"platinum", "Platinum Edition"},
      {"gold", "Gold Edition"},
      {"silver", "Silver Edition"},
      {"steelbook", "Steelbook Edition"},
      {"cc", "Criterion Collection"},
      {"criterion", "Criterion Collection"},
      {"imax", "IMAX Edition"},
      {"4k", "4K Edition"},
      {"uhd", "4K Edition"},
      {"hdr", "HDR Edition"},
      {"hdr10", "HDR Edition"},
      {"dolby", "HDR Edition"},
      {"atmos", "Dolby Atmos Edition"},
      {"bd", "Blu-ray Edition"},
      {"blu", "Blu-ray Edition"},
      {"bluray", "Blu-ray Edition"},
      {"dvd", "DVD Edition"},
      {"web", "Web Edition"},
      {"hdtv", "HDTV Edition"},
  };
  for (const auto& [piece, label] : table) {
    if (piece == lower) return label;
  }
  return {};
}

// Pieces of the first tag form whose first occurrence in the path leaves any; a later
// occurrence of the same form is never looked at.
std::vector<std::string> edition_pieces(const std::string& path) {
  const icu::UnicodeString text16 = text::to_utf16(path);
  for (const text::Regex& re : edition_patterns()) {
    auto m = re.over(text16);
    UErrorCode status = U_ZERO_ERROR;
    // A form that does not occur, or whose search fails, gives way to the next one.
    if (!m->find(status) || U_FAILURE(status)) continue;
    const std::string captured = text::to_utf8(text::group_text(*m, 1));
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Splits at commas, spaces and tabs and skips the empty stretches between them: "dc, 4k" gives
    // "dc" and "4k". The loop ends because `start` lands one past the size after the last piece.
    while (start <= captured.size()) {
      std::size_t end = captured.find_first_of(", \t", start);
      if (end == std::string::npos) end = captured.size();
      if (end > start) pieces.push_back(captured.substr(start, end - start));
      start = end + 1;
    }
    // A tag holding separators alone, such as "{edition- }", yields no pieces, so the next form
    // gets its turn.
    if (!pieces.empty()) return pieces;
  }
  return {};
}

// Reads the whole path, so a tag on a folder counts as well. Repeats are found by label and not by
// piece: "uncut extended 4k" gives "Extended Edition 4K Edition". An unknown piece keeps its own
// spelling and case.
std::string edition_text(const std::string& path) {
  std::vector<std::string> labels;
  for (const std::string& piece : edition_pieces(path)) {
    const std::string_view known = edition_label(text::to_lower(piece));
    std::string label = known.empty() ? piece : std::string(known);
    bool seen = false;
    for (const auto& l : labels) seen = seen || l == label;
    if (!seen) labels.push_back(std::move(label));
  }
  std::string out;
  for (const auto& l : labels) out += (out.empty() ? "" : " ") + l;
  return out;
}

// Puts the edition found in the present path in front of the extension. A name that already
// carries an edition tag, or the same edition text in whatever case, is returned unchanged, so a
// template that supplies the edition does not get it twice.
std::string with_edition(std::string name, const std::string& ext, const std::string& path) {
  const std::string edition = edition_text(path);
  if (edition.empty()) return name;
  const std::string lower = text::to_lower(name);
  if (lower.find("{edition-") != std::string::npos ||
      lower.find(text::to_lower(edition)) != std::string::npos) {
    return name;
  }
  // with_ext has already run, so the last occurrence of the extension is the one at the end of the
  // name.
  const std::size_t found = ext.empty() ? std::string::npos : name.rfind(ext);
  const std::size_t at = found == std::string::npos ? name.size() : found;
  // Where an empty field left a space before the extension, the edition's own space takes its
  // place.
  std::size_t start = at;
  while (start > 0 && name[start - 1] == ' ') --start;
  // "Film .mkv" with the edition "Unrated" becomes "Film Unrated.mkv": the spaces from `start` to
  // `at` are overwritten by the edition and its single space.
  name.replace(start, at - start, " " + edition);
  return name;
}

// ---- movie folders ----

// The first character, whole.
std::string_view first_char(std::string_view s) {
  if (s.empty()) return s;
  std::size_t len = 0;
  text::utf8_step(reinterpret_cast<const unsigned char*>(s.data()), s.size(), len);
  return s.substr(0, len);
}

// Looks at the first byte alone. Digits, small letters and characters outside ASCII go to "Other",
// while an empty title joins the first range, much as the "alpha" structure files it under "A".
const char* alpha_range(std::string_view title) {
  if (title.empty()) return "A-C";
  const char c = title.front();
  if (c >= 'A' && c <= 'C') return "A-C";
  if (c >= 'D' && c <= 'F') return "D-F";
  if (c >= 'G' && c <= 'I') return "G-I";
  if (c >= 'J' && c <= 'L') return "J-L";
  if (c >= 'M' && c <= 'O') return "M-O";
  if (c >= 'P' && c <= 'R') return "P-R";
  if (c >= 'S' && c <= 'U') return "S-U";
  if (c >= 'V' && c <= 'Z') return "V-Z";
  return "Other";
}

// The grouping folder of a structure that makes one; nothing for "none" and unknown values.
std::optional<std::string> structure_folder(const std::string& structure, const MovieItem& item) {
  // The title is cleaned exactly as for the template, so folder and file name agree, and a slash
  // in it cannot add a level. An empty optional tells the caller that no structure applies and the
  // film's own folder may be used instead.
  const std::string title = flat(title_text(item.title));
  const std::string with_year =
      title + (item.year ? " (" + std::to_string(*item.year) + ")" : std::string());
  if (structure == "alpha") {
    const std::string letter = title.empty() ? "A" : text::to_upper(first_char(title));
    return letter + "/" + with_year;
  }
  if (structure == "genre") {
    const std::string genre = item.genres.empty() ? "Movies" : flat(item.genres.front());
    return genre + "/" + with_year;
  }
  if (structure == "year_decade") {
    // Without a year there is no decade, and such films share one folder with no title level below
    // it.
    if (!item.year) return "Undated";
    // Truncating toward zero; 64 bits so the last year of the top decade cannot overflow.
    const std::int64_t first = static_cast<std::int64_t>(*item.year / 10) * 10;
    // For 1987 the division gives 198 and `first` is 1980, so the folder is "1980-1989/" followed
    // by the title, here without its year.
    return std::to_string(first) + "-" + std::to_string(first + 9) + "/" + title;
  }
  if (structure == "alpha_ranges") return std::string(alpha_range(title)) + "/" + with_year;
  return std::nullopt;
}

// ---- multi-episode files ----

const text::Regex& multi_episode_pattern() {
  // The first alternative fills groups 1 and 2 for "E01E02"; the second fills 3 and 4 and also
  // allows a hyphen, as in "E01-E02". Callers have to ask which pair took part.
  static const text::Regex re(u"[eE](\\d{2})[eE](\\d{2})|[eE](\\d{2})-?[eE](\\d{2})");
  return re;
}

// The pattern's \d also admits other scripts' digits, which make no number.
std::optional<std::int32_t> two_digits(const icu::UnicodeString& s) {
  return read_i32(text::to_utf8(s));
}

// Adds the multi-episode values only when the file name shows a believable range; otherwise the
// table is left without these keys. "S01E03-E05.mkv" matches through groups 3 and 4 and gives the
// start "3", the end "5" and the range "E03-E05".
void add_multi_episode(Values& values, const std::string& file_name) {
  const icu::UnicodeString name16 = text::to_utf16(file_name);
  auto m = multi_episode_pattern().over(name16);
  UErrorCode status = U_ZERO_ERROR;
  if (!m->find(status) || U_FAILURE(status)) return;
  const int32_t g = text::group_matched(*m, 1) ? 1 : 3;
  const auto first = two_digits(text::group_text(*m, g));
  const auto last = two_digits(text::group_text(*m, g + 1));
  // The range must rise, and by at most 10: "E01E11" passes, while "E01E12", "E05E05" and "E05E03"
  // are taken for something else.
  if (!first || !last || *first >= *last || *last - *first > 10) return;
  values["multiEpisodeStart"] = std::to_string(*first);
  values["multiEpisodeEnd"] = std::to_string(*last);
  std::string range = "E";
  range += zero_pad(*first, 2);
  range += "-E";
  range += zero_pad(*last, 2);
  values["multiEpisodeRange"] = std::move(range);
}

}  // namespace

std::string season_folder_name(std::int32_t season) { return "Season " + zero_pad(season, 2); }

// Puts the year in front of a folder path in place of its first component: "M/Film (1999)" with
// 1999 becomes "1999 - Film (1999)". A path of one component has nothing to give up and is kept
// whole behind the year.
std::string apply_chronological_prefix(std::string_view folder, std::int32_t year) {
  const std::string y = std::to_string(year);
  // The space before the dash matters: the decade folder "1990-1999" must not pass for a prefix of
  // the year 1990.
  const std::string marker = y + " -";
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t end = folder.find('/', start);
    if (end == std::string_view::npos) end = folder.size();
    // One component that already starts with the marker is enough to return the path unchanged, so
    // the prefix is not applied twice.
    if (text::trim_white_space(folder.substr(start, end - start)).starts_with(marker)) {
      return std::string(folder);
    }
    start = end + 1;
  }
  const std::size_t slash = folder.find('/');
  return y + " - " +
         std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}

Result<RenameOperation> compute_movie_proposal(const MovieItem& item, std::string_view tmpl,
                                               const json::Value& settings) {
  const std::string ext = dotted_ext(item.path);
  const Values values = common_values(item.title, item.year, item.imdb, item.tmdb, item.tvdb, ext);
  const json::Value* movies = member(&settings, "movies");
  if (!movies) return err("Missing movie settings");
  // The order counts: the edition is placed in front of the extension, so the extension must be
  // there first, and the check for full stops has to see the finished file name.
  auto shown = without_hiding_dots(
      with_edition(with_ext(render_template(tmpl, values), ext), ext, item.path), ext);
  if (!shown) return err(std::string(kNoFileName));
  std::string name = std::move(*shown);

  const json::Value* collections = member(movies, "collections");
  if (item.collection && switch_on(collections, "enabled", true) &&
      text_setting(collections, "mode", "always") == "always") {
    const std::string folder = render_template(text_setting(collections, "format", "{collection}"),
                                               {{"collection", flat(*item.collection)}});
    // The collection folder takes the place of folders the template made: "Film (1999)/Film.mkv"
    // becomes "Trilogy/Film.mkv".
    name = folder + "/" + (name.find('/') != std::string::npos ? basename(name) : name);
  }

  const std::string structure = text_setting(movies, "folderStructure", "none");
  if (auto folder = structure_folder(structure, item)) {
    if (item.year && text_setting(movies, "chronologicalPrefix", "") == "year") {
      *folder = apply_chronological_prefix(*folder, *item.year);
    }
    // The structure folder goes outside a collection folder added above, giving structure,
    // collection and file in that order.
    name = *folder + "/" + name;
  } else if (switch_on(movies, "ownFolderPerMovie", true) && name.find('/') == std::string::npos) {
    // Reached only when no structure folder applies and the name has no slash yet, so a collection
    // or a template with folders rules it out. When no folder name comes back, the file name stays
    // bare.
    if (auto own = placement::own_folder_name(title_text(item.title))) name = *own + "/" + name;
  }
  return operation("movie_", item.rating_key, item.path, name);
}

Result<RenameOperation> compute_episode_proposal(const EpisodeItem& item, std::string_view tmpl,
                                                 const json::Value& settings) {
  const json::Value* tv = member(&settings, "tv");
  if (!tv) return err("Missing TV settings");

  const std::string ext = dotted_ext(item.path);
  Values values = common_values(item.title, item.year, item.imdb, item.tmdb, item.tvdb, ext);
  const std::string show = flat(title_text(item.show_title));
  const std::string season = std::to_string(item.season);
  const std::string episode = std::to_string(item.episode);
  // The show title is entered under two keys, as are the season and episode numbers below, so a
  // template may use either name.
  values["grandparentTitle"] = show;
  values["showTitle"] = show;
  values["parentTitle"] = flat(item.season_title);
  values["parentIndex"] = season;
  values["season"] = season;
  values["index"] = episode;
  values["episode"] = episode;
  if (switch_on(tv, "normalizeMultiEpisode", true)) {
    // The range is read from the file's present name, since the item itself carries a single
    // episode number.
    add_multi_episode(values, basename(item.path));
  }

  // Season 0 becomes "Specials" while the switch is on and "Season 00" when it is off.
  const std::string folder = item.season == 0 && switch_on(tv, "detectOVAsSeason00", true)
                                 ? std::string("Specials")
                                 : season_folder_name(item.season);
  auto shown = without_hiding_dots(with_ext(render_template(tmpl, values), ext), ext);
  if (!shown) return err(std::string(kNoFileName));
  std::string name = std::move(*shown);
  // A template that makes folders of its own is left alone; the season folder is added only to a
  // bare file name.
  if (switch_on(tv, "seasonFolders", true) && name.find('/') == std::string::npos) {
    name = folder + "/" + name;
  }
  return operation("episode_", item.rating_key, item.path, name);
}

}  // namespace mq::rename::naming
