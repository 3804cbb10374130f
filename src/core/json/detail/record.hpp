/*
 * Converts C++ values to and from JSON through codecs chosen at compile time by type. Reading
 * starts either from a parsed Value, walked in memory, or from a Reader that consumes text and
 * moves one shared index forward; writing only appends to a Writer's buffer. Codecs of containers
 * and records call the codecs of their parts, so nested data is handled by recursion over the
 * member types. Records supply a table of member names and pointers, built by the macro at the
 * end. from_value, from_text and to_text start the work.
 */
#pragma once
// Typed reading and writing behind json.hpp. Included by json.hpp only.
//
// Errors travel as exceptions inside this layer and become Result errors at the public entry
// points. Two kinds: `Failure` already carries its final text (syntax errors, positioned where
// the reader noticed them); `Unpositioned` is a type or shape error whose position is the
// reader's index at the moment it escapes (text reading), or which has no position at all
// (reading from a Value).
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/detail/for_each.hpp"

namespace mq::json::detail {

// from_value does not catch this, because reading from a Value involves no text; from_text and
// parse do.
struct Failure {
  std::string text;
};
// from_text appends the position when it catches this, so a codec must bring the reader's index to
// the place the error should point at before it throws.
struct Unpositioned {
  std::string text;
};

// Shortest round-trip layout of a double ("1500.0", "1e16", "1.2e41", "-0.0").
std::string format_double(double d);
void append_double(std::string& out, double d);
// A found string as error texts quote it: "a\"b", "x\u{301}".
std::string quote_found(std::string_view s);
// "null", "boolean `true`", "integer `5`", "floating point `1.0`", "string \"x\"", "sequence",
// "map".
std::string describe(const Value& v);

// Codecs carry on after these calls as if the check had passed, so they must not return.
// from_value catches only Unpositioned, so a mismatch has to arrive as that type.
[[noreturn]] void throw_invalid_type(const std::string& found, const std::string& expected);
[[noreturn]] void throw_invalid_value(const std::string& found, const std::string& expected);
[[noreturn]] void throw_missing_field(const char* name);

// A number as the reader found it.
struct Number {
  // parse_number uses U64 for integers without a sign, I64 for negative ones, and F64 for a
  // fraction, an exponent, "-0" or an integer that does not fit. Only the member matching the kind
  // is meaningful.
  enum Kind { U64, I64, F64 } kind = U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string describe() const;
};

// Streaming reader over one text; positions are byte offsets turned into line/column on error.
class Reader {
 public:
  // Keeps a pointer into the text, not a copy, so the text must outlive the reader.
  explicit Reader(std::string_view text) : p_(text.data()), n_(text.size()) {}

  std::size_t index() const { return i_; }
  // Skips JSON white space; the next byte, or -1 at the end.
  int peek_ws() {
    while (i_ < n_) {
      // The cast keeps bytes from 0x80 up positive, so none can be mistaken for the -1 that marks
      // the end.
      unsigned char c = static_cast<unsigned char>(p_[i_]);
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++i_;
        continue;
      }
      return c;
    }
    return -1;
  }
  int peek() const { return i_ < n_ ? static_cast<unsigned char>(p_[i_]) : -1; }
  // There is no bounds check, so call it only after a peek has returned a byte.
  void eat() { ++i_; }

  // " at line L column C" for a byte offset.
  std::string position_suffix(std::size_t index) const;
  // Error at the last consumed byte / at the next byte (end of text when none).
  [[noreturn]] void error(std::string_view msg) const;
  [[noreturn]] void peek_error(std::string_view msg) const;

  // Matches the rest of a literal whose first letter is already eaten, such as "ull" after "n".
  // The byte after the literal is left to whoever reads next.
  void parse_ident(const char* rest);
  Number parse_number(bool positive);   // '-' already eaten when negative
  void parse_string(std::string& out);  // opening quote already eaten
  void parse_value(Value& out);
  void skip_value();
  // The value at the next byte is of the wrong kind: consumes a scalar and throws.
  [[noreturn]] void invalid_type_here(const std::string& expected);

