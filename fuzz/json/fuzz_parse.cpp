// libFuzzer target for the JSON reader and writers. Besides "no crash, no sanitizer report",
// it checks the properties the rest of the application leans on:
//  - whatever parses writes back to text that parses to the same value (compact and pretty);
//  - writing never throws, and what it writes is valid UTF-8;
//  - typed reading from text and from the parsed value agree on success for a record.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace fuzz {

struct Inner {
  bool flag = false;
  std::optional<std::uint32_t> year;
  std::vector<std::string> names;
};
MQ_JSON_RECORD(Inner, flag, year, names)

struct Outer {
  std::uint64_t stamp = 0;
  std::string text;
  std::map<std::string, Inner> items;
  std::optional<mq::json::Value> extra;
};
MQ_JSON_RECORD(Outer, stamp, text, items, extra)

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mq::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto v = parse(text);
  if (v.ok()) {
    const std::string compact = write_compact(*v);
    const std::string pretty = write_pretty(*v);
    if (!is_valid_utf8(compact) || !is_valid_utf8(pretty)) std::abort();
    auto again = parse(compact);
    auto again_pretty = parse(pretty);
    if (!again.ok() || !again_pretty.ok()) std::abort();
    if (write_compact(*again) != compact || write_compact(*again_pretty) != compact) std::abort();
    auto from_parsed = from_value<fuzz::Outer>(*v);
    auto from_txt = from_text<fuzz::Outer>(text);
    // Text reading is stricter (duplicate members), never looser.
    if (from_txt.ok() && !from_parsed.ok()) std::abort();
    if (from_txt.ok() && to_text(*from_txt) != to_text(*from_parsed)) std::abort();
  } else {
    (void)from_text<fuzz::Outer>(text);  // a skipped member may hold what parse refuses (1e400)
  }
  const std::string lossy = lossy_utf8(text);
  if (!is_valid_utf8(lossy)) std::abort();
  if (is_valid_utf8(text) != (lossy == text)) std::abort();
  return 0;
}
