#pragma once
// In-process fake HTTP(S) servers for tests: a fake Plex Media Server and a fake account service.
// One port answers plain HTTP and TLS (the first byte 0x16 starts a TLS handshake). Every request
// is recorded; answers are scripted per route. Thread per connection, one request per connection.
//
//   mq::fakes::FakeServer s;
//   s.route("GET", "/library/sections", {200, "", {{"Content-Type", "application/json"}}, body});
//   s.start();                       // 127.0.0.1, port chosen by the OS
//   http_get(s.base_url() + "/library/sections");
//   s.requests()[0].header("X-Plex-Token");
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mq::fakes {

using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

struct Reply {
  int status = 200;
  std::string reason;  // empty: the standard phrase for the status
  Headers headers;     // sent in order; Content-Length and Connection: close are added
  std::string body;
  std::chrono::milliseconds delay{0};       // before the status line
  std::chrono::milliseconds body_delay{0};  // after the headers, before the body
  bool cut_off = false;         // announce a Content-Length larger than the body, then close
  bool never_answer = false;    // read the request, then hold the connection until stop()
  bool close_silently = false;  // read the request, then close without a byte

  static Reply json(std::string body, int status = 200);
  static Reply xml(std::string body, int status = 200);
  static Reply text(std::string body, int status = 200);
  static Reply redirect(std::string location, int status = 302);
};

struct Recorded {
  std::string method;
  std::string target;  // as on the request line: path and query
  std::string path;    // before "?"
  std::string query;   // after "?", without it
  std::string version;
  Headers headers;  // in order, as received
  std::string body;
  bool tls = false;
  std::string host;  // the local address the connection came in on

  // First header of that name (ASCII case-insensitive); nothing when absent.
  std::optional<std::string> header(std::string_view name) const;
  // Every header of that name, in order.
  std::vector<std::string> headers_named(std::string_view name) const;
  // Value of a query parameter (percent-decoded), nothing when absent.
  std::optional<std::string> query_param(std::string_view name) const;
};

using Handler = std::function<Reply(const Recorded&)>;

// Percent-decoding as in a query string ("+" is a space).
std::string percent_decode(std::string_view s);

// A test certificate authority made in memory at first use (process-wide); no key touches disk.
class TestCa {
 public:
  static TestCa& instance();
  // A second CA that no client is told to trust.
  static TestCa& untrusted();
  // The CA certificate as PEM, for the client's extra-CA hook.
  const std::string& pem() const { return ca_pem_; }
  // A leaf certificate and key (both PEM) signed by this CA, for "localhost" and the given IPs.
  std::pair<std::string, std::string> issue(const std::vector<std::string>& ip_sans) const;
  struct Impl;

 private:
  explicit TestCa(const char* name);
  std::string ca_pem_;
  std::shared_ptr<Impl> impl_;
};

// Which schemes one port speaks. A connection in the other one is closed without a byte, as
// on a server that speaks nothing but HTTPS (or nothing but plain HTTP) on its port.
enum class Schemes { Both, HttpOnly, TlsOnly };

struct ServerOptions {
  Schemes schemes = Schemes::Both;
  // A certificate from a second, throw-away CA that nobody trusts.
  bool untrusted_certificate = false;
  // A certificate naming "localhost" only, so a request by IP address fails the host check.
  bool certificate_for_localhost_only = false;
};

class FakeServer {
 public:
  explicit FakeServer(ServerOptions options = {});
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Routes match the method and the path; a route with a query matches only that exact query
  // and wins over a route without one. A later route for the same key replaces the earlier.
  void route(std::string method, std::string path, Reply reply);
  void route(std::string method, std::string path, std::string query, Reply reply);
  // Answers in turn; the last one repeats.
  void route_sequence(std::string method, std::string path, std::vector<Reply> replies);
  void route_handler(std::string method, std::string path, Handler handler);
  // Answer for requests that match no route (default: 404 "no route").
  void fallback(Reply reply);
  // A handler for requests that match no route; wins over the fallback reply.
  void fallback_handler(Handler handler);

  // Listens on host at a port the OS chooses, or the given one. The host is a 127.0.0.x address,
  // or any address when the process runs in a network namespace of its own (see below).
  void start(std::string host = "127.0.0.1", std::uint16_t port = 0);
  // Closes the listener and every open connection (never-answer ones too), joins the threads.
  void stop();

  std::string host() const { return host_; }
  std::uint16_t port() const { return port_; }
  std::string address() const;    // "127.0.0.1:port"
  std::string base_url() const;   // "http://127.0.0.1:port"
  std::string https_url() const;  // "https://127.0.0.1:port"

  std::vector<Recorded> requests() const;
  std::size_t request_count() const;
  void clear_requests();
  // Waits until at least n requests were recorded (or the timeout passes); true when reached.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::string host_;
  std::uint16_t port_ = 0;
};

// True when this process's network namespace is not the one PID 1 runs in, i.e. a test made its
// own (`unshare -n`). Only then may fakes listen on addresses other than 127.0.0.x (0.0.0.0,
// 192.168.1.37 on a veth pair of that namespace), because nothing they do can reach a real
// network. Where PID 1's namespace cannot be read, an ancestor of this process must be in another
// namespace and this one must have no default route. False when nothing can be read.
bool in_own_network_namespace();

// For the fakes' own tests: while one lives, in_own_network_namespace() is false, as on the
// machine's own network, so a test can show the refusal of other addresses wherever it runs
// (inside `unshare -n` too). The process is in the same namespace as before; only the check is.
class AsOnTheHostNetwork {
 public:
  AsOnTheHostNetwork();
  ~AsOnTheHostNetwork();
  AsOnTheHostNetwork(const AsOnTheHostNetwork&) = delete;
  AsOnTheHostNetwork& operator=(const AsOnTheHostNetwork&) = delete;
};

// Throws std::invalid_argument unless a fake may listen on `host` (see above).
void require_test_address(const std::string& host);

// A socket of `type` (SOCK_STREAM or SOCK_DGRAM) bound to host:port (0: the system picks) with
// SO_REUSEADDR, so connections an earlier fake left in TIME_WAIT do not hold the port. Checks the
// host with require_test_address; throws std::runtime_error naming `who` when binding fails.
int bound_socket(int type, const std::string& host, std::uint16_t port, const std::string& who);
// The port a bound socket got.
std::uint16_t bound_port(int fd);

// A port whose listener never accepts and whose queue is already full: a connect to it gets no
// reply at all, so only a connect time-out ends it (unlike a closed port, which refuses at once).
// Bound to 0.0.0.0 (own network namespace only) it silences that port on every 127.x host.
class StalledListener {
 public:
  explicit StalledListener(std::string host = "127.0.0.1", std::uint16_t port = 0);
  ~StalledListener();
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;
  std::uint16_t port() const { return port_; }
  std::string base_url() const;

 private:
  std::string host_;
  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  std::vector<int> fillers_;
};

// A loopback port that nothing listens on (bound, read and released).
std::uint16_t closed_port(const std::string& host = "127.0.0.1");

// The account service: the same server with the account-service routes scripted by helpers.
class FakeAccountService : public FakeServer {
 public:
  using FakeServer::FakeServer;
  // POST /api/v2/pins?strong=true answers {"id":id,"code":code,"expiresIn":1800}.
  void pin_created(std::int64_t id, std::string code);
  // GET /api/v2/pins/<id> answers in turn with these replies (the last repeats).
  void pin_polls(std::int64_t id, std::vector<Reply> replies);
  static Reply pin_waiting(std::int64_t id, std::string code);
  static Reply pin_confirmed(std::int64_t id, std::string code, std::string token);
  // GET /api/v2/resources?includeHttps=1&includeRelay=1 answers this JSON body.
  void resources(std::string json_body, int status = 200);
};

}  // namespace mq::fakes
