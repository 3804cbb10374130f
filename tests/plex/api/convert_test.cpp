/*
 * Feeds XML texts to the converters and compares the documents they build with expected JSON text.
 * The converters treat broken markup differently: the media and directory ones return what they
 * had gathered up to that point, the collection ones fail as a whole, and the search one looks for
 * a word without reading the markup. The tables share one row type, and the two collection
 * converters also share a helper that treats a null expected text as a failure.
 */
#include "plex/api/convert.hpp"

#include <gtest/gtest.h>

namespace mq::plex::api {
namespace {

using json::Value;

// Declared outside the tests because expect_documents takes arrays of it. `expected` is a plain
// pointer so that it can be null, which a std::string could not express.
struct Case {
  const char* name;
  const char* xml;
  const char* expected;  // JSON text of the whole document
};

// An item opens at a `Video` start tag and joins the list at its end tag, while a self-closing one
// joins at once. That is why `inner` comes before `outer` when a finished Video sits inside an
// open one. A second start tag replaces the open item, so `one` disappears and `two` stays. The
// files of the open item's Parts are gathered into a single Media entry even when the XML has
// several, and an item without any gets an empty Media list.
TEST(XmlMediaToJson, Documents) {
  // In the integer row a value needs an optional sign and digits that fit 64 bits: `+7` gives 7
  // and `007` gives 7, while ` 7`, `1.0`, `1e3` and a lone `+` leave the member out.
  // 9223372036854775807 is the largest value kept; one more is dropped, not clamped. Unescaping
  // comes first, so `&#x37;` counts as 7. Text members differ: a value that cannot be unescaped
  // stays as the empty text, and a missing title is added as one.
  const Case cases[] = {
      {"empty element with escaped title and a year",
       R"(<MediaContainer size="1" title1="Films"><Video title="Tom &amp; Jerry" year="2010"/></MediaContainer>)",
       R"({"MediaContainer":{"Metadata":[{"Media":[],"title":"Tom & Jerry","year":2010}]}})"},
      {"every attribute, several Media with Parts, unknown attributes ignored",
       R"(<?xml version="1.0" encoding="UTF-8"?>
<MediaContainer size="1">
  <Video ratingKey="42" key="/library/metadata/42" title="Pilot" year="2004" index="1" parentIndex="2"
         edition="Cut" editionTitle="Director's Cut" genre="Drama" contentRating="TV-14" studio="S"
         director="D" writer="W" country="C" tagline="T" summary="Sum &lt;b&gt;" grandparentTitle="Show"
         parentTitle="Season 2" guid="plex://episode/1" addedAt="1">
    <Media id="1"><Part id="1" file="/tv/a.mkv"/></Media>
    <Media id="2"><Part id="2" file="/tv/b.mkv"></Part></Media>
    <Genre tag="Ignored"/>
  </Video>
</MediaContainer>)",
       R"({"MediaContainer":{"Metadata":[{"Media":[{"Part":[{"file":"/tv/a.mkv"},{"file":"/tv/b.mkv"}]}],
          "contentRating":"TV-14","country":"C","director":"D","edition":"Cut","editionTitle":"Director's Cut",
          "genre":"Drama","grandparentTitle":"Show","guid":"plex://episode/1","index":1,"parentIndex":2,
          "parentTitle":"Season 2","ratingKey":"42","studio":"S","summary":"Sum <b>","tagline":"T",
          "title":"Pilot","writer":"W","year":2004}]}})"},
      {"integer rule",
       R"(<M><Video title="a" year="+7"/><Video title="b" year="-1" index="007"/>
          <Video title="c" year=" 7" index="7 " parentIndex="1.0"/><Video title="d" year="" index="+"/>
          <Video title="e" year="12345678901234567890"/><Video title="f" year="9223372036854775807" index="-9223372036854775808" parentIndex="9223372036854775808"/>
          <Video title="g" year="&#x37;"/><Video title="h" year="1e3"/></M>)",
       R"({"MediaContainer":{"Metadata":[
          {"Media":[],"title":"a","year":7},{"Media":[],"index":7,"title":"b","year":-1},
          {"Media":[],"title":"c"},{"Media":[],"title":"d"},{"Media":[],"title":"e"},
          {"Media":[],"index":-9223372036854775808,"title":"f","year":9223372036854775807},
          {"Media":[],"title":"g","year":7},{"Media":[],"title":"h"}]}})"},
      {"missing title is the empty text; an unknown entity or bare ampersand also gives it",
       R"(<M><Video ratingKey="1"/><Video title="&nbsp;x" summary="fish & chips"/><Video title=""/></M>)",
       R"({"MediaContainer":{"Metadata":[{"Media":[],"ratingKey":"1","title":""},
          {"Media":[],"summary":"","title":""},{"Media":[],"title":""}]}})"},
      {"Part outside a Video, without file, and with an empty file",
       R"(<M><Part file="/stray.mkv"/><Video title="a"><Part id="1"/><Part file=""/><Part file="/x&amp;y.mkv"/></Video></M>)",
       R"({"MediaContainer":{"Metadata":[{"Media":[{"Part":[{"file":""},{"file":"/x&y.mkv"}]}],"title":"a"}]}})"},
      {"two start tags without an end: the first is thrown away",
       R"(<M><Video title="one"><Part file="/1"/><Video title="two"><Part file="/2"/></Video></M>)",
       R"({"MediaContainer":{"Metadata":[{"Media":[{"Part":[{"file":"/2"}]}],"title":"two"}]}})"},
      {"a mismatched end tag stops the reading, keeping what was finished",
       R"(<M><Video title="kept"/><Video title="open"></Media></Video><Video title="later"/></M>)",
       R"({"MediaContainer":{"Metadata":[{"Media":[],"title":"kept"}]}})"},
      {"an item left open at the end is dropped",
       R"(<M><Video title="done"></Video><Video title="open"><Part file="/p"/>)",
       R"({"MediaContainer":{"Metadata":[{"Media":[],"title":"done"}]}})"},
      {"other item kinds, prefixed and lower-case names give nothing",
       R"(<M><Track title="t"/><Photo title="p"/><Directory title="d"/><video title="v"/><x:Video title="x"/></M>)",
       R"({"MediaContainer":{"Metadata":[]}})"},
      {"an empty Video inside an open one keeps the open one current",
       R"(<M><Video title="outer"><Video title="inner"/><Part file="/o"/></Video></M>)",
       R"({"MediaContainer":{"Metadata":[{"Media":[],"title":"inner"},{"Media":[{"Part":[{"file":"/o"}]}],"title":"outer"}]}})"},
      {"duplicated attributes: the first one counts and the reading goes on",
       R"(<M><Video title="first" title="second" year="1" year="2"/><Video title="next"/></M>)",
       R"({"MediaContainer":{"Metadata":[{"Media":[],"title":"first","year":1},{"Media":[],"title":"next"}]}})"},
      {"HTML page", "<html><body><h1>Not found</h1></body></html>",
       R"({"MediaContainer":{"Metadata":[]}})"},
      {"empty text", "", R"({"MediaContainer":{"Metadata":[]}})"},
  };
  // The converter hands back a value and has no way to report an error, so a caller cannot tell an
  // HTML page from an empty library: both give an empty Metadata list.
  for (const auto& c : cases)
    EXPECT_EQ(xml_media_to_json(c.xml), Value::parse(c.expected)) << c.name;
}

