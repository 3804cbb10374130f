/*
 * Turns a server's section listing, in JSON or XML, into section records and plain lists of folder
 * paths. The JSON readers walk from MediaContainer to Directory to Location and check the kind of
 * value at each step. The XML readers handle one event at a time and remember in a flag whether a
 * Directory element is open, so a Location is tied to a section by its place in the stream. Small
 * helpers shared by the readers drop empty paths and sections that cannot be used. No state
 * outlives a call.
 */
#include "plex/api/sections.hpp"

#include "plex/xml/reader.hpp"

namespace mq::plex::api {
namespace {

// An entry that is not an object, or whose path is missing, not a string or empty, adds nothing.
void add_location_path(const json::Value& loc, std::vector<std::string>& out) {
  if (!loc.is_object()) return;
  auto it = loc.find("path");
  if (it != loc.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
    out.push_back(it->get<std::string>());
}

// A member of another kind is not converted: {"key": 5} gives the empty text, and usable() then
// turns the section down.
std::string string_member(const json::Value& obj, const char* name) {
  if (!obj.is_object()) return {};
  auto it = obj.find(name);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// A missing attribute and one that cannot be unescaped both give the empty text.
void read_section_attributes(const xml::Event& e, PlexLibraryDto& s) {
  for (const xml::Attribute& a : e.attributes()) {
    if (a.malformed) continue;
    std::string* target = a.name == "key"     ? &s.key
                          : a.name == "type"  ? &s.type
                          : a.name == "title" ? &s.title
                                              : nullptr;
    // Text that cannot be unescaped overwrites the field with the empty text, so a section with
    // such a title fails usable().
    if (target) *target = a.unescaped().value_or(std::string());
  }
}

void add_xml_paths(const xml::Event& e, std::vector<std::string>& out) {
  for (const xml::Attribute& a : e.attributes()) {
    if (a.malformed || a.name != "path") continue;
    auto v = a.unescaped();
    if (v && !v->empty()) out.push_back(std::move(*v));
  }
}

// The type may be empty; only key and title decide.
bool usable(const PlexLibraryDto& s) { return !s.key.empty() && !s.title.empty(); }

}  // namespace

std::vector<std::string> parse_roots_from_directory_json(const json::Value& entry) {
  std::vector<std::string> out;
  if (!entry.is_object()) return out;
  auto it = entry.find("Location");
  if (it == entry.end()) return out;
  if (it->is_array()) {
    for (const json::Value& loc : *it) add_location_path(loc, out);
  } else if (it->is_object()) {
    add_location_path(*it, out);
  }
  return out;
}

// The pointers lead into `doc`, so it must outlive the returned list and stay unchanged while the
// list is used.
std::optional<std::vector<const json::Value*>> json_section_entries(const json::Value& doc) {
  if (!doc.is_object()) return std::nullopt;
  auto mc = doc.find("MediaContainer");
  if (mc == doc.end() || !mc->is_object()) return std::nullopt;
  auto dir = mc->find("Directory");
  if (dir == mc->end()) return std::nullopt;
  std::vector<const json::Value*> entries;
  if (dir->is_array()) {
    for (const json::Value& e : *dir) entries.push_back(&e);
  } else {
    // Even a string or number becomes an entry here; the readers of single entries answer such a
    // value with empty fields and no folders.
    entries.push_back(&*dir);
  }
  return entries;
}

// An empty Directory list gives an empty vector, not nullopt, so callers can tell "no folders"
// from "not a section answer".
std::optional<std::vector<std::string>> parse_roots_from_json(const json::Value& doc) {
  auto entries = json_section_entries(doc);
  if (!entries) return std::nullopt;
  std::vector<std::string> out;
  for (const json::Value* e : *entries) {
    auto roots = parse_roots_from_directory_json(*e);
    out.insert(out.end(), roots.begin(), roots.end());
  }
  return out;
}

// The folders are left empty; fallback_sections_from_json fills them in afterwards.
PlexLibraryDto json_section_fields(const json::Value& entry) {
  return PlexLibraryDto{
      string_member(entry, "key"), string_member(entry, "type"), string_member(entry, "title"), {}};
}

std::vector<std::string> parse_roots_from_xml(std::string_view text) {
  std::vector<std::string> out;
  bool in_directory = false;
  xml::for_each_event(text, [&](const xml::Event& e) {
    if (e.name == "Directory") {
      // A self-closing Directory leaves the flag alone, since it has no end tag that would clear
      // it again.
      if (e.kind == xml::EventKind::Start)
        in_directory = true;
      else if (e.kind == xml::EventKind::End)
        in_directory = false;
    } else if (e.name == "Location") {
      if (e.kind == xml::EventKind::Empty || (e.kind == xml::EventKind::Start && in_directory))
        add_xml_paths(e, out);
    }
  });
  return out;
}

// The open section is gathered in `current` and joins the result only at its end tag, so a
// document cut short loses the section it was in.
std::vector<PlexLibraryDto> sections_from_xml(std::string_view text) {
  std::vector<PlexLibraryDto> out;
  PlexLibraryDto current;
  bool in_directory = false;
  xml::for_each_event(text, [&](const xml::Event& e) {
    if (e.name == "Directory") {
      if (e.kind == xml::EventKind::Start) {
        // read_section_attributes writes only the attributes it meets, so without this reset a
        // missing title would be inherited from the section before.
        current = PlexLibraryDto{};
        read_section_attributes(e, current);
        in_directory = true;
      } else if (e.kind == xml::EventKind::End) {
        if (usable(current)) out.push_back(current);
        current.roots.clear();
        in_directory = false;
      } else if (e.kind == xml::EventKind::Empty) {
        // A record of its own keeps a self-closing element from disturbing a section that is still
        // open in `current`.
        PlexLibraryDto s;
        read_section_attributes(e, s);
        if (usable(s)) out.push_back(std::move(s));
      }
    } else if (e.name == "Location" && in_directory &&
               (e.kind == xml::EventKind::Start || e.kind == xml::EventKind::Empty)) {
      add_xml_paths(e, current.roots);
    }
  });
  return out;
}

std::vector<PlexLibraryDto> fallback_sections_from_json(const json::Value& doc) {
  std::vector<PlexLibraryDto> out;
  if (!doc.is_object()) return out;
  auto mc = doc.find("MediaContainer");
  if (mc == doc.end() || !mc->is_object()) return out;
  auto dir = mc->find("Directory");
  // Unlike json_section_entries, a Directory that is a single object gives no sections here.
  if (dir == mc->end() || !dir->is_array()) return out;
  for (const json::Value& e : *dir) {
    PlexLibraryDto s = json_section_fields(e);
    if (!usable(s)) continue;
    s.roots = parse_roots_from_directory_json(e);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<PlexLibraryDto> fallback_sections_from_xml(std::string_view text) {
  std::vector<PlexLibraryDto> out;
  // A section counts from its start tag on (a document cut short keeps it); the folders inside
  // it are added to it as they come.
  bool collecting = false;
  xml::for_each_event(text, [&](const xml::Event& e) {
    if (e.name == "Directory") {
      if (e.kind == xml::EventKind::Start) {
        PlexLibraryDto s;
        read_section_attributes(e, s);
        // For an unusable section this turns collecting off; otherwise its folders would be added
        // to the section stored before it.
        collecting = usable(s);
        if (collecting) out.push_back(std::move(s));
      } else if (e.kind == xml::EventKind::End) {
        collecting = false;
      }
    } else if (e.name == "Location" && collecting && e.kind != xml::EventKind::End) {
      // out.back() is the open section: collecting is set only when that section has just been
      // pushed.
      add_xml_paths(e, out.back().roots);
    }
  });
  return out;
}

}  // namespace mq::plex::api
