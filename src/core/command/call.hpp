#pragma once
// One command call as a handler sees it: argument extraction by key with the exact texts of
// the command interface. Extraction failures throw ArgError; the dispatcher turns that into
// the rejection "invalid args `K` for command `C`: <detail>".
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/command/command.hpp"

namespace mq::command {

struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Call {
 public:
  Call(std::string_view command, const Payload& payload, std::shared_ptr<AppHandle> app);

  const std::string& command() const { return command_; }
  AppHandle& app() { return *app_; }
  std::shared_ptr<AppHandle> app_ptr() const { return app_; }

  std::string text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  std::optional<std::uint64_t> opt_u64(std::string_view key) const;    // "u64"
  std::optional<std::uint64_t> opt_usize(std::string_view key) const;  // "usize"
  std::optional<std::int32_t> opt_i32(std::string_view key) const;
  std::optional<std::uint16_t> opt_u16(std::string_view key) const;
  std::optional<bool> opt_bool(std::string_view key) const;
  std::optional<std::vector<std::string>> opt_texts(std::string_view key) const;
  json::Value any(std::string_view key) const;  // null is a value; absent is an error

  // A typed record or any other type json::from_value reads (vectors of records included).
  template <class T>
  T get(std::string_view key) const {
    const json::Value& v = require(key);
    auto r = json::from_value<T>(v);
    if (!r) fail(key, r.error());
    return std::move(r).value();
  }

  // Throws ArgError with the full rejection text for `key`.
  [[noreturn]] void fail(std::string_view key, const std::string& detail) const;

 private:
  // Present member, or throws the byte-payload / missing-key error.
  const json::Value& require(std::string_view key) const;
  // Present member; nullptr when absent; throws the byte-payload error.
  const json::Value* find(std::string_view key) const;

  std::string command_;
  const Payload& payload_;
  std::shared_ptr<AppHandle> app_;
};

// Turns an operation's result into an answer: records written in declared order.
template <class T>
Answer answer(const Result<T>& r) {
  if (!r) return Answer::reject(r.error());
  return Answer::value_json(json::to_text(r.value()));
}
template <class T>
Answer answer_value(const T& v) {
  return Answer::value_json(json::to_text(v));
}
inline Answer answer(const Status& s) { return s ? Answer::null() : Answer::reject(s.error()); }

}  // namespace mq::command
