// The roots verified clients trust: the bundle compiled in, plus one CA that tests may add.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "plex/http/http.hpp"
#include "plex/http/trust_internal.hpp"

namespace mq::http::detail {
extern const char kEmbeddedCaBundle[];
extern const std::size_t kEmbeddedCaBundleSize;
}  // namespace mq::http::detail

namespace mq::http {

namespace {

struct Trust {
  std::mutex mutex;
  bool env_read = false;
  std::string extra;
  std::shared_ptr<const std::string> combined;
};

Trust& trust() {
  static Trust t;
  return t;
}

// Caller holds the mutex.
void read_env_once(Trust& t) {
  if (t.env_read) return;
  t.env_read = true;
  const char* path = std::getenv("MARQUILL_EXTRA_CA_FILE");
  if (!path || !*path) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  t.extra = text.str();
}

}  // namespace

void set_extra_ca_pem(std::string pem) {
  Trust& t = trust();
  std::lock_guard lock(t.mutex);
  t.env_read = true;  // the hook wins over the environment
  t.extra = std::move(pem);
  t.combined.reset();
}

std::string trusted_ca_pem() { return *detail::trusted_bundle(); }

namespace detail {

std::shared_ptr<const std::string> trusted_bundle() {
  Trust& t = trust();
  std::lock_guard lock(t.mutex);
  read_env_once(t);
  if (!t.combined) {
    std::string all(kEmbeddedCaBundle, kEmbeddedCaBundleSize);
    if (!t.extra.empty()) {
      if (!all.empty() && all.back() != '\n') all.push_back('\n');
      all += t.extra;
    }
    t.combined = std::make_shared<const std::string>(std::move(all));
  }
  return t.combined;
}

}  // namespace detail

}  // namespace mq::http
