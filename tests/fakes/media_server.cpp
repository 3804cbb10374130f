// The fake media server's answers are built from the fixture at each request, so a test that
// posts a new fixture sees the new library at once.
#include "fakes/media_server.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "core/text/ascii.hpp"

namespace mq::fakes {

namespace {

using json::Value;

// A 2 × 3 PNG in the dark theme's accent colour: the poster of every item without its own file.
constexpr unsigned char kPoster[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x08, 0x02, 0x00, 0x00, 0x00, 0x36,
    0x88, 0x49, 0xd6, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60,
    0xdb, 0x76, 0x05, 0x88, 0x18, 0x50, 0x28, 0x00, 0x5d, 0xb1, 0x09, 0x61, 0x66, 0xfe, 0x3d,
    0x64, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Members of the fixture that shape the tree and are not the server's own item members.
const char* const kTreeMembers[] = {"file",   "collections", "seasons", "episodes",
                                    "albums", "tracks",      "disc"};

// One scripted rule. The members read by matches() are conditions; the others describe what
// happens to the answer. An empty method or query and an unset tls set no condition, but the path
// is compared in every case, so a rule for any path needs "*".
struct Rule {
  std::string method;
  std::string path;
  std::string query;
  // Unset means that the ordinary answer is kept and the rule adds just its delays and connection
  // behaviour; body and content_type are then not used.
  std::optional<int> status;
  std::string body;
  std::string content_type = "text/plain";
  int delay_ms = 0;
  int body_delay_ms = 0;
  // Uses left, counted down by take_rule() in the stored rule. Unset means no limit.
  std::optional<long> times;
  bool never_answer = false;
  bool close_silently = false;
  bool cut_off = false;
  std::optional<bool> tls;

  bool matches(const Recorded& r) const {
    if (!method.empty() && method != r.method) return false;
    if (tls && *tls != r.tls) return false;
    if (!query.empty() && r.query.find(query) == std::string::npos) return false;
    if (!path.empty() && path.back() == '*')
      return r.path.starts_with(std::string_view(path).substr(0, path.size() - 1));
    return path == r.path;
  }
};

// Gives scalars the form they have in XML attributes, so true becomes "1" and false "0". Null,
// objects and arrays give an empty string, which str() uses to tell that a value has no text form.
std::string text_of(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  if (v.is_number_integer() || v.is_number_unsigned()) return std::to_string(v.get<long long>());
  if (v.is_number()) return json::write_compact(v);
  return {};
}

// Numbers are accepted as text, so a fixture may write ratingKey as 5 or "5". The fallback serves
// for a missing or null member and for an object or array; a string that is present but empty is
// returned as it is.
std::string str(const Value& obj, const char* key, std::string fallback = {}) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  std::string t = text_of(*it);
  return t.empty() && !it->is_string() ? fallback : t;
}

// Takes JSON numbers alone: the string "5" gives the fallback, and 2.9 is cut to 2.
long long num(const Value& obj, const char* key, long long fallback) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return fallback;
  return it->get<long long>();
}

// Just a JSON true counts; 1 and "true" are read as false.
bool flag(const Value& obj, const char* key) {
  if (!obj.is_object()) return false;
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// Returns a reference into obj, or to one shared empty array when the member is missing or not an
// array. Callers can loop without a check, but obj must outlive the reference.
const Value& list(const Value& obj, const char* key) {
  static const Value empty = Value::array();
  if (!obj.is_object()) return empty;
  auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? *it : empty;
}

// Section keys of digits are numbers in the server's own answers.
Value section_id(const std::string& key) {
  // The length limit keeps the number to nine digits, which std::stoll can always hold. "7"
  // becomes 7, while "tv" and a ten-digit key stay strings.
  if (!key.empty() && key.size() < 10 && key.find_first_not_of("0123456789") == std::string::npos)
    return std::stoll(key);
  return key;
}

std::string lower(std::string_view s) { return text::ascii_lower(std::string(s)); }

// An empty query matches nothing rather than everything. Otherwise it is a substring test that
// ignores ASCII case.
bool title_matches(const Value& item, const std::string& query) {
  return !query.empty() && lower(str(item, "title")).find(lower(query)) != std::string::npos;
}

// The item's own members, without the ones that describe the tree.
Value base_item(const Value& src, const char* type) {
  Value o = Value::object();
  if (src.is_object()) {
    for (auto it = src.begin(); it != src.end(); ++it) {
      bool tree = false;
      for (const char* m : kTreeMembers) tree = tree || it.key() == m;
      if (!tree) o[it.key()] = it.value();
    }
  }
  // Written after the copy so that these members win over the fixture's own. A numeric ratingKey
  // also becomes a string here, the form in which it is used in paths.
  const std::string rk = str(src, "ratingKey");
  o["ratingKey"] = rk;
  o["type"] = type;
  o["key"] = "/library/metadata/" + rk;
  const std::string file = str(src, "file");
  // The fixture's flat file path was left out of the copy above and returns here inside one Media
  // with one Part. An item without a file has no Media added.
  if (!file.empty())
    o["Media"] = Value::array({{{"id", 1}, {"Part", Value::array({{{"id", 1}, {"file", file}}})}}});
  const Value& collections = list(src, "collections");
  // Turns ["A", "B"] into [{"tag": "A"}, {"tag": "B"}]. collections() and the collection items
  // route read this built member, not the fixture's list.
  if (!collections.empty()) {
    Value tags = Value::array();
    for (const Value& c : collections) tags.push_back({{"tag", text_of(c)}});
    o["Collection"] = tags;
  }
  return o;
}

// Every entry builder calls this last, so the section's key and title replace members of the same
// name copied from the fixture.
void in_section(Value& o, const Value& section) {
  o["librarySectionID"] = section_id(str(section, "key"));
  o["librarySectionTitle"] = str(section, "title");
}

Value movie(const Value& section, const Value& item) {
  Value o = base_item(item, "movie");
  in_section(o, section);
  return o;
}

std::size_t leaf_count(const Value& show) {
  std::size_t n = 0;
  for (const Value& season : list(show, "seasons")) n += list(season, "episodes").size();
  return n;
}

// A show with two seasons of 3 and 2 episodes gets childCount 2 and leafCount 5. The key set by
// base_item() is replaced by one that ends in /children.
Value show_entry(const Value& section, const Value& show) {
  Value o = base_item(show, "show");
  o["key"] = "/library/metadata/" + str(show, "ratingKey") + "/children";
  o["childCount"] = list(show, "seasons").size();
  o["leafCount"] = leaf_count(show);
  in_section(o, section);
  return o;
}

// Flattens the tree: an episode leaves its season and show behind, so what a client needs of them
// is copied into parent and grandparent members. A season without an index counts as 1 and,
// without a title, is called "Season 1".
Value episode(const Value& section, const Value& show, const Value& season, const Value& ep) {
  Value o = base_item(ep, "episode");
  const long long s = num(season, "index", 1);
  o["parentIndex"] = s;
  o["parentTitle"] = str(season, "title", "Season " + std::to_string(s));
  // Left out when the season has no key, so that the answer doesn't carry an empty one.
  if (!str(season, "ratingKey").empty()) o["parentRatingKey"] = str(season, "ratingKey");
  o["grandparentTitle"] = str(show, "title");
  o["grandparentRatingKey"] = str(show, "ratingKey");
  if (!str(show, "thumb").empty()) o["grandparentThumb"] = str(show, "thumb");
  in_section(o, section);
  return o;
}

Value artist_entry(const Value& section, const Value& artist) {
  Value o = base_item(artist, "artist");
  o["key"] = "/library/metadata/" + str(artist, "ratingKey") + "/children";
  o["childCount"] = list(artist, "albums").size();
  in_section(o, section);
  return o;
}

Value track(const Value& section, const Value& artist, const Value& album, const Value& t) {
  Value o = base_item(t, "track");
  // For a track the parent index is the disc, 1 when none is given, and not the position of the
  // album. The disc member itself is dropped by base_item().
  o["parentIndex"] = num(t, "disc", 1);
  o["parentTitle"] = str(album, "title");
  if (!str(album, "ratingKey").empty()) o["parentRatingKey"] = str(album, "ratingKey");
  // Copied as a JSON value, so a numeric year stays a number.
  if (album.is_object() && album.contains("year")) o["parentYear"] = album["year"];
  o["grandparentTitle"] = str(artist, "title");
  o["grandparentRatingKey"] = str(artist, "ratingKey");
  in_section(o, section);
  return o;
}

std::vector<Value> episodes_of(const Value& section, const Value& show) {
  std::vector<Value> out;
  for (const Value& season : list(show, "seasons"))
    for (const Value& ep : list(season, "episodes"))
      out.push_back(episode(section, show, season, ep));
  return out;
}

std::vector<Value> tracks_of(const Value& section, const Value& artist) {
  std::vector<Value> out;
  for (const Value& album : list(artist, "albums"))
    for (const Value& t : list(album, "tracks")) out.push_back(track(section, artist, album, t));
  return out;
}

// Every leaf of a section: movies, episodes or tracks.
std::vector<Value> leaves(const Value& section) {
  // A missing or unknown type falls through to the last branch, which reads "items" and treats
  // them as movies.
  const std::string type = str(section, "type");
  std::vector<Value> out;
  if (type == "show") {
    for (const Value& show : list(section, "shows")) {
      auto eps = episodes_of(section, show);
      out.insert(out.end(), eps.begin(), eps.end());
    }
  } else if (type == "artist") {
    for (const Value& artist : list(section, "artists")) {
      auto ts = tracks_of(section, artist);
      out.insert(out.end(), ts.begin(), ts.end());
    }
  } else {
    for (const Value& item : list(section, "items")) out.push_back(movie(section, item));
  }
  return out;
}

// The section's top-level entries: movies, shows or artists.
std::vector<Value> top_entries(const Value& section) {
  // Chooses by type as leaves() does, and the two must stay in step: in a movie section both give
  // the same list.
  const std::string type = str(section, "type");
  std::vector<Value> out;
  if (type == "show") {
    for (const Value& show : list(section, "shows")) out.push_back(show_entry(section, show));
  } else if (type == "artist") {
    for (const Value& artist : list(section, "artists"))
      out.push_back(artist_entry(section, artist));
  } else {
    for (const Value& item : list(section, "items")) out.push_back(movie(section, item));
  }
  return out;
}

// ---- Answer documents --------------------------------------------------------------------------

void xml_escape(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // An XML parser turns a literal line break inside an attribute into a space, so it must be
      // written as a character reference to survive.
      case '\n':
        out += "&#10;";
        break;
      default:
        out += c;
    }
  }
}

