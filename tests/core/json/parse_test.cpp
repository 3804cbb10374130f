// Parser: every syntax error text and position, numbers, strings, depth.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/json/json.hpp"

namespace mq::json {
namespace {

// Feeds small texts to the JSON parser and checks the exact error message, the nesting limit, or
// the value that accepted input becomes. The tables pair an input with its expected outcome, and
// their loops check ok() before they read the error or the value. Stored values are observed
// through write_compact, type() or get. Lines count from 1 and columns count bytes, so a two-byte
// character such as é moves what follows by two. The position is the byte at which parsing
// stopped; at end of input it is the last byte read, hence column 0 for empty text.
struct SyntaxCase {
  std::string input;
  std::string error;
};

// The brackets are balanced, so nesting depth is the one reason such a text can be refused. The
// depth must not be negative, because the cast to size_t would turn it into a huge count.
std::string bracket_run(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonParse, SyntaxErrorsCarryTextAndPosition) {
  const SyntaxCase cases[] = {
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"\xC3\xA9\":1,}", "trailing comma at line 1 column 9"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{]", "key must be a string at line 1 column 2"},
      {"[}", "expected value at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"a\x01"
       "b\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\n  \"a\": [\n    1,\n    2\n  ,]\n}", "trailing comma at line 5 column 4"},
      {bracket_run(128), "recursion limit exceeded at line 1 column 128"},
      // Beyond the fixtures: the other words of the table, where they arise.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"trx", "expected ident at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1ea", "invalid number at line 1 column 3"},
      {"-1e999", "number out of range at line 1 column 6"},
      {"\"\\uzzzz\"", "invalid escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"a\xFF\"", "invalid unicode code point at line 1 column 4"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[,1]", "expected value at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"[1]]", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.input);
    // An accepted row ends the test here, before error() is asked of a successful result.
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error(), c.error) << c.input;
  }
}

TEST(JsonParse, DepthLimit) {
  // 127 levels is the deepest accepted nesting; the table above has 128 refused at its last
  // opening bracket.
  EXPECT_TRUE(parse(bracket_run(127)).ok());
  std::string objects;
  // Objects count against the same limit as lists: 127 opening braces around the number 1 still
  // parse.
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "1";
  objects += std::string(127, '}');
  EXPECT_TRUE(parse(objects).ok());
}

TEST(JsonParse, VeryDeepInputIsRefusedWithoutCrashing) {
  // Nothing closes these brackets, so an EOF error would appear if the parser got to the end. The
  // expected column 128 shows that it stops at the first level past the limit.
  const std::string deep(100000, '[');
  auto r = parse(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 128");
  // Also on a thread with a small stack (64 KiB; the sanitizers' frames are several times larger).
  std::string err;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
#if defined(__SANITIZE_ADDRESS__)
  pthread_attr_setstacksize(&attr, 512 * 1024);
#else
  pthread_attr_setstacksize(&attr, 64 * 1024);
#endif
  pthread_t th;
  // A thread start routine takes a single void pointer, so the input and the place for the result
  // travel together in one struct.
  struct Ctx {
    const std::string* text;
    std::string* err;
  } ctx{&deep, &err};
  // The lambda captures nothing, which lets it convert to the plain function pointer that
  // pthread_create takes.
  auto fn = [](void* p) -> void* {
    auto* c = static_cast<Ctx*>(p);
    // The closing brackets balance the text, so depth is the only thing wrong with it.
    auto res = parse(*c->text + std::string(100000, ']'));
    *c->err = res.ok() ? "parsed" : res.error();
    return nullptr;
  };
  // ctx points at locals of this test. The join below keeps them alive for as long as the thread
  // runs, and it also completes the write to err before err is compared.
  ASSERT_EQ(pthread_create(&th, &attr, fn, &ctx), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(err, "recursion limit exceeded at line 1 column 128");
}

// Repeated keys in a free value are no error: the second value replaces the first, and one member
// remains.
TEST(JsonParse, LaterDuplicateKeyWins) {
  auto r = parse("{\"a\":1,\"a\":2}");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(write_compact(*r), "{\"a\":2}");
}

// Whole numbers from 0 to 18446744073709551615 are stored unsigned and negative ones down to
// -9223372036854775808 signed. One step beyond either end gives a double, as does a fraction or an
// exponent. -0 is a double too, because an integer would lose the sign.
TEST(JsonParse, NumbersKeepTheirKind) {
  struct Case {
    std::string input;
    Value::value_t type;
    std::string written;
  };
  // Values too small for a double become zero with their sign kept, while values too large are
  // errors. 4.9e-324 comes back as 5e-324, the shortest digits that name the smallest subnormal;
  // 2.4703282292062327e-324 lies just under half of it and rounds to zero.
  const Case cases[] = {
      {"0", Value::value_t::number_unsigned, "0"},
      {"1", Value::value_t::number_unsigned, "1"},
      {"18446744073709551615", Value::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", Value::value_t::number_float, "1.8446744073709552e19"},
      {"-1", Value::value_t::number_integer, "-1"},
      {"-9223372036854775808", Value::value_t::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", Value::value_t::number_float, "-9.223372036854776e18"},
      {"-0", Value::value_t::number_float, "-0.0"},
      {"1.0", Value::value_t::number_float, "1.0"},
      {"1.5e3", Value::value_t::number_float, "1500.0"},
      {"1E3", Value::value_t::number_float, "1000.0"},
      {"1e-400", Value::value_t::number_float, "0.0"},
      {"-1e-400", Value::value_t::number_float, "-0.0"},
      {"0.1", Value::value_t::number_float, "0.1"},
      {"1e99999999999", Value::value_t::number_float, ""},  // refused below
      {"0e99999999999", Value::value_t::number_float, "0.0"},
      {"1e-99999999999", Value::value_t::number_float, "0.0"},
      {"1.7976931348623157e308", Value::value_t::number_float, "1.7976931348623157e308"},
      {"4.9e-324", Value::value_t::number_float, "5e-324"},
      {"2.5e-310", Value::value_t::number_float, "2.5e-310"},  // subnormal, not flushed to zero
      {"2.4703282292062327e-324", Value::value_t::number_float, "0.0"},
      {"123456789012345678901234567890", Value::value_t::number_float, "1.2345678901234568e29"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.input);
    // An empty written form marks a number that must be refused; the type in such a row is not
    // compared.
    if (c.written.empty()) {
      EXPECT_FALSE(r.ok()) << c.input;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.input << ": " << r.error();
    EXPECT_EQ(r->type(), c.type) << c.input;
    EXPECT_EQ(write_compact(*r), c.written) << c.input;
  }
  // Column 12 is the tenth digit of the exponent, where it has grown past any usable size. The
  // same exponent after a zero mantissa is accepted above as 0.0.
  EXPECT_EQ(parse("1e99999999999").error(), "number out of range at line 1 column 12");
}

TEST(JsonParse, StringsDecodeEscapes) {
  struct Case {
    std::string input;
    std::string value;
  };
  const Case cases[] = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"\xC3\xA9\x7F\"", "\xC3\xA9\x7F"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.input);
    ASSERT_TRUE(r.ok()) << c.input << ": " << r.error();
    EXPECT_EQ(r->get<std::string>(), c.value) << c.input;
  }
}

// Space, tab, carriage return and line feed are the accepted white space. Form feed and vertical
// tab are refused, before the value as well as after it.
TEST(JsonParse, WhiteSpaceAroundTheValue) {
  EXPECT_TRUE(parse(" \t\r\n{ \"a\" : [ 1 , 2 ] } \n").ok());
  EXPECT_FALSE(parse("\f{}").ok());
  EXPECT_FALSE(parse("{}\v").ok());
}

}  // namespace
}  // namespace mq::json
