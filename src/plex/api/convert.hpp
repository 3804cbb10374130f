#pragma once
// XML answers of a server turned into the JSON document shape the page reads. Pure functions:
// no I/O, no logging. They never fail: a fault in the XML ends the reading and the document
// holds what was finished before it.
#include <optional>
#include <string_view>

#include "core/json/json.hpp"

namespace mq::plex::api {

// {"MediaContainer":{"Metadata":[...]}} from the `Video` elements (and their `Part` files).
json::Value xml_media_to_json(std::string_view text);

// {"MediaContainer":{"Directory":[...]}} from every `Directory` element with a title, a
// ratingKey or a key.
json::Value xml_directory_to_json(std::string_view text);

// {"MediaContainer":{"Hub":[]}} when the text names MediaContainer at all, else nothing. The
// text is not read as XML.
std::optional<json::Value> xml_search_to_json(std::string_view text);

// The integer rule of the converters: optional sign, one or more ASCII digits, within i64.
std::optional<std::int64_t> parse_strict_i64(std::string_view text);

}  // namespace mq::plex::api
