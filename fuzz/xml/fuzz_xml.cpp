// libFuzzer target: the XML pull reader must stop on its own, without crashing or running away,
// on any bytes a server could send; attribute parsing and unescaping included.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plex/api/convert.hpp"
#include "plex/xml/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  mq::plex::xml::Reader reader(text);
  std::size_t last = 0;
  // Every event consumes input, so the number of events is bounded by the size.
  for (std::size_t guard = 0; guard <= size + 1; ++guard) {
    auto ev = reader.next();
    if (!ev || ev->kind == mq::plex::xml::EventKind::Eof) break;
    if (reader.position() <= last) __builtin_trap();
    last = reader.position();
    for (const auto& a : ev->attributes()) (void)a.unescaped();
  }
  (void)mq::plex::api::xml_media_to_json(text);
  (void)mq::plex::api::xml_directory_to_json(text);
  (void)mq::plex::api::xml_collections_to_json(text);
  (void)mq::plex::api::xml_collection_items_to_json(text);
  return 0;
}
