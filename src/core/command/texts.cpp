/*
 * Joins fixed wording with the command, key and detail exactly as given, without escaping; the
 * missing-key and byte-payload texts are meant as the detail of the invalid-args text.
 */
#include "core/command/texts.hpp"

#include <initializer_list>

namespace mq::command {

namespace {

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view p : parts) text.append(p);
  return text;
}

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail) {
  // Key "port", command "c" and detail "bad" give: invalid args `port` for command `c`: bad.
  return concat({"invalid args `", key, "` for command `", command, "`: ", detail});
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return concat({"command ", command, " missing required key ", key});
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return concat({"command ", command, " expected a value for key ", key,
                 " but the IPC call used a bytes payload"});
}

}  // namespace mq::command
