#include "plex/api/body.hpp"

#include <cstdint>

#include "core/text/percent.hpp"
#include "core/text/utf8.hpp"
#include "plex/api/convert.hpp"

namespace mq::plex::api {
namespace {

using text::is_white_space;

// Decodes the code point starting at s[i] (valid UTF-8 assumed; a stray byte is taken as itself).
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char c = s[i];
  auto cont = [&](std::size_t k) { return i + k < s.size() ? (static_cast<unsigned char>(s[i + k]) & 0x3F) : 0u; };
  if (c < 0x80) { len = 1; return c; }
  if ((c >> 5) == 6 && i + 1 < s.size()) { len = 2; return ((c & 0x1F) << 6) | cont(1); }
  if ((c >> 4) == 14 && i + 2 < s.size()) { len = 3; return ((c & 0x0F) << 12) | (cont(1) << 6) | cont(2); }
  if ((c >> 3) == 30 && i + 3 < s.size()) {
    len = 4;
    return ((c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
  }
  len = 1;
  return 0xFFFD;
}

// Start of the code point that ends at byte end-1.
std::size_t start_of_last(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  std::size_t steps = 0;
  while (i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
    --i;
    ++steps;
  }
  return i;
}

std::optional<json::Value> parse_json(std::string_view text, std::string* error) {
  auto r = json::parse(text);
  if (!r) {
    if (error) *error = r.error();
    return std::nullopt;
  }
  return std::move(r).value();
}

}  // namespace

std::string_view trim_unicode_ws(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t len;
    if (!is_white_space(decode_at(s, b, len))) break;
    b += len;
  }
  std::size_t e = s.size();
  while (e > b) {
    std::size_t st = start_of_last(s, e);
    if (st < b) st = e - 1;
    std::size_t len;
    std::uint32_t cp = decode_at(s, st, len);
    if (st + len != e || !is_white_space(cp)) break;
    e = st;
  }
  return s.substr(b, e - b);
}

std::string percent_encode(std::string_view text) { return mq::text::percent_encode(text); }

json::Value raw_object(std::string_view text) {
  json::Value v = json::Value::object();
  v["_raw"] = std::string(text);
  return v;
}

json::Value reshape_show_list(const json::Value& doc) {
  if (!doc.is_object()) return doc;
  auto mc = doc.find("MediaContainer");
  if (mc == doc.end()) return doc;
  json::Value list = json::Value::array();
  if (mc->is_object()) {
    auto dir = mc->find("Directory");
    auto meta = mc->find("Metadata");
    if (dir != mc->end() && dir->is_array()) list = *dir;
    else if (dir != mc->end() && dir->is_object()) list.push_back(*dir);
    else if (meta != mc->end() && meta->is_array()) list = *meta;
  }
  json::Value container = json::Value::object();
  container["Directory"] = std::move(list);
  json::Value out = json::Value::object();
  out["MediaContainer"] = std::move(container);
  return out;
}

json::Value answer_body_document(std::string_view text, Converter converter) {
  std::string_view trimmed = trim_unicode_ws(text);
  if (trimmed.empty()) return raw_object(text);
  const char first = trimmed.front();
  if (first == '{' || first == '[') {
    auto v = parse_json(trimmed, nullptr);
    if (!v) return raw_object(text);
    return converter == Converter::Shows ? reshape_show_list(*v) : std::move(*v);
  }
  if (first == '<') {
    switch (converter) {
      case Converter::Shows: return xml_directory_to_json(text);
      case Converter::Media: return xml_media_to_json(text);
      case Converter::Search: {
        auto doc = xml_search_to_json(text);
        return doc ? std::move(*doc) : raw_object(text);
      }
    }
  }
  return raw_object(text);
}

Result<json::Value> content_body_document(std::string_view text) {
  std::string_view trimmed = trim_unicode_ws(text);
  if (trimmed.empty()) return json::Value(std::string(text));
  const char first = trimmed.front();
  if (first == '<') return xml_media_to_json(text);
  if (first == '{' || first == '[') {
    std::string error;
    auto v = parse_json(trimmed, &error);
    if (!v) return err("JSON parse error: " + error);
    return std::move(*v);
  }
  return json::Value(std::string(text));
}

}  // namespace mq::plex::api
