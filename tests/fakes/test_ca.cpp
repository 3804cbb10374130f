// Certificates made in memory at test time: a CA and leaf certificates for 127.0.0.x/localhost.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"

namespace mq::fakes {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

Key make_key() {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  check(k != nullptr, "key generation");
  return Key(k);
}

// The context carries both certificates because some values are computed from them: a subject key
// identifier from the certificate's own key, an authority key identifier from the issuer.
// X509_add_ext stores a copy, so the extension is freed here.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate with no issuer set; the caller adds the issuer and extensions
// and signs last, since the signature covers them all.
Cert new_cert(const std::string& cn, EVP_PKEY* key) {
  Cert c(X509_new());
  check(c != nullptr, "certificate");
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(c.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the random 128-bit serial within 127 bits.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.get()));
  BN_free(bn);
  // Valid from an hour ago, which tolerates a slightly slow clock, until seven days ahead.
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 7 * 24 * 3600);
  X509_set_pubkey(c.get(), key);
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return c;
}

std::string cert_pem(X509* c) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, c);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // Copied out because the bytes belong to the BIO and go with it.
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

std::string key_pem(EVP_PKEY* k) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

}  // namespace

struct TestCa::Impl {
  Key key;
  Cert cert;
  std::mutex mutex;
};

TestCa::TestCa(const char* name) : impl_(std::make_shared<Impl>()) {
  impl_->key = make_key();
  impl_->cert = new_cert(name, impl_->key.get());
  X509* c = impl_->cert.get();
  // Issuer and subject are the same name, and the CA signs with its own key, which makes it
  // self-signed.
  X509_set_issuer_name(c, X509_get_subject_name(c));
  add_ext(c, c, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(c, c, NID_subject_key_identifier, "hash");
  check(X509_sign(c, impl_->key.get(), EVP_sha256()) > 0, "CA signature");
  ca_pem_ = cert_pem(c);
}

TestCa& TestCa::instance() {
  static TestCa ca("Marquill Test CA");
  return ca;
}

// A second CA with its own key, so trusting instance() does not extend to certificates issued
// here.
TestCa& TestCa::untrusted() {
  static TestCa ca("Untrusted Test CA");
  return ca;
}

std::pair<std::string, std::string> TestCa::issue(const std::vector<std::string>& ip_sans) const {
  std::lock_guard lock(impl_->mutex);
  Key key = make_key();
  Cert c = new_cert("localhost", key.get());
  X509_set_issuer_name(c.get(), X509_get_subject_name(impl_->cert.get()));
  std::string san = "DNS:localhost";
  for (const auto& ip : ip_sans) san += ",IP:" + ip;
  add_ext(c.get(), impl_->cert.get(), NID_subject_alt_name, san);
  add_ext(c.get(), impl_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(c.get(), impl_->cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  add_ext(c.get(), impl_->cert.get(), NID_ext_key_usage, "serverAuth");
  // "always" makes this fail if the issuer has no subject key identifier, so the constructor must
  // keep adding one to the CA.
  add_ext(c.get(), impl_->cert.get(), NID_authority_key_identifier, "keyid:always");
  check(X509_sign(c.get(), impl_->key.get(), EVP_sha256()) > 0, "leaf signature");
  return {cert_pem(c.get()), key_pem(key.get())};
}

}  // namespace mq::fakes
