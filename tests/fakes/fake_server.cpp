// One listener, one thread per connection, one request per connection. The first byte decides
// between plain HTTP and TLS, so the same port serves both schemes.
#include "fakes/fake_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/text/ascii.hpp"
#include "plex/http/http.hpp"

namespace mq::fakes {

namespace {

using text::ascii_iequals;

// A connection's byte stream, plain or TLS.
struct Stream {
  int fd = -1;
  SSL* ssl = nullptr;
  // Runs on each return path of serve(), while the descriptor is still open, so the TLS closing
  // message can still go out before the worker closes the socket.
  ~Stream() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    // The socket itself is closed by the worker once it is off the open list.
  }
  // End of stream and failure both come back as -1, so a caller only has to tell a positive byte
  // count from the rest.
  long read(char* buf, std::size_t n) {
    if (ssl) {
      int r = SSL_read(ssl, buf, static_cast<int>(n));
      return r > 0 ? r : -1;
    }
    ssize_t r = ::recv(fd, buf, n, 0);
    return r > 0 ? r : -1;
  }
  // One call may take only part of the data, so the loop drops what was accepted and goes on with
  // the remainder. False means the connection failed before everything was handed over.
  bool write(std::string_view data) {
    while (!data.empty()) {
      long w;
      if (ssl) {
        w = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
      } else {
        // MSG_NOSIGNAL turns a write to a connection the client has closed into an error return;
        // without it SIGPIPE could end the whole test process.
        w = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      }
      if (w <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
  }
};

// The key is method, path and query together. A route answers either from its reply list or
// through its handler; answer_for() looks at the list only when no handler is set.
struct Route {
  std::string method, path;
  // Without a value the route takes any query. An empty string is different: it matches only a
  // request whose query is empty.
  std::optional<std::string> query;
  std::vector<Reply> replies;
  // Index of the reply to give next. It stops at replies.size(), and answer_for() then keeps
  // giving the last reply.
  std::size_t next = 0;
  Handler handler;
};

}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits are checked first, so std::stoi cannot throw here. "%41" becomes "A", while an
    // incomplete or non-hex sequence such as "%4" or "%zz" falls through and is kept as it stands.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else if (s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

namespace {

Reply typed_reply(const char* content_type, std::string body, int status) {
  Reply r;
  r.status = status;
  r.headers = {{"Content-Type", content_type}};
  r.body = std::move(body);
  return r;
}

}  // namespace

Reply Reply::json(std::string body, int status) {
  return typed_reply("application/json", std::move(body), status);
}

Reply Reply::xml(std::string body, int status) {
  return typed_reply("text/xml;charset=utf-8", std::move(body), status);
}

Reply Reply::text(std::string body, int status) {
  return typed_reply("text/plain", std::move(body), status);
}

Reply Reply::redirect(std::string location, int status) {
  Reply r;
  r.status = status;
  r.headers = {{"Location", std::move(location)}};
  return r;
}

std::optional<std::string> Recorded::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (ascii_iequals(k, name)) return v;
  return std::nullopt;
}

std::vector<std::string> Recorded::headers_named(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (ascii_iequals(k, name)) out.push_back(v);
  return out;
}

std::optional<std::string> Recorded::query_param(std::string_view name) const {
  std::size_t start = 0;
  // Walks the "&"-separated parts. For "a=1&b" the parts are "a=1" and "b"; start then becomes 6,
  // past the size of 5, and the loop ends. An empty query has no parts at all.
  while (start <= query.size() && !query.empty()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string_view part(query.data() + start, end - start);
    std::size_t eq = part.find('=');
    // Names are compared after decoding and case counts. The first match wins, and a parameter
    // without "=" gives an empty string, which differs from the nothing returned for an absent
    // one.
    if (percent_decode(part.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : percent_decode(part.substr(eq + 1));
    start = end + 1;
  }
  return std::nullopt;
}

// State shared by the acceptor, the connection workers and the test's own thread. The mutex guards
// the routes, fallbacks, recorded requests, workers and open descriptors.
struct FakeServer::Impl {
  ServerOptions options;
  // -1 means not listening; start() and stop() both use it to tell whether the server is running.
  int listen_fd = -1;
  SSL_CTX* ctx = nullptr;
  std::thread acceptor;
  std::vector<std::thread> workers;
  // Connections that stop() has to shut down. A descriptor must leave this set before it is
  // closed.
  std::set<int> open_fds;
  mutable std::mutex mutex;
  mutable std::condition_variable cv;  // stop, and new recorded requests
  // Atomic because the polling loops read it without the mutex. stop() still sets it under the
  // mutex, so a waiter on cv cannot miss the change between its check and its sleep.
  std::atomic<bool> stopping{false};
  std::vector<Route> routes;
  std::optional<Reply> fallback;
  Handler fallback_handler;
  std::vector<Recorded> recorded;

  // FakeServer's destructor calls stop() first, which joins the workers, so no connection is using
  // the context by now.
  ~Impl() {
    if (ctx) SSL_CTX_free(ctx);
  }

  // Removing the old entry keeps each key unique, and the new route starts again at its first
  // reply. Taking the lock lets a test change routes while the server runs.
  void add_route(Route r) {
    std::lock_guard lock(mutex);
    routes.erase(std::remove_if(routes.begin(), routes.end(),
                                [&](const Route& x) {
                                  return x.method == r.method && x.path == r.path &&
                                         x.query == r.query;
                                }),
                 routes.end());
    routes.push_back(std::move(r));
  }

  Reply answer_for(const Recorded& req) {
    // Points into the routes vector, which add_route() may reorder or reallocate, so it is valid
    // only while the lock below is held.
    Route* hit = nullptr;
    Handler handler;
    {
      std::lock_guard lock(mutex);
      for (auto& r : routes)
        if (r.method == req.method && r.path == req.path && r.query && *r.query == req.query)
          hit = &r;
      // Routes without a query are tried only after no exact query matched, whatever the order in
      // which they were added.
      if (!hit)
        for (auto& r : routes)
          if (r.method == req.method && r.path == req.path && !r.query) hit = &r;
      if (!hit && fallback_handler) {
        handler = fallback_handler;
      } else if (!hit) {
        if (fallback) return *fallback;
        Reply none = Reply::text("no route for " + req.method + " " + req.target, 404);
        return none;
      } else if (!hit->handler) {
        // With two replies, next goes 0, 1, 2 and then stays at 2: the first request gets reply 0,
        // the second and all later ones get reply 1. The reply is copied out while the lock is
        // held.
        const Reply& r = hit->replies[std::min(hit->next, hit->replies.size() - 1)];
        if (hit->next < hit->replies.size()) ++hit->next;
        return r;
      } else {
        // A copy, so replacing the route while the handler runs does not destroy the function
        // being called.
        handler = hit->handler;
      }
    }
    return handler(req);  // outside the lock: a handler may take its time
  }

  // Waits up to d, or until stop; false when stopping.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    // wait_for() returns the predicate's value, so it gives true only when stopping. The negation
    // makes a full wait true and an interrupted one false.
    return !cv.wait_for(lock, d, [&] { return stopping.load(); });
  }

  void hold_until_stop() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return stopping.load(); });
  }

  void serve(int fd, std::string local_host) {
    Stream s;
    s.fd = fd;
    // Plain or TLS: a TLS connection opens with a handshake record (0x16).
    pollfd p{fd, POLLIN, 0};
    // A client may connect and send nothing, so the wait is cut into 50 ms slices and the stop
    // flag is looked at between them.
    while (!stopping) {
      int r = ::poll(&p, 1, 50);
      if (r > 0) break;
      if (r < 0 && errno != EINTR) return;
    }
    if (stopping) return;
    unsigned char first = 0;
    // Peeking leaves the byte in the socket. It has to be there still, both for the TLS handshake
    // and for the HTTP parser.
    if (::recv(fd, &first, 1, MSG_PEEK) != 1) return;
    bool tls = first == 0x16;
    // A TLS connection is compared with HttpOnly and a plain one with TlsOnly. Schemes::Both
    // equals neither, so it lets both through.
    if (options.schemes == (tls ? Schemes::HttpOnly : Schemes::TlsOnly)) return;
    if (tls) {
      s.ssl = SSL_new(ctx);
      SSL_set_fd(s.ssl, fd);
      if (SSL_accept(s.ssl) != 1) return;  // a client that refused our certificate ends here
    }

    std::string data;
    char buf[8192];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      // Bounds the memory a client can use by never finishing its header: past 1 MiB the
      // connection is dropped and nothing is recorded.
      if (data.size() > (1u << 20)) return;
      long n = s.read(buf, sizeof buf);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
    }
    Recorded req;
    req.tls = tls;
    req.host = local_host;
    std::string_view head(data.data(), head_end);
    std::size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    std::size_t sp1 = request_line.find(' ');
    std::size_t sp2 = request_line.rfind(' ');
    // The method ends at the first space and the version starts after the last one. "GET /a
    // HTTP/1.1" has them at 3 and 6, which gives the target "/a". A line with a single space has
    // no version and is dropped unrecorded.
    if (sp1 == std::string_view::npos || sp2 == sp1) return;
    req.method = std::string(request_line.substr(0, sp1));
    req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    req.version = std::string(request_line.substr(sp2 + 1));
    std::size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    // Skips the request line. When there is no line break the header holds nothing else, and the
    // loop below does not run.
    std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      if (e == std::string_view::npos) e = head.size();
      std::string_view line = head.substr(pos, e - pos);
      std::size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string_view v = line.substr(colon + 1);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
        req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(v));
      }
      pos = e + 2;
    }
    std::size_t want = 0;
    if (auto cl = req.header("Content-Length")) want = std::strtoull(cl->c_str(), nullptr, 10);
    // The reads above may have gone past the blank line, so the body begins with what has already
    // arrived and only the rest is read from the stream.
    req.body = data.substr(head_end + 4);
    while (req.body.size() < want) {
      long n = s.read(buf, sizeof buf);
      // A client that stops early is still recorded and answered, with the shorter body it sent.
      if (n <= 0) break;
      req.body.append(buf, static_cast<std::size_t>(n));
    }

    // The answer is chosen before the request is recorded, so a handler that looks at requests()
    // does not find the one it is answering.
    Reply reply = answer_for(req);
    {
      std::lock_guard lock(mutex);
      // Recorded before any byte of the answer goes out, so a client that has its response can
      // count on finding the request in requests().
      recorded.push_back(req);
    }
    // Wakes wait_for_requests(). The condition variable is shared with the threads in pause() and
    // hold_until_stop(), so every waiter is woken and checks its own condition.
    cv.notify_all();

    if (reply.never_answer) {
      hold_until_stop();
      return;
    }
    if (reply.close_silently) return;
    if (reply.delay.count() > 0 && !pause(reply.delay)) return;

    std::string reason = reply.reason;
    if (reason.empty()) reason = std::string(plex::http::canonical_reason(reply.status));
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\n";
    bool has_length = false;
    for (const auto& [k, v] : reply.headers) {
      // A Content-Length set by the test is sent as given, and then the larger length for cut_off
      // is not added.
      if (ascii_iequals(k, "Content-Length")) has_length = true;
      out += k + ": " + v + "\r\n";
    }
    if (!has_length) {
      // With cut_off, a body of 5 bytes is announced as 1005. The connection closes after the 5,
      // so the client sees a body that ends too early.
      std::size_t announced = reply.body.size() + (reply.cut_off ? 1000 : 0);
      out += "Content-Length: " + std::to_string(announced) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    if (!s.write(out)) return;
    if (reply.body_delay.count() > 0 && !pause(reply.body_delay)) return;
    // A HEAD request gets the same headers, including the length of the body, but not the body
    // itself.
    if (req.method != "HEAD") s.write(reply.body);
    // Ends the sending side of a plain connection. For TLS, Stream's destructor sends the closing
    // message instead.
    if (!tls) ::shutdown(fd, SHUT_WR);
  }
};

