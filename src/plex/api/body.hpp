#pragma once
// How the library reads turn an answer text into the JSON they hand to the page.
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::plex::api {

// Every byte but ASCII letters, digits, "-", ".", "_" and "~" as "%" and two upper-case hex digits.
std::string percent_encode(std::string_view text);

// {"_raw": text}
json::Value raw_object(std::string_view text);

// Shows answers keep only the show list, under MediaContainer.Directory.
json::Value reshape_show_list(const json::Value& doc);

enum class Converter { Shows, Media, Search };

// The answer of a 2xx show, episode or search read: JSON parsed (shows reshaped), XML converted,
// anything else (empty, unparseable, an XML search without MediaContainer) as {"_raw": text}.
json::Value answer_body_document(std::string_view text, Converter converter);

// The answer of a 2xx library content read: JSON parsed, XML as the media document, other
// text as a JSON string; JSON that does not parse fails with "JSON parse error: ...".
Result<json::Value> content_body_document(std::string_view text);

enum class CollectionConverter { Collections, Items };

// The answer of a 2xx collection read: as a content read, but XML through the collection
// converter, and XML it cannot read as the whole text in a JSON string.
Result<json::Value> collection_body_document(std::string_view text, CollectionConverter converter);

}  // namespace mq::plex::api
