/*
 * Reads named arguments out of one call's payload as typed values, or throws ArgError with the
 * finished rejection text. Lookups all pass through find, which separates an absent key from a
 * payload that cannot hold keys; require then turns absence into an error, while read_optional
 * turns it into an empty optional. Reads change nothing, so keys may be read again, and the first
 * failing read decides the error.
 */
#include "core/command/call.hpp"

#include <utility>

#include "core/command/texts.hpp"

namespace mq::command {

namespace {

// Optional kinds: absent and null both mean "not given"; anything else must convert.
template <class T>
std::optional<T> read_optional(const Call& call, std::string_view key, const json::Value* v) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  auto r = json::from_value<T>(*v);
  // fail never returns, so the value below is taken only from a successful conversion.
  if (!r) call.fail(key, r.error());
  return std::move(r).value();
}

}  // namespace

// The command name is copied but the payload is held by reference, so it must outlive this object.
Call::Call(std::string_view command, const Payload& payload, std::shared_ptr<AppHandle> app)
    : command_(command), payload_(payload), app_(std::move(app)) {
  if (!app_) app_ = std::make_shared<AppHandle>();
}

void Call::fail(std::string_view key, const std::string& detail) const {
  throw ArgError(invalid_args_text(command_, key, detail));
}

const json::Value* Call::find(std::string_view key) const {
  // Comes before the absence check, so even an optional read rejects a byte payload.
  if (std::holds_alternative<Bytes>(payload_)) fail(key, bytes_payload_text(command_, key));
  // Unparsed JsonText would make std::get throw std::bad_variant_access, so the text must be
  // parsed before a handler reads arguments.
  const json::Value& v = std::get<json::Value>(payload_);
  // A null or array payload counts as having no keys: optional reads come back empty, required
  // ones report a missing key.
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

const json::Value& Call::require(std::string_view key) const {
  const json::Value* v = find(key);
  if (v == nullptr) fail(key, missing_key_text(command_, key));
  return *v;
}

std::string Call::text(std::string_view key) const { return get<std::string>(key); }

std::optional<std::string> Call::opt_text(std::string_view key) const {
  return read_optional<std::string>(*this, key, find(key));
}

std::optional<std::uint64_t> Call::opt_u64(std::string_view key) const {
  return read_optional<std::uint64_t>(*this, key, find(key));
}

std::optional<std::uint64_t> Call::opt_usize(std::string_view key) const {
  auto v = read_optional<json::usize>(*this, key, find(key));
  if (!v) return std::nullopt;
  // Unwraps json::usize, the separate type that selects its own conversion instead of the plain
  // 64-bit one.
  return v->value;
}

std::optional<std::int32_t> Call::opt_i32(std::string_view key) const {
  return read_optional<std::int32_t>(*this, key, find(key));
}

std::optional<std::uint16_t> Call::opt_u16(std::string_view key) const {
  return read_optional<std::uint16_t>(*this, key, find(key));
}

std::optional<bool> Call::opt_bool(std::string_view key) const {
  return read_optional<bool>(*this, key, find(key));
}

std::optional<std::vector<std::string>> Call::opt_texts(std::string_view key) const {
  return read_optional<std::vector<std::string>>(*this, key, find(key));
}

// Returns a copy, so the caller may move from it without disturbing the payload.
json::Value Call::any(std::string_view key) const { return require(key); }

}  // namespace mq::command
