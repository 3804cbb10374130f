// The fake media server as a process of its own, for tests of the real window:
//   fake_plex <fixture.json> [--ca-out <file>] [--exit-on-stdin-eof]
// Prints one JSON line {"base", "https", "host", "port"} once it listens, then serves until
// SIGTERM or SIGINT (or, with --exit-on-stdin-eof, until its standard input closes, so it never
// outlives the test that started it). --ca-out writes the CA that signed its certificate (PEM).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "fakes/media_server.hpp"
#include "fakes/ssdp_responder.hpp"

int main(int argc, char** argv) {
  std::string fixture_path, ca_out;
  bool watch_stdin = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--ca-out" && i + 1 < argc) {
      ca_out = argv[++i];
    } else if (a == "--exit-on-stdin-eof") {
      watch_stdin = true;
    } else if (fixture_path.empty()) {
      fixture_path = a;
    } else {
      std::cerr << "usage: fake_plex <fixture.json> [--ca-out <file>] [--exit-on-stdin-eof]\n";
      return 2;
    }
  }
  if (fixture_path.empty()) {
    std::cerr << "usage: fake_plex <fixture.json> [--ca-out <file>] [--exit-on-stdin-eof]\n";
    return 2;
  }

  // Every thread started from here on inherits the blocked signals; main waits for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::ifstream in(fixture_path);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "fake_plex: cannot read " << fixture_path << "\n";
    return 2;
  }
  auto fixture = mq::json::parse(text.str());
  if (!fixture) {
    std::cerr << "fake_plex: " << fixture_path << ": " << fixture.error() << "\n";
    return 2;
  }

  try {
    mq::fakes::FakeMediaServer server(*fixture);
    server.start();
    // Discovery finds it on loopback as on a network: the search goes to the group, the reply
    // names the server's address.
    std::unique_ptr<mq::fakes::SsdpResponder> ssdp;
    if (fixture->is_object() && fixture->value("ssdp", false)) {
      const std::string machine =
          fixture->value("machineIdentifier", std::string("fake-machine-1"));
      ssdp = std::make_unique<mq::fakes::SsdpResponder>("0.0.0.0", 1900, "127.0.0.1");
      ssdp->answer_with(
          {"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: " +
           server.base_url() + "/\r\nST: urn:plex-media-server:device:1\r\nUSN: uuid:" + machine +
           "::urn:plex-media-server:device:1\r\nX-Plex-Machine-Identifier: " + machine +
           "\r\nX-Plex-Name: " + fixture->value("name", std::string("Fake Plex")) + "\r\n\r\n"});
    }
    if (!ca_out.empty()) {
      std::ofstream ca(ca_out, std::ios::trunc);
      ca << mq::fakes::TestCa::instance().pem();
      if (!ca) throw std::runtime_error("cannot write " + ca_out);
    }
    mq::json::Value ready = {{"base", server.base_url()},
                             {"https", server.https_url()},
                             {"host", server.server().host()},
                             {"port", server.server().port()}};
    std::cout << mq::json::write_compact(ready) << std::endl;

    if (watch_stdin) {
      std::thread([] {
        char buf[256];
        while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
      }).detach();
    }
    int sig = 0;
    sigwait(&stop_signals, &sig);
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "fake_plex: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
