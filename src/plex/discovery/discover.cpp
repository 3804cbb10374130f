/*
 * Gathers server entries in a fixed order: replies to one search datagram, a probe of this
 * machine, then the user's hints that accept a connection. They land in one list, which is sorted
 * by address and stripped of repeats. The order of the sources matters, because the entry added
 * first wins when two share an address. A step that fails only leaves its entries out.
 */
#include "plex/discovery/discover.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"
#include "core/text/unicode.hpp"
#include "plex/discovery/net.hpp"

namespace mq::plex::discovery {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReplyBuffer = 2048;
constexpr std::chrono::milliseconds kConnectTimeout{250};

// Closes the socket on every road out.
struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string search_datagram() {
  return "M-SEARCH * HTTP/1.1\r\n"
         "HOST: 239.255.255.250:1900\r\n"
         "MAN: \"ssdp:discover\"\r\n"
         "MX: 1\r\n"
         "ST: urn:plex-media-server:device:1\r\n"
         "\r\n";
}

// A repeated header overwrites the earlier value, and lines that match no known name, such as the
// status line, are passed over.
std::optional<PlexServerDto> parse_reply(std::string_view datagram) {
  const std::string text = mq::text::lossy_utf8(datagram);
  std::optional<std::string> location, name, machine_id;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack a line break; start then lands past the end and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Lower-casing ASCII keeps every byte where it was, so positions carry over to the original.
    const std::string lower = mq::text::ascii_lower(std::string(line.substr(0, 32)));
    // The longest name looked for, "x-plex-machine-identifier:", has 26 characters, so the 32
    // lower-cased above are enough.
    std::optional<std::string>* slot = nullptr;
    if (lower.starts_with("location:"))
      slot = &location;
    else if (lower.starts_with("x-plex-machine-identifier:"))
      slot = &machine_id;
    else if (lower.starts_with("x-plex-name:") || lower.starts_with("friendlyname:"))
      slot = &name;
    // Each prefix ends in its colon, so the first colon found below is the separator and a URL
    // value keeps its own.
    if (slot == nullptr) continue;
    *slot = std::string(text::trim_white_space(line.substr(line.find(':') + 1)));
  }
  if (!location) return std::nullopt;
  std::string address = *location;
  while (!address.empty() && address.back() == '/') address.pop_back();
  return PlexServerDto{name && !name->empty() ? *name : "Plex Media Server", std::move(address),
                       std::move(machine_id), std::nullopt};
}

std::optional<HintTarget> read_hint(std::string_view raw) {
  const std::string_view hint = text::trim_white_space(raw);
  if (hint.empty()) return std::nullopt;
  HintTarget t;
  if (hint.starts_with("http://") || hint.starts_with("https://")) {
    t.address = std::string(hint);
  } else {
    std::string_view bare = hint;
    while (!bare.empty() && bare.back() == '/') bare.remove_suffix(1);
    t.address = "http://" + std::string(bare);
    if (hint.find(':') == std::string_view::npos) t.address += ":" + std::to_string(kServerPort);
  }
  std::string_view host = hint;
  while (host.starts_with("http://")) host.remove_prefix(7);
  while (host.starts_with("https://")) host.remove_prefix(8);
  while (!host.empty() && host.back() == '/') host.remove_suffix(1);
  t.host = std::string(host.substr(0, host.find(':')));
  return t;
}

void sort_and_dedupe(std::vector<PlexServerDto>& entries) {
  // std::string compares through char_traits<char>, which orders bytes as unsigned char.
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const PlexServerDto& a, const PlexServerDto& b) { return a.address < b.address; });
  // std::unique drops only neighbours, hence the sort before it. It keeps the first of each run,
  // which the stable sort leaves as the one added first.
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const PlexServerDto& a, const PlexServerDto& b) {
                              return a.address == b.address;
                            }),
                entries.end());
}

std::vector<PlexServerDto> ssdp_search(const DiscoverOptions& options) {
  std::vector<PlexServerDto> found;
  Socket s{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  // Without a bound socket no reply can arrive, so both early returns skip the window.
  if (s.fd < 0) return found;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(s.fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return found;

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(options.search_port);
  const std::string datagram = search_datagram();
  if (::inet_pton(AF_INET, options.search_host.c_str(), &to.sin_addr) == 1) {
    // A search that cannot be sent (no route for the group) is no reason to skip the window:
    // the other steps of discovery still follow it.
    (void)::sendto(s.fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                   reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  const auto window_end = Clock::now() + options.window;

  char buffer[kReplyBuffer];
  for (;;) {
    // Rounded up: a wait of zero would return at once and busy-loop through the last millisecond.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(window_end - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{s.fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    // The time left is worked out anew on each pass, so neither signals nor a stream of replies
    // stretch the window.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    // A longer datagram is cut to the buffer; the rest of it is discarded by the system.
    const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // Poll can report a datagram that is gone by the time it is read; EAGAIN then leads back to
    // the wait, where a blocking read could outlast the window.
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (auto entry = parse_reply(std::string_view(buffer, static_cast<std::size_t>(n))))
      found.push_back(std::move(*entry));
  }
  sort_and_dedupe(found);
  return found;
}

bool is_reachable(std::string_view host) {
  // A name may take up to kLookupDeadline to resolve before the 250 ms for connecting begin; a
  // numeric address skips that wait.
  auto to = resolve_first(host, kServerPort);
  return to && connects_within(*to, kConnectTimeout);
}

std::vector<PlexServerDto> discover(const std::optional<std::vector<std::string>>& hints,
                                    const DiscoverOptions& options) {
  std::vector<PlexServerDto> entries = ssdp_search(options);

  if (is_reachable("127.0.0.1") || is_reachable("localhost"))
    entries.push_back(
        {"Local Plex", "http://localhost:" + std::to_string(kServerPort), std::nullopt, true});

  if (hints) {
    for (const std::string& hint : *hints) {
      auto target = read_hint(hint);
      // Hints are probed one after another, so each silent host adds its full wait.
      if (!target || !is_reachable(target->host)) continue;
      entries.push_back(
          {"Plex (" + target->host + ")", target->address, std::nullopt, std::nullopt});
    }
  }
  sort_and_dedupe(entries);
  return entries;
}

}  // namespace mq::plex::discovery