// Scalars become attributes; objects and lists of objects become child elements named after
// their member (Media, Part, Collection, Location, ...).
void xml_element(std::string& out, std::string_view name, const Value& obj) {
  out += '<';
  out += name;
  // Children are collected apart because attributes have to stand in the start tag, while the
  // object's members may mix scalars and nested values in any order.
  std::string children;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const Value& v = it.value();
    if (v.is_array()) {
      // Scalars inside an array have no XML form here and are skipped; {"genres": ["a"]} leaves no
      // trace in the element.
      for (const Value& e : v)
        if (e.is_object()) xml_element(children, it.key(), e);
    } else if (v.is_object()) {
      xml_element(children, it.key(), v);
    } else if (!v.is_null()) {
      out += ' ';
      out += it.key();
      out += "=\"";
      xml_escape(out, text_of(v));
      out += '"';
    }
  }
  // container() relies on an element without children ending in exactly "/>".
  if (children.empty()) {
    out += "/>";
  } else {
    out += '>';
    out += children;
    out += "</";
    out += name;
    out += '>';
  }
}

// In XML the element name depends on the item's type, where JSON has one "Metadata" list for them
// all. Shows, artists and collections end up as Directory.
std::string xml_name_for(const Value& item) {
  const std::string type = str(item, "type");
  if (type == "movie" || type == "episode" || type == "clip") return "Video";
  if (type == "track") return "Track";
  return "Directory";
}

