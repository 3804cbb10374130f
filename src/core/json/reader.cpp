// The JSON reader. Error texts and positions are part of the command interface, so the rules
// for where an error points are deliberate: `error` points at the last byte consumed,
// `peek_error` at the byte the reader was looking at (or the end of the text).
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "core/json/json.hpp"
#include "core/text/utf8.hpp"

namespace mq::json::detail {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Reader::position_suffix(std::size_t index) const {
  index = std::min(index, n_);
  std::size_t line_start = 0;
  for (std::size_t k = index; k > 0; --k) {
    if (p_[k - 1] == '\n') {
      line_start = k;
      break;
    }
  }
  std::size_t line = 1 + static_cast<std::size_t>(std::count(p_, p_ + line_start, '\n'));
  return " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
}

void Reader::error(std::string_view msg) const {
  throw Failure{std::string(msg) + position_suffix(i_)};
}

void Reader::peek_error(std::string_view msg) const {
  // One byte further than error, to name the unread byte; at the end of the text it is held at the
  // last one.
  throw Failure{std::string(msg) + position_suffix(std::min(n_, i_ + 1))};
}

void Reader::parse_ident(const char* rest) {
  for (; *rest; ++rest) {
    if (i_ >= n_) error("EOF while parsing a value");
    // The byte is eaten before it is compared, so the error points at the wrong letter itself:
    // "nuxl" fails at column 3.
    if (p_[i_++] != *rest) error("expected ident");
  }
}

Number Reader::parse_number(bool positive) {
  // The token begins at the sign the caller has eaten; from_chars needs it to give a negative
  // result.
  const std::size_t start = positive ? i_ : i_ - 1;
  if (i_ >= n_) error("EOF while parsing a value");
  const int first = static_cast<unsigned char>(p_[i_++]);
  std::uint64_t significand = 0;
  bool is_float = false;        // fraction, exponent, or too long for 64 bits
  bool nonzero = false;         // any non-zero digit in the significand
  std::int64_t int_digits = 0;  // integer digits from the first non-zero one
  std::int64_t frac_leading_zeros = 0;
  if (first == '0') {
    // JSON has no leading zeros, so in 01 the error points at the 1.
    if (is_digit(peek())) peek_error("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    nonzero = true;
    int_digits = 1;
    while (is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(p_[i_] - '0');
      // Tests whether appending the digit would overflow, without computing it. After
      // 1844674407370955161, a 5 gives exactly the 64-bit maximum, while a 6 turns the number into
      // a float.
      if (!is_float && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        is_float = true;
      }
      if (!is_float) significand = significand * 10 + digit;
      // Counting goes on after the switch to float, since the range decision at the end needs the
      // full length.
      ++int_digits;
      ++i_;
    }
  } else {
    error("invalid number");
  }

  if (peek() == '.') {
    is_float = true;
    ++i_;
    std::size_t digits = 0;
    while (is_digit(peek())) {
      // Zeros count only while every digit so far was zero: 0.0012 gives 2, and 5.001 gives 0.
      if (p_[i_] != '0') {
        nonzero = true;
      } else if (!nonzero) {
        ++frac_leading_zeros;
      }
      ++digits;
      ++i_;
    }
    if (digits == 0) {
      if (i_ < n_) peek_error("invalid number");
      peek_error("EOF while parsing a value");
    }
  }

  std::int64_t exponent = 0;
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    ++i_;
    bool positive_exp = true;
    if (peek() == '+') {
      ++i_;
    } else if (peek() == '-') {
      positive_exp = false;
      ++i_;
    }
    if (i_ >= n_) error("EOF while parsing a value");
    const int d0 = static_cast<unsigned char>(p_[i_++]);
    if (!is_digit(d0)) error("invalid number");
    std::int32_t exp = d0 - '0';
    bool exp_overflow = false;
    while (is_digit(peek())) {
      const int digit = p_[i_++] - '0';
      if (exp > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
        // An exponent beyond 32 bits: too large unless it shrinks the value to zero.
        if (nonzero && positive_exp) error("number out of range");
        while (is_digit(peek())) ++i_;
        // The rest of the digits are already eaten, so the token is fully consumed. 0e99999999999
        // and 1e-99999999999 both end as zero with their sign kept.
        exp_overflow = true;
        break;
      }
      exp = exp * 10 + digit;
    }
    if (exp_overflow) {
      Number n;
      n.kind = Number::F64;
      n.f = positive ? 0.0 : -0.0;
      return n;
    }
    exponent = positive_exp ? exp : -static_cast<std::int64_t>(exp);
  }

  Number n;
  if (!is_float) {
    if (positive) {
      n.kind = Number::U64;
      n.u = significand;
      return n;
    }
    if (significand == 0) {  // "-0" is the double -0.0
      n.kind = Number::F64;
      n.f = -0.0;
      return n;
    }
    // 2^63 itself is allowed because -9223372036854775808 fits a signed 64-bit integer. Larger
    // magnitudes fall through and become doubles.
    if (significand <= std::uint64_t{1} << 63) {
      n.kind = Number::I64;
      // Negated in unsigned arithmetic, which wraps by definition and so also covers 2^63. For 5
      // it gives 2^64 - 5, which converts to -5.
      n.i = static_cast<std::int64_t>(0 - significand);
      return n;
    }
  }
  n.kind = Number::F64;
  // Zero is answered here, so only non-zero values reach from_chars and the magnitude rule below.
  if (!nonzero) {
    n.f = positive ? 0.0 : -0.0;
    return n;
  }
  double value = 0;
  auto res = std::from_chars(p_ + start, p_ + i_, value, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // The error code does not tell too large from too small, so the decimal magnitude decides.
    // 1e400 gives 400 + 1 = 401 and is refused; 0.001e-400 gives -400 - 2 = -402 and becomes zero.
    const std::int64_t magnitude = exponent + (int_digits > 0 ? int_digits : -frac_leading_zeros);
    if (magnitude > 0) error("number out of range");
    value = positive ? 0.0 : -0.0;
  } else if (res.ec != std::errc() || res.ptr != p_ + i_) {
    error("invalid number");  // unreachable: the token was checked above
  }
  n.f = value;
  return n;
}

namespace {

struct HexReader {
  // Reads four bytes with no bounds check, so callers test the length first. Four hex digits reach
  // at most 0xFFFF, which leaves 0xFFFFFFFF free to mark a bad digit.
  static std::uint32_t decode(const char* p) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hex_value(static_cast<unsigned char>(p[k]));
      if (h < 0) return 0xFFFFFFFF;
      v = v * 16 + static_cast<std::uint32_t>(h);
    }
    return v;
  }
};

}  // namespace

