#include "rename/sanitize/sanitize.hpp"

#include <array>
#include <string_view>

#include "core/text/unicode.hpp"

namespace mq::rename::sanitize {

namespace {

// What becomes of one byte: kept, deleted, or replaced by another byte.
struct Action {
  enum Kind : unsigned char { Keep, Delete, Replace } kind = Keep;
  char to = 0;
};

constexpr Action keep() { return {}; }
constexpr Action drop() { return {Action::Delete, 0}; }
constexpr Action to(char c) { return {Action::Replace, c}; }

// The actions for every byte under the given choices. The replacement characters are never
// themselves governed by a choice, so one pass gives the same result as one pass per choice.
std::array<Action, 256> actions_for(const CharacterReplacement& c) {
  std::array<Action, 256> a{};
  auto set = [&](char ch, Action act) { a[static_cast<unsigned char>(ch)] = act; };

  if (c.separators == "-")
    set(':', to('-'));
  else if (c.separators == "_")
    set(':', to('_'));
  else if (c.separators == "remove")
    set(':', drop());

  if (c.quotes == "'")
    set('"', to('\''));
  else if (c.quotes == "`")
    set('"', to('`'));
  else if (c.quotes == "remove")
    set('"', drop());

  for (char ch : {'*', '?'}) {
    if (c.wildcards == "-")
      set(ch, to('-'));
    else if (c.wildcards == "remove")
      set(ch, drop());
  }

  if (c.brackets == "()") {
    set('<', to('('));
    set('>', to(')'));
  } else if (c.brackets == "[]") {
    set('<', to('['));
    set('>', to(']'));
  } else if (c.brackets == "remove") {
    set('<', drop());
    set('>', drop());
  }

  for (char ch : {'\\', '/', '|'}) {
    if (c.general == "_")
      set(ch, to('_'));
    else if (c.general == "-")
      set(ch, to('-'));
    else if (c.general == "remove")
      set(ch, drop());
  }

  // ASCII control characters go, except TAB, LF and CR; C1 and other non-ASCII bytes stay.
  for (int b = 0; b < 32; ++b) {
    if (b != '\t' && b != '\n' && b != '\r') a[b] = drop();
  }
  a[127] = drop();
  return a;
}

constexpr std::string_view kReserved[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

bool is_reserved_name(std::string_view name) {
  std::string bare;
  bare.reserve(name.size());
  for (char ch : name) {
    if (ch != '.') bare += ch;
  }
  // Full upper-casing: a name the user typed in any script or case must not slip past.
  const std::string upper = text::to_upper(bare);
  for (std::string_view r : kReserved) {
    if (upper == r) return true;
  }
  return false;
}

}  // namespace

std::string sanitize_filename(std::string_view filename, const CharacterReplacement& choices) {
  const std::array<Action, 256> actions = actions_for(choices);
  std::string out;
  out.reserve(filename.size());
  for (char ch : filename) {
    const Action& a = actions[static_cast<unsigned char>(ch)];
    switch (a.kind) {
      case Action::Keep:
        out += ch;
        break;
      case Action::Replace:
        out += a.to;
        break;
      case Action::Delete:
        break;
    }
  }

  const std::size_t end = out.find_last_not_of(". ");
  out.resize(end == std::string::npos ? 0 : end + 1);

  if (is_reserved_name(out)) out += "_file";
  return out;
}

}  // namespace mq::rename::sanitize
