// The JSON writers: one growing string, no intermediate buffers, never a throw on bad UTF-8.
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/json/json.hpp"
#include "core/text/utf8.hpp"

namespace mq::json::detail {

// Writes the shortest digits that read back as the same double, with the layout chosen by the size
// of the exponent. The text has a "." or an "e" in each case, so it stays recognisable as a
// floating-point number. The value must be finite, because the parsing below expects digits and an
// exponent; format_double and Writer::f64 filter the rest out.
void append_double(std::string& out, double d) {
  // Both zeros compare equal to 0, so the sign bit has to be read separately to keep -0.0.
  if (d == 0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  // buf holds [-]D[.DDD]e(+|-)XX: split it into the shortest digits and a decimal exponent.
  const char* p = buf;
  const char* end = res.ptr;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[24];
  int len = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[len++] = *p;
    ++p;
  }
  int e = 0;
  ++p;  // 'e'
  bool neg = *p == '-';
  ++p;  // sign
  for (; p < end; ++p) e = e * 10 + (*p - '0');
  if (neg) e = -e;
  const int kk = e + 1;  // 10^(kk-1) <= |d| < 10^kk
  // For 1234.5 buf holds 1.2345e+03, so len is 5, e is 3, kk is 4 and k is -1. A k of zero or more
  // means the number is whole.
  const int k = kk - len;
  if (k >= 0 && kk <= 16) {
    // Whole numbers are padded with zeros up to the point: 1e15 has kk 16 and is written
    // 1000000000000000.0, while 1e16 has kk 17 and falls through to the exponent form.
    out.append(digits, static_cast<std::size_t>(len));
    out.append(static_cast<std::size_t>(kk - len), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: with kk 4, 12345 splits into 1234 and 5.
    out.append(digits, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits + kk, static_cast<std::size_t>(len - kk));
  } else if (kk > -5 && kk <= 0) {
    // Small fractions get -kk zeros after the point: 0.00001 has kk -4 and keeps this form, while
    // 0.000001 has kk -5 and becomes 1e-6.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(len));
  } else {
    out += digits[0];
    if (len > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(len - 1));
    }
    out += 'e';
    char eb[8];
    // Printing the exponent afresh drops the plus sign and zero padding that buf carried, so e+300
    // comes out as e300.
    auto r2 = std::to_chars(eb, eb + sizeof eb, kk - 1);
    out.append(eb, r2.ptr);
  }
}

// Names the non-finite values for use in messages; Writer::f64 writes null for them instead.
std::string format_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string s;
  append_double(s, d);
  return s;
}

void Writer::u64(std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void Writer::i64(std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void Writer::f64(double v) {
  // JSON has no notation for NaN or the infinities.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  append_double(out, v);
}

namespace {

// 0: written as is; 1: needs an escape; 2: non-ASCII (checked for UTF-8). The script-safe
// table escapes "<" and DEL too.
struct ClassTable {
  unsigned char c[256];
};
constexpr ClassTable class_table(bool script_safe) {
  ClassTable t{};
  for (int i = 0; i < 256; ++i) {
    const bool escape =
        i < 0x20 || i == '"' || i == '\\' || (script_safe && (i == '<' || i == 0x7f));
    t.c[i] = escape ? 1 : (i >= 0x80 ? 2 : 0);
  }
  return t;
}
constexpr ClassTable kClass = class_table(false);
constexpr ClassTable kScriptClass = class_table(true);

// U+2028 and U+2029, which end a line in older script engines.
bool line_separator(const unsigned char* p, std::size_t len) {
  return len == 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9);
}

}  // namespace

// Copies unchanged text in runs: the bytes from start to i are accepted but not yet written. Each
// replacement first flushes that run, then moves start past the bytes it replaced; breaking that
// order would lose or repeat text.
void Writer::string(std::string_view s, bool script_safe) {
  static constexpr char kHex[] = "0123456789abcdef";
  const ClassTable& classes = script_safe ? kScriptClass : kClass;
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    const unsigned char cls = classes.c[c];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 2) {
      std::size_t len = 0;
      const bool valid = text::utf8_step(p + i, n - i, len);
      const bool separator = valid && script_safe && line_separator(p + i, len);
      if (valid && !separator) {
        i += len;
        continue;
      }
      out.append(s.data() + start, i - start);
      // One U+FFFD stands in for the len bytes that utf8_step reports for a bad sequence. For a
      // separator the third byte tells the two apart, 0xA8 being U+2028.
      out += separator ? (p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029") : "\xEF\xBF\xBD";
      i += len;
      start = i;
      continue;
    }
    out.append(s.data() + start, i - start);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
    ++i;
    start = i;
  }
  // Flushes the last run, which is the whole input when nothing had to be replaced.
  out.append(s.data() + start, n - start);
  out += '"';
}

// Recurses once per nesting level, so the depth of the value sets the stack use. A discarded value
// is written as null.
void Writer::value(const Value& v) {
  using T = Value::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
      null();
      return;
    case T::boolean:
      boolean(v.get<bool>());
      return;
    case T::number_integer:
      i64(v.get<std::int64_t>());
      return;
    case T::number_unsigned:
      u64(v.get<std::uint64_t>());
      return;
    case T::number_float:
      f64(v.get<double>());
      return;
    case T::string:
      string(v.get_ref<const Value::string_t&>());
      return;
    case T::array: {
      const auto& arr = v.get_ref<const Value::array_t&>();
      begin_array();
      bool first = true;
      for (const Value& e : arr) {
        element(first);
        first = false;
        value(e);
      }
      end_array(arr.empty());
      return;
    }
    case T::object: {
      const auto& obj = v.get_ref<const Value::object_t&>();
      begin_object();
      bool first = true;
      for (const auto& [k, e] : obj) {
        key(k, first);
        first = false;
        value(e);
      }
      end_object(obj.empty());
      return;
    }
    // JSON has no byte type, so binary data becomes an array of numbers from 0 to 255, one per
    // byte.
    case T::binary: {
      const auto& bin = v.get_binary();
      begin_array();
      bool first = true;
      for (std::uint8_t b : bin) {
        element(first);
        first = false;
        u64(b);
      }
      end_array(bin.empty());
      return;
    }
  }
  null();
}

}  // namespace mq::json::detail

namespace mq::json {

void append_string(std::string& out, std::string_view s) {
  detail::Writer w(false);
  // Lending the caller's buffer to the writer appends in place without copying what out already
  // holds; the second swap hands it back. The view s must not point into out, since growing the
  // buffer can move the bytes being read.
  w.out.swap(out);
  w.string(s);
  out.swap(w.out);
}

void append_script_string(std::string& out, std::string_view s) {
  detail::Writer w(false);
  w.out.swap(out);
  w.string(s, true);
  out.swap(w.out);
}

std::string write_compact(const Value& v) {
  detail::Writer w(false);
  w.value(v);
  // The result is a member of w, not a local variable, so without the move the return would copy
  // the whole text.
  return std::move(w.out);
}

std::string write_pretty(const Value& v) {
  detail::Writer w(true);
  w.value(v);
  return std::move(w.out);
}

}  // namespace mq::json
