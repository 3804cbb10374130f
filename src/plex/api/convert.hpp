#pragma once
// XML answers of a server turned into the JSON document shape the page reads. Pure functions:
// no I/O, no logging. They never fail: a fault in the XML ends the reading and the document
// holds what was finished before it.
#include <optional>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::plex::api {

// {"MediaContainer":{"Metadata":[...]}} from the `Video` elements (and their `Part` files).
json::Value xml_media_to_json(std::string_view text);

// {"MediaContainer":{"Directory":[...]}} from every `Directory` element with a title, a
// ratingKey or a key.
json::Value xml_directory_to_json(std::string_view text);

// {"MediaContainer":{"Hub":[]}} when the text names MediaContainer at all, else nothing. The
// text is not read as XML.
std::optional<json::Value> xml_search_to_json(std::string_view text);

// The collection reads' converters are stricter: any fault in the XML fails the conversion (the
// caller then hands the text on as it is). Entries are the start tags of the entry elements up
// to their end tags; a self-closing entry element carries nothing and is skipped.

// {"MediaContainer":{"Metadata":[...]}} from `Directory` entries: ratingKey and title, each when
// the element carries it.
Result<json::Value> xml_collections_to_json(std::string_view text);

// {"MediaContainer":{"Metadata":[...]}} from `Video` and `Directory` entries: ratingKey when the
// element carries it (an entry without one is {}).
Result<json::Value> xml_collection_items_to_json(std::string_view text);

// The integer rule of the converters: optional sign, one or more ASCII digits, within i64.
std::optional<std::int64_t> parse_strict_i64(std::string_view text);

}  // namespace mq::plex::api
