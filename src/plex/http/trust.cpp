// The roots verified clients trust: the bundle compiled in, plus one CA that tests may add.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "plex/http/http.hpp"
#include "plex/http/trust_internal.hpp"

namespace mq::plex::http::detail {
// `extern` is needed because a const at namespace scope is otherwise local to its source file.
extern const char kEmbeddedCaBundle[];
extern const std::size_t kEmbeddedCaBundleSize;
}  // namespace mq::plex::http::detail

namespace mq::plex::http {

namespace {

// The mutex guards every other field. `combined` and `store` are caches built from the embedded
// bundle and `extra`; null means not built yet.
struct Trust {
  std::mutex mutex;
  bool env_read = false;
  std::string extra;
  std::shared_ptr<const std::string> combined;
  std::shared_ptr<X509_STORE> store;
};

Trust& trust() {
  static Trust t;
  return t;
}

// Caller holds the mutex.
void read_env_once(Trust& t) {
  if (t.env_read) return;
  // Set before the attempt, so an unset variable or an unreadable file is not tried again.
  t.env_read = true;
  const char* path = std::getenv("MARQUILL_EXTRA_CA_FILE");
  if (!path || !*path) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  t.extra = text.str();
}

// Takes no lock itself: the callers hold the mutex, and std::mutex cannot be locked twice by one
// thread.
std::shared_ptr<const std::string> bundle_locked(Trust& t);

}  // namespace

void set_extra_ca_pem(std::string pem) {
  Trust& t = trust();
  std::lock_guard lock(t.mutex);
  t.env_read = true;  // the hook wins over the environment
  t.extra = std::move(pem);
  // Drops just our references; a holder of the old bundle or store keeps it alive, and the next
  // call builds new ones.
  t.combined.reset();
  t.store.reset();
}

std::string trusted_ca_pem() { return *detail::trusted_bundle(); }

namespace detail {

std::shared_ptr<const std::string> trusted_bundle() {
  Trust& t = trust();
  std::lock_guard lock(t.mutex);
  return bundle_locked(t);
}

std::shared_ptr<X509_STORE> trusted_store() {
  Trust& t = trust();
  std::lock_guard lock(t.mutex);
  if (!t.store) {
    auto pem = bundle_locked(t);
    X509_STORE* store = X509_STORE_new();
    // Nothing is cached on this path, so the next call tries again.
    if (!store) return nullptr;
    // The BIO reads the string's memory without copying it, so `pem` must outlive it.
    BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
    // A certificate that does not parse is skipped; the rest of the bundle still counts.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      // The store takes its own reference, so ours is released right after.
      X509_STORE_add_cert(store, cert);
      X509_free(cert);
    }
    // The loop ends on a failed read, which leaves an entry in OpenSSL's error queue that a later
    // call on this thread could mistake for its own.
    ERR_clear_error();
    BIO_free(bio);
    t.store = std::shared_ptr<X509_STORE>(store, X509_STORE_free);
  }
  return t.store;
}

}  // namespace detail

namespace {

std::shared_ptr<const std::string> bundle_locked(Trust& t) {
  // Must come before the merge, which reads `extra`.
  read_env_once(t);
  if (!t.combined) {
    std::string all(detail::kEmbeddedCaBundle, detail::kEmbeddedCaBundleSize);
    if (!t.extra.empty()) {
      // Keeps the last END line and the first BEGIN line of the extra CA from running together.
      if (!all.empty() && all.back() != '\n') all.push_back('\n');
      all += t.extra;
    }
    t.combined = std::make_shared<const std::string>(std::move(all));
  }
  return t.combined;
}

}  // namespace

}  // namespace mq::plex::http
