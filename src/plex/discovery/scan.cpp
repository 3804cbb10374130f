/*
 * Turns optional scan arguments into a bounded plan and runs it. plan_scan takes the given hosts
 * or, without them, guesses addresses from the interface list. Worker threads then draw hosts by
 * index from a shared counter and queue their results under a mutex. Only the calling thread
 * empties that queue, emits events and builds the answer, so an emitter need not cope with
 * concurrent calls from one scan. The shared state lives on that thread's stack, so the workers
 * are joined before it goes.
 */
#include "plex/discovery/scan.hpp"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "core/text/unicode.hpp"
#include "plex/discovery/probe.hpp"

namespace mq::plex::discovery {

namespace {

// Values outside a range are pulled to its nearer end, not refused: a time-out of 10 becomes 50, a
// host cap of 5000 becomes 512.
constexpr std::uint64_t kMinTimeoutMs = 50, kMaxTimeoutMs = 1500, kDefaultTimeoutMs = 250;
constexpr std::uint64_t kMinHosts = 16, kMaxHosts = 512, kDefaultHosts = 256;
constexpr std::uint16_t kDefaultPort = 32400;

bool is_private(const Ipv4& a) {
  return a[0] == 10 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) || (a[0] == 192 && a[1] == 168);
}

std::string dotted(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
         std::to_string(d);
}

// Collects texts in order of offering, each once, up to the cap.
class HintList {
 public:
  explicit HintList(std::size_t cap) : cap_(cap) {}
  bool full() const { return list_.size() >= cap_; }
  void offer(std::string text) {
    // The insert copies the text, so it can still be moved into the list afterwards.
    if (full() || !seen_.insert(text).second) return;
    list_.push_back(std::move(text));
  }
  std::vector<std::string> take() { return std::move(list_); }

 private:
  std::size_t cap_;
  std::set<std::string> seen_;
  std::vector<std::string> list_;
};

// What the workers and the scanning thread share for one scan.
struct ScanState {
  ScanState(const std::vector<std::string>& h, const Prober& p) : hosts(h), probe(p) {}
  const std::vector<std::string>& hosts;
  const Prober& probe;
  std::atomic<std::size_t> next{0};  // the host queue: each index is taken by exactly one worker
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<ScanResult> finished;  // in the order the probes finished
  // Guarded by mutex, as is finished.
  std::size_t running = 0;          // workers that have not ended yet

  void work() {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < hosts.size();) {
        ScanResult r = probe(hosts[i]);
        // Taken only after the probe returns, so a slow host holds up no other worker.
        std::lock_guard lock(mutex);
        finished.push_back(std::move(r));
        changed.notify_one();
      }
    } catch (...) {
      // A worker that fails ends; the others carry on with the queue.
    }
    // A result is queued before its worker is counted out, so running == 0 with an empty queue
    // means nothing more can come.
    std::lock_guard lock(mutex);
    --running;
    changed.notify_one();
  }
};

void report(const Emitter& emit, const std::optional<std::string>& run_id, const ScanResult& r) {
  if (!emit) return;
  try {
    emit("scan_progress", json::to_text(ScanProgress{run_id, r}));
  } catch (...) {
    // The page may be gone; the result still belongs in the answer.
  }
}

}  // namespace

std::optional<std::vector<Ipv4>> interface_ipv4_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<Ipv4> out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    // The address is stored in network byte order, so its bytes in memory are already the dotted
    // order on any machine.
    const auto* a = reinterpret_cast<const unsigned char*>(
        &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    out.push_back({a[0], a[1], a[2], a[3]});
  }
  ::freeifaddrs(list);
  return out;
}

std::vector<std::string> collect_gateway_hints(std::size_t max_hosts,
                                               const std::optional<std::vector<Ipv4>>& interfaces) {
  HintList hints(max_hosts);
  if (interfaces) {
    for (const Ipv4& a : *interfaces) {
      if (!is_private(a)) continue;
      const int d = a[3];
      std::vector<int> near = {1,
                               2,
                               254,
                               d,
                               std::max(d - 1, 0),
                               std::max(d - 2, 0),
                               std::min(d + 1, 255),
                               std::min(d + 2, 255)};
      // For d = 1 the list is 1, 2, 254, 1, 0, 0, 2, 3; dropping the network and broadcast ends,
      // sorting and removing repeats leaves 1, 2, 3, 254.
      std::erase_if(near, [](int x) { return x == 0 || x == 255; });
      std::sort(near.begin(), near.end());
      near.erase(std::unique(near.begin(), near.end()), near.end());
      for (int x : near) hints.offer(dotted(a[0], a[1], a[2], static_cast<std::uint8_t>(x)));
      // Fills up with the rest of the /24, whatever the real netmask. With a cap of 256 the first
      // network takes 254 places and a second one gets only .1 and .2.
      for (int x = 1; x <= 254 && !hints.full(); ++x)
        hints.offer(dotted(a[0], a[1], a[2], static_cast<std::uint8_t>(x)));
      if (hints.full()) return hints.take();
    }
  }
  for (const char* fallback : {"192.168.0.1", "192.168.1.1", "10.0.0.1"}) hints.offer(fallback);
  return hints.take();
}

