// Discovery and the scan for real: SSDP multicast, the fixed port 32400, LAN addresses, name
// lookups and thread limits. Every case runs inside a network namespace that run_in_netns.sh
// makes (one set-up per test suite), so nothing sent here can leave the machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/dispatch.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/ssdp_responder.hpp"
#include "plex/discovery/discover.hpp"
#include "plex/discovery/net.hpp"
#include "plex/discovery/scan.hpp"
#include "support/budget.hpp"

namespace mq::plex::discovery {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using fakes::FakeServer;
using fakes::Reply;
using fakes::SsdpResponder;
using D = PlexServerDto;

const std::string kIdentity = R"(<MediaContainer machineIdentifier="abc"/>)";

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A wait that must last at least `low` (its time-outs ran out, one after another) and must end:
// it may run late on a loaded machine, but not by kPrompt, which is far less than any of them
// would cost if it were missing (a connect to a silent port: two minutes of retries; a lookup at
// the dead name server: minutes, see run_in_netns.sh; a flood: as long as it is sent).
void expect_waited(double seconds, double low) {
  EXPECT_GE(seconds, low - 0.02);
  EXPECT_LE(seconds, low + std::chrono::duration<double>(mq::testing::kPrompt).count());
}

// A fake media server on host:32400.
std::unique_ptr<FakeServer> media_server(const std::string& host) {
  auto s = std::make_unique<FakeServer>();
  s->route("GET", "/identity", Reply::xml(kIdentity));
  s->start(host, kServerPort);
  return s;
}

// Refuses to run on the machine's own network: these cases send multicast and LAN traffic.
class InOwnNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fakes::in_own_network_namespace()) << "run these through run_in_netns.sh";
  }
};

struct Events {
  std::mutex mutex;
  std::vector<std::string> payloads;
  std::size_t at_answer = 0;
};

// Dispatches one command; records its events and how many had arrived when it answered.
command::Answer dispatch(std::string_view name, const json::Value& args, Events& events) {
  auto handle = std::make_shared<command::AppHandle>();
  handle->emit = [&events](std::string_view event, std::string payload) {
    EXPECT_EQ(event, "scan_progress");
    std::lock_guard lock(events.mutex);
    events.payloads.push_back(std::move(payload));
  };
  auto promise = std::make_shared<std::promise<command::Answer>>();
  auto future = promise->get_future();
  EXPECT_TRUE(app::dispatch(
      name, args,
      [promise, &events](command::Answer a) {
        {
          std::lock_guard lock(events.mutex);
          events.at_answer = events.payloads.size();
        }
        promise->set_value(std::move(a));
      },
      handle));
  EXPECT_EQ(future.wait_for(mq::testing::time_left()), std::future_status::ready);
  return future.get();
}

// ---- A LAN: 192.168.1.37/24 on a veth pair, the multicast route on it ----

using Lan = InOwnNamespace;