FakeServer::FakeServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
}

FakeServer::~FakeServer() { stop(); }

void FakeServer::route(std::string method, std::string path, Reply reply) {
  Route r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.replies.push_back(std::move(reply));
  impl_->add_route(std::move(r));
}

void FakeServer::route(std::string method, std::string path, std::string query, Reply reply) {
  Route r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.query = std::move(query);
  r.replies.push_back(std::move(reply));
  impl_->add_route(std::move(r));
}

void FakeServer::route_sequence(std::string method, std::string path, std::vector<Reply> replies) {
  // answer_for() takes replies.size() - 1 as the last index, which would wrap round for an empty
  // list.
  if (replies.empty()) throw std::invalid_argument("route_sequence needs at least one reply");
  Route r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.replies = std::move(replies);
  impl_->add_route(std::move(r));
}

void FakeServer::route_handler(std::string method, std::string path, Handler handler) {
  Route r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.handler = std::move(handler);
  impl_->add_route(std::move(r));
}

void FakeServer::fallback(Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(reply);
}

void FakeServer::fallback_handler(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback_handler = std::move(handler);
}

void FakeServer::start(std::string host, std::uint16_t port) {
  if (impl_->listen_fd >= 0) throw std::logic_error("fake server already started");
  // Checked before anything is created, so a refused address leaves the server unstarted and free
  // to be started on another.
  require_test_address(host);
  TestCa& ca = impl_->options.untrusted_certificate ? TestCa::untrusted() : TestCa::instance();
  std::vector<std::string> ips{host};
  if (host != "127.0.0.1") ips.push_back("127.0.0.1");
  if (impl_->options.certificate_for_localhost_only) ips.clear();
  auto [cert_pem, key_pem] = ca.issue(ips);
  impl_->ctx = SSL_CTX_new(TLS_server_method());
  // The BIO reads straight from the string without copying it, so cert_pem has to outlive it; the
  // same goes for key_pem below.
  BIO* cb = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  bool ok = cert && key && SSL_CTX_use_certificate(impl_->ctx, cert) == 1 &&
            SSL_CTX_use_PrivateKey(impl_->ctx, key) == 1;
  // The context holds its own references once the use calls succeed, so these are released on
  // success and failure alike. Both free functions accept null.
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) throw std::runtime_error("fake server: TLS set-up failed");

  // Opened after the TLS set-up, so a failure there leaves no socket behind and listen_fd still at
  // -1.
  int fd = bound_socket(SOCK_STREAM, host, port, "fake server");
  if (::listen(fd, 128) != 0) {
    std::string why = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("fake server: cannot listen on " + host + ": " + why);
  }
  port_ = bound_port(fd);
  host_ = host;
  impl_->listen_fd = fd;
  // Cleared before the acceptor starts, as an earlier stop() leaves it set and the new thread
  // would end at once.
  impl_->stopping = false;
  impl_->acceptor = std::thread([this, host] {
    Impl& im = *impl_;
    while (!im.stopping) {
      pollfd p{im.listen_fd, POLLIN, 0};
      // Nothing wakes this poll when the server stops; the 50 ms limit is what lets the loop see
      // the flag.
      int r = ::poll(&p, 1, 50);
      if (r <= 0) continue;
      int c = ::accept4(im.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard lock(im.mutex);
      // Checked again under the lock stop() uses. Either the connection is in open_fds before
      // stop() goes through the set, or it is closed here; none slips in between.
      if (im.stopping) {
        ::close(c);
        break;
      }
      im.open_fds.insert(c);
      // Finished threads stay in the vector until stop() joins them.
      im.workers.emplace_back([&im, c, host] {
        im.serve(c, host);
        {
          // Erased before the close: once closed, the number can be given to another socket, and
          // stop() would then shut down the wrong one.
          std::lock_guard l(im.mutex);
          im.open_fds.erase(c);
        }
        ::close(c);
      });
    }
  });
}