ScanPlan plan_scan(const ScanArgs& args, const std::optional<std::vector<Ipv4>>& interfaces) {
  ScanPlan plan;
  plan.timeout = std::chrono::milliseconds(
      std::clamp(args.timeout_ms.value_or(kDefaultTimeoutMs), kMinTimeoutMs, kMaxTimeoutMs));
  const std::size_t cap = std::clamp(args.max_hosts.value_or(kDefaultHosts), kMinHosts, kMaxHosts);
  plan.include_https = args.include_https.value_or(true);
  plan.run_id = args.run_id;
  plan.port = args.port.value_or(kDefaultPort);
  // A list that is given but empty, or holds only blanks, yields no hosts; it does not fall back
  // to the hints.
  if (args.hosts) {
    for (const std::string& h : *args.hosts) {
      const std::string_view trimmed = text::trim_white_space(h);
      if (!trimmed.empty()) plan.hosts.emplace_back(trimmed);
    }
  } else {
    plan.hosts = collect_gateway_hints(cap, interfaces);
  }
  if (plan.hosts.size() > cap) plan.hosts.resize(cap);
  return plan;
}

std::vector<ScanResult> perform_scan(const std::vector<std::string>& hosts, const Prober& probe,
                                     const Emitter& emit,
                                     const std::optional<std::string>& run_id) {
  std::vector<ScanResult> results;
  // There is at most one result per host, so no push_back below has to reallocate while workers
  // run.
  results.reserve(hosts.size());
  ScanState state(hosts, probe);
  std::vector<std::thread> workers;
  // 3 hosts get 3 threads and 500 get 64; the loop's own test keeps an empty list at none.
  const std::size_t wanted = std::clamp<std::size_t>(hosts.size(), 1, kMaxScanWorkers);
  for (std::size_t i = 0; i < wanted && !hosts.empty(); ++i) {
    {
      // Counted before the thread starts; otherwise the wait below could see no running worker and
      // end the scan early.
      std::lock_guard lock(state.mutex);
      ++state.running;
    }
    try {
      workers.emplace_back([&state] { state.work(); });
    } catch (const std::system_error&) {
      // The system has no thread to give (a process limit); those that run share the queue.
      std::lock_guard lock(state.mutex);
      --state.running;
      break;
    }
  }

  if (workers.empty()) {
    // Not one worker: the hosts are still probed, one at a time, here.
    for (const std::string& host : hosts) {
      ScanResult r = probe(host);
      report(emit, run_id, r);
      results.push_back(std::move(r));
    }
  } else {
    std::unique_lock lock(state.mutex);
    for (;;) {
      state.changed.wait(lock, [&] { return !state.finished.empty() || state.running == 0; });
      // Reached with an empty queue only once no worker runs, so results left by the last one are
      // still handed out first.
      if (state.finished.empty()) break;
      ScanResult r = std::move(state.finished.front());
      state.finished.pop_front();
      // Events go out without the lock, so no worker waits on the page.
      lock.unlock();
      report(emit, run_id, r);
      results.push_back(std::move(r));
      lock.lock();
    }
  }
  for (std::thread& t : workers) t.join();

  std::stable_sort(results.begin(), results.end(),
                   [](const ScanResult& a, const ScanResult& b) { return a.ip < b.ip; });
  results.erase(std::unique(results.begin(), results.end(),
                            [](const ScanResult& a, const ScanResult& b) { return a.ip == b.ip; }),
                results.end());
  return results;
}

std::vector<ScanResult> perform_scan(const ScanPlan& plan, const Emitter& emit) {
  // Holding the plan by reference is enough, because the call below returns only after its workers
  // have ended.
  const Prober probe = [&plan](const std::string& host) {
    return probe_host(host, plan.port, plan.timeout, plan.include_https);
  };
  return perform_scan(plan.hosts, probe, emit, plan.run_id);
}

}  // namespace mq::plex::discovery
