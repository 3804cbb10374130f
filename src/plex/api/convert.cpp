/*
 * Converts XML answers into JSON documents with a single list under MediaContainer. The media and
 * directory converters take events through a callback, while the two collection converters share a
 * loop that pulls events from a reader and passes its errors on. Attributes are copied by fixed
 * lists of names, and malformed ones are skipped. The search converter does not walk the XML at
 * all.
 */
#include "plex/api/convert.hpp"

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "plex/xml/reader.hpp"

namespace mq::plex::api {
namespace {

// Video attributes copied as text, each under its own name.
constexpr std::array<std::string_view, 15> kTextAttributes = {
    "title",         "ratingKey", "edition",          "editionTitle", "genre",
    "contentRating", "studio",    "director",         "writer",       "country",
    "tagline",       "summary",   "grandparentTitle", "parentTitle",  "guid"};

// Attributes stored as JSON numbers, provided parse_strict_i64 accepts them.
constexpr std::array<std::string_view, 3> kIntegerAttributes = {"year", "index", "parentIndex"};

// One Video while it is being read: its copied attributes, and the file of each Part found inside
// it. item_to_json joins the two at the end.
struct Item {
  json::Value fields = json::Value::object();
  std::vector<std::string> files;
};

// A value that cannot be unescaped still counts as present, as the empty text.
std::string value_of(const xml::Attribute& a) { return a.unescaped().value_or(std::string()); }

Item make_item(const xml::Event& e) {
  Item item;
  for (const xml::Attribute& a : e.attributes()) {
    if (a.malformed) continue;
    bool is_int = false;
    for (std::string_view k : kIntegerAttributes) {
      if (a.name == k) {
        is_int = true;
        break;
      }
    }
    if (is_int) {
      // A value that is no strict integer leaves the member out: year="1994" gives 1994,
      // year="19x4" gives no year.
      if (auto v = parse_strict_i64(value_of(a))) item.fields[std::string(a.name)] = *v;
      continue;
    }
    for (std::string_view k : kTextAttributes) {
      if (a.name == k) {
        item.fields[std::string(a.name)] = value_of(a);
        break;
      }
    }
  }
  // Every item has a title, if only the empty text.
  if (!item.fields.contains("title")) item.fields["title"] = "";
  return item;
}

// All files of a Video go into a single Media entry, one Part object each: two files give one
// Media with two Parts. Without files Media is an empty array, so the member is present in either
// case.
json::Value item_to_json(Item&& item) {
  json::Value media = json::Value::array();
  if (!item.files.empty()) {
    json::Value parts = json::Value::array();
    for (std::string& f : item.files) parts.push_back(json::Value{{"file", std::move(f)}});
    media.push_back(json::Value{{"Part", std::move(parts)}});
  }
  item.fields["Media"] = std::move(media);
  return std::move(item.fields);
}

json::Value wrap(const char* list_name, json::Value list) {
  json::Value container = json::Value::object();
  container[list_name] = std::move(list);
  json::Value doc = json::Value::object();
  doc["MediaContainer"] = std::move(container);
  return doc;
}

}  // namespace

// Takes an optional sign and then ASCII digits only; white space, a lone sign, empty text and
// values out of range give nullopt. For "-42" the running value goes 0, -4, -42; for "+42" the
// same value is negated at the end.
std::optional<std::int64_t> parse_strict_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate negatively so that the i64 minimum fits.
  std::int64_t v = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    // Tests before multiplying, as signed overflow is undefined. The division truncates toward
    // zero, which makes the bound exact: at v = -922337203685477580 the digit 8 passes and reaches
    // the minimum, while 9 has the bound -922337203685477579 and is refused.
    if (v < (kMin + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is out
    // of range.
    if (v == kMin) return std::nullopt;
    v = -v;
  }
  return v;
}

// `current` is the Video whose end tag is awaited. Its Parts add their files to it at whatever
// depth they lie, and the end tag moves it to `finished`. A Video still open when the events stop
// is not listed.
json::Value xml_media_to_json(std::string_view text) {
  std::vector<Item> finished;
  std::optional<Item> current;
  xml::for_each_event(text, [&](const xml::Event& e) {
    if (e.kind == xml::EventKind::Start && e.name == "Video") {
      // A Video started inside another replaces it, and the outer one is lost.
      current = make_item(e);
    } else if (e.kind == xml::EventKind::Empty && e.name == "Video") {
      // An empty element has no end tag and no Parts, so it is finished at once and `current`
      // stays as it was.
      finished.push_back(make_item(e));
    } else if ((e.kind == xml::EventKind::Start || e.kind == xml::EventKind::Empty) &&
               e.name == "Part") {
      // Parts outside a Video belong to no item.
      if (!current) return;
      for (const xml::Attribute& a : e.attributes()) {
        if (!a.malformed && a.name == "file") current->files.push_back(value_of(a));
      }
    } else if (e.kind == xml::EventKind::End && e.name == "Video") {
      if (current) finished.push_back(std::move(*current));
      current.reset();
    }
  });
  json::Value list = json::Value::array();
  for (Item& item : finished) list.push_back(item_to_json(std::move(item)));
  return wrap("Metadata", std::move(list));
}

// An entry needs its attributes alone, so start and empty tags are treated alike and end tags are
// ignored.
json::Value xml_directory_to_json(std::string_view text) {
  json::Value list = json::Value::array();
  xml::for_each_event(text, [&](const xml::Event& e) {
    if ((e.kind != xml::EventKind::Start && e.kind != xml::EventKind::Empty) ||
        e.name != "Directory")
      return;
    json::Value entry = json::Value::object();
    for (const xml::Attribute& a : e.attributes()) {
      if (a.malformed) continue;
      if (a.name == "title" || a.name == "ratingKey" || a.name == "key")
        entry[std::string(a.name)] = value_of(a);
    }
    // Must come before the title is filled in, or a Directory with none of the three attributes
    // would be listed with an empty title.
    if (entry.empty()) return;
    if (!entry.contains("title")) entry["title"] = "";
    list.push_back(std::move(entry));
  });
  return wrap("Directory", std::move(list));
}

namespace {

// One pass of a collection converter. `entry` names the entry elements; `keep` the attributes
// an entry takes.
Result<json::Value> collection_entries(std::string_view text, bool (*entry)(std::string_view),
                                       bool (*keep)(std::string_view)) {
  json::Value list = json::Value::array();
  std::optional<json::Value> open;
  xml::Reader reader(text);
  for (;;) {
    auto ev = reader.next();
    // A reader error discards the entries gathered so far; the caller gets the error and no
    // partial list.
    if (!ev) return err(ev.error());
    if (ev->kind == xml::EventKind::Eof) break;
    if (!entry(ev->name)) continue;
    if (ev->kind == xml::EventKind::Start) {
      json::Value e = json::Value::object();
      for (const xml::Attribute& a : ev->attributes()) {
        if (!a.malformed && keep(a.name)) e[std::string(a.name)] = value_of(a);
      }
      open = std::move(e);  // an entry still open is dropped
    } else if (ev->kind == xml::EventKind::End && open) {
      // The end tag lists the entry, even one that kept no attributes. With nested entries the
      // inner start has replaced the outer, so the inner is listed and the outer end tag finds
      // nothing open.
      list.push_back(std::move(*open));
      open.reset();
    }
  }
  return wrap("Metadata", std::move(list));
}

}  // namespace

Result<json::Value> xml_collections_to_json(std::string_view text) {
  // The lambdas are passed as plain function pointers, so they must not capture anything.
  return collection_entries(
      text, [](std::string_view n) { return n == "Directory"; },
      [](std::string_view a) { return a == "ratingKey" || a == "title"; });
}

Result<json::Value> xml_collection_items_to_json(std::string_view text) {
  return collection_entries(
      text, [](std::string_view n) { return n == "Video" || n == "Directory"; },
      [](std::string_view a) { return a == "ratingKey"; });
}

// Decides by a substring search, without parsing. A match gives an empty Hub list; nullopt makes
// answer_body_document keep the raw text.
std::optional<json::Value> xml_search_to_json(std::string_view text) {
  if (text.find("MediaContainer") == std::string_view::npos) return std::nullopt;
  return wrap("Hub", json::Value::array());
}

}  // namespace mq::plex::api
