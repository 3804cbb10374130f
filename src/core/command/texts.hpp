#pragma once
// The argument-error texts of the command interface, built in one place: the dispatcher's calls
// and the shell's plug-in commands reject bad arguments in exactly the same words.
#include <string>
#include <string_view>

namespace mq::command {

// "invalid args `<key>` for command `<command>`: <detail>"
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail);

// The detail for an absent key: "command <command> missing required key <key>".
std::string missing_key_text(std::string_view command, std::string_view key);

// The detail for a byte body where a value was needed:
// "command <command> expected a value for key <key> but the IPC call used a bytes payload".
std::string bytes_payload_text(std::string_view command, std::string_view key);

}  // namespace mq::command