  // Containers. `enter` is called with the bracket as the next byte.
  void enter() {
    // The counter starts at 128, so 127 open containers leave it at 1 and the next one brings it
    // to 0. Calling this before the bracket is eaten makes the error point at that bracket.
    if (--remaining_depth_ == 0) peek_error("recursion limit exceeded");
  }
  // Pairs with a successful enter once the closing bracket is eaten; without it, containers side
  // by side would use up the depth. Paths that throw skip it, as parsing ends there.
  void leave() { ++remaining_depth_; }
  // Returns true with the element still unread, or false with the closing bracket still unread for
  // end_seq. The caller sets first to true before the loop and then leaves it alone.
  bool next_element(bool& first);
  // On true the key is decoded but the colon is still to come, so object_colon must run before the
  // value is read.
  bool next_key(bool& first, std::string& key);
  void object_colon();
  void end_seq();
  void end_map();
  void end();  // only white space may follow

  // Reads a number token (sign included) at the next byte, or reports the wrong kind.
  Number read_number(const std::string& expected) {
    int c = peek_ws();
    if (c < 0) peek_error("EOF while parsing a value");
    // The sign is eaten here because parse_number steps back one byte to include it in the token.
    if (c == '-') {
      eat();
      return parse_number(false);
    }
    if (c >= '0' && c <= '9') return parse_number(true);
    invalid_type_here(expected);
  }

 private:
  void parse_array(Value& out);
  void parse_object(Value& out);

  const char* p_;
  std::size_t n_;
  // Must not pass n_: the string reader computes n_ - i_ in unsigned arithmetic and would wrap.
  std::size_t i_ = 0;
  int remaining_depth_ = kMaxDepth + 1;
};

// Output buffer for both layouts.
class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}
  std::string out;

  void null() { out += "null"; }
  void boolean(bool b) { out += b ? "true" : "false"; }
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v);
  // `script_safe` also escapes what a script spliced into a page must not hold raw: "<", DEL
  // and U+2028/U+2029.
  void string(std::string_view s, bool script_safe = false);
  void value(const Value& v);

  void begin_object() {
    out += '{';
    ++level_;
  }
  // The writer does not track commas itself: the caller passes first as true for the first member
  // only, and writes the value straight afterwards.
  void key(std::string_view k, bool first) {
    if (!first) out += ',';
    newline();
    string(k);
    if (pretty_) {
      out += ": ";
    } else {
      out += ':';
    }
  }
  void end_object(bool empty) {
    // The level drops before the line break so that the closing brace lines up with the line that
    // opened the object. An empty object gets no break and prints as {}.
    --level_;
    if (!empty) newline();
    out += '}';
  }
  void begin_array() {
    out += '[';
    ++level_;
  }
  void element(bool first) {
    if (!first) out += ',';
    newline();
  }
  void end_array(bool empty) {
    --level_;
    if (!empty) newline();
    out += ']';
  }

 private:
  void newline() {
    if (!pretty_) return;
    out += '\n';
    out.append(static_cast<std::size_t>(level_) * 2, ' ');
  }
  bool pretty_;
  int level_ = 0;
};

// ---- codecs -------------------------------------------------------------------------------

template <class T>
struct Codec;

// Ties a JSON key to a pointer to member. The alias lets the visitors name the member's codec
// without an object at hand.
template <class R, class M>
struct Field {
  const char* name;
  M R::*ptr;
  using type = M;
};

template <class R, class M>
constexpr Field<R, M> field(const char* name, M R::*ptr) {
  return {name, ptr};
}

// The tuple order is the declared order. It fixes the order of writing, the array form and the bit
// each member has in the seen masks.
template <class R, class... Fs>
struct RecordInfo {
  const char* name;
  std::tuple<Fs...> fields;
};

template <class R, class... Fs>
constexpr RecordInfo<R, Fs...> make_record(const char* name, Fs... fs) {
  return {name, std::tuple<Fs...>(fs...)};
}

