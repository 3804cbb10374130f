#include "rename/placement/placement.hpp"

#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "rename/path_map/path_map.hpp"

namespace mq::rename::placement {

namespace {

// Unless the user turned it off with a real boolean, a movie lying directly in its root gets a
// folder of its own.
bool own_folder_per_movie(const json::Value& movies) {
  if (!movies.is_object()) return true;
  auto it = movies.find("ownFolderPerMovie");
  if (it == movies.end() || !it->is_boolean()) return true;
  return it->get<bool>();
}

// Slashes only, no trailing slash.
std::vector<std::string> usable_roots(const std::vector<std::string>& roots) {
  std::vector<std::string> out;
  out.reserve(roots.size());
  for (const std::string& r : roots) {
    std::string form = path_map::norm_for_compare(r, false);
    // Empty or only slashes: would match every path and place movies by their full server path.
    if (form.empty() || form == "/") continue;
    out.push_back(std::move(form));
  }
  return out;
}

std::string propose(const MovieDestinationItem& item, const std::vector<std::string>& roots,
                    bool own_folder) {
  const std::string path = path_map::norm_for_compare(item.original_path, false);
  const std::string* best = nullptr;
  for (const std::string& root : roots) {
    if (best && root.size() <= best->size()) continue;  // equally long: the first one stays
    if (path_map::lies_under(path, root, false)) best = &root;
  }
  if (!best) return {};

  const auto pieces = path_map::components(std::string_view(path).substr(best->size()));
  if (pieces.size() >= 2) {
    std::string out;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      out.append(pieces[i]);
      out += '/';
    }
    return out + item.base_name;
  }
  if (own_folder) {
    if (auto folder = own_folder_name(item.title)) return *folder + "/" + item.base_name;
  }
  return item.base_name;
}

}  // namespace

Result<std::vector<MovieDestinationResponseItem>> compute_movie_destinations(
    const MovieDestinationRequest& request) {
  if (!request.settings.is_object()) return err("Missing movie settings");
  auto movies = request.settings.find("movies");
  if (movies == request.settings.end()) return err("Missing movie settings");
  const bool own_folder = own_folder_per_movie(*movies);

  const std::vector<std::string> roots = usable_roots(request.library_roots);
  std::vector<MovieDestinationResponseItem> out;
  out.reserve(request.items.size());
  for (const MovieDestinationItem& item : request.items) {
    out.push_back({item.rating_key, propose(item, roots, own_folder)});
  }
  return out;
}

namespace {

bool forbidden_in_folder(char c) {
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

// The length of the white-space character at `at`; 0 when there is none there.
std::size_t white_space_at(std::string_view s, std::size_t at) {
  if (at >= s.size()) return 0;
  const unsigned char c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
  std::size_t len = 0;
  if (!text::utf8_step(reinterpret_cast<const unsigned char*>(s.data() + at), s.size() - at, len)) {
    return 0;
  }
  return text::trim_white_space(s.substr(at, len)).empty() ? len : 0;
}

}  // namespace

std::string safe_folder_name(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  // A space keeps the words apart where a character goes; beside white space it would only
  // double it («Nightfall: Redux» is «Nightfall Redux», and so is «Nightfall : Redux»). The
  // title's own runs of spaces elsewhere stay.
  bool after_white_space = false;
  for (std::size_t i = 0; i < title.size();) {
    if (forbidden_in_folder(title[i])) {
      std::size_t next = i + 1;
      if (after_white_space) {
        while (const std::size_t n = white_space_at(title, next)) next += n;
      } else if (white_space_at(title, next) == 0) {
        out += ' ';
        after_white_space = true;
      }
      i = next;
      continue;
    }
    const std::size_t white = white_space_at(title, i);
    after_white_space = white != 0;
    const std::size_t n = white != 0 ? white : 1;
    out.append(title.substr(i, n));
    i += n;
  }
  return std::string(text::trim_white_space(out));
}

std::optional<std::string> own_folder_name(std::string_view title) {
  std::string folder = safe_folder_name(title);
  if (folder.empty() || folder == "." || folder == "..") return std::nullopt;
  return folder;
}

}  // namespace mq::rename::placement