void FakeServer::stop() {
  // Makes a second call harmless, as when a test stops the server and the destructor does so
  // again.
  if (!impl_ || impl_->listen_fd < 0) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    // Wake every blocked read; the workers close their own sockets.
    for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  impl_->cv.notify_all();
  // The acceptor is joined first, since it is the only thread that adds workers; after this the
  // list can no longer grow.
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl_->mutex);
    // Moved out so that the joins run without the lock. Each worker needs the mutex to take its
    // descriptor off the set, and joining while holding it would deadlock.
    workers.swap(impl_->workers);
  }
  for (auto& t : workers)
    if (t.joinable()) t.join();
  ::close(impl_->listen_fd);
  // Marks the server as stopped, which allows another start(). Routes and recorded requests are
  // kept.
  impl_->listen_fd = -1;
}

std::string FakeServer::address() const { return host_ + ":" + std::to_string(port_); }
std::string FakeServer::base_url() const { return "http://" + address(); }
std::string FakeServer::https_url() const { return "https://" + address(); }

std::vector<Recorded> FakeServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::size_t FakeServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded.size();
}

void FakeServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->recorded.clear();
}

bool FakeServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // Counts what is in the list now, so after clear_requests() the count starts again from zero.
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= n; });
}

StalledListener::StalledListener(std::string host, std::uint16_t port) : host_(std::move(host)) {
  listen_fd_ = bound_socket(SOCK_STREAM, host_, port, "stalled listener");
  // A backlog of 0 keeps the accept queue as short as the system allows, so a few connects fill
  // it.
  if (::listen(listen_fd_, 0) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("stalled listener: cannot listen");
  }
  port_ = bound_port(listen_fd_);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port_);
  ::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr);
  // The queue is filled through loopback; a wildcard listener takes those connects too.
  if (addr.sin_addr.s_addr == htonl(INADDR_ANY)) addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Fill the accept queue with non-blocking connects until one no longer completes at once.
  for (int i = 0; i < 8; ++i) {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int r = ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Kept open until the destructor, because these connections are what keeps the queue full.
    fillers_.push_back(c);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{c, POLLOUT, 0};
      // A connect that finds room completes well within 100 ms on loopback. A poll that times out
      // therefore means the queue takes no more.
      if (::poll(&p, 1, 100) == 0) break;  // this one hangs: the queue is full
    }
  }
}

