#pragma once
// Reading a plug-in operation's arguments. Nothing here throws: an ill-typed value would
// otherwise escape into the main loop and end the process. Rejections are the commands' own
// texts ("invalid args `K` for command `C`: <what>", from the command interface's builder).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::shell {

// Text argument `key`: absent or null is missing, anything but a string is ill-typed.
Result<std::string> text_arg(std::string_view cmd, const json::Value& args, const char* key);

// The file dialogs' options. Absent or null counts as not given.
struct DialogOptions {
  bool directory = false;
  std::optional<std::string> title, default_path;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
};
Result<DialogOptions> dialog_options(std::string_view cmd, const json::Value& args);

}  // namespace mq::shell
