// The subnet scan's cost over silent hosts, against the floor any 64-thread connect loop has.
// 254 loopback hosts on a port whose listener (bound to the wildcard, queue full) never answers,
// probe time-out 250 ms: both sides spend four rounds of time-outs; the ratio is what the pool,
// the result channel and the events add. Goal: at most 1.1.
// Runs only inside a network namespace of its own: bench/discovery/run.sh <build-dir>.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "common/times.hpp"
#include "fakes/fake_server.hpp"
#include "plex/discovery/scan.hpp"

namespace {

using namespace std::chrono_literals;
constexpr auto kTimeout = 250ms;

struct Silent {
  mq::fakes::StalledListener listener{"0.0.0.0"};
  std::vector<std::string> hosts;
  Silent() {
    for (int i = 1; i <= 254; ++i) hosts.push_back("127.0.0." + std::to_string(i));
  }
};

Silent& silent() {
  static Silent* s = new Silent();
  return *s;
}

// The plain loop: 64 threads take hosts from one counter and try a non-blocking connect each.
void BM_ConnectLoopBaseline(benchmark::State& state) {
  const auto& hosts = silent().hosts;
  const std::uint16_t port = silent().listener.port();
  std::atomic<int> answered{0};
  for (auto _ : state) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 64; ++t)
      pool.emplace_back([&] {
        for (std::size_t i; (i = next++) < hosts.size();) {
          sockaddr_in a{};
          a.sin_family = AF_INET;
          a.sin_port = htons(port);
          inet_pton(AF_INET, hosts[i].c_str(), &a.sin_addr);
          int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
          if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, static_cast<int>(kTimeout.count())) > 0) ++answered;
          }
          close(fd);
        }
      });
    for (auto& t : pool) t.join();
  }
  if (answered > 0) state.SkipWithError("a host answered: the port is not silent");
}
BENCHMARK(BM_ConnectLoopBaseline)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Scan(benchmark::State& state) {
  mq::plex::discovery::ScanPlan plan;
  plan.hosts = silent().hosts;
  plan.port = silent().listener.port();
  plan.timeout = kTimeout;
  std::size_t events = 0;
  for (auto _ : state) {
    auto results =
        mq::plex::discovery::perform_scan(plan, [&](std::string_view, std::string) { ++events; });
    if (results.size() != 254 || results.front().reachable)
      state.SkipWithError("unexpected scan results");
    benchmark::DoNotOptimize(results);
  }
  benchmark::DoNotOptimize(events);
}
BENCHMARK(BM_Scan)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!mq::fakes::in_own_network_namespace()) {
    std::fprintf(stderr,
                 "run through bench/discovery/run.sh: the silent port needs a network namespace of "
                 "its own\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  mq::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_Scan", "BM_ConnectLoopBaseline",
                       "scan of 254 silent hosts / 64-thread connect loop (goal <= 1.1)", 3);
  benchmark::Shutdown();
  return 0;
}
