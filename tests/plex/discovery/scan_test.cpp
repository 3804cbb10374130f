// The subnet scan without any network beyond loopback: gateway hints over given interface
// addresses, the argument clamps, the worker pool with a scripted probe, and the command through
// the dispatcher against fake servers on 127.0.0.x.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/dispatch.hpp"
#include "fakes/fake_server.hpp"
#include "plex/discovery/scan.hpp"
#include "support/budget.hpp"

namespace mq::plex::discovery {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Both ends are included: `range("h", 1, 3)` gives h1, h2 and h3.
Strings range(const std::string& prefix, int from, int to) {
  Strings out;
  for (int x = from; x <= to; ++x) out.push_back(prefix + std::to_string(x));
  return out;
}

// Keeps order and repeats, so an expected list shows exactly what the code under test must return.
Strings concat(std::initializer_list<Strings> parts) {
  Strings out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// For .37 the order is .1 and .2, then the two neighbours below, the address itself, the two
// above, .254, and after that the rest in ascending order. That makes 8 + 32 + 214 = 254 hosts,
// none twice.
TEST(GatewayHints, AroundThePrivateAddressThenTheCommonGateways) {
  const Strings net = concat({{"192.168.1.1", "192.168.1.2", "192.168.1.35", "192.168.1.36",
                               "192.168.1.37", "192.168.1.38", "192.168.1.39", "192.168.1.254"},
                              range("192.168.1.", 3, 34),
                              range("192.168.1.", 40, 253)});
  EXPECT_EQ(collect_gateway_hints(256, std::vector<Ipv4>{{192, 168, 1, 37}}),
            concat({net, {"192.168.0.1", "10.0.0.1"}}));
  // The cap ends the list wherever it falls.
  EXPECT_EQ(collect_gateway_hints(16, std::vector<Ipv4>{{192, 168, 1, 37}}),
            Strings(net.begin(), net.begin() + 16));
  // A cap of zero also holds back the fallbacks.
  EXPECT_TRUE(collect_gateway_hints(0, std::vector<Ipv4>{{10, 1, 2, 3}}).empty());
}

// The refused addresses include the nearest neighbours of the private ranges: 172.15 and 172.32 on
// either side of 172.16 to 172.31, and 192.169 just after 192.168. Loopback, link-local and public
// addresses are refused too. An unknown address list and an empty one give the same fallbacks.
TEST(GatewayHints, OnlyPrivateAddressesCount) {
  const Strings fallbacks = {"192.168.0.1", "192.168.1.1", "10.0.0.1"};
  EXPECT_EQ(collect_gateway_hints(256, std::nullopt), fallbacks);
  EXPECT_EQ(collect_gateway_hints(256, std::vector<Ipv4>{}), fallbacks);
  EXPECT_EQ(collect_gateway_hints(256, std::vector<Ipv4>{{127, 0, 0, 1},
                                                         {172, 15, 0, 9},
                                                         {172, 32, 0, 9},
                                                         {169, 254, 3, 4},
                                                         {192, 169, 1, 1},
                                                         {8, 8, 8, 8}}),
            fallbacks);
  // None of these networks contains a fallback, so there would be 254 + 3 = 257 hints, and the cap
  // drops the last one.
  for (const Ipv4 a : {Ipv4{10, 9, 8, 7}, Ipv4{172, 16, 0, 5}, Ipv4{172, 31, 2, 5}}) {
    const Strings hints = collect_gateway_hints(256, std::vector<Ipv4>{a});
    const std::string net =
        std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + ".";
    ASSERT_EQ(hints.size(), 256u);
    EXPECT_EQ(hints[0], net + "1");
  }
}

TEST(GatewayHints, EdgesOfTheNetworkAndSecondNetworks) {
  // d = 1: 0 is never offered; d = 254: 255 is never offered.
  const auto first5 = [](Ipv4 a) {
    // With a cap of 16 and a full network behind it the list has more than five entries, so taking
    // the first five is within bounds.
    const Strings h = collect_gateway_hints(16, std::vector<Ipv4>{a});
    return Strings(h.begin(), h.begin() + 5);
  };
  // The neighbours of .1 would be -1, 0, 1, 2 and 3. The first two are out of range and .1 and .2
  // are already listed, so only .3 is added before .254.
  EXPECT_EQ(first5({10, 0, 0, 1}),
            (Strings{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.254", "10.0.0.4"}));
  // Here .254 arrives as the address itself, ahead of its usual turn, and is not added again.
  EXPECT_EQ(first5({10, 0, 0, 254}),
            (Strings{"10.0.0.1", "10.0.0.2", "10.0.0.252", "10.0.0.253", "10.0.0.254"}));
  // An interface address of .255 still yields its two lower neighbours but not itself. With .254
  // in already, the ascending rest begins at .3.
  EXPECT_EQ(first5({10, 0, 0, 255}),
            (Strings{"10.0.0.1", "10.0.0.2", "10.0.0.253", "10.0.0.254", "10.0.0.3"}));
  // A second network is reached only when the cap leaves room; the fallbacks come last.
  const Strings both =
      collect_gateway_hints(512, std::vector<Ipv4>{{10, 0, 0, 9}, {192, 168, 5, 200}});
  // An assertion that ends the test, since the indexes below rely on this size. The total of 510
  // stays under the cap of 512, so nothing is cut off.
  ASSERT_EQ(both.size(), 254u + 254u + 2u);  // 10.0.0.1 came with the first network
  EXPECT_EQ(both[254], "192.168.5.1");
  // The second network starts at 254 with .1 and .2, then come .198 and .199, the two below .200.
  EXPECT_EQ(both[257], "192.168.5.199");
  EXPECT_EQ(Strings(both.end() - 2, both.end()), (Strings{"192.168.0.1", "192.168.1.1"}));
  // The same network twice adds nothing the second time.
  EXPECT_EQ(collect_gateway_hints(512, std::vector<Ipv4>{{10, 0, 0, 9}, {10, 0, 0, 50}}).size(),
            254u + 2u);
}

TEST(PlanScan, ClampsAndHostList) {
  const std::vector<Ipv4> lan{{192, 168, 1, 37}};
  // Passes a fixed interface address, so the planned hosts do not depend on the machine the test
  // runs on.
  const auto plan = [&](ScanArgs a) { return plan_scan(a, lan); };

  const ScanPlan defaults = plan({});
  EXPECT_EQ(defaults.timeout, 250ms);
  EXPECT_TRUE(defaults.include_https);
  EXPECT_EQ(defaults.port, 32400);
  EXPECT_EQ(defaults.run_id, std::nullopt);
  // Comes from the gateway hints: 254 hosts of the network around .37 and two fallbacks.
  EXPECT_EQ(defaults.hosts.size(), 256u);

  // The timeout is held between 50 and 1500 milliseconds, and values in between pass unchanged.
  EXPECT_EQ(plan({.timeout_ms = 10}).timeout, 50ms);
  EXPECT_EQ(plan({.timeout_ms = 5000}).timeout, 1500ms);
  EXPECT_EQ(plan({.timeout_ms = 700}).timeout, 700ms);
  // The clamp has to come before the conversion to a signed duration. Converted first, this value
  // would become -1 and end up at 50ms.
  EXPECT_EQ(plan({.timeout_ms = UINT64_MAX}).timeout, 1500ms);
  // The host cap has a lower limit of 16, so asking for 5 gives 16.
  EXPECT_EQ(plan({.max_hosts = 5}).hosts.size(), 16u);
  // All there is: one /24 and two fallbacks.
  EXPECT_EQ(plan({.max_hosts = 10000}).hosts.size(), 256u);
  // The upper limit is 512. It takes a given list of 600 to show it, since the hints run out at
  // 256.
  EXPECT_EQ(plan({.max_hosts = 10000, .hosts = range("h", 1, 600)}).hosts.size(), 512u);
  EXPECT_EQ(plan({.max_hosts = UINT64_MAX, .hosts = range("h", 1, 600)}).hosts.size(), 512u);
  // The port passes through without a clamp, even 0.
  EXPECT_EQ(plan({.port = 0}).port, 0);
  EXPECT_EQ(plan({.port = 65535}).port, 65535);
  EXPECT_FALSE(plan({.include_https = false}).include_https);
  // An empty run id is still an id and must not turn into the missing one that `defaults` has.
  EXPECT_EQ(plan({.run_id = ""}).run_id, "");

  // Entries are trimmed, and those left empty are dropped, including one that is only an
  // ideographic space (U+3000, three bytes in UTF-8). Order and repeats survive here; repeated
  // hosts are merged only in the answer of the scan.
  EXPECT_EQ(
      plan({.hosts = Strings{" 10.0.0.5\t", "", "  ", "\xE3\x80\x80", "b", "10.0.0.5", "a"}}).hosts,
      (Strings{"10.0.0.5", "b", "10.0.0.5", "a"}));
  // A list given but empty means no hosts. The gateway hints step in only when no list is given at
  // all.
  EXPECT_TRUE(plan({.hosts = Strings{}}).hosts.empty());
  // Without `max_hosts`, the default of 256 also cuts a given list, from the end.
  EXPECT_EQ(plan({.hosts = range("h", 1, 600)}).hosts, range("h", 1, 256));
  EXPECT_EQ(plan({.max_hosts = 20, .hosts = range("h", 1, 600)}).hosts, range("h", 1, 20));
}

// Records what the page would receive, in order.
struct Events {
  // Guards `list`, because the scan's workers may emit from several threads.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> list;
  // The emitter holds a pointer to this object, so the object must stay in place and outlive each
  // use of the emitter.
  Emitter emitter() {
    return [this](std::string_view name, std::string payload) {
      std::lock_guard lock(mutex);
      list.emplace_back(std::string(name), std::move(payload));
    };
  }
};

// The port in the address is only a filler, as nothing connects to it. The name lets a test tell
// two probes of one host apart.
ScanResult fake_result(const std::string& host, std::optional<std::string> name = std::nullopt) {
  return ScanResult{host, "http://" + host + ":1", true, false, std::move(name), std::nullopt};
}

TEST(PerformScan, EventsInCompletionOrderAnswerSortedOneRowPerHost) {
  // Each probe finishes only once the event of the one before it in `finish_order` is out, an
  // order unlike the list's.
  const Strings hosts = {"10.0.0.2", "10.0.0.10", "b-host", "10.0.0.2", "a-host"};
  const Strings finish_order = {"b-host", "10.0.0.2", "a-host", "10.0.0.10", "10.0.0.2"};
  std::mutex mutex;
  std::condition_variable emitted;
  std::map<std::string, int> seen;
  Events events;
  const Emitter record = events.emitter();
  // Records and notifies under the same mutex the probes wait on. Without it a probe could check
  // the count just before an event arrives and miss the wake-up.
  const Emitter emit = [&](std::string_view name, std::string payload) {
    std::lock_guard lock(mutex);
    record(name, std::move(payload));
    emitted.notify_all();
  };
  const Prober probe = [&](const std::string& host) {
    std::unique_lock lock(mutex);
    const int nth = seen[host]++;
    std::size_t slot = 0;
    for (int k = -1; slot < finish_order.size(); ++slot)
      if (finish_order[slot] == host && ++k == nth) break;
    // The wait releases the mutex, which `emit` needs. Exactly one probe is released per count, so
    // the size can't run past a waiting slot. A pool of one worker would hang here, because the
    // first host waits for the third.
    emitted.wait(lock, [&] { return events.list.size() == slot; });
    return fake_result(host, host + "#" + std::to_string(nth));
  };
  const auto results = perform_scan(hosts, probe, emit, "run-7");

  ASSERT_EQ(events.list.size(), 5u);
  std::vector<std::string> order;
  for (const auto& [name, payload] : events.list) {
    EXPECT_EQ(name, "scan_progress");
    auto v = json::parse(payload);
    ASSERT_TRUE(v.ok()) << payload;
    EXPECT_EQ((*v)["run_id"], "run-7");
    order.push_back((*v)["result"]["ip"]);
  }
  // Events must go out as each probe ends. Holding them back until the answer is sorted would give
  // another order.
  EXPECT_EQ(order, finish_order);
  // Compares the whole text, so the key order and the explicit null for missing details are fixed
  // as well.
  EXPECT_EQ(
      events.list[0].second,
      R"({"run_id":"run-7","result":{"ip":"b-host","address":"http://b-host:1","reachable":true,"is_plex":false,"name":"b-host#0","details":null}})");

  // Text order, and the repeated host once: the probe that finished first.
  std::vector<std::string> rows;
  for (const auto& r : results) rows.push_back(*r.name);
  EXPECT_EQ(rows, (Strings{"10.0.0.10#0", "10.0.0.2#0", "a-host#0", "b-host#0"}));
}

TEST(PerformScan, NoRunIdIsNullAndNoHostsIsNothing) {
  Events events;
  // A missing run id is sent as null and the key stays in the payload.
  perform_scan(
      Strings{"x"}, [](const std::string& h) { return fake_result(h); }, events.emitter(),
      std::nullopt);
  ASSERT_EQ(events.list.size(), 1u);
  EXPECT_TRUE(events.list[0].second.starts_with(R"({"run_id":null,"result":{"ip":"x",)"));

  Events none;
  // Atomic because a probe may run on a worker thread.
  std::atomic<int> probes{0};
  EXPECT_TRUE(perform_scan(
                  Strings{},
                  [&](const std::string& h) {
                    ++probes;
                    return fake_result(h);
                  },
                  none.emitter(), "r")
                  .empty());
  EXPECT_TRUE(none.list.empty());
  EXPECT_EQ(probes, 0);
}

// Two hosts test the limit set by the list, and 200 the fixed limit of 64.
TEST(PerformScan, AtMost64ProbesAtOnceAndNeverMoreThanHosts) {
  for (const std::size_t n : {std::size_t{2}, std::size_t{200}}) {
    const int most = static_cast<int>(std::min<std::size_t>(n, 64));
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, peak = 0;
    bool gathered = false;
    const Prober probe = [&](const std::string& h) {
      std::unique_lock lock(mutex);
      // Counts itself before taking the maximum, all under the lock, so `peak` is the true number
      // of probes inside at one time.
      peak = std::max(peak, ++running);
      // Once set, this stays true, so the probes after the first full group pass without waiting.
      if (running >= most) gathered = true;
      changed.notify_all();
      // The first probes stay inside until as many as the pool may run are in at once, however
      // slowly the machine starts its threads. A pool that never gets there is let go after a
      // while, and its peak tells.
      if (!changed.wait_for(lock, 10s, [&] { return gathered; })) {
        // Also frees the others, so that a pool that is too small costs one wait rather than one
        // for each probe.
        gathered = true;
        changed.notify_all();
      }
      --running;
      return fake_result(h);
    };
    // An empty emitter is accepted: the scan runs without events and still returns its rows.
    const auto results =
        perform_scan(range("h", 1, static_cast<int>(n)), probe, nullptr, std::nullopt);
    EXPECT_EQ(results.size(), n);
    std::lock_guard lock(mutex);
    EXPECT_LE(peak, most);
    // Waiting probes overlap: the pool is really used.
    EXPECT_GT(peak, 1);
  }
}

TEST(PerformScan, FailuresToEmitOrToProbeDoNotStopTheScan) {
  // Each event fails here, yet all ten rows must come back, so an error in the emitter may cost
  // neither a result nor a worker's remaining hosts.
  const Emitter throwing = [](std::string_view, std::string) {
    throw std::runtime_error("page gone");
  };
  EXPECT_EQ(
      perform_scan(
          range("h", 1, 10), [](const std::string& h) { return fake_result(h); }, throwing, "r")
          .size(),
      10u);

  // A probe that throws ends its worker; the hosts still queued go to the others, and the scan
  // still ends when the last worker has.
  std::atomic<bool> thrown{false};
  const Prober flaky = [&](const std::string& h) {
    // The exchange makes the throw happen at most once, whichever thread gets there.
    if (h == "h3" && !thrown.exchange(true)) throw std::runtime_error("probe failed");
    // Slows the other probes a little, so that hosts are still queued when the worker of h3 ends.
    std::this_thread::sleep_for(5ms);
    return fake_result(h);
  };
  Events events;
  const auto results = perform_scan(range("h", 1, 100), flaky, events.emitter(), std::nullopt);
  // Only h3 is lost: it has neither a row nor an event, and it is not tried again.
  EXPECT_EQ(results.size(), 99u);
  EXPECT_EQ(events.list.size(), 99u);
  // With one host the only worker ends by the exception. The scan must still return, with an empty
  // answer, and not pass the exception on.
  EXPECT_TRUE(perform_scan(
                  Strings{"h3"},
                  [](const std::string&) -> ScanResult { throw std::runtime_error("x"); }, nullptr,
                  std::nullopt)
                  .empty());
}

// Runs the command as the page would and waits for its answer. `events` is reached by reference
// from the emitter, so it must outlive the command.
command::Answer dispatch(const json::Value& args, Events& events) {
  auto handle = std::make_shared<command::AppHandle>();
  handle->emit = events.emitter();
  // Shared, because a promise can't be copied and a callback capturing it directly could not be
  // copied either. The callback's share also keeps it alive until the answer is set.
  auto promise = std::make_shared<std::promise<command::Answer>>();
  auto future = promise->get_future();
  EXPECT_TRUE(app::dispatch(
      "plex_scan_subnet", args, [promise](command::Answer a) { promise->set_value(std::move(a)); },
      handle));
  EXPECT_EQ(future.wait_until(mq::testing::entry_deadline()), std::future_status::ready);
  return future.get();
}

TEST(ScanCommand, GivenHostsOnLoopback) {
  // One port on several loopback hosts: a server, a web page over plain HTTP only, nothing.
  fakes::FakeServer server;
  fakes::Reply identity = fakes::Reply::xml(R"(<MediaContainer machineIdentifier="m"/>)");
  identity.headers.emplace_back("X-Plex-Device-Name", "Den");
  server.route("GET", "/identity", identity);
  server.start("127.0.0.3");
  fakes::FakeServer web({fakes::Schemes::HttpOnly});
  web.route("GET", "/identity", fakes::Reply::text("hello"));
  // One scan uses one port for all its hosts, so this server takes the port the first one got, on
  // another address. The first must therefore be started already.
  web.start("127.0.0.4", server.port());
  const std::string port = std::to_string(server.port());

  Events events;
  const command::Answer a =
      dispatch({{"hosts", {"127.0.0.4", " 127.0.0.3 ", "", "127.0.0.5", "127.0.0.3"}},
                {"port", server.port()},
                {"timeoutMs", 1500},
                {"runId", "r1"}},
               events);
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(events.list.size(), 4u);
  for (const auto& [name, payload] : events.list)
    EXPECT_TRUE(payload.starts_with(R"({"run_id":"r1","result":{)"));
  const json::Value rows = *json::parse(a.body);
  ASSERT_EQ(rows.size(), 3u);
  // Cuts out the first row with its closing brace. This works because a row contains no nested
  // object, so the first "}," is its end.
  EXPECT_EQ(a.body.substr(0, a.body.find("},") + 1),
            R"([{"ip":"127.0.0.3","address":"http://127.0.0.3:)" + port +
                R"(","reachable":true,"is_plex":true,"name":"Den","details":null})");
  EXPECT_EQ(rows[1]["ip"], "127.0.0.4");
  EXPECT_EQ(rows[1]["is_plex"], false);
  // The page answered over HTTP without being a server, so HTTPS was tried on a port that speaks
  // none, and that failure became the details.
  EXPECT_TRUE(rows[1]["details"].get<std::string>().starts_with("Request failed: "))
      << rows[1]["details"];
  // An unreachable host keeps its row, with nulls rather than missing keys and no error text.
  EXPECT_EQ(rows[2], (json::Value{{"ip", "127.0.0.5"},
                                  {"address", "http://127.0.0.5:" + port},
                                  {"reachable", false},
                                  {"is_plex", false},
                                  {"name", nullptr},
                                  {"details", nullptr}}));

  // HTTPS not wanted: no TLS request anywhere, no https address.
  server.clear_requests();
  Events plain;
  const command::Answer b = dispatch(
      {{"hosts", {"127.0.0.4", "127.0.0.3"}}, {"port", server.port()}, {"includeHttps", false}},
      plain);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.body.find("https://"), std::string::npos);
  for (const auto& r : server.requests()) EXPECT_FALSE(r.tls);
  for (const auto& r : web.requests()) EXPECT_FALSE(r.tls);
  EXPECT_EQ((*json::parse(b.body))[1]["details"], nullptr);  // the web page answered 200

  // Nothing to probe: no event, an empty list.
  Events none;
  // Blank entries leave an empty host list, which must not fall back to the gateway hints and scan
  // the real network.
  const command::Answer c = dispatch({{"hosts", {" ", ""}}, {"runId", "r2"}}, none);
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.body, "[]");
  EXPECT_TRUE(none.list.empty());
}

}  // namespace
}  // namespace mq::plex::discovery