TEST(XmlMediaToJson, KeysSerialiseInByteOrder) {
  // The attributes are given in descending order, so a converter that kept the source order would
  // fail the check below.
  Value doc = xml_media_to_json(
      R"(<M><Video year="1" title="t" ratingKey="r" guid="g"><Part file="f"/></Video></M>)");
  // Byte order puts capitals before small letters, which is why `Media` stands ahead of `guid`.
  EXPECT_EQ(
      doc.dump(),
      R"({"MediaContainer":{"Metadata":[{"Media":[{"Part":[{"file":"f"}]}],"guid":"g","ratingKey":"r","title":"t","year":1}]}})");
}

// An entry is taken at its start tag, unlike a Video, so a nested pair comes out in document
// order: `a`, then the `b` inside it. Self-closing entries count as well. Reading ends at the
// unmatched `</X>`, which loses `c` but keeps the two before it.
TEST(XmlDirectoryToJson, Documents) {
  // An entry needs at least one of key, ratingKey and title. With `key="k"` alone it gets an empty
  // title, and with just a `type` it is skipped. A value that cannot be unescaped, such as
  // `&copy;` or a bare ampersand, still counts as present. A repeated attribute keeps its first
  // value, so `title="a" title="b"` gives `a`, and an attribute without a value does not hide the
  // ones behind it.
  const Case cases[] = {
      {"shows with every attribute; others ignored; container attributes dropped",
       R"(<MediaContainer size="2" librarySectionID="2"><Directory ratingKey="10" key="/library/metadata/10/children" title="Show &amp; Tell" year="2001"/>
          <Directory ratingKey="11" key="/k/11" title="Other"><Genre tag="x"/></Directory></MediaContainer>)",
       R"({"MediaContainer":{"Directory":[{"key":"/library/metadata/10/children","ratingKey":"10","title":"Show & Tell"},
          {"key":"/k/11","ratingKey":"11","title":"Other"}]}})"},
      {"only a key gives an empty title; none of the three gives nothing",
       R"(<M><Directory key="k"/><Directory type="show"/><Directory ratingKey="r"></Directory></M>)",
       R"({"MediaContainer":{"Directory":[{"key":"k","title":""},{"ratingKey":"r","title":""}]}})"},
      {"an attribute that cannot be unescaped is present as the empty text",
       R"(<M><Directory title="&copy;" ratingKey="A&B"/></M>)",
       R"({"MediaContainer":{"Directory":[{"ratingKey":"","title":""}]}})"},
      {"nested directories count wherever they stand; a fault stops the reading",
       R"(<M><Hub><Directory title="a"><Directory title="b"/></Directory></Hub></X><Directory title="c"/></M>)",
       R"({"MediaContainer":{"Directory":[{"title":"a"},{"title":"b"}]}})"},
      {"a flagged attribute is skipped and the ones after it still count",
       R"(<M><Directory junk title="a" title="b" ratingKey="1"/></M>)",
       R"({"MediaContainer":{"Directory":[{"ratingKey":"1","title":"a"}]}})"},
      {"no directories", R"(<MediaContainer size="0"/>)", R"({"MediaContainer":{"Directory":[]}})"},
  };
  // Compared as parsed values, so the line breaks inside the longer expected texts have no effect.
  for (const auto& c : cases)
    EXPECT_EQ(xml_directory_to_json(c.xml), Value::parse(c.expected)) << c.name;
}

