/*
 * Checks the pull reader by turning its output into short strings and comparing them with tables
 * of expected text. One helper drains a reader to its end or first error, another renders the
 * attributes of the first tag, and the unescape table is checked directly, because the reader
 * leaves attribute values raw. The cases fix which malformed input stops the stream and which is
 * only flagged or passed over. Two large inputs guard against costs that grow badly with attribute
 * count or nesting depth.
 */
#include "plex/xml/reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mq::plex::xml {
namespace {

// Renders the whole event stream: "S:name" start, "M:name" empty, "E:name" end, then "EOF" or
// "ERR" for the outcome that stopped it.
std::string events(std::string_view text) {
  Reader r(text);
  std::string out;
  // Bounds the loop so that a reader that stops advancing yields RUNAWAY and a failed comparison
  // instead of a hang. Inputs for this helper must therefore stay below 1000 events.
  for (int guard = 0; guard < 1000; ++guard) {
    auto ev = r.next();
    // The separator goes in before the outcome is known, so ERR and EOF are set apart like any
    // other event, while a stream that stops at once gives just "ERR" or "EOF".
    if (!out.empty()) out += ' ';
    if (!ev) return out + "ERR";
    switch (ev->kind) {
      case EventKind::Start:
        out += "S:" + std::string(ev->name);
        break;
      case EventKind::Empty:
        out += "M:" + std::string(ev->name);
        break;
      case EventKind::End:
        out += "E:" + std::string(ev->name);
        break;
      case EventKind::Eof:
        return out + "EOF";
    }
  }
  return out + "RUNAWAY";
}

// Shared by the event and attribute tables. The name is printed on failure to identify the row.
struct StreamCase {
  const char* name;
  const char* xml;
  const char* expected;
};

TEST(XmlReader, EventStreams) {
  // Nesting is checked when an end tag arrives, not at the end of the text: "<a><b></a><c/>" gives
  // S:a S:b ERR and never reaches c, whereas "<a><b>" ends in a normal EOF. Faults inside
  // attributes do not stop the stream, because they are reported per attribute.
  const StreamCase cases[] = {
      {"empty text", "", "EOF"},
      {"text only", "plain text, no markup", "EOF"},
      {"nested with text skipped", "<a>hi<b>x</b><c/></a>", "S:a S:b E:b M:c E:a EOF"},
      {"declaration, comment, PI, CDATA and doctype pass over",
       "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"boom\">]><!-- <x> "
       "--><a><![CDATA[<b>]]><?p <c>?></a>",
       "S:a E:a EOF"},
      {"gt inside a quoted value does not end the tag", "<a t=\"x>y\" u='/>'/>", "M:a EOF"},
      {"space before the closing slash", "<a  />", "M:a EOF"},
      {"space inside an end tag", "<a></a >", "S:a E:a EOF"},
      {"names are case-sensitive and prefixes kept", "<p:Video></p:Video><video/>",
       "S:p:Video E:p:Video M:video EOF"},
      {"mismatched end tag stops", "<a><b></a><c/>", "S:a S:b ERR"},
      {"end tag with nothing open stops", "</a><b/>", "ERR"},
      {"case mismatch is a mismatch", "<a></A>", "S:a ERR"},
      {"unclosed tag stops", "<a><b x=\"1\"", "S:a ERR"},
      {"unclosed quote stops", "<a x=\"1>", "ERR"},
      {"unclosed comment stops", "<a/><!-- never", "M:a ERR"},
      {"lone lt at the end stops", "<a/><", "M:a ERR"},
      {"open elements at the end are no error", "<a><b>", "S:a S:b EOF"},
      {"bare ampersand in text is passed over", "<a>fish & chips</a>", "S:a E:a EOF"},
      {"unknown entity in a value does not stop", "<a t=\"&bogus;\"/><b/>", "M:a M:b EOF"},
      {"duplicated attribute does not stop", "<a t=\"1\" t=\"2\"/><b/>", "M:a M:b EOF"},
  };
  for (const auto& c : cases) EXPECT_EQ(events(c.xml), c.expected) << c.name;
}

TEST(XmlReader, ErrorIsSticky) {
  Reader r("<a></b><c/>");
  // Consumes the start of a, so the next call meets the mismatched </b>.
  ASSERT_TRUE(r.next());
  auto e1 = r.next();
  ASSERT_FALSE(e1);
  EXPECT_NE(e1.error().find("does not match"), std::string::npos) << e1.error();
  // A caller that keeps reading after a failure must get the same error again and not the <c/>
  // that follows.
  auto e2 = r.next();
  ASSERT_FALSE(e2);
  EXPECT_EQ(e2.error(), e1.error());
}

// Reads only the first event and joins its attributes as name=raw with "|", adding "!" to a
// malformed one. Values are not unescaped, so "A &amp; B" shows up as written.
std::string render_attributes(std::string_view tag) {
  Reader r(tag);
  auto ev = r.next();
  if (!ev) return "ERR";
  std::string out;
  for (const Attribute& a : ev->attributes()) {
    if (!out.empty()) out += '|';
    out += std::string(a.name) + "=" + std::string(a.raw);
    if (a.malformed) out += "!";
  }
  return out;
}

TEST(XmlReader, Attributes) {
  // Malformed attributes stay in the list, in document order, and reading resumes after them. In
  // "<a flag t=\"1\"/>" the bare name gives "flag=!" with an empty value, and t is still read as
  // "t=1".
  const StreamCase cases[] = {
      {"double and single quotes", "<a x=\"1\" y='2'/>", "x=1|y=2"},
      {"space around the equals sign", "<a x = \"1\"\n\ty=\"2\">", "x=1|y=2"},
      {"raw value stays escaped", "<a t=\"A &amp; B\"/>", "t=A &amp; B"},
      {"empty value", "<a t=\"\"/>", "t="},
      {"repeated name: first kept, second flagged", "<a t=\"1\" u=\"x\" t=\"2\"/>", "t=1|u=x|t=2!"},
      {"name without value flagged, next one read", "<a flag t=\"1\"/>", "flag=!|t=1"},
      {"unquoted value flagged", "<a t=1 u=\"2\"/>", "t=1!|u=2"},
      {"no attributes", "<a>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(render_attributes(c.xml), c.expected) << c.name;
}

// A server answer of one tag with a very large number of distinct attributes: every one is read,
// and only a name seen before is flagged (this used to take minutes on a 2 MB tag).
TEST(XmlReader, ManyAttributesInOneTag) {
  constexpr int kCount = 200000;
  std::string tag = "<Video ";
  for (int i = 0; i < kCount; ++i) tag += "a" + std::to_string(i) + "=\"\" ";
  // Repeats a name from near the front, so the duplicate is found only if all earlier names are
  // remembered, not just the neighbouring ones.
  tag += "a7=\"again\"/>";
  Reader r(tag);
  auto ev = r.next();
  ASSERT_TRUE(ev);
  auto attrs = ev->attributes();
  // 200000 distinct names plus the repeated a7 make 200001 entries. The repeat stays in the list,
  // flagged, with its own value.
  ASSERT_EQ(attrs.size(), static_cast<std::size_t>(kCount) + 1);
  std::size_t flagged = 0;
  for (const Attribute& a : attrs) flagged += a.malformed ? 1 : 0;
  EXPECT_EQ(flagged, 1u);
  EXPECT_TRUE(attrs.back().malformed);
  EXPECT_EQ(attrs.back().raw, "again");
  EXPECT_EQ(attrs[kCount - 1].name, "a" + std::to_string(kCount - 1));
}

TEST(XmlReader, Unescape) {
  struct Case {
    const char* raw;
    std::optional<std::string> expected;
  };
  // One bad reference makes the whole value nullopt, with no partial text. Numeric references
  // become UTF-8, so "&#xe9;" yields the two bytes C3 A9. The 20-digit number exceeds 64 bits and
  // must be refused, not wrapped round to some valid character. A bare ampersand fails here
  // although the event stream passes over it in text.
  const Case cases[] = {
      {"plain", "plain"},
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"&#65;&#x42;&#x1F600;", "AB\xF0\x9F\x98\x80"},
      {"&#xe9;", "\xC3\xA9"},
      {"&nbsp;", std::nullopt},        // only the five predefined entities
      {"fish & chips", std::nullopt},  // bare ampersand
      {"&amp", std::nullopt},          // reference never closed
      {"&;", std::nullopt},
      {"&#;", std::nullopt},
      {"&#x;", std::nullopt},
      {"&#0;", std::nullopt},        // not a character
      {"&#xD800;", std::nullopt},    // surrogate
      {"&#x110000;", std::nullopt},  // beyond Unicode
      {"&#99999999999999999999;", std::nullopt},
      {"&#12a;", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape(c.raw), c.expected) << c.raw;
}

TEST(XmlReader, DeepNestingIsNoProblem) {
  std::string text;
  // At this depth a reader that used one call frame per open element could exhaust the stack.
  for (int i = 0; i < 100000; ++i) text += "<a>";
  for (int i = 0; i < 100000; ++i) text += "</a>";
  Reader r(text);
  int events = 0;
  while (true) {
    auto ev = r.next();
    ASSERT_TRUE(ev);
    if (ev->kind == EventKind::Eof) break;
    ++events;
  }
  // Counts 100000 starts and 100000 ends. Eof leaves the loop before the counter, so it is not
  // included.
  EXPECT_EQ(events, 200000);
}

}  // namespace
}  // namespace mq::plex::xml
