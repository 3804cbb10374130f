/*
 * Builds the lists of URLs to try for each library read, in the order they should be tried. An
 * address first becomes one or two bases, and each builder then joins the bases with an escaped
 * key, paging values and an optional token. The candidates for one base stay together, so they all
 * come before those of the next base. The collection builders skip the bases and put the given
 * server straight behind both schemes, which is why is_host_and_port exists to check it. Nothing
 * here sends a request or keeps state.
 */
#include "plex/api/urls.hpp"

#include <algorithm>
#include <cctype>

#include "core/text/unicode.hpp"
#include "plex/api/body.hpp"

namespace mq::plex::api {
namespace {

// The result is a view into the argument's storage; text made only of slashes becomes empty.
std::string_view strip_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// For the same host the plain HTTP base sorts first whichever way round the two are passed,
// because ':' comes before 's' in "http:" and "https".
std::vector<std::string> sorted_unique(std::string a, std::string b) {
  std::vector<std::string> v{std::move(a), std::move(b)};
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Has no leading "?" or "&"; the caller supplies whichever its URL needs at that point.
std::string container_query(std::uint64_t start, std::uint64_t size) {
  return "X-Plex-Container-Start=" + std::to_string(start) +
         "&X-Plex-Container-Size=" + std::to_string(size);
}

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";
// Starts with "&", so it can only follow a query that already has a parameter.
constexpr std::string_view kDetails = "&includeDetails=1";

}  // namespace

std::vector<std::string> read_bases(std::string_view address) {
  std::string rest(strip_trailing_slashes(address));
  if (rest.starts_with(kHttp))
    return sorted_unique(rest, std::string(kHttps) + rest.substr(kHttp.size()));
  if (rest.starts_with(kHttps))
    return sorted_unique(rest, std::string(kHttp) + rest.substr(kHttps.size()));
  return sorted_unique(std::string(kHttp) + rest, std::string(kHttps) + rest);
}

std::vector<std::string> listing_bases(std::string_view address) {
  std::string rest(strip_trailing_slashes(address));
  // With a scheme present both bases are returned, just as read_bases gives them.
  if (rest.starts_with(kHttp) || rest.starts_with(kHttps)) return read_bases(rest);
  return {rest};
}

std::string key_segment(std::string_view key) {
  // "." and ".." would be removed from the path as dot segments, taking the read elsewhere.
  if (key == ".") return "%2E";
  if (key == "..") return "%2E%2E";
  return percent_encode(key);
}

// Each base gives two spellings, without and with a slash after "sections", so two bases make four
// URLs. With a token, every URL carries it.
std::vector<std::string> section_list_urls(const std::vector<std::string>& bases,
                                           const std::optional<std::string>& token) {
  std::vector<std::string> urls;
  for (const std::string& b : bases) {
    if (token) {
      std::string t = percent_encode(*token);
      urls.push_back(b + "/library/sections?X-Plex-Token=" + t);
      urls.push_back(b + "/library/sections/?X-Plex-Token=" + t);
    } else {
      urls.push_back(b + "/library/sections");
      urls.push_back(b + "/library/sections/");
    }
  }
  return urls;
}

// Follows the pattern of section_list_urls for one section: two spellings per base, the slash
// standing before the query.
std::vector<std::string> section_roots_urls(const std::vector<std::string>& bases,
                                            std::string_view key,
                                            const std::optional<std::string>& token) {
  std::vector<std::string> urls;
  const std::string k = key_segment(key);
  for (const std::string& b : bases) {
    std::string path = b + "/library/sections/" + k;
    if (token) {
      std::string t = percent_encode(*token);
      urls.push_back(path + "?X-Plex-Token=" + t);
      urls.push_back(path + "/?X-Plex-Token=" + t);
    } else {
      urls.push_back(path);
      urls.push_back(path + "/");
    }
  }
  return urls;
}

std::vector<std::string> library_content_urls(const std::vector<std::string>& bases,
                                              std::string_view key,
                                              const std::optional<std::string>& token,
                                              std::uint64_t start, std::uint64_t size) {
  std::vector<std::string> urls;
  const std::string q = container_query(start, size);
  const std::string k = key_segment(key);
  // Begins with "&" because the paging query always stands in front of it.
  const std::string tail = token ? "&X-Plex-Token=" + percent_encode(*token) : std::string();
  for (const std::string& b : bases) {
    // For each base allLeaves is tried before all; there is no variant without the token when one
    // is given.
    urls.push_back(b + "/library/sections/" + k + "/allLeaves?" + q + tail);
    urls.push_back(b + "/library/sections/" + k + "/all?" + q + tail);
  }
  return urls;
}

// Gives four URLs per base with a token and two without: paged and unpaged with the token, then
// the same two without it.
std::vector<std::string> tv_show_urls(const std::vector<std::string>& bases, std::string_view key,
                                      const std::optional<std::string>& token, std::uint64_t start,
                                      std::uint64_t size, const std::optional<std::string>& query) {
  std::vector<std::string> urls;
  const std::string q = container_query(start, size);
  const std::string k = key_segment(key);
  std::optional<std::string> search;
  if (query) {
    std::string_view trimmed = text::trim_white_space(*query);
    // A query of nothing but white space counts as no query, so the section is listed instead of
    // searched.
    if (!trimmed.empty()) search = percent_encode(trimmed);
  }
  for (const std::string& b : bases) {
    std::string with_page, without_page;
    if (search) {
      // This head already holds parameters, so the paging part is joined with "&"; the listing
      // head below ends in "?" and takes it directly.
      std::string head = b + "/library/sections/" + k + "/search?type=2&query=" + *search;
      with_page = head + "&" + q + std::string(kDetails);
      without_page = head + std::string(kDetails);
    } else {
      std::string head = b + "/library/sections/" + k + "/all?";
      with_page = head + q + "&type=2" + std::string(kDetails);
      without_page = head + "type=2" + std::string(kDetails);
    }
    if (token) {
      std::string t = "&X-Plex-Token=" + percent_encode(*token);
      urls.push_back(with_page + t);
      urls.push_back(without_page + t);
    }
    // Added with or without a token, so a read that got nowhere with the token still has the plain
    // URLs to try.
    urls.push_back(with_page);
    urls.push_back(without_page);
  }
  return urls;
}

std::vector<std::string> show_episode_urls(const std::vector<std::string>& bases,
                                           std::string_view key,
                                           const std::optional<std::string>& token,
                                           std::uint64_t start, std::uint64_t size) {
  std::vector<std::string> urls;
  const std::string q = container_query(start, size);
  const std::string k = key_segment(key);
  for (const std::string& b : bases) {
    // The head has no query yet, so whatever comes first after it, paging or token, has to bring
    // the "?".
    std::string head = b + "/library/metadata/" + k + "/allLeaves";
    if (token) {
      std::string t = percent_encode(*token);
      urls.push_back(head + "?" + q + "&X-Plex-Token=" + t);
      urls.push_back(head + "?X-Plex-Token=" + t);
    }
    urls.push_back(head + "?" + q);
    urls.push_back(head);
  }
  return urls;
}

std::vector<std::string> search_urls(const std::vector<std::string>& bases, std::string_view query,
                                     std::optional<std::int32_t> section_id,
                                     std::optional<std::uint64_t> limit,
                                     const std::optional<std::string>& token) {
  std::string tail = "/hubs/search?query=" + percent_encode(query);
  if (section_id) tail += "&sectionId=" + std::to_string(*section_id);
  const std::uint64_t l = limit.value_or(3);
  // A limit of 3 is left out of the URL whether it was passed or assumed; 0 is sent as "&limit=0".
  if (l != 3) tail += "&limit=" + std::to_string(l);
  if (token) tail += "&X-Plex-Token=" + percent_encode(*token);
  std::vector<std::string> urls;
  for (const std::string& b : bases) urls.push_back(b + tail);
  return urls;
}

// Splits the text into host and port, then checks each by its characters. No name is looked up,
// and a bracketed address is checked only for its character set, not its full form.
bool is_host_and_port(std::string_view server) {
  std::string_view host = server;
  std::string_view port;
  if (server.starts_with('[')) {
    const auto close = server.find(']');
    // At least two characters must stand between the brackets: "[::]" has its "]" at index 3 and
    // passes, "[:]" has it at 2 and fails.
    if (close == std::string_view::npos || close < 3) return false;
    for (char c : server.substr(1, close - 1)) {
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    }
    std::string_view rest = server.substr(close + 1);
    if (!rest.empty()) {
      // Only a port may follow the bracket: "[::1]:80" leaves ":80" and passes, "[::1]/x" fails.
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
    // The address was checked above, so the host is emptied to skip the name check below.
    host = {};
  } else if (const auto colon = server.find(':'); colon != std::string_view::npos) {
    // The split is at the first colon, so an IPv6 address without brackets fails: "::1" leaves an
    // empty host.
    host = server.substr(0, colon);
    port = server.substr(colon + 1);
    if (port.empty()) return false;
  }
  if (server.empty() || (host.empty() && !server.starts_with('['))) return false;
  // This is where "/", "?", "#" and "@" are turned down in a name.
  for (char c : host) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_')) {
      return false;
    }
  }
  // Five digits keep the sum at 99999 or less, so it cannot overflow before the range check.
  if (port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // An empty port means there was no colon, since a colon with nothing after it has already
  // failed. "0" and "65536" are refused.
  return port.empty() || (value >= 1 && value <= 65535);
}

namespace {

// The order is fixed, plain HTTP first, and the server text is neither trimmed nor escaped.
std::vector<std::string> both_schemes(std::string_view server, const std::string& path) {
  const std::string rest = std::string(server) + path;
  return {std::string(kHttp) + rest, std::string(kHttps) + rest};
}

}  // namespace

std::vector<std::string> collection_list_urls(std::string_view server,
                                              std::string_view library_key) {
  // Asks for up to 1000 collections from the start in a single request. No token is taken, so none
  // can end up in the URL.
  return both_schemes(server, "/library/sections/" + key_segment(library_key) + "/collection?" +
                                  container_query(0, 1000));
}

std::vector<std::string> collection_item_urls(std::string_view server,
                                              std::string_view collection_key) {
  return both_schemes(server, "/library/collections/" + key_segment(collection_key) + "/items");
}

}  // namespace mq::plex::api
