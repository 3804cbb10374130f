/*
 * Receives UDP datagrams on a background thread, records each one and sends a prepared list of
 * replies back to its sender. Tests set the replies and read the searches from their own thread,
 * so a mutex guards both. Whatever arrives counts as a search, since the contents are not
 * examined.
 */
#include "fakes/ssdp_responder.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "fakes/fake_server.hpp"

namespace mq::fakes {

SsdpResponder::SsdpResponder(std::string bind_host, std::uint16_t port,
                             std::optional<std::string> group_interface) {
  // Checked before a socket exists, so a refusal leaves nothing to close.
  if (!in_own_network_namespace())
    throw std::invalid_argument(
        "the SSDP responder runs only in a network namespace of the test's own");
  fd_ = bound_socket(SOCK_DGRAM, bind_host, port, "ssdp responder");
  if (group_interface) {
    ip_mreq join{};
    ::inet_pton(AF_INET, "239.255.255.250", &join.imr_multiaddr);
    if (::inet_pton(AF_INET, group_interface->c_str(), &join.imr_interface) != 1 ||
        ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
      std::string why = std::strerror(errno);
      ::close(fd_);
      throw std::runtime_error("ssdp responder: cannot join the group on " + *group_interface +
                               ": " + why);
    }
  }
  port_ = bound_port(fd_);
  // Started last, because the loop uses fd_ as soon as it runs.
  thread_ = std::thread([this] { loop(); });
}

SsdpResponder::~SsdpResponder() {
  // The thread is joined before the socket is closed, so the loop never polls a closed descriptor.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

void SsdpResponder::answer_with(std::vector<std::string> replies, std::chrono::microseconds gap,
                                std::chrono::milliseconds repeat_for) {
  std::lock_guard lock(mutex_);
  replies_ = std::move(replies);
  gap_ = gap;
  repeat_for_ = repeat_for;
}

std::vector<std::string> SsdpResponder::searches() const {
  std::lock_guard lock(mutex_);
  return searches_;
}

bool SsdpResponder::wait_for_searches(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return searches_.size() >= n; });
}

void SsdpResponder::loop() {
  char buf[65536];
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    // The 50 ms timeout bounds how long an idle loop takes to notice stopping_.
    if (::poll(&p, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t n =
        ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) continue;
    std::vector<std::string> replies;
    std::chrono::microseconds gap;
    std::chrono::steady_clock::time_point repeat_until;
    {
      // The settings are copied so that sending and sleeping happen without the lock;
      // answer_with() therefore affects the next search, not the one being answered.
      std::lock_guard lock(mutex_);
      searches_.emplace_back(buf, static_cast<std::size_t>(n));
      replies = replies_;
      gap = gap_;
      repeat_until = std::chrono::steady_clock::now() + repeat_for_;
    }
    changed_.notify_all();
    // With repeat_for_ at zero the deadline has already passed, so the list goes out once.
    do {
      for (const std::string& r : replies) {
        if (stopping_) break;
        ::sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), from_len);
        if (gap.count() > 0) std::this_thread::sleep_for(gap);
      }
    } while (!replies.empty() && !stopping_ && std::chrono::steady_clock::now() < repeat_until);
  }
}

}  // namespace mq::fakes