void Reader::parse_string(std::string& out) {
  out.clear();
  // Start of the plain bytes not yet copied. They are appended in one piece when a quote or
  // backslash ends the run.
  std::size_t start = i_;
  unsigned char high = 0;  // any byte >= 0x80 seen: only then is a UTF-8 check needed
  for (;;) {
    while (i_ < n_) {
      const unsigned char c = static_cast<unsigned char>(p_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      high |= c;
      ++i_;
    }
    if (i_ >= n_) error("EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(p_[i_]);
    if (c == '"') {
      out.append(p_ + start, i_ - start);
      ++i_;
      break;
    }
    if (c == '\\') {
      out.append(p_ + start, i_ - start);
      ++i_;
      if (i_ >= n_) error("EOF while parsing a string");
      const char e = p_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto hex4 = [&]() -> std::uint32_t {
            // An escape cut short by the end of the text moves the index there, so the error
            // points at the last byte.
            if (n_ - i_ < 4) {
              i_ = n_;
              error("EOF while parsing a string");
            }
            const std::uint32_t v = HexReader::decode(p_ + i_);
            // Advanced before the check, so a bad digit is reported at the fourth byte, whichever
            // one was wrong.
            i_ += 4;
            if (v == 0xFFFFFFFF) error("invalid escape");
            return v;
          };
          std::uint32_t cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) error("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ >= n_) error("EOF while parsing a string");
            if (p_[i_] != '\\') {
              // The offending byte is eaten first because error points at the last consumed one.
              ++i_;
              error("unexpected end of hex escape");
            }
            ++i_;
            if (i_ >= n_) error("EOF while parsing a string");
            if (p_[i_] != 'u') {
              ++i_;
              error("unexpected end of hex escape");
            }
            ++i_;
            const std::uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) error("lone leading surrogate in hex escape");
            // Each half carries ten bits: D83D and DE00 give 0x3D << 10 | 0x200 = 0xF600, and
            // adding 0x10000 makes U+1F600.
            cp = (((cp - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
          }
          text::append_utf8(out, cp);
          break;
        }
        default:
          error("invalid escape");
      }
      // The next run starts after the escape; otherwise its raw bytes would be copied as well.
      start = i_;
      continue;
    }
    ++i_;
    error("control character (\\u0000-\\u001F) found while parsing a string");
  }
  // Checks the whole decoded string once the closing quote is eaten, so the error points at that
  // quote and not at the bad byte.
  if ((high & 0x80) && !is_valid_utf8(out)) error("invalid unicode code point");
}

void Reader::parse_value(Value& out) {
  const int c = peek_ws();
  switch (c) {
    case -1:
      // Does not return, so there is no fall into the next case.
      peek_error("EOF while parsing a value");
    case 'n':
      ++i_;
      parse_ident("ull");
      out = nullptr;
      return;
    case 't':
      ++i_;
      parse_ident("rue");
      out = true;
      return;
    case 'f':
      ++i_;
      parse_ident("alse");
      out = false;
      return;
    case '"': {
      ++i_;
      out = Value::string_t();
      parse_string(out.get_ref<Value::string_t&>());
      return;
    }
    case '[':
      parse_array(out);
      return;
    case '{':
      parse_object(out);
      return;
    default:
      break;
  }
  Number n;
  if (c == '-') {
    ++i_;
    n = parse_number(false);
  } else if (is_digit(c)) {
    n = parse_number(true);
  } else {
    peek_error("expected value");
  }
  // Assigned by kind so that the Value keeps it: 5 is stored unsigned, -5 signed and 5.0 as a
  // double.
  switch (n.kind) {
    case Number::U64:
      out = n.u;
      break;
    case Number::I64:
      out = n.i;
      break;
    case Number::F64:
      out = n.f;
      break;
  }
}

void Reader::parse_array(Value& out) {
  // parse_array and parse_object recurse through parse_value, so this count also bounds the stack
  // they use.
  enter();
  ++i_;
  out = Value::array();
  auto& arr = out.get_ref<Value::array_t&>();
  bool first = true;
  while (next_element(first)) {
    // Adds a null and parses over it in place. The reference stays valid because nested calls fill
    // the element and do not grow this array.
    arr.emplace_back();
    parse_value(arr.back());
  }
  end_seq();
  leave();
}

void Reader::parse_object(Value& out) {
  enter();
  ++i_;
  out = Value::object();
  auto& obj = out.get_ref<Value::object_t&>();
  bool first = true;
  std::string key;
  while (next_key(first, key)) {
    object_colon();
    // A repeated key: the later value wins.
    parse_value(obj[key]);
  }
  end_map();
  leave();
}

bool Reader::next_element(bool& first) {
  int c = peek_ws();
  if (c == ']') return false;
  if (c == ',' && !first) {
    ++i_;
    c = peek_ws();
  } else if (c >= 0) {
    // With first still set the opening bracket was just passed, so no comma is due. In [,1] the
    // comma is not taken as a separator, and the element's reader refuses it.
    if (!first) peek_error("expected `,` or `]`");
    first = false;
  } else {
    peek_error("EOF while parsing a list");
  }
  if (c == ']') peek_error("trailing comma");
  if (c < 0) peek_error("EOF while parsing a value");
  return true;
}

bool Reader::next_key(bool& first, std::string& key) {
  int c = peek_ws();
  if (c == '}') return false;
  if (c == ',' && !first) {
    ++i_;
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) peek_error("expected `,` or `}`");
    first = false;
  } else {
    peek_error("EOF while parsing an object");
  }
  // A comma right after the opening brace gets here as well and fails as "key must be a string".
  if (c == '"') {
    ++i_;
    parse_string(key);
    return true;
  }
  if (c == '}') peek_error("trailing comma");
  if (c < 0) peek_error("EOF while parsing a value");
  peek_error("key must be a string");
}

