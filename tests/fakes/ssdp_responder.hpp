#pragma once
// A device that answers SSDP searches, for discovery tests. It speaks UDP and may join the
// multicast group, so it refuses to run outside a network namespace of the test's own.
//
//   mq::fakes::SsdpResponder r("0.0.0.0", 1900, "192.168.1.37");  // joins 239.255.255.250
//   r.answer_with({"HTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.37:32400/\r\n\r\n"});
//   ... search ...
//   r.searches()[0];  // the bytes of the search as received
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mq::fakes {

class SsdpResponder {
 public:
  // Listens on bind_host:port (port 0: one the system picks). With `group_interface` it joins
  // 239.255.255.250 on the interface holding that address.
  SsdpResponder(std::string bind_host, std::uint16_t port,
                std::optional<std::string> group_interface = std::nullopt);
  ~SsdpResponder();
  SsdpResponder(const SsdpResponder&) = delete;
  SsdpResponder& operator=(const SsdpResponder&) = delete;

  // Each search is answered with these datagrams, in order, sent to the searching socket, `gap`
  // apart (none: as fast as they go). With `repeat_for` the list starts again after its last
  // datagram until that long after the search: a flood that outlasts a window by as much as a test
  // needs, however slow the machine.
  void answer_with(std::vector<std::string> replies, std::chrono::microseconds gap = {},
                   std::chrono::milliseconds repeat_for = {});

  std::uint16_t port() const { return port_; }
  std::vector<std::string> searches() const;
  bool wait_for_searches(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  void loop();

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> replies_;
  std::chrono::microseconds gap_{0};
  std::chrono::milliseconds repeat_for_{0};
  std::vector<std::string> searches_;
  std::thread thread_;
};

}  // namespace mq::fakes
