#pragma once
// The file-name sanitiser: one proposed file name cleaned according to the user's
// character-replacement choices. Works in memory only; a pure function of its arguments.
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace mq::rename::sanitize {

// The five choices, each compared byte for byte; a value not listed for a member leaves that
// member's characters as they are.
struct CharacterReplacement {
  std::string separators;  // ':'            "-", "_", "remove"
  std::string quotes;      // '"'            "'", "`", "remove"
  std::string wildcards;   // '*', '?'       "-", "remove"
  std::string brackets;    // '<', '>'       "()", "[]", "remove"
  std::string general;     // '\\', '/', '|' "_", "-", "remove"
};
MQ_JSON_RECORD(CharacterReplacement, separators, quotes, wildcards, brackets, general)

// Replaces the governed characters, deletes ASCII control characters but TAB, LF and CR, trims
// trailing full stops and spaces, and appends "_file" to a reserved device name (compared
// upper-cased and without its full stops: "c.o.n" becomes "c.o.n_file").
std::string sanitize_filename(std::string_view filename, const CharacterReplacement& choices);

}  // namespace mq::rename::sanitize
