#include "plex/discovery/net.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace mq::plex::discovery {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<Endpoint> numeric(const std::string& host, std::uint16_t port) {
  Endpoint e;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&e.addr);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    e.len = sizeof(sockaddr_in);
    return e;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&e.addr);
  if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    e.len = sizeof(sockaddr_in6);
    return e;
  }
  return std::nullopt;
}

std::optional<Endpoint> lookup_now(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr)
    return std::nullopt;
  std::optional<Endpoint> first;
  if (list->ai_addrlen <= sizeof(sockaddr_storage)) {
    Endpoint e;
    std::memcpy(&e.addr, list->ai_addr, list->ai_addrlen);
    e.len = list->ai_addrlen;
    first = e;
  }
  ::freeaddrinfo(list);
  return first;
}

// Shared between the caller and a lookup thread the caller may stop waiting for.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<Endpoint> result;
};

}  // namespace

std::optional<Endpoint> resolve_first(std::string_view host_view, std::uint16_t port,
                                      std::chrono::milliseconds deadline) {
  const std::string host(host_view);
  // getaddrinfo stops at a NUL; the name looked up would not be the one given.
  if (host.empty() || host.find('\0') != std::string::npos) return std::nullopt;
  if (auto e = numeric(host, port)) return e;

  auto lookup = std::make_shared<Lookup>();
  try {
    // getaddrinfo cannot be interrupted, so a lookup past its deadline is left to finish on its
    // own thread; the shared state outlives whichever side ends last.
    std::thread([lookup, host, port] {
      auto result = lookup_now(host, port);
      {
        std::lock_guard lock(lookup->mutex);
        lookup->result = result;
        lookup->done = true;
      }
      lookup->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: look up here, without the bound, rather than not at all.
    return lookup_now(host, port);
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->done_cv.wait_for(lock, deadline, [&] { return lookup->done; })) return std::nullopt;
  return lookup->result;
}

bool connects_within(const Endpoint& to, std::chrono::milliseconds timeout) {
  const int fd = ::socket(to.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto until = Clock::now() + timeout;
  bool connected = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to.addr), to.len) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r > 0) {
        int error = 0;
        socklen_t len = sizeof error;
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
      }
      break;
    }
  }
  ::close(fd);
  return connected;
}

}  // namespace mq::plex::discovery