void Reader::object_colon() {
  const int c = peek_ws();
  if (c == ':') {
    ++i_;
    return;
  }
  if (c >= 0) peek_error("expected `:`");
  peek_error("EOF while parsing an object");
}

void Reader::end_seq() {
  const int c = peek_ws();
  if (c == ']') {
    ++i_;
    return;
  }
  // Reached when a record read from an array has taken all its members: [1,2,] is then a trailing
  // comma, while [1,2,3] has trailing characters.
  if (c == ',') {
    ++i_;
    if (peek_ws() == ']') peek_error("trailing comma");
    peek_error("trailing characters");
  }
  if (c >= 0) peek_error("trailing characters");
  peek_error("EOF while parsing a list");
}

void Reader::end_map() {
  const int c = peek_ws();
  if (c == '}') {
    ++i_;
    return;
  }
  if (c == ',') peek_error("trailing comma");
  if (c >= 0) peek_error("trailing characters");
  peek_error("EOF while parsing an object");
}

void Reader::end() {
  if (peek_ws() >= 0) peek_error("trailing characters");
}

void Reader::invalid_type_here(const std::string& expected) {
  // Looks at the next byte without skipping white space, so callers come here straight after
  // peek_ws.
  const int c = peek();
  switch (c) {
    case 'n':
      ++i_;
      parse_ident("ull");
      // Eating the literal first puts the reported position on its last letter. A misspelt literal
      // fails in parse_ident instead, so the syntax error wins.
      throw_invalid_type("null", expected);
    case 't':
      ++i_;
      parse_ident("rue");
      throw_invalid_type("boolean `true`", expected);
    case 'f':
      ++i_;
      parse_ident("alse");
      throw_invalid_type("boolean `false`", expected);
    case '-': {
      ++i_;
      throw_invalid_type(parse_number(false).describe(), expected);
    }
    case '"': {
      ++i_;
      std::string s;
      parse_string(s);
      throw_invalid_type("string " + quote_found(s), expected);
    }
    case '[':
      // A container is not consumed, so the position stays on the byte before its bracket: a
      // string member given as {"a":[1]} is reported at column 5.
      throw_invalid_type("sequence", expected);
    case '{':
      throw_invalid_type("map", expected);
    default:
      break;
  }
  if (is_digit(c)) throw_invalid_type(parse_number(true).describe(), expected);
  peek_error("expected value");
}

