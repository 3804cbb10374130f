#pragma once
// The command dispatcher: the one handler the shell hands every non-plug-in call to.
// It builds and tests without GTK: tests call `dispatch` directly.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::app {

// What the backend needs of the running application. The shell fills it; tests fake it.
// Every member may be called from any thread.
struct AppHandle {
  // Pushes an event to the page. `payload_json` is compact JSON text. Events a command emits
  // reach the page before that command's answer.
  std::function<void(std::string_view event, std::string payload_json)> emit;
  // Opener plug-in: opens a URL in the default browser.
  std::function<Status(std::string_view url)> open_url;
};

// The argument payload of a call: a parsed JSON value, or a raw byte body.
struct Bytes {
  std::string data;
};
using Payload = std::variant<json::Value, Bytes>;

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

// Routes one call. Returns false, without touching payload or reply, when `name` is not one of
// the application's commands (the shell then rejects with "Command <name> not found").
// Quick commands run one at a time in delivery order on the command thread; long commands run
// on worker threads. `reply` is called exactly once, from whichever thread finished the call.
bool dispatch(std::string_view name, Payload payload, Reply reply,
              std::shared_ptr<AppHandle> app);

// The text the shell rejects an unknown command with.
std::string unknown_command_text(std::string_view name);

}  // namespace mq::app