// One MediaContainer answer: `attrs` on the container, `entries` under `member` ("Metadata",
// "Directory" or "Hub").
Reply container(bool xml, Value attrs, const char* member, const std::vector<Value>& entries) {
  // JSON keeps the member even when there are no entries, as an empty array; a null member adds no
  // list at all, as for /identity.
  if (!xml) {
    Value mc = std::move(attrs);
    if (member) mc[member] = Value(entries);
    return Reply::json(json::write_compact(Value{{"MediaContainer", mc}}));
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  std::string body;
  for (const Value& e : entries) {
    std::string name = std::string(member ? member : "Directory");
    // "Metadata" is the JSON name; "Directory" and "Hub" serve as element names unchanged.
    if (name == "Metadata") name = xml_name_for(e);
    xml_element(body, name, e);
  }
  Value mc = attrs;
  std::string head;
  // The container's attributes must be scalars. With a nested object the head would close itself
  // with an end tag, and cutting two characters below would break the document instead of opening
  // it.
  xml_element(head, "MediaContainer", mc);
  if (body.empty()) return Reply::xml(out + head);
  head.resize(head.size() - 2);  // "/>" becomes ">"
  return Reply::xml(out + head + ">" + body + "</MediaContainer>");
}

struct Page {
  std::size_t start = 0;
  std::optional<std::size_t> size;
};

// The query parameter wins over the header of the same name, and the header is read just when the
// parameter is absent. An empty value or one with a non-digit counts as not given.
std::optional<std::size_t> number_param(const Recorded& r, std::string_view name) {
  std::optional<std::string> v = r.query_param(name);
  if (!v) v = r.header(name);
  if (!v || v->empty() || v->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(*v);
}

// Without a size the page runs to the end of the list.
Page page_of(const Recorded& r) {
  Page p;
  p.start = number_param(r, "X-Plex-Container-Start").value_or(0);
  p.size = number_param(r, "X-Plex-Container-Size");
  return p;
}

Reply paged(bool xml, const std::vector<Value>& all, const Page& p, const char* member,
            Value extra = Value::object()) {
  std::vector<Value> slice;
  // With five entries, start 2 and size 2 give entries 2 and 3, counted from 0. A start past the
  // end gives an empty page, and size 0 gives just the totals.
  for (std::size_t i = p.start; i < all.size() && (!p.size || slice.size() < *p.size); ++i)
    slice.push_back(all[i]);
  // The page figures are set after the caller's extras, so they win on a clash. In the example of
  // five entries they are size 2, totalSize 5 and offset 2.
  Value attrs = std::move(extra);
  attrs["size"] = slice.size();
  attrs["totalSize"] = all.size();
  attrs["offset"] = p.start;
  return container(xml, attrs, member, slice);
}

std::vector<std::string> segments(std::string_view path) {
  std::vector<std::string> out;
  // Starts behind the leading slash. The loop also runs when at equals the length, so a trailing
  // slash gives a last empty segment: "/library/sections/" becomes "library", "sections" and "".
  // The routes in answer() count on that.
  std::size_t at = 1;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    // Decoding comes after the split, so an encoded slash stays inside its segment.
    out.push_back(percent_decode(path.substr(at, end - at)));
    at = end + 1;
  }
  return out;
}

std::string read_file(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  // Taken right after opening, so ok tells whether the file could be opened. An empty file is ok
  // and gives an empty string.
  ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Reply image(std::string bytes, const std::string& name) {
  Reply r;
  // The type follows from the extension, in either case; the bytes are not looked at.
  const std::string ext = lower(std::filesystem::path(name).extension().string());
  const char* type = ext == ".png"                     ? "image/png"
                     : ext == ".jpg" || ext == ".jpeg" ? "image/jpeg"
                                                       : "application/octet-stream";
  r.headers = {{"Content-Type", type}};
  r.body = std::move(bytes);
  return r;
}

Reply not_found() { return Reply::text("Not Found", 404); }

Rule rule_from(const Value& v) {
  // The exception ends as a 400 answer when the rule came through control(), and leaves the
  // constructor when it came with the first fixture.
  if (!v.is_object()) throw std::invalid_argument("a script rule must be an object");
  Rule r;
  r.method = str(v, "method");
  r.path = str(v, "path");
  r.query = str(v, "query");
  // A status that is not a number is ignored, which leaves the rule without one and so keeps the
  // ordinary answer.
  if (v.contains("status") && v["status"].is_number()) r.status = v["status"].get<int>();
  r.body = str(v, "body");
  r.content_type = str(v, "contentType", "text/plain");
  r.delay_ms = static_cast<int>(num(v, "delayMs", 0));
  r.body_delay_ms = static_cast<int>(num(v, "bodyDelayMs", 0));
  if (v.contains("times") && v["times"].is_number()) r.times = v["times"].get<long>();
  r.never_answer = flag(v, "neverAnswer");
  r.close_silently = flag(v, "closeSilently");
  r.cut_off = flag(v, "cutOff");
  if (v.contains("tls") && v["tls"].is_boolean()) r.tls = v["tls"].get<bool>();
  return r;
}

Value recorded_json(const Recorded& r) {
  // A list of pairs instead of an object, so that repeated header names and their order are kept.
  Value headers = Value::array();
  for (const auto& [k, v] : r.headers) headers.push_back(Value::array({k, v}));
  return {{"method", r.method}, {"target", r.target},
          {"path", r.path},     {"query", r.query},
          {"tls", r.tls},       {"host", r.host},
          {"headers", headers}, {"body", json::lossy_utf8(r.body)}};
}

}  // namespace

// Everything that the request handler works on. The mutex covers the fixture, the rules and the
// two pin counters; server is set once in the constructor and read without it. It is not owned
// here.
struct FakeMediaServer::State {
  std::mutex mutex;
  Value fixture;
  std::vector<Rule> rules;
  long long pins_created = 0;
  // Pin id to the number of polls seen so far.
  std::map<long long, long long> polls;
  FakeServer* server = nullptr;

  void load(Value f) {
    if (!f.is_object()) throw std::invalid_argument("the fixture must be a JSON object");
    // The whole script is converted before the lock is taken and before anything is stored, so one
    // bad rule leaves the fixture and the rules as they were.
    std::vector<Rule> script;
    for (const Value& r : list(f, "script")) script.push_back(rule_from(r));
    std::lock_guard lock(mutex);
    fixture = std::move(f);
    // Rules are appended, never replaced, and earlier ones are tried first.
    rules.insert(rules.end(), script.begin(), script.end());
  }

  // Hands out a copy, so an answer is built from one consistent fixture without holding the lock
  // while another request may load a new one.
  Value snapshot() {
    std::lock_guard lock(mutex);
    return fixture;
  }

  // The first rule that matches and has uses left; its use is counted.
  std::optional<Rule> take_rule(const Recorded& r) {
    std::lock_guard lock(mutex);
    for (Rule& rule : rules) {
      if (!rule.matches(r)) continue;
      if (rule.times) {
        // A used-up rule stays in the list but is passed over. With times 2 on the first of two
        // matching rules, the third request gets the second rule.
        if (*rule.times <= 0) continue;
        --*rule.times;
      }
      // Returns a copy, so the caller can use the rule after the lock is gone, even if the script
      // is cleared meanwhile.
      return rule;
    }
    return std::nullopt;
  }

  Reply handle(const Recorded& r) {
    // Control requests come before the rules, so a script that matches every path cannot cut a
    // test off from changing that script, and no rule's use is spent on them.
    if (r.path.starts_with("/__fake/")) return control(r);
    std::optional<Rule> rule = take_rule(r);
    // The temporary snapshot lives until answer() has returned, which keeps the references and
    // pointers into it valid for the whole call.
    if (!rule) return answer(r, snapshot());
    Reply reply;
    if (rule->status) {
      reply.status = *rule->status;
      reply.headers = {{"Content-Type", rule->content_type}};
      reply.body = rule->body;
    } else {
      reply = answer(r, snapshot());
    }
    // Applied to scripted and ordinary answers alike, so a rule without a status can delay or
    // break off a real answer.
    reply.delay = std::chrono::milliseconds(rule->delay_ms);
    reply.body_delay = std::chrono::milliseconds(rule->body_delay_ms);
    reply.never_answer = rule->never_answer;
    reply.close_silently = rule->close_silently;
    reply.cut_off = rule->cut_off;
    return reply;
  }

  Reply control(const Recorded& r) {
    // Bad input shows up as exceptions from rule_from() and load(); they become a 400 with the
    // message as the body.
    try {
      if (r.path == "/__fake/script") {
        if (r.method == "DELETE") {
          std::lock_guard lock(mutex);
          rules.clear();
          return Reply::json("null");
        }
        if (r.method == "POST") {
          auto doc = json::parse(r.body);
          if (!doc) return Reply::text(doc.error(), 400);
          // Collected first and added in one step under the lock: if the third rule of a list is
          // bad, the first two are not added either.
          std::vector<Rule> added;
          if (doc->is_array()) {
            for (const Value& v : *doc) added.push_back(rule_from(v));
          } else {
            added.push_back(rule_from(*doc));
          }
          std::lock_guard lock(mutex);
          rules.insert(rules.end(), added.begin(), added.end());
          return Reply::json("null");
        }
      }
      if (r.path == "/__fake/requests") {
        if (r.method == "DELETE") {
          server->clear_requests();
          return Reply::json("null");
        }
        if (r.method == "GET") {
          Value out = Value::array();
          // The test's own control calls are recorded by the server like others, so they are
          // filtered out here.
          for (const Recorded& x : server->requests())
            if (!x.path.starts_with("/__fake/")) out.push_back(recorded_json(x));
          return Reply::json(json::write_compact(out));
        }
      }
      if (r.path == "/__fake/fixture" && r.method == "POST") {
        auto doc = json::parse(r.body);
        if (!doc) return Reply::text(doc.error(), 400);
        Value f = std::move(*doc);
        if (f.is_object()) f.erase("script");  // the running script stays as it is
        // Replaces just the fixture. Pins already created and their poll counts carry on.
        load(std::move(f));
        return Reply::json("null");
      }
    } catch (const std::exception& e) {
      return Reply::text(e.what(), 400);
    }
    return not_found();
  }

  static bool wants_xml(const Recorded& r, const Value& f) {
    const std::string format = str(f, "format", "accept");
    if (format == "xml") return true;
    if (format == "json") return false;
    return lower(r.header("Accept").value_or("")).find("json") == std::string::npos;
  }

  static bool authorised(const Recorded& r, const Value& f) {
    const Value& tokens = list(f, "tokens");
    // A fixture without tokens leaves the server open to every request.
    if (tokens.empty()) return true;
    // A token in the query hides one in the header: if the first is wrong, the second is not
    // tried.
    std::optional<std::string> given = r.query_param("X-Plex-Token");
    if (!given) given = r.header("X-Plex-Token");
    if (!given) return false;
    // The accessToken that /api/v2/resources hands out is accepted as well, without being listed
    // among the tokens.
    if (*given == str(f, "accessToken")) return true;
    for (const Value& t : tokens)
      if (text_of(t) == *given) return true;
    return false;
  }

  // The pointer leads into f and lives no longer than it. Keys are compared as text, so a fixture
  // key of 1 is found by the path segment "1".
  static const Value* find_section(const Value& f, const std::string& key) {
    for (const Value& s : list(f, "sections"))
      if (str(s, "key") == key) return &s;
    return nullptr;
  }

  Reply answer(const Recorded& r, const Value& f) {
    // The account routes have to branch off first: creating a pin is a POST, which the method
    // check below would refuse, and they need no server token.
    if (r.path.starts_with("/api/v2/")) return account(r, f);
    const bool xml = wants_xml(r, f);
    const std::string name = str(f, "name", "Fake Plex");
    const std::string machine = str(f, "machineIdentifier", "fake-machine-1");
    if (r.method != "GET" && r.method != "HEAD") return Reply::text("Method Not Allowed", 405);

    // This route and "/" stand ahead of the token check, so a client can find out which server it
    // has reached before it has a token.
    if (r.path == "/identity") {
      Reply reply =
          container(xml, {{"machineIdentifier", machine}, {"version", "1.40.0"}, {"claimed", true}},
                    nullptr, {});
      reply.headers.emplace_back("X-Plex-Protocol", "1.0");
      reply.headers.emplace_back("X-Plex-Device-Name", name);
      return reply;
    }
    if (r.path == "/") {
      Reply reply = container(
          xml, {{"friendlyName", name}, {"machineIdentifier", machine}, {"version", "1.40.0"}},
          nullptr, {});
      reply.headers.emplace_back("X-Plex-Protocol", "1.0");
      return reply;
    }
    // All routes from here on need a token when the fixture lists any.
    if (!authorised(r, f)) return Reply::text("Unauthorized", 401);

    const std::vector<std::string> seg = segments(r.path);
    const Page page = page_of(r);

    // /library/sections[/<key>[/<what>]]
    if (seg.size() >= 2 && seg[0] == "library" && seg[1] == "sections") {
      // The second condition accepts the trailing slash, which segments() turns into an empty
      // third segment.
      if (seg.size() == 2 || (seg.size() == 3 && seg[2].empty())) {
        std::vector<Value> dirs;
        for (const Value& s : list(f, "sections")) dirs.push_back(section_directory(s));
        return container(xml, {{"size", dirs.size()}, {"title1", "Plex Library"}}, "Directory",
                         dirs);
      }
      const Value* section = find_section(f, seg[2]);
      if (!section) return not_found();
      const std::string what = seg.size() > 3 ? seg[3] : "";
      // Reached for "/library/sections/1" and, through the empty fourth segment, for
      // "/library/sections/1/".
      if (what.empty()) {
        return container(xml, {{"size", 1}, {"librarySectionID", section_id(seg[2])}}, "Directory",
                         {section_directory(*section)});
      }
      if (seg.size() != 4) return not_found();
      const std::string type = str(*section, "type");
      if (what == "all") {
        // Shows and artists are listed as directories, other entries as metadata; search below
        // makes the same choice.
        const bool dirs = type == "show" || type == "artist";
        return paged(xml, top_entries(*section), page, dirs ? "Directory" : "Metadata",
                     {{"librarySectionID", section_id(seg[2])}});
      }
      if (what == "allLeaves") return paged(xml, leaves(*section), page, "Metadata");
      if (what == "search") {
        const std::string q = r.query_param("query").value_or("");
        std::vector<Value> hits;
        // Searches the top level alone, so an episode's or track's title is not found here; hubs()
        // covers those. Paging comes after the filter, so totalSize counts the hits.
        for (const Value& e : top_entries(*section))
          if (title_matches(e, q)) hits.push_back(e);
        const bool dirs = type == "show" || type == "artist";
        return paged(xml, hits, page, dirs ? "Directory" : "Metadata");
      }
      if (what == "collection") return paged(xml, collections(*section), page, "Metadata");
      return not_found();
    }

    // /library/metadata/<rk>/allLeaves and thumbnails under /library/metadata/<rk>/...
    if (seg.size() >= 4 && seg[0] == "library" && seg[1] == "metadata") {
      if (seg[3] == "allLeaves" && seg.size() == 4) {
        // Walks every section because the path names no section. The first show or artist with
        // this key ends the search.
        for (const Value& s : list(f, "sections")) {
          for (const Value& show : list(s, "shows"))
            if (str(show, "ratingKey") == seg[2])
              return paged(xml, episodes_of(s, show), page, "Metadata");
          for (const Value& artist : list(s, "artists"))
            if (str(artist, "ratingKey") == seg[2])
              return paged(xml, tracks_of(s, artist), page, "Metadata");
        }
        return not_found();
      }
      // Takes the path as it came, not the segments, because the fixture's thumbs are looked up by
      // whole path. Other paths below an item, such as .../children, end here too and get a 404.
      return thumbnail(r.path, f);
    }

    if (seg.size() == 4 && seg[0] == "library" && seg[1] == "collections" && seg[3] == "items") {
      for (const Value& s : list(f, "sections")) {
        std::size_t n = 0;
        // Collections aren't stored anywhere, so their keys are worked out again and compared with
        // the one asked for.
        for (const Value& c : collections(s)) {
          ++n;
          if (str(c, "ratingKey") != seg[2]) continue;
          // A collection entry holds just a count, so its members are found by going through the
          // section's leaves for the same tag.
          std::vector<Value> members;
          for (const Value& item : leaves(s))
            for (const Value& tag : list(item, "Collection"))
              if (str(tag, "tag") == str(c, "title")) members.push_back(item);
          return paged(xml, members, page, "Metadata");
        }
      }
      return not_found();
    }

    if (r.path == "/hubs/search") return hubs(r, f, xml);

    if (r.path == "/photo/:/transcode") {
      std::string inner = r.query_param("url").value_or("");
      // Cuts off the inner URL's own query, which would spoil the lookup by path. Without a '?'
      // the find gives npos and the whole string stays.
      inner = inner.substr(0, inner.find('?'));
      return thumbnail(inner, f);
    }
    return not_found();
  }

  static Value section_directory(const Value& s) {
    Value d = {{"key", str(s, "key")},
               {"type", str(s, "type", "movie")},
               {"title", str(s, "title")},
               {"agent", "tv.plex.agents.none"},
               {"scanner", "Plex Scanner"}};
    Value locations = Value::array();
    // Locations are numbered from 1 within each section.
    long long id = 1;
    for (const Value& root : list(s, "roots"))
      locations.push_back({{"id", id++}, {"path", text_of(root)}});
    d["Location"] = locations;
    return d;
  }

  // One collection per distinct tag of the section's items, in order of first use.
  static std::vector<Value> collections(const Value& section) {
    std::vector<Value> out;
    // Maps a title to its index in out. An index stays valid when push_back moves the entries,
    // which a pointer would not.
    std::map<std::string, std::size_t> seen;
    for (const Value& item : leaves(section)) {
      for (const Value& tag : list(item, "Collection")) {
        const std::string title = str(tag, "tag");
        // out.size() is the index that a new entry is about to take; for a known title, emplace
        // changes nothing and gives back the old index.
        auto [it, fresh] = seen.emplace(title, out.size());
        if (fresh) {
          // In section "1" the second distinct tag gets the key "c1-2". The number depends on the
          // order of first use, so a fixture with reordered items can give a collection another
          // key.
          const std::string rk = "c" + str(section, "key") + "-" + std::to_string(out.size() + 1);
          out.push_back({{"ratingKey", rk},
                         {"key", "/library/collections/" + rk + "/items"},
                         {"type", "collection"},
                         {"title", title},
                         {"childCount", 0}});
        }
        // Also runs for an entry just added with 0, so the first item brings it to 1.
        out[it->second]["childCount"] = out[it->second]["childCount"].get<long long>() + 1;
      }
    }
    return out;
  }

  static Reply thumbnail(const std::string& path, const Value& f) {
    // A file named in the fixture comes first. If it can't be read the answer is 404 and not the
    // built-in poster, so a wrong path in a fixture is noticed.
    auto thumbs = f.find("thumbs");
    if (thumbs != f.end() && thumbs->is_object()) {
      auto it = thumbs->find(path);
      if (it != thumbs->end() && it->is_string()) {
        bool ok = false;
        std::string bytes = read_file(it->get<std::string>(), ok);
        if (!ok) return not_found();
        return image(std::move(bytes), it->get<std::string>());
      }
    }
    const std::vector<std::string> seg = segments(path);
    // Further segments after thumb or art, such as a version number, are allowed and ignored.
    if (seg.size() < 4 || seg[0] != "library" || seg[1] != "metadata" ||
        (seg[3] != "thumb" && seg[3] != "art"))
      return not_found();
    // Any item, show, season or artist of the fixture has a poster.
    bool known = false;
    // A std::function because the lambda calls itself. It looks at each nested object, so the
    // depth at which an item stands doesn't matter, and stops descending once the key is found.
    std::function<void(const Value&)> walk = [&](const Value& v) {
      if (known) return;
      if (v.is_object()) {
        if (str(v, "ratingKey") == seg[2]) known = true;
        for (const auto& [k, child] : v.items()) walk(child);
      } else if (v.is_array()) {
        for (const Value& child : v) walk(child);
      }
    };
    walk(list(f, "sections"));
    if (!known) return not_found();
    // The length is passed explicitly, as the image holds zero bytes that would end a C string
    // early. The name serves to pick the content type.
    return image(std::string(reinterpret_cast<const char*>(kPoster), sizeof kPoster), "poster.png");
  }

  static Reply hubs(const Recorded& r, const Value& f, bool xml) {
    const std::string q = r.query_param("query").value_or("");
    const std::optional<std::string> only = r.query_param("sectionId");
    // The limit holds for each hub, not for the whole answer: a show section can give three shows
    // and three episodes by default.
    const std::size_t limit = number_param(r, "limit").value_or(3);
    std::vector<Value> out;
    // Adds one hub for a section and type. The items come by value so that hits can be moved out
    // of them, and a hub without hits is left out.
    auto hub = [&](const Value& section, const char* type, const char* member,
                   std::vector<Value> items) {
      std::vector<Value> hits;
      for (Value& e : items)
        if (title_matches(e, q) && hits.size() < limit) hits.push_back(std::move(e));
      if (hits.empty()) return;
      Value h = {{"type", type},
                 {"hubIdentifier", std::string(type) + "." + str(section, "key")},
                 {"title", type},
                 {"size", hits.size()},
                 {"sectionId", section_id(str(section, "key"))},
                 {"librarySectionID", section_id(str(section, "key"))}};
      h[member] = Value(hits);
      out.push_back(std::move(h));
    };
    for (const Value& s : list(f, "sections")) {
      // The key is compared as text. Without a sectionId every section takes part.
      if (only && *only != str(s, "key")) continue;
      const std::string type = str(s, "type");
      if (type == "show") {
        hub(s, "show", "Directory", top_entries(s));
        hub(s, "episode", "Metadata", leaves(s));
      } else if (type == "artist") {
        hub(s, "artist", "Directory", top_entries(s));
        hub(s, "track", "Metadata", leaves(s));
      } else {
        hub(s, "movie", "Metadata", leaves(s));
      }
    }
    // The size here counts hubs; each hub carries the number of its own hits.
    return container(xml, {{"size", out.size()}}, "Hub", out);
  }

  Reply account(const Recorded& r, const Value& f) {
    const Value empty = Value::object();
    // Both branches name existing objects, so this binds without a copy. That is why empty is a
    // local variable, which has to live as long as a.
    const Value& a = f.contains("account") && f["account"].is_object() ? f["account"] : empty;
    const long long first = num(a, "pinId", 1000);
    const std::string code = str(a, "code", "MQ42");
    if (r.method == "POST" && r.path == "/api/v2/pins") {
      long long id;
      {
        std::lock_guard lock(mutex);
        // With the default pinId the first pin gets 1000 and the next 1001. The lock covers the
        // counter alone; the answer is built outside it.
        id = first + pins_created++;
      }
      Value pin = {{"id", id}, {"code", code}, {"expiresIn", 1800}, {"authToken", nullptr}};
      return Reply::json(json::write_compact(pin), 201);
    }
    if (r.method == "GET" && r.path.starts_with("/api/v2/pins/")) {
      const std::string tail = r.path.substr(std::strlen("/api/v2/pins/"));
      // With pinGone set, every poll gets 404, as for a pin that has expired. A tail with a
      // non-digit is turned away before it reaches std::stoll.
      if (flag(a, "pinGone") || tail.empty() ||
          tail.find_first_not_of("0123456789") != std::string::npos)
        return Reply::text("Not Found", 404);
      const long long id = std::stoll(tail);
      long long seen;
      {
        std::lock_guard lock(mutex);
        // Only ids handed out so far are known: after two pins from 1000, a poll for 1002 gets
        // 404. The range starts at the current fixture's pinId, so posting a fixture with another
        // one moves it.
        if (id < first || id >= first + pins_created) return Reply::text("Not Found", 404);
        // Holds the number of earlier polls, as the count is raised after it is read.
        seen = polls[id]++;
      }
      Value pin = {{"id", id}, {"code", code}, {"authToken", nullptr}};
      // With the default of 1, the first poll sees 0 and gets a null token, and the second sees 1
      // and gets the real one. A setting of 0 authorises the first poll.
      if (seen >= num(a, "pollsBeforeAuthorized", 1))
        pin["authToken"] = str(a, "token", "fake-account-token");
      return Reply::json(json::write_compact(pin));
    }
    if (r.method == "GET" && r.path == "/api/v2/resources") {
      // As the real service lists a server: only https URIs under a per-server name of the
      // plex.direct domain, with the plain address, port and protocol beside them.
      const std::string host = str(f, "host", "127.0.0.1");
      std::string dashed = host;
      for (char& c : dashed)
        if (c == '.' || c == ':') c = '-';
      // Asked of the server at each request, since the fixture need not name a port.
      const int port = server ? server->port() : 0;
      Value connection = {
          {"protocol", "https"},
          {"address", host},
          {"port", port},
          {"uri", "https://" + dashed +
                      ".0f1e2d3c4b5a69788796a5b4c3d2e1f0.plex.direct:" + std::to_string(port)},
          {"local", true},
          {"relay", false},
          {"IPv6", host.find(':') != std::string::npos}};
      Value res = {{"name", str(f, "name", "Fake Plex")},
                   {"product", "Plex Media Server"},
                   {"provides", "server"},
                   {"owned", false},
                   {"clientIdentifier", str(f, "machineIdentifier", "fake-machine-1")},
                   {"connections", Value::array({connection})}};
      // Left out when the fixture has none, rather than sent empty.
      if (!str(f, "accessToken").empty()) res["accessToken"] = str(f, "accessToken");
      return Reply::json(json::write_compact(Value::array({res})));
    }
    return not_found();
  }
};

FakeMediaServer::FakeMediaServer(json::Value fixture)
    : state_(std::make_shared<State>()), server_(std::make_unique<FakeServer>()) {
  // Loaded before the handler is registered, so a bad fixture throws before the server can answer
  // anything.
  state_->load(std::move(fixture));
  state_->server = server_.get();
  // The handler holds the state weakly, so it doesn't extend the state's life, which matters
  // because the state keeps a plain pointer to the server. During a request lock() keeps the state
  // alive; once it is gone the answer is 503.
  std::weak_ptr<State> weak = state_;
  server_->fallback_handler([weak](const Recorded& r) {
    auto state = weak.lock();
    if (!state) return Reply::text("stopped", 503);
    return state->handle(r);
  });
}

// Stops the server while the state still exists, before the members are destroyed.
FakeMediaServer::~FakeMediaServer() { stop(); }

void FakeMediaServer::start() {
  const Value f = state_->snapshot();
  const long long port = num(f, "port", 0);
  // Checked ahead of the cast to 16 bits, which would silently turn 65536 into 0.
  if (port < 0 || port > 65535) throw std::invalid_argument("fixture port out of range");
  // Host and port are read from the fixture at this moment; a fixture posted later doesn't move a
  // running server.
  server_->start(str(f, "host", "127.0.0.1"), static_cast<std::uint16_t>(port));
}

void FakeMediaServer::stop() {
  if (server_) server_->stop();
}

FakeServer& FakeMediaServer::server() { return *server_; }
std::string FakeMediaServer::base_url() const { return server_->base_url(); }
std::string FakeMediaServer::https_url() const { return server_->https_url(); }

}  // namespace mq::fakes
