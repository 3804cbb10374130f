#pragma once
#include <memory>
#include <string>

namespace mq::http::detail {
// The PEM text handed to every verified handle; shared so a request keeps it alive.
std::shared_ptr<const std::string> trusted_bundle();
}  // namespace mq::http::detail
