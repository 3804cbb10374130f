#pragma once
#include <memory>
#include <string>

#include <openssl/x509.h>

namespace mq::plex::http::detail {
// The PEM text handed to every verified handle; shared so a request keeps it alive.
std::shared_ptr<const std::string> trusted_bundle();
// The same roots parsed once into a store that every verified handle shares (parsing the whole
// bundle per handle costs tens of milliseconds).
std::shared_ptr<X509_STORE> trusted_store();
}  // namespace mq::plex::http::detail