TEST_F(Lan, DiscoverFindsTheServerItsResponderAnnounces) {
  auto pms = media_server("192.168.1.37");
  SsdpResponder responder("0.0.0.0", 1900, "192.168.1.37");
  responder.answer_with(
      {"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: http://192.168.1.37:32400/\r\n"
       "X-Plex-Machine-Identifier: abc\r\nX-Plex-Name: Den\r\n\r\n"});
  Events events;
  // The typed address of the same server adds nothing: the announced entry comes first.
  const command::Answer a = dispatch("plex_discover", {{"hints", {"192.168.1.37"}}}, events);
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(
      a.body,
      R"([{"name":"Den","address":"http://192.168.1.37:32400","machineIdentifier":"abc","owned":null}])");
  EXPECT_EQ(responder.searches(), std::vector<std::string>{search_datagram()});
  EXPECT_TRUE(events.payloads.empty());
}

TEST_F(Lan, ScanWithoutArgumentsSweepsTheLan) {
  auto pms = media_server("192.168.1.37");
  Events events;
  const command::Answer a = dispatch("plex_scan_subnet", json::Value::object(), events);
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(events.payloads.size(), 256u);
  EXPECT_EQ(events.at_answer, 256u);

  const std::vector<std::string> expected_hosts =
      collect_gateway_hints(256, std::vector<Ipv4>{{192, 168, 1, 37}});
  std::multiset<std::string> probed;
  for (const std::string& p : events.payloads) {
    const json::Value v = *json::parse(p);
    EXPECT_EQ(v["run_id"], nullptr);
    probed.insert(v["result"]["ip"].get<std::string>());
  }
  EXPECT_EQ(probed, std::multiset<std::string>(expected_hosts.begin(), expected_hosts.end()));

  const json::Value rows = *json::parse(a.body);
  ASSERT_EQ(rows.size(), 256u);
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_LT(rows[i - 1]["ip"].get<std::string>(), rows[i]["ip"].get<std::string>());
  for (const json::Value& row : rows) {
    if (row["ip"] == "192.168.1.37") {
      EXPECT_EQ(row, (json::Value{{"ip", "192.168.1.37"},
                                  {"address", "http://192.168.1.37:32400"},
                                  {"reachable", true},
                                  {"is_plex", true},
                                  {"name", nullptr},
                                  {"details", nullptr}}));
    } else {
      EXPECT_EQ(row["reachable"], false) << row["ip"];
    }
  }
  EXPECT_EQ(pms->request_count(), 1u);
}

TEST_F(Lan, GivenHostsRunIdsAndRepeats) {
  auto pms = media_server("192.168.1.37");
  const struct {
    json::Value args;
    std::size_t events;
    json::Value run_id;
    std::vector<std::string> rows;
  } cases[] = {
      {{{"hosts", {"192.168.1.37", "192.168.1.99"}}, {"runId", "r1"}, {"timeoutMs", 300}},
       2,
       "r1",
       {"192.168.1.37", "192.168.1.99"}},
      {{{"hosts", {"192.168.1.99", "192.168.1.37"}}, {"runId", nullptr}},
       2,
       nullptr,
       {"192.168.1.37", "192.168.1.99"}},
      {{{"hosts", {"192.168.1.37", " 192.168.1.37"}}, {"runId", "dup"}},
       2,
       "dup",
       {"192.168.1.37"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::write_compact(c.args));
    Events events;
    const command::Answer a = dispatch("plex_scan_subnet", c.args, events);
    ASSERT_TRUE(a.ok) << a.body;
    ASSERT_EQ(events.payloads.size(), c.events);
    EXPECT_EQ(events.at_answer, c.events);
    for (const std::string& p : events.payloads) EXPECT_EQ((*json::parse(p))["run_id"], c.run_id);
    std::vector<std::string> rows;
    const json::Value answer = *json::parse(a.body);
    for (const json::Value& row : answer) rows.push_back(row["ip"]);
    EXPECT_EQ(rows, c.rows);
  }
}

// ---- Loopback with a multicast route; /etc/hosts and the resolver are the wrapper's ----

using Loopback = InOwnNamespace;

std::string reply(const std::string& location, const std::string& more = "") {
  return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: " + location + "\r\n" + more +
         "\r\n";
}

TEST_F(Loopback, RepliesAsReceivedAndCut) {
  SsdpResponder responder("0.0.0.0", 1900, "127.0.0.1");
  const std::string padding(2100, 'x');
  responder.answer_with({
      reply("http://10.0.0.2:32400/", "x-PLEX-name: Den\r\n"),
      reply("http://10.0.0.10:32400", "friendlyName: Attic\r\nX-Plex-Machine-Identifier:  \r\n"),
      reply("http://10.0.0.2:32400/", "X-Plex-Name: Second\r\n"),  // same address: the first stays
      reply("http://10.0.0.3:32400",
            "X-Pad: " + padding + "\r\nX-Plex-Name: Cut\r\n"),  // name past 2,048 bytes
      "HTTP/1.1 200 OK\r\nX-Pad: " + padding +
          "\r\nLOCATION: http://10.0.0.4:32400\r\n\r\n",  // location past it
      "HTTP/1.1 200 OK\r\nX-Plex-Name: Nowhere\r\n\r\n",
      reply("https://10.0.0.1:32443", "X-Plex-Name: Caf\xE9\r\n"),
  });
  const auto t0 = Clock::now();
  const std::vector<D> found = ssdp_search();
  expect_waited(seconds_since(t0), 1.1);
  EXPECT_EQ(found, (std::vector<D>{
                       {"Attic", "http://10.0.0.10:32400", "", std::nullopt},
                       {"Den", "http://10.0.0.2:32400", std::nullopt, std::nullopt},
                       {"Plex Media Server", "http://10.0.0.3:32400", std::nullopt, std::nullopt},
                       {"Caf\xEF\xBF\xBD", "https://10.0.0.1:32443", std::nullopt, std::nullopt},
                   }));
  EXPECT_EQ(responder.searches(), std::vector<std::string>{search_datagram()});
}

TEST_F(Loopback, AFloodOfRepliesEndsWithTheWindow) {
  // 1,000 replies, paced and sent over and over until well past what expect_waited allows, so
  // that a search that took replies for as long as they came would be seen to; the parser's cases
  // spread over them.
  const std::string padding(2100, 'x');
  std::vector<std::string> replies;
  std::map<std::string, D> expected;
  for (int i = 0; i < 1000; ++i) {
    const std::string address =
        "http://10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ":32400";
    const std::string n = "S" + std::to_string(i);
    switch (i % 5) {
      case 0:
        replies.push_back(reply(address + "/", "X-Plex-Name: " + n + "\r\n"));
        expected[address] = {n, address, std::nullopt, std::nullopt};
        break;
      case 1:
        replies.push_back(reply(address, "x-plex-name: \t\r\n"));
        expected[address] = {"Plex Media Server", address, std::nullopt, std::nullopt};
        break;
      case 2:
        replies.push_back(reply(address, "X-Plex-Name: old\r\nFRIENDLYNAME: " + n +
                                             "\r\nx-plex-machine-identifier: m" + n + "\r\n"));
        expected[address] = {n, address, "m" + n, std::nullopt};
        break;
      case 3:
        replies.push_back(reply(address, "X-Pad: " + padding + "\r\nX-Plex-Name: " + n + "\r\n"));
        expected[address] = {"Plex Media Server", address, std::nullopt, std::nullopt};
        break;
      case 4:
        replies.push_back("HTTP/1.1 200 OK\r\nX-Pad: " + padding + "\r\nLOCATION: " + address +
                          "\r\n\r\n");
        break;
    }
  }
  SsdpResponder responder("0.0.0.0", 1900, "127.0.0.1");
  responder.answer_with(replies, 1400us, 2 * mq::testing::kPrompt);
  const auto t0 = Clock::now();
  const std::vector<D> found = ssdp_search();
  expect_waited(seconds_since(t0), 1.1);
  EXPECT_FALSE(found.empty());
  for (const D& e : found) {
    auto it = expected.find(e.address);
    ASSERT_NE(it, expected.end()) << e.address;
    EXPECT_EQ(e, it->second);
  }
  std::printf("flood: %zu entries from replies received within the window\n", found.size());
}

TEST_F(Loopback, LocalServerAndTypedAddresses) {
  std::vector<std::unique_ptr<FakeServer>> servers;
  for (const char* host : {"127.0.0.1", "127.0.0.5", "127.0.0.10", "127.0.0.2", "127.0.0.7"})
    servers.push_back(media_server(host));
  const std::vector<std::string> hints = {
      "127.0.0.5",  "127.0.0.5:8080", "https://127.0.0.5:8443/", "  ",
      "",           "127.0.0.6",      "http://127.0.0.10:32400", "127.0.0.2",
      "127.0.0.5/", "plexbox.test",   "HTTP://127.0.0.5"};
  const auto t0 = Clock::now();
  const std::vector<D> found = discover(hints);
  expect_waited(seconds_since(t0), 1.1);
  EXPECT_EQ(found,
            (std::vector<D>{
                {"Plex (127.0.0.10)", "http://127.0.0.10:32400", std::nullopt, std::nullopt},
                {"Plex (127.0.0.2)", "http://127.0.0.2:32400", std::nullopt, std::nullopt},
                {"Plex (127.0.0.5)", "http://127.0.0.5:32400", std::nullopt, std::nullopt},
                {"Plex (127.0.0.5)", "http://127.0.0.5:8080", std::nullopt, std::nullopt},
                {"Local Plex", "http://localhost:32400", std::nullopt, true},
                {"Plex (plexbox.test)", "http://plexbox.test:32400", std::nullopt, std::nullopt},
                {"Plex (127.0.0.5)", "https://127.0.0.5:8443/", std::nullopt, std::nullopt},
            }));
}

TEST_F(Loopback, NameOfAScannedHostIsResolvedAndKept) {
  auto pms = media_server("127.0.0.7");
  Events events;
  const command::Answer a = dispatch("plex_scan_subnet", {{"hosts", {"plexbox.test"}}}, events);
  ASSERT_TRUE(a.ok) << a.body;
  EXPECT_EQ(
      a.body,
      R"([{"ip":"plexbox.test","address":"http://plexbox.test:32400","reachable":true,"is_plex":true,"name":null,"details":null}])");
}

TEST_F(Loopback, SilentPortCostsTheConnectTimeOut) {
  // Bound to the wildcard with a full queue, the port is silent on every loopback host.
  fakes::StalledListener stalled("0.0.0.0", kServerPort);
  auto t0 = Clock::now();
  EXPECT_FALSE(is_reachable("127.0.0.9"));
  expect_waited(seconds_since(t0), 0.25);
  // The window, then 127.0.0.1, "localhost" and the hint: four waits in all.
  t0 = Clock::now();
  EXPECT_TRUE(discover(std::vector<std::string>{"127.0.0.9"}).empty());
  expect_waited(seconds_since(t0), 1.1 + 3 * 0.25);
}

// A name server that hears every query and answers none, on the address the wrapper's
// resolv.conf names.
class DeadNameServer {
 public:
  DeadNameServer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    ::inet_pton(AF_INET, "127.0.0.53", &a.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      ADD_FAILURE() << "cannot bind 127.0.0.53:53";
  }
  ~DeadNameServer() { ::close(fd_); }
  // Queries waiting in the socket.
  int queries() const {
    int n = 0;
    char buf[512];
    while (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0) ++n;
    return n;
  }

 private:
  int fd_ = -1;
};

TEST_F(Loopback, ADeadResolverCostsAtMostTheLookupDeadline) {
  DeadNameServer dns;
  auto t0 = Clock::now();
  const double deadline = std::chrono::duration<double>(kLookupDeadline).count();
  EXPECT_FALSE(resolve_first("nas.unknown.test", kServerPort).has_value());
  expect_waited(seconds_since(t0), deadline);
  EXPECT_GT(dns.queries(), 0);

  t0 = Clock::now();
  EXPECT_TRUE(discover(std::vector<std::string>{"nas2.unknown.test"}).empty());
  expect_waited(seconds_since(t0), 1.1 + deadline);
}

// ---- Loopback without a multicast route: the search cannot be sent ----

using NoMulticastRoute = InOwnNamespace;

TEST_F(NoMulticastRoute, TheWindowStillRunsAndTheProbesFollow) {
  {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    ::inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    ASSERT_LT(::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&group), sizeof group), 0)
        << "the send should fail here";
    ::close(fd);
  }
  auto local = media_server("127.0.0.1");
  auto other = media_server("127.0.0.5");
  const auto t0 = Clock::now();
  const std::vector<D> found = discover(std::vector<std::string>{"127.0.0.5"});
  // The whole window, then the probes, which answer at once.
  expect_waited(seconds_since(t0), 1.1);
  EXPECT_EQ(found, (std::vector<D>{
                       {"Plex (127.0.0.5)", "http://127.0.0.5:32400", std::nullopt, std::nullopt},
                       {"Local Plex", "http://localhost:32400", std::nullopt, true}}));
}

// ---- An unprivileged user with a process limit: threads fail to start ----

// How many more threads this process may start right now (each is held until all are counted).
std::size_t spare_threads(std::size_t at_most) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::thread> held;
  try {
    while (held.size() < at_most)
      held.emplace_back([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
      });
  } catch (const std::system_error&) {
  }
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  for (auto& t : held) t.join();
  return held.size();
}

