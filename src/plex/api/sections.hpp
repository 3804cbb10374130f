#pragma once
// Library sections and their root folders as a server reports them, in JSON or in XML.
// Pure readers: they never fail; what they do not recognise gives fewer entries.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace mq::plex::api {

struct PlexLibraryDto {
  std::string key;
  std::string type;
  std::string title;
  std::vector<std::string> roots;
  friend bool operator==(const PlexLibraryDto&, const PlexLibraryDto&) = default;
};
MQ_JSON_RECORD(PlexLibraryDto, key, type, title, roots)

// Folder paths of one JSON section entry (its `Location`, a list or one object).
std::vector<std::string> parse_roots_from_directory_json(const json::Value& entry);

// Folder paths of a whole JSON answer; nothing when it has no MediaContainer.Directory.
std::optional<std::vector<std::string>> parse_roots_from_json(const json::Value& doc);

// Folder paths of an XML answer: `Location` paths inside `Directory` elements, and
// self-closing `Location` elements wherever they stand.
std::vector<std::string> parse_roots_from_xml(std::string_view text);

// The section entries of a JSON answer: the elements of MediaContainer.Directory when it is a
// list, or Directory itself as the one entry otherwise; nothing when either member is missing.
std::optional<std::vector<const json::Value*>> json_section_entries(const json::Value& doc);

// key, type and title of one JSON entry: string members, else the empty text.
PlexLibraryDto json_section_fields(const json::Value& entry);

// Sections of an XML section list with the `Location` folders each `Directory` holds
// (self-closing `Directory` elements give sections without folders). Sections without key or
// title are left out; reading stops at the first fault, keeping what was found.
std::vector<PlexLibraryDto> sections_from_xml(std::string_view text);

// The blocking fallback's readings: only `Directory` list elements (JSON) and only `Directory`
// start tags (XML) count; each keeps the `Location` folders the answer gives it.
std::vector<PlexLibraryDto> fallback_sections_from_json(const json::Value& doc);
std::vector<PlexLibraryDto> fallback_sections_from_xml(std::string_view text);

}  // namespace mq::plex::api
