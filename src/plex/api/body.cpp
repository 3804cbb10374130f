/*
 * Turns the text of an answer into JSON by looking at its first character that is not white space:
 * a brace or bracket goes to the JSON parser, "<" to one of the XML converters, and the rest is
 * kept as text. The show, episode and search path cannot fail and falls back to the raw object.
 * The content and collection path falls back to a JSON string and reports JSON that does not parse
 * as an error.
 */
#include "plex/api/body.hpp"

#include "core/text/percent.hpp"
#include "core/text/unicode.hpp"
#include "plex/api/convert.hpp"

namespace mq::plex::api {
namespace {

// `error` may be null when the caller has no use for the parser's message.
std::optional<json::Value> parse_json(std::string_view text, std::string* error) {
  auto r = json::parse(text);
  if (!r) {
    if (error) *error = r.error();
    return std::nullopt;
  }
  return std::move(r).value();
}

}  // namespace

std::string percent_encode(std::string_view text) { return mq::text::percent_encode(text); }

json::Value raw_object(std::string_view text) {
  json::Value v = json::Value::object();
  v["_raw"] = std::string(text);
  return v;
}

// A document that is no object, or has no MediaContainer, comes back unchanged. Otherwise the
// container is rebuilt with Directory as its one member, so its other members are dropped, and the
// list is empty when no case below fits.
json::Value reshape_show_list(const json::Value& doc) {
  if (!doc.is_object()) return doc;
  auto mc = doc.find("MediaContainer");
  if (mc == doc.end()) return doc;
  json::Value list = json::Value::array();
  if (mc->is_object()) {
    auto dir = mc->find("Directory");
    auto meta = mc->find("Metadata");
    // Directory wins over Metadata, even as an empty array. A single Directory object becomes a
    // list of one, so readers of the result find an array either way.
    if (dir != mc->end() && dir->is_array())
      list = *dir;
    else if (dir != mc->end() && dir->is_object())
      list.push_back(*dir);
    else if (meta != mc->end() && meta->is_array())
      list = *meta;
  }
  json::Value container = json::Value::object();
  container["Directory"] = std::move(list);
  json::Value out = json::Value::object();
  out["MediaContainer"] = std::move(container);
  return out;
}

json::Value answer_body_document(std::string_view text, Converter converter) {
  // The trimmed view serves to choose the format and to parse JSON; the fallbacks keep the
  // untrimmed text.
  std::string_view trimmed = mq::text::trim_white_space(text);
  if (trimmed.empty()) return raw_object(text);
  const char first = trimmed.front();
  if (first == '{' || first == '[') {
    auto v = parse_json(trimmed, nullptr);
    if (!v) return raw_object(text);
    return converter == Converter::Shows ? reshape_show_list(*v) : std::move(*v);
  }
  if (first == '<') {
    switch (converter) {
      case Converter::Shows:
        return xml_directory_to_json(text);
      case Converter::Media:
        return xml_media_to_json(text);
      case Converter::Search: {
        auto doc = xml_search_to_json(text);
        return doc ? std::move(*doc) : raw_object(text);
      }
    }
  }
  return raw_object(text);
}

namespace {

// JSON parsed (or "JSON parse error: ..."), XML through `convert`, anything else as a JSON
// string holding the whole text.
template <class Convert>
Result<json::Value> string_or_document(std::string_view text, Convert&& convert) {
  // Empty or blank text is no error here: it comes back as a JSON string with its white space
  // intact.
  std::string_view trimmed = mq::text::trim_white_space(text);
  if (trimmed.empty()) return json::Value(std::string(text));
  const char first = trimmed.front();
  if (first == '<') return convert(text);
  if (first == '{' || first == '[') {
    std::string error;
    auto v = parse_json(trimmed, &error);
    if (!v) return err("JSON parse error: " + error);
    return std::move(*v);
  }
  return json::Value(std::string(text));
}

}  // namespace

Result<json::Value> content_body_document(std::string_view text) {
  return string_or_document(text, [](std::string_view t) { return xml_media_to_json(t); });
}

Result<json::Value> collection_body_document(std::string_view text, CollectionConverter converter) {
  return string_or_document(text, [converter](std::string_view t) {
    // Both converters fail when the XML reader reports an error; the whole text then stands in for
    // the document.
    auto doc = converter == CollectionConverter::Collections ? xml_collections_to_json(t)
                                                             : xml_collection_items_to_json(t);
    return doc ? std::move(doc).value() : json::Value(std::string(t));
  });
}

}  // namespace mq::plex::api
