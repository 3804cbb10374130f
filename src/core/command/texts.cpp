#include "core/command/texts.hpp"

namespace mq::command {

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail) {
  std::string text = "invalid args `";
  text.append(key);
  text += "` for command `";
  text.append(command);
  text += "`: ";
  text.append(detail);
  return text;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command);
  text += " missing required key ";
  text.append(key);
  return text;
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command);
  text += " expected a value for key ";
  text.append(key);
  text += " but the IPC call used a bytes payload";
  return text;
}

}  // namespace mq::command