// Skipping a member nobody reads: still checked for syntax, without building anything.
// Iterative, so depth costs no stack.
void Reader::skip_value() {
  // Gives 0 at the end of the text, which fails the digit tests, so a number cut short there ends
  // in "invalid number".
  auto next_or_null = [&]() -> int { return i_ < n_ ? static_cast<unsigned char>(p_[i_++]) : 0; };
  auto ignore_exponent = [&]() {
    ++i_;
    if (peek() == '+' || peek() == '-') ++i_;
    if (!is_digit(next_or_null())) error("invalid number");
    while (is_digit(peek())) ++i_;
  };
  auto ignore_integer = [&]() {
    // Checks the form only and computes no value, so 1e999 passes in a skipped member.
    const int c = next_or_null();
    if (c == '0') {
      if (is_digit(peek())) peek_error("invalid number");
    } else if (c >= '1' && c <= '9') {
      while (is_digit(peek())) ++i_;
    } else {
      error("invalid number");
    }
    if (peek() == '.') {
      ++i_;
      bool digit = false;
      while (is_digit(peek())) {
        ++i_;
        digit = true;
      }
      if (!digit) peek_error("invalid number");
      if (peek() == 'e' || peek() == 'E') ignore_exponent();
    } else if (peek() == 'e' || peek() == 'E') {
      ignore_exponent();
    }
  };
  auto ignore_str = [&]() {
    const std::size_t start = i_;
    for (;;) {
      while (i_ < n_) {
        const unsigned char c = static_cast<unsigned char>(p_[i_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i_;
      }
      if (i_ >= n_) error("EOF while parsing a string");
      const unsigned char c = static_cast<unsigned char>(p_[i_]);
      if (c == '"') {
        ++i_;
        // Escapes are ASCII, so the raw bytes tell whether the text is valid UTF-8.
        if (!is_valid_utf8(std::string_view(p_ + start, i_ - 1 - start))) {
          error("invalid unicode code point");
        }
        return;
      }
      if (c == '\\') {
        ++i_;
        if (i_ >= n_) error("EOF while parsing a string");
        switch (p_[i_++]) {
          case '"':
          case '\\':
          case '/':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
            break;
          case 'u':
            if (n_ - i_ < 4) {
              i_ = n_;
              error("EOF while parsing a string");
            }
            // Moved on before decoding, so a bad digit gets the same position as in parse_string.
            i_ += 4;
            if (HexReader::decode(p_ + i_ - 4) == 0xFFFFFFFF) error("invalid escape");
            break;
          default:
            error("invalid escape");
        }
        continue;
      }
      error("control character (\\u0000-\\u001F) found while parsing a string");
    }
  };

  // Holds the opening brackets of the outer containers; enclosing is the one whose member is being
  // read, or 0 at the top. In {"a":[1]}, the 1 is read with "[" in enclosing and "{" on the stack.
  std::vector<char> stack;
  char enclosing = 0;
  for (;;) {
    const int c = peek_ws();
    char frame = 0;
    switch (c) {
      case -1:
        peek_error("EOF while parsing a value");
      case 'n':
        ++i_;
        parse_ident("ull");
        break;
      case 't':
        ++i_;
        parse_ident("rue");
        break;
      case 'f':
        ++i_;
        parse_ident("alse");
        break;
      case '-':
        ++i_;
        ignore_integer();
        break;
      case '"':
        ++i_;
        ignore_str();
        break;
      case '[':
      case '{':
        if (enclosing) stack.push_back(enclosing);
        enclosing = 0;
        enter();
        ++i_;
        frame = static_cast<char>(c);
        break;
      default:
        if (!is_digit(c)) peek_error("expected value");
        ignore_integer();
    }
    bool accept_comma;
    char fr;
    if (frame) {
      // Right after an opening bracket only the matching close or a first member may follow, not a
      // comma.
      accept_comma = false;
      fr = frame;
    } else if (enclosing) {
      accept_comma = true;
      fr = enclosing;
      enclosing = 0;
    } else if (!stack.empty()) {
      accept_comma = true;
      fr = stack.back();
      stack.pop_back();
    } else {
      // A scalar with nothing around it was the whole value to skip.
      return;
    }
    // Repeats because a close makes the next outer container current, so a run such as ]]} is
    // handled without going back to read a value.
    for (;;) {
      const int d = peek_ws();
      if (d == ',' && accept_comma) {
        ++i_;
        break;
      }
      if ((d == ']' && fr == '[') || (d == '}' && fr == '{')) {
        ++i_;
        leave();
        // The skipped value's outermost container has closed. The brace of the record being read
        // was never pushed here and is left for next_key.
        if (stack.empty()) return;
        fr = stack.back();
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (d >= 0) {
        if (accept_comma) peek_error(fr == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        // The first member's opening byte stays unread for the key check below or the value switch
        // above.
        break;
      }
      peek_error(fr == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
    }
    if (fr == '{') {
      int d = peek_ws();
      if (d == '"') {
        ++i_;
      } else if (d >= 0) {
        peek_error("key must be a string");
      } else {
        peek_error("EOF while parsing an object");
      }
      // The key is checked but not kept; the colon must follow before the outer loop reads the
      // member's value.
      ignore_str();
      d = peek_ws();
      if (d == ':') {
        ++i_;
      } else if (d >= 0) {
        peek_error("expected `:`");
      } else {
        peek_error("EOF while parsing an object");
      }
    }
    enclosing = fr;
  }
}

}  // namespace mq::json::detail

namespace mq::json {

Result<Value> parse(std::string_view text) {
  detail::Reader r(text);
  try {
    Value v;
    r.parse_value(v);
    r.end();
    return v;
  } catch (const detail::Failure& f) {
    // parse_value and end use no codecs and report through error and peek_error, so Failure, with
    // its position already in the text, is the kind to handle here.
    return Error{f.text};
  }
}

}  // namespace mq::json