// Holds when a call to mq_json_record_info with a const T* compiles. That name is found by
// argument-dependent lookup, which is why the macro has to stand in the record's own namespace.
template <class T>
concept Record = requires(const T* p) {
  mq_json_record_info(p);
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// The comma fold calls f once per member, first to last. The index travels as an
// integral_constant, and a callback can end the walk early only by throwing.
template <class Tuple, class F, std::size_t... I>
void for_each_field(const Tuple& t, F&& f, std::index_sequence<I...>) {
  (f(std::get<I>(t), std::integral_constant<std::size_t, I>{}), ...);
}
template <class Tuple, class F>
void for_each_field(const Tuple& t, F&& f) {
  for_each_field(t, std::forward<F>(f), std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// Integral range check shared by both readers.
template <class I>
I number_to_int(const Number& n, const std::string& expected) {
  // A float token is refused by type even when its value is whole, so 5.0 does not read as u32.
  // "-0" and integers too long for 64 bits arrive as F64 and end here too.
  if (n.kind == Number::F64) throw_invalid_type(n.describe(), expected);
  if (n.kind == Number::U64) {
    // Compared in 64 bits before the cast, so nothing wraps silently: for u16 the limit is 65535,
    // and 70000 is an invalid value.
    if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
      throw_invalid_value(n.describe(), expected);
    }
    return static_cast<I>(n.u);
  }
  if constexpr (std::is_unsigned_v<I>) {
    // Must come before the unsigned comparison below: for u64, -1 would turn into the largest
    // value and pass.
    if (n.i < 0) throw_invalid_value(n.describe(), expected);
    if (static_cast<std::uint64_t>(n.i) >
        static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
      throw_invalid_value(n.describe(), expected);
    }
  } else {
    // For i8 this lets -128 to 127 through and refuses -129. Only signed types reach this branch,
    // so widening their limits loses nothing.
    if (n.i < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
        n.i > static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
      throw_invalid_value(n.describe(), expected);
    }
  }
  return static_cast<I>(n.i);
}

// A Value's number; false for other kinds.
bool value_number(const Value& v, Number& n);

template <class I>
std::string int_name() {
  return (std::is_signed_v<I> ? "i" : "u") + std::to_string(sizeof(I) * 8);
}

// bool counts as integral in C++ but has a codec with other rules, so the constraint leaves it
// out.
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Codec<T> {
  static std::string expected() { return int_name<T>(); }
  static void read(const Value& v, T& out) {
    Number n;
    if (!value_number(v, n)) throw_invalid_type(describe(v), expected());
    out = number_to_int<T>(n, expected());
  }
  static void read(Reader& r, T& out) {
    out = number_to_int<T>(r.read_number(expected()), expected());
  }
  static void write(Writer& w, const T& v) {
    if constexpr (std::is_signed_v<T>) {
      w.i64(v);
    } else {
      w.u64(v);
    }
  }
};

template <>
struct Codec<usize> {
  static std::string expected() { return "usize"; }
  static void read(const Value& v, usize& out) {
    Number n;
    if (!value_number(v, n)) throw_invalid_type(describe(v), expected());
    // Read as a plain 64-bit number and converted by the usize constructor; only the word in the
    // error text differs from u64.
    out = number_to_int<std::uint64_t>(n, expected());
  }
  static void read(Reader& r, usize& out) {
    out = number_to_int<std::uint64_t>(r.read_number(expected()), expected());
  }
  static void write(Writer& w, const usize& v) { w.u64(v.value); }
};

template <class T>
requires std::is_floating_point_v<T>
struct Codec<T> {
  static std::string expected() { return "f" + std::to_string(sizeof(T) * 8); }
  // Integers are accepted for floating-point members, so 5 reads as 5.0. Large integers, above
  // 2^53 for a double, may lose their low digits.
  static T from(const Number& n) {
    switch (n.kind) {
      case Number::U64:
        return static_cast<T>(n.u);
      case Number::I64:
        return static_cast<T>(n.i);
      default:
        return static_cast<T>(n.f);
    }
  }
  static void read(const Value& v, T& out) {
    Number n;
    if (!value_number(v, n)) throw_invalid_type(describe(v), expected());
    out = from(n);
  }
  static void read(Reader& r, T& out) { out = from(r.read_number(expected())); }
  static void write(Writer& w, const T& v) { w.f64(static_cast<double>(v)); }
};

template <>
struct Codec<bool> {
  static std::string expected() { return "a boolean"; }
  static void read(const Value& v, bool& out) {
    if (!v.is_boolean()) throw_invalid_type(describe(v), expected());
    out = v.get<bool>();
  }
  static void read(Reader& r, bool& out) {
    int c = r.peek_ws();
    if (c < 0) r.peek_error("EOF while parsing a value");
    // The first letter picks the literal and parse_ident checks the rest, so "trux" fails as a
    // syntax error and not as a wrong type.
    if (c == 't') {
      r.eat();
      r.parse_ident("rue");
      out = true;
    } else if (c == 'f') {
      r.eat();
      r.parse_ident("alse");
      out = false;
    } else {
      r.invalid_type_here(expected());
    }
  }
  static void write(Writer& w, const bool& v) { w.boolean(v); }
};

template <>
struct Codec<std::string> {
  static std::string expected() { return "a string"; }
  static void read(const Value& v, std::string& out) {
    if (!v.is_string()) throw_invalid_type(describe(v), expected());
    out = v.get_ref<const std::string&>();
  }
  static void read(Reader& r, std::string& out) {
    int c = r.peek_ws();
    if (c < 0) r.peek_error("EOF while parsing a value");
    if (c != '"') r.invalid_type_here(expected());
    r.eat();
    r.parse_string(out);
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<Value> {
  static std::string expected() { return "any valid JSON value"; }
  static void read(const Value& v, Value& out) { out = v; }
  static void read(Reader& r, Value& out) { r.parse_value(out); }
  static void write(Writer& w, const Value& v) { w.value(v); }
};

// Has no read, so from_text and from_value do not compile for it: a view could not own the decoded
// bytes.
template <>
struct Codec<std::string_view> {
  static std::string expected() { return "a string"; }
  static void write(Writer& w, const std::string_view& v) { w.string(v); }
};

template <>
struct Codec<std::nullptr_t> {
  static std::string expected() { return "unit"; }
  static void write(Writer& w, const std::nullptr_t&) { w.null(); }
};

template <class T>
struct Codec<std::optional<T>> {
  static std::string expected() { return Codec<T>::expected(); }
  static void read(const Value& v, std::optional<T>& out) {
    // Null is taken before the inner codec sees it, so an optional Value given JSON null becomes
    // an empty optional, not a Value holding null.
    if (v.is_null()) {
      out.reset();
      return;
    }
    T inner{};
    Codec<T>::read(v, inner);
    out = std::move(inner);
  }
  static void read(Reader& r, std::optional<T>& out) {
    if (r.peek_ws() == 'n') {
      r.eat();
      r.parse_ident("ull");
      out.reset();
      return;
    }
    // Read into a local first, so out is assigned only after the inner read has succeeded.
    T inner{};
    Codec<T>::read(r, inner);
    out = std::move(inner);
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::string expected() { return "a sequence"; }
  static void read(const Value& v, std::vector<T>& out) {
    if (!v.is_array()) throw_invalid_type(describe(v), expected());
    out.clear();
    out.reserve(v.size());
    for (const Value& e : v) {
      T item{};
      Codec<T>::read(e, item);
      out.push_back(std::move(item));
    }
  }
  static void read(Reader& r, std::vector<T>& out) {
    int c = r.peek_ws();
    if (c < 0) r.peek_error("EOF while parsing a value");
    if (c != '[') r.invalid_type_here(expected());
    // enter comes before eat, as it expects the bracket unread, and leave follows end_seq. Maps
    // and records keep the same order.
    r.enter();
    r.eat();
    out.clear();
    bool first = true;
    // next_element deals with the comma and stops before the element; the element's codec must
    // consume that element and nothing after it.
    while (r.next_element(first)) {
      T item{};
      Codec<T>::read(r, item);
      out.push_back(std::move(item));
    }
    r.end_seq();
    r.leave();
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    bool first = true;
    for (const T& e : v) {
      w.element(first);
      first = false;
      Codec<T>::write(w, e);
    }
    w.end_array(v.empty());
  }
};

template <class T, class Cmp, class Alloc>
struct Codec<std::map<std::string, T, Cmp, Alloc>> {
  using Map = std::map<std::string, T, Cmp, Alloc>;
  static std::string expected() { return "a map"; }
  static void read(const Value& v, Map& out) {
    if (!v.is_object()) throw_invalid_type(describe(v), expected());
    out.clear();
    for (auto it = v.begin(); it != v.end(); ++it) {
      T item{};
      Codec<T>::read(it.value(), item);
      out.insert_or_assign(it.key(), std::move(item));
    }
  }
  static void read(Reader& r, Map& out) {
    int c = r.peek_ws();
    if (c < 0) r.peek_error("EOF while parsing a value");
    if (c != '{') r.invalid_type_here(expected());
    r.enter();
    r.eat();
    out.clear();
    bool first = true;
    std::string key;
    while (r.next_key(first, key)) {
      r.object_colon();
      T item{};
      Codec<T>::read(r, item);
      out.insert_or_assign(key, std::move(item));  // a repeated key: the later one wins
    }
    r.end_map();
    r.leave();
  }
  static void write(Writer& w, const Map& v) {
    w.begin_object();
    bool first = true;
    for (const auto& [k, e] : v) {
      w.key(k, first);
      first = false;
      Codec<T>::write(w, e);
    }
    w.end_object(v.empty());
  }
};

template <Record R>
struct Codec<R> {
  // The null pointer only selects the overload; the generated function never reads through it.
  static auto info() { return mq_json_record_info(static_cast<const R*>(nullptr)); }
  static constexpr std::size_t count() { return std::tuple_size_v<decltype(info().fields)>; }
  static std::string expected() { return std::string("struct ") + info().name; }

  // Declared-order check of required members once every given member was read.
  static void check_missing(const std::uint64_t seen) {
    const auto ri = info();
    for_each_field(ri.fields, [&](const auto& f, auto idx) {
      using M = typename std::decay_t<decltype(f)>::type;
      // Optional members may be absent. They are left untouched and keep the value the record was
      // created with.
      if constexpr (!is_optional<M>::value) {
        // The first required member with a clear bit is reported: with required a, b, c and seen =
        // 0b001, the error names b.
        if (!(seen & (std::uint64_t{1} << idx))) throw_missing_field(f.name);
      }
    });
  }

  // Applies `fn(field, index)` to the member named `key`; false when none is.
  template <class F>
  static bool with_field(const std::string& key, F&& fn) {
    const auto ri = info();
    bool found = false;
    for_each_field(ri.fields, [&](const auto& f, auto idx) {
      // The fold cannot stop after a match, so found keeps the remaining members from being tried.
      if (!found && key == f.name) {
        found = true;
        fn(f, idx);
      }
    });
    return found;
  }

  static void read(const Value& v, R& out) {
    // seen is a 64-bit mask with one bit per member, and a shift by 64 or more would be undefined.
    static_assert(count() <= 64, "records are limited to 64 members");
    if (v.is_object()) {
      std::uint64_t seen = 0;
      // nlohmann keeps keys in ascending byte order: members are read in that order.
      for (auto it = v.begin(); it != v.end(); ++it) {
        // The result is ignored, so unknown keys in a Value are passed over without an error.
        with_field(it.key(), [&](const auto& f, auto idx) {
          using M = typename std::decay_t<decltype(f)>::type;
          Codec<M>::read(it.value(), out.*(f.ptr));
          seen |= std::uint64_t{1} << idx;
        });
      }
      check_missing(seen);
      return;
    }
    if (v.is_array()) {
      const std::size_t len = v.size();
      const auto ri = info();
      for_each_field(ri.fields, [&](const auto& f, auto idx) {
        using M = typename std::decay_t<decltype(f)>::type;
        // A two-element array for a three-member record fails at idx 2 with "invalid length 2".
        // Optional members must be present in this form too, because only the position tells
        // members apart.
        if (idx >= len) {
          throw Unpositioned{"invalid length " + std::to_string(idx) + ", expected " + expected() +
                             " with " + std::to_string(count()) + " elements"};
        }
        Codec<M>::read(v[idx], out.*(f.ptr));
      });
      // Checked after the members, so an ill-typed element is reported before a surplus one.
      if (len > count()) {
        throw Unpositioned{"invalid length " + std::to_string(len) +
                           ", expected fewer elements in array"};
      }
      return;
    }
    throw_invalid_type(describe(v), expected());
  }

  static void read(Reader& r, R& out) {
    int c = r.peek_ws();
    if (c < 0) r.peek_error("EOF while parsing a value");
    if (c == '{') {
      r.enter();
      r.eat();
      std::uint64_t seen = 0;
      bool first = true;
      std::string key;
      while (r.next_key(first, key)) {
        bool known = with_field(key, [&](const auto& f, auto idx) {
          using M = typename std::decay_t<decltype(f)>::type;
          const std::uint64_t bit = std::uint64_t{1} << idx;
          if (seen & bit) {
            // Moves over space after the key, so the error points just before the colon: in
            // {"a":1,"a" :2} that is column 11, not 10.
            r.peek_ws();
            throw Unpositioned{std::string("duplicate field `") + f.name + "`"};
          }
          r.object_colon();
          Codec<M>::read(r, out.*(f.ptr));
          seen |= bit;
        });
        if (!known) {
          r.object_colon();
          // The value has to be consumed in full so that next_key finds a comma or the closing
          // brace.
          r.skip_value();
        }
      }
      r.end_map();
      r.leave();
      // Runs after end_map has eaten the closing brace, so a missing member is reported at that
      // brace.
      check_missing(seen);
      return;
    }
    if (c == '[') {
      r.enter();
      r.eat();
      bool first = true;
      const auto ri = info();
      for_each_field(ri.fields, [&](const auto& f, auto idx) {
        using M = typename std::decay_t<decltype(f)>::type;
        if (!r.next_element(first)) {
          // Eats the closing bracket first, so the length error points at it.
          r.end_seq();
          throw Unpositioned{"invalid length " + std::to_string(idx) + ", expected " + expected() +
                             " with " + std::to_string(count()) + " elements"};
        }
        Codec<M>::read(r, out.*(f.ptr));
      });
      // Also refuses surplus elements: for a two-member record, [1,2,3] still has a comma here and
      // ends in "trailing characters".
      r.end_seq();
      r.leave();
      return;
    }
    r.invalid_type_here(expected());
  }

  static void write(Writer& w, const R& v) {
    w.begin_object();
    const auto ri = info();
    for_each_field(ri.fields, [&](const auto& f, auto idx) {
      using M = typename std::decay_t<decltype(f)>::type;
      // Index 0 is the first declared member, the one without a comma. Empty optionals are written
      // too, as null.
      w.key(f.name, idx == 0);
      Codec<M>::write(w, v.*(f.ptr));
    });
    w.end_object(count() == 0);
  }
};

}  // namespace mq::json::detail

namespace mq::json {

template <class T>
Result<T> from_value(const Value& v) {
  try {
    // Value-initialised, so members the input does not mention have a defined value. If a codec
    // throws, the half-read object is dropped here and only the error gets out.
    T out{};
    detail::Codec<T>::read(v, out);
    return out;
  } catch (const detail::Unpositioned& e) {
    return Error{e.text};
  }
}

template <class T>
Result<T> from_text(std::string_view text) {
  // Lives outside the try block because the handler needs its final index.
  detail::Reader r(text);
  try {
    T out{};
    detail::Codec<T>::read(r, out);
    r.end();
    return out;
  } catch (const detail::Unpositioned& e) {
    return Error{e.text + r.position_suffix(r.index())};
  } catch (const detail::Failure& e) {
    return Error{e.text};
  }
}

template <class T>
std::string to_text(const T& v, Style style) {
  detail::Writer w(style == Style::Pretty);
  detail::Codec<T>::write(w, v);
  // out is a member of a local object, so returning it without the move would copy the whole text.
  return std::move(w.out);
}

}  // namespace mq::json

// The member's name becomes the JSON key as spelt, so renaming a member changes the format read
// and written.
#define MQ_JSON_DETAIL_FIELD(Type, m) ::mq::json::detail::field(#m, &Type::m)

// Declares Type as a typed record with the listed members (JSON key = member name).
#define MQ_JSON_RECORD(Type, ...)                                             \
  [[maybe_unused]] inline auto mq_json_record_info(const Type*) {             \
    return ::mq::json::detail::make_record<Type>(                             \
        #Type, MQ_JSON_DETAIL_EACH(MQ_JSON_DETAIL_FIELD, Type, __VA_ARGS__)); \
  }
