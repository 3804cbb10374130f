// Cost of one request through the client against the in-process fake server. Prints ratios
// against baselines measured in the same run:
//  - plain GET through the client vs a hand-written socket GET (client overhead per request);
//  - verified HTTPS vs unverified HTTPS (the price of loading the embedded root bundle into
//    every fresh handle, since no connection or handle is reused).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "common/times.hpp"

#include "fakes/fake_server.hpp"
#include "plex/http/http.hpp"

namespace {

mq::fakes::FakeServer& server() {
  static mq::fakes::FakeServer* s = [] {
    auto* f = new mq::fakes::FakeServer();
    f->route("GET", "/library/sections", mq::fakes::Reply::json(std::string(2000, ' ') + "{}"));
    f->start();
    mq::plex::http::set_extra_ca_pem(mq::fakes::TestCa::instance().pem());
    return f;
  }();
  return *s;
}

void BM_RawSocketGetBaseline(benchmark::State& state) {
  auto& s = server();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(s.port());
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  const std::string req =
      "GET /library/sections HTTP/1.1\r\nHost: " + s.address() + "\r\nConnection: close\r\n\r\n";
  char buf[8192];
  for (auto _ : state) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::size_t total = 0;
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) total += static_cast<std::size_t>(n);
    close(fd);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_RawSocketGetBaseline)->UseRealTime();

void get(benchmark::State& state, const std::string& url, const mq::plex::http::Options& o) {
  mq::plex::http::Client client(o);
  for (auto _ : state) {
    auto out = client.get(url, {{"Accept", "application/json"}, {"Connection", "close"}});
    if (!out.answered()) state.SkipWithError(out.failure().describe().c_str());
    benchmark::DoNotOptimize(out);
  }
}

void BM_ClientGetPlain(benchmark::State& state) {
  get(state, server().base_url() + "/library/sections", mq::plex::http::Options{});
}
BENCHMARK(BM_ClientGetPlain)->UseRealTime();

void BM_ClientGetTlsUnverified(benchmark::State& state) {
  mq::plex::http::Options o;
  o.verify_certificates = false;
  get(state, server().https_url() + "/library/sections", o);
}
BENCHMARK(BM_ClientGetTlsUnverified)->UseRealTime();

void BM_ClientGetTlsVerified(benchmark::State& state) {
  get(state, server().https_url() + "/library/sections", mq::plex::http::Options{});
}
BENCHMARK(BM_ClientGetTlsVerified)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  mq::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_ClientGetPlain", "BM_RawSocketGetBaseline",
                       "client GET / raw socket GET", 2);
  reporter.print_ratio("BM_ClientGetTlsVerified", "BM_ClientGetTlsUnverified",
                       "verified HTTPS / unverified HTTPS", 2);
  reporter.print_ratio("BM_ClientGetTlsUnverified", "BM_ClientGetPlain",
                       "unverified HTTPS / plain HTTP", 2);
  benchmark::Shutdown();
  return 0;
}
