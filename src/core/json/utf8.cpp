// UTF-8 helpers and the texts that describe values in error messages.
#include <unicode/uchar.h>

#include <cmath>
#include <cstring>

#include "core/json/json.hpp"
#include "core/text/utf8.hpp"

namespace mq::json {

bool is_valid_utf8(std::string_view bytes) { return text::is_valid_utf8(bytes); }

std::string lossy_utf8(std::string_view bytes) { return text::lossy_utf8(bytes); }

}  // namespace mq::json

namespace mq::json::detail {

namespace {

bool needs_unicode_escape(std::uint32_t cp) {
  if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return cp != 0x20;
    default:
      return false;
  }
}

}  // namespace

std::string quote_found(std::string_view raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Everything below walks this repaired copy, so p, i and len are offsets into s and not into
  // raw.
  const std::string s = lossy_utf8(raw);
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 0;
    std::uint32_t cp = 0;
    text::utf8_step(p + i, s.size() - i, len, &cp);
    switch (cp) {
      case 0:
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (needs_unicode_escape(cp)) {
          char buf[8];
          int k = 0;
          for (std::uint32_t v = cp; v; v >>= 4) buf[k++] = kHex[v & 15];
          out += "\\u{";
          while (k) out += buf[--k];
          out += '}';
        } else {
          out.append(s, i, len);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string Number::describe() const {
  switch (kind) {
    case U64:
      return "integer `" + std::to_string(u) + "`";
    case I64:
      return "integer `" + std::to_string(i) + "`";
    default:
      return "floating point `" + format_double(f) + "`";
  }
}

// Returns false and leaves n untouched when v is not a number. A signed value that is not negative
// is stored as U64, so 5 gives the same Number whichever integer type held it, and I64 from here
// means a negative value.
bool value_number(const Value& v, Number& n) {
  switch (v.type()) {
    case Value::value_t::number_unsigned:
      n.kind = Number::U64;
      n.u = v.get<std::uint64_t>();
      return true;
    case Value::value_t::number_integer: {
      const auto i = v.get<std::int64_t>();
      if (i >= 0) {
        n.kind = Number::U64;
        n.u = static_cast<std::uint64_t>(i);
      } else {
        n.kind = Number::I64;
        n.i = i;
      }
      return true;
    }
    case Value::value_t::number_float:
      n.kind = Number::F64;
      n.f = v.get<double>();
      return true;
    default:
      return false;
  }
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      return "null";
    case Value::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::string:
      return "string " + quote_found(v.get_ref<const std::string&>());
    case Value::value_t::array:
    case Value::value_t::binary:
      return "sequence";
    case Value::value_t::object:
      return "map";
    default: {
      Number n;
      // The cases above have taken the other types, so v is a number here and the result needs no
      // check.
      value_number(v, n);
      return n.describe();
    }
  }
}

void throw_invalid_type(const std::string& found, const std::string& expected) {
  throw Unpositioned{"invalid type: " + found + ", expected " + expected};
}

void throw_invalid_value(const std::string& found, const std::string& expected) {
  throw Unpositioned{"invalid value: " + found + ", expected " + expected};
}

void throw_missing_field(const char* name) {
  throw Unpositioned{std::string("missing field `") + name + "`"};
}

}  // namespace mq::json::detail
