#pragma once
// What crosses the command interface: the argument payload of a call, its one answer, and the
// handle of the running application that some commands receive.
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::command {

// What the backend needs of the running application. The shell fills it; tests fake it.
// Every member may be called from any thread.
struct AppHandle {
  // Pushes an event to the page. `payload_json` is compact JSON text. Events a command emits
  // reach the page before that command's answer.
  std::function<void(std::string_view event, std::string payload_json)> emit;
  // Opener plug-in: opens a URL in the default browser.
  std::function<Status(std::string_view url)> open_url;
};

// The argument payload of a call: a parsed JSON value, a raw byte body, or JSON text that the
// dispatcher parses on the call's own thread before its handler runs (a parse error is its
// answer).
struct Bytes {
  std::string data;
};
struct JsonText {
  std::string text;
};
using Payload = std::variant<json::Value, Bytes, JsonText>;

// How a call is answered, exactly once: ok with compact JSON text, or a rejection carrying
// one plain error text (not JSON-encoded; the shell encodes it as a JSON string).
struct Answer {
  bool ok = true;
  std::string body;

  static Answer value_json(std::string json_text) { return {true, std::move(json_text)}; }
  static Answer null() { return {true, "null"}; }
  static Answer reject(std::string text) { return {false, std::move(text)}; }
};
using Reply = std::function<void(Answer)>;

}  // namespace mq::command