// The converter tests whether the text contains the word `MediaContainer`. It need not be XML at
// all, and the match respects case.
TEST(XmlSearchToJson, WordDecides) {
  // The one document this converter gives: the `Hub` and its show in the first input are not
  // carried over.
  const Value empty_hub = Value::parse(R"({"MediaContainer":{"Hub":[]}})");
  EXPECT_EQ(
      xml_search_to_json(
          R"(<MediaContainer size="1"><Hub type="show"><Directory title="x"/></Hub></MediaContainer>)"),
      empty_hub);
  EXPECT_EQ(xml_search_to_json("not xml at all, but it says MediaContainer"), empty_hub);
  // No value, as distinct from an empty list, lets the caller see that the text was no search
  // answer; answer_body_document then keeps such a text under `_raw`.
  EXPECT_EQ(xml_search_to_json("<mediacontainer/>"), std::nullopt);
  EXPECT_EQ(xml_search_to_json("<Hub/>"), std::nullopt);
}

// Collection converters: nullptr as the expected text means the conversion fails.
template <std::size_t N>
void expect_documents(const Case (&cases)[N], Result<Value> (*convert)(std::string_view)) {
  // The array is taken by reference so that its length is deduced, and the converter comes in as a
  // function pointer, so both collection converters run under the same rules.
  for (const auto& c : cases) {
    auto r = convert(c.xml);
    // Tested before the comparison because a null pointer cannot be parsed as JSON.
    if (!c.expected) {
      EXPECT_FALSE(r) << c.name;
      continue;
    }
    // ASSERT leaves this helper, not the test that called it, so the rows after a failed one are
    // skipped while the caller carries on with its next statement.
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, Value::parse(c.expected)) << c.name;
  }
}