StalledListener::~StalledListener() {
  for (int c : fillers_) ::close(c);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string StalledListener::base_url() const {
  return "http://" + host_ + ":" + std::to_string(port_);
}

namespace {

// The link's text names the namespace, so two processes share one when their texts are equal.
// "self" works as a pid too. An empty result means it could not be read.
std::string net_namespace_of(const std::string& pid) {
  char link[64] = {0};
  const ssize_t n = ::readlink(("/proc/" + pid + "/ns/net").c_str(), link, sizeof link - 1);
  return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

std::string parent_of(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  std::getline(stat, line);
  // "pid (name) state ppid ...": the name may hold spaces and parentheses.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  // Starts after the last parenthesis: "42 (a) b) S 7" leaves " S 7", so the state is "S" and the
  // parent "7".
  std::istringstream rest(line.substr(close + 1));
  std::string state, ppid;
  rest >> state >> ppid;
  return ppid;
}

// A default route (IPv4, or IPv6 other than the kernel's reject entry) could carry traffic off
// the machine.
bool has_default_route() {
  std::ifstream v4("/proc/net/route");
  std::string line;
  std::getline(v4, line);  // header
  while (std::getline(v4, line)) {
    std::istringstream f(line);
    std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
    // Destination and mask are both printed in hex, and all zeros in both is the route that
    // matches every address.
    if (f >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask &&
        dest == "00000000" && mask == "00000000")
      return true;
  }
  std::ifstream v6("/proc/net/ipv6_route");
  while (std::getline(v6, line)) {
    std::istringstream f(line);
    std::string dest, plen, src, splen, next_hop, metric, refcnt, use, flags;
    if (!(f >> dest >> plen >> src >> splen >> next_hop >> metric >> refcnt >> use >> flags))
      continue;
    constexpr unsigned long kReject = 0x0200;
    // The address is 32 hex digits, so 32 zeros with prefix length 00 is the IPv6 default. An
    // entry with the reject flag carries no traffic and is passed over.
    if (dest == std::string(32, '0') && plen == "00" &&
        (std::stoul(flags, nullptr, 16) & kReject) == 0)
      return true;
  }
  return false;
}

}  // namespace

namespace {
// A count rather than a flag, so that several AsOnTheHostNetwork objects may live at once and the
// effect lasts until the last one is gone.
std::atomic<int> g_as_on_the_host_network{0};
}  // namespace

AsOnTheHostNetwork::AsOnTheHostNetwork() { ++g_as_on_the_host_network; }
AsOnTheHostNetwork::~AsOnTheHostNetwork() { --g_as_on_the_host_network; }

bool in_own_network_namespace() {
  if (g_as_on_the_host_network.load() > 0) return false;
  const std::string own = net_namespace_of("self");
  // Without its own namespace there is nothing to compare, and the answer falls to the strict
  // side: only 127.x addresses are allowed.
  if (own.empty()) return false;
  const std::string first = net_namespace_of("1");
  if (!first.empty()) return own != first;
  // PID 1 may be out of reach (a container whose init holds more privileges). Then the namespace
  // must have been made below one of this process's own ancestors, and must have no default route.
  for (std::string pid = parent_of("self"); !pid.empty() && pid != "0"; pid = parent_of(pid)) {
    // The nearest ancestor in a different namespace decides. One that cannot be read or shares
    // this namespace is passed over, and the walk ends at parent 0 or at an unreadable stat file.
    const std::string theirs = net_namespace_of(pid);
    if (!theirs.empty() && theirs != own) return !has_default_route();
  }
  return false;
}

void require_test_address(const std::string& host) {
  // Tests only how the text begins, and /proc is not read for loopback hosts. Whether the text is
  // a real address is left to inet_pton() in bound_socket().
  if (host.rfind("127.", 0) == 0 || in_own_network_namespace()) return;
  throw std::invalid_argument(
      "fakes listen on 127.0.0.x only, unless the test runs in a network namespace of its own: " +
      host);
}

// The caller owns the returned descriptor and must close it; on failure it is closed here before
// the throw.
int bound_socket(int type, const std::string& host, std::uint16_t port, const std::string& who) {
  require_test_address(host);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
    throw std::invalid_argument(who + ": bad host " + host);
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(who + ": socket failed: " + std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved first, because close() may change errno.
    std::string why = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error(who + ": cannot bind " + host + ":" + std::to_string(port) + ": " +
                             why);
  }
  return fd;
}

std::uint16_t bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // Asks the system rather than trusting the requested port, which may have been 0. The value
  // comes in network byte order.
  return ntohs(addr.sin_port);
}

std::uint16_t closed_port(const std::string& host) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  // The port stays 0 from the initialisation, so bind() picks a free one. listen() is never
  // called, and after the close a connect is refused.
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::uint16_t port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// The code is put into the JSON text as it is, so it must not hold characters that need escaping.
// Only the exact query "strong=true" matches.
void FakeAccountService::pin_created(std::int64_t id, std::string code) {
  route(
      "POST", "/api/v2/pins", "strong=true",
      Reply::json(
          "{\"id\":" + std::to_string(id) + ",\"code\":\"" + code + "\",\"expiresIn\":1800}", 201));
}

// Calling it again for the same id replaces the sequence and starts at its first reply. An empty
// list throws, as in route_sequence().
void FakeAccountService::pin_polls(std::int64_t id, std::vector<Reply> replies) {
  route_sequence("GET", "/api/v2/pins/" + std::to_string(id), std::move(replies));
}

// Differs from pin_confirmed() only in the null token, so a poll sequence is some of these
// followed by one confirmed reply.
Reply FakeAccountService::pin_waiting(std::int64_t id, std::string code) {
  return Reply::json("{\"id\":" + std::to_string(id) + ",\"code\":\"" + code +
                     "\",\"authToken\":null}");
}

Reply FakeAccountService::pin_confirmed(std::int64_t id, std::string code, std::string token) {
  return Reply::json("{\"id\":" + std::to_string(id) + ",\"code\":\"" + code +
                     "\",\"authToken\":\"" + token + "\"}");
}

// The query is compared as text, so the same two parameters in the other order do not match this
// route.
void FakeAccountService::resources(std::string json_body, int status) {
  route("GET", "/api/v2/resources", "includeHttps=1&includeRelay=1",
        Reply::json(std::move(json_body), status));
}

}  // namespace mq::fakes