TEST(ThreadLimit, ScanStillProbesEveryHostAndAnswers) {
  const std::size_t spare = spare_threads(kMaxScanWorkers);
  std::printf("threads that could start: %zu\n", spare);
  ASSERT_LT(spare, kMaxScanWorkers) << "run under a process limit (see run_in_netns.sh)";

  const std::uint16_t port = fakes::closed_port();
  ScanPlan plan;
  plan.port = port;
  for (int i = 1; i <= 100; ++i) plan.hosts.push_back("127.0.0." + std::to_string(i));
  std::vector<std::string> events;
  const auto results =
      perform_scan(plan, [&](std::string_view, std::string p) { events.push_back(std::move(p)); });
  EXPECT_EQ(events.size(), 100u);
  ASSERT_EQ(results.size(), 100u);
  for (const ScanResult& r : results) EXPECT_FALSE(r.reachable) << r.ip;

  // Through the dispatcher the call is answered, whatever could start.
  Events ev;
  const command::Answer a =
      dispatch("plex_scan_subnet", {{"hosts", {"127.0.0.1", "127.0.0.2"}}, {"port", port}}, ev);
  std::printf("dispatched scan: %s %s\n", a.ok ? "answered" : "rejected", a.body.c_str());
  if (a.ok) {
    EXPECT_EQ(ev.payloads.size(), 2u);
  }
}

}  // namespace
}  // namespace mq::plex::discovery