// An entry is written at its end tag, so a self-closing Directory leaves nothing, the opposite of
// the show list above. Missing attributes are left out and not filled with empty text, so
// ratingKey 7 stands without a title.
TEST(XmlCollectionsToJson, Documents) {
  // With entry 2 opened inside entry 1, the second start tag replaces the first, the first end tag
  // writes 2, and the second end tag finds nothing open. Elements still open when the text ends
  // are tolerated and merely lose their entry, but a tag cut off in the middle or a mismatched end
  // tag fails the whole document, even when finished entries came before it.
  const Case cases[] = {
      {"rating key and title, each only when carried; other attributes and elements ignored",
       R"(<?xml version="1.0"?><MediaContainer size="3" title1="Movies"><Directory ratingKey="5" key="/library/collections/5/children" title="Heists &amp; Capers" childCount="3"><Genre tag="x"/></Directory>
          <Directory title="No key"></Directory><Directory ratingKey="7" type="collection"></Directory></MediaContainer>)",
       R"({"MediaContainer":{"Metadata":[{"ratingKey":"5","title":"Heists & Capers"},{"title":"No key"},{"ratingKey":"7"}]}})"},
      {"self-closing entries are skipped",
       R"(<MediaContainer><Directory ratingKey="1" title="a"/><Directory ratingKey="2" title="b"/></MediaContainer>)",
       R"({"MediaContainer":{"Metadata":[]}})"},
      {"a value that cannot be unescaped is the empty text",
       R"(<M><Directory title="&copy;" ratingKey="A&B"></Directory></M>)",
       R"({"MediaContainer":{"Metadata":[{"ratingKey":"","title":""}]}})"},
      {"a new entry discards the open one; an entry left open at the end is dropped",
       R"(<M><Directory ratingKey="1"><Directory ratingKey="2"></Directory></Directory><Directory ratingKey="3">)",
       R"({"MediaContainer":{"Metadata":[{"ratingKey":"2"}]}})"},
      {"names compare exactly, prefix and case included",
       R"(<M><p:Directory ratingKey="1"></p:Directory><directory ratingKey="2"></directory><Video ratingKey="3"></Video></M>)",
       R"({"MediaContainer":{"Metadata":[]}})"},
      {"a well-formed HTML page has no entries", "<html><body><p>Sign in</p></body></html>",
       R"({"MediaContainer":{"Metadata":[]}})"},
      {"a mismatched end tag fails, entries before it or not",
       R"(<M><Directory ratingKey="1"></Directory><Hub></M></Hub>)", nullptr},
      {"unclosed markup fails", R"(<M><Directory ratingKey="1")", nullptr},
  };
  expect_documents(cases, xml_collections_to_json);
  // The table compares parsed values, so the order of members in the text needs this separate
  // check, with `title` placed first in the XML.
  EXPECT_EQ(
      xml_collections_to_json(R"(<M><Directory title="t" ratingKey="r"></Directory></M>)")->dump(),
      R"({"MediaContainer":{"Metadata":[{"ratingKey":"r","title":"t"}]}})");
}

// `Video` and `Directory` share one place for the open entry, and the end tag of either kind
// closes it, whichever kind opened it. Self-closing elements give nothing here too, so item 12 is
// missing from the first result.
TEST(XmlCollectionItemsToJson, Documents) {
  // In `<Directory ratingKey="1"><Video></Video></Directory>` the Video start tag replaces entry 1
  // with an empty one, its end tag writes `{}`, and the Directory end tag finds nothing left. An
  // extra `</M>` after a complete document still fails it, although the entry had already been
  // read.
  const Case cases[] = {
      {"videos and directories give their rating key only; without one an empty object",
       R"(<MediaContainer size="4"><Video ratingKey="10" title="A" year="2001"><Media><Part file="/m/a.mkv"/></Media></Video>
          <Directory ratingKey="11" title="Show"></Directory><Video title="no key"></Video><Video ratingKey="12"/></MediaContainer>)",
       R"({"MediaContainer":{"Metadata":[{"ratingKey":"10"},{"ratingKey":"11"},{}]}})"},
      {"a Directory inside a Video takes over; the Video's end tag finds nothing open",
       R"(<M><Video ratingKey="1"><Directory ratingKey="2"></Directory></Video></M>)",
       R"({"MediaContainer":{"Metadata":[{"ratingKey":"2"}]}})"},
      {"a Video inside a Directory: the Video's end tag closes the entry",
       R"(<M><Directory ratingKey="1"><Video></Video></Directory></M>)",
       R"({"MediaContainer":{"Metadata":[{}]}})"},
      {"Track and Photo elements are not entries",
       R"(<M><Track ratingKey="1"></Track><Photo ratingKey="2"></Photo></M>)",
       R"({"MediaContainer":{"Metadata":[]}})"},
      {"a stray end tag fails", R"(<M><Video ratingKey="1"></Video></M></M>)", nullptr},
  };
  expect_documents(cases, xml_collection_items_to_json);
}

}  // namespace
}  // namespace mq::plex::api
