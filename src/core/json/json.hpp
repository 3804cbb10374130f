#pragma once
// JSON core: our own parser and writers over nlohmann::json values, and typed records.
//
// Why our own: error texts, their positions and the number layout are part of the
// command interface and of the files we write (see tests/core/json for the table).
//
// Free values (`Value`) keep object members in ascending byte order (nlohmann's std::map),
// which is exactly the order free JSON is written in. Typed records keep their declared
// order because they are written by `to_text`, never through a Value.
//
// Declaring a record (at namespace scope, in the record's own namespace):
//
//   struct PathMappingDto {
//     std::string serverId;
//     std::string plexRoot;
//     std::string localRoot;
//     std::optional<std::string> platform;
//   };
//   MQ_JSON_RECORD(PathMappingDto, serverId, plexRoot, localRoot, platform)
//
// The JSON key of a member is the member's name. Supported member types:
//   std::string                      "a string"
//   bool                             "a boolean"
//   std::uint64_t                    "u64"
//   mq::json::usize                  "usize"   (same range as u64, different word in errors)
//   std::uint32_t / std::uint16_t    "u32" / "u16"
//   std::int32_t / std::int64_t      "i32" / "i64"
//   double                           "f64"
//   mq::json::Value                  any JSON value, null included (required unless optional)
//   std::optional<T>                 absent or null -> nullopt; written as null
//   std::vector<T>                   "a sequence"
//   std::map<std::string, T>         "a map"
//   another MQ_JSON_RECORD type      "struct <Name>"; also accepted as an array of its members
//                                    in declared order
//   other integer widths             "i8".."i64" / "u8".."u64" by size
//
// Writing (`to_text`) also takes std::string_view and std::nullptr_t. Up to 48 members per record.
// Members nobody reads (unknown keys) are still checked for syntax and depth when reading text.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace mq::json {

using Value = nlohmann::json;

// Deepest nesting the parsers accept: the 128th nested array or object is refused with
// "recursion limit exceeded" (127 levels parse).
inline constexpr int kMaxDepth = 127;

// Parses exactly one JSON value (strict UTF-8, no byte-order mark, only space, tab, LF, CR
// around it). Errors read "<description> at line L column C", columns counting bytes.
Result<Value> parse(std::string_view text);

// Compact form (answers, event-log lines) and pretty form (files: two-space indent).
// Invalid UTF-8 inside a string is written as U+FFFD; writing never throws.
std::string write_compact(const Value& v);
std::string write_pretty(const Value& v);

// Appends `s` as one JSON string literal with the writers' escapes (invalid UTF-8 as U+FFFD), for
// code that lays out a fixed record shape by hand on a hot path.
void append_string(std::string& out, std::string_view s);
// The same, with "<", DEL and U+2028/U+2029 escaped as well: a literal that is safe to splice
// into a script the page evaluates.
void append_script_string(std::string& out, std::string_view s);

// Replaces every invalid UTF-8 sequence with U+FFFD (lossy decoding of foreign bytes).
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Strong type for members and arguments that read as "usize" in error texts.
struct usize {
  std::uint64_t value = 0;
  usize() = default;
  usize(std::uint64_t v) : value(v) {}
  operator std::uint64_t() const { return value; }
  friend bool operator==(const usize&, const usize&) = default;
};

enum class Style { Compact, Pretty };

// Typed reading from a parsed value (command arguments): no position in errors; members read
// in ascending key order; the first ill-typed present member is reported before any missing one.
template <class T>
Result<T> from_value(const Value& v);

// Typed reading from text (files): members in text order; errors carry " at line L column C";
// a member given twice fails with "duplicate field `x`".
template <class T>
Result<T> from_text(std::string_view text);

// Writes any supported type; records in declared order with every member present.
template <class T>
std::string to_text(const T& v, Style style = Style::Compact);

}  // namespace mq::json

#include "core/json/detail/record.hpp"  // IWYU pragma: export
