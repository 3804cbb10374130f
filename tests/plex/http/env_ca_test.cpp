#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "fakes/fake_server.hpp"
#include "plex/http/http.hpp"

namespace {

// The real binary trusts an extra CA only when the environment names one; read before first use.
TEST(HttpEnvCa, ExtraCaFileFromTheEnvironment) {
  std::string file = "/tmp/mq-http-env-ca-" + std::to_string(::getpid()) + ".pem";
  std::ofstream(file) << mq::fakes::TestCa::instance().pem();
  ::setenv("MARQUILL_EXTRA_CA_FILE", file.c_str(), 1);
  mq::fakes::FakeServer server;
  server.route("GET", "/s", mq::fakes::Reply::text("ok"));
  server.start();
  auto out = mq::plex::http::Client().get(server.https_url() + "/s");
  std::remove(file.c_str());
  ASSERT_TRUE(out.answered()) << out.failure().describe();
  EXPECT_EQ(out.response().body, "ok");
  // The test hook replaces it.
  mq::plex::http::set_extra_ca_pem("");
  EXPECT_FALSE(mq::plex::http::Client().get(server.https_url() + "/s").answered());
}

}  // namespace
