#pragma once
// Test seams, each switched on only by an environment variable that the tests set.
#include <optional>
#include <string>
#include <string_view>

namespace mq::shell {

// MARQUILL_AUTOMATION=1: the web view may be driven by WebKitWebDriver.
bool automation_enabled();

// MARQUILL_DIALOG_ANSWERS=<file>: dialogs answer from this file instead of showing. One answer
// per line, used in order; an empty line is a cancelled dialog. Nullopt when the seam is off.
// Once the file runs out every dialog is cancelled.
std::optional<std::optional<std::string>> scripted_dialog_answer();

// MARQUILL_OPENER_LOG=<file>: opener calls are appended to this file as JSON lines
// {"op":..,"arg":..} instead of launching a browser or file manager. False when the seam is off.
bool record_opener_call(std::string_view op, std::string_view arg);

}  // namespace mq::shell
