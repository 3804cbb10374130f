// How the episode page roads compare with a plain nlohmann parse + dump of the same JSON page,
// measured in one run: prints each road's time as a ratio of that baseline.
// Each road is what an episode read does with a 2xx body: lossy UTF-8 decoding, parsing or
// converting, then writing the answer. Goals: JSON road <= 1.2x, XML road <= 2x.
// Build with -DCMAKE_BUILD_TYPE=Release for meaningful figures.
#include <benchmark/benchmark.h>

#include "common/times.hpp"

#include <cstdio>
#include <map>
#include <string>

#include "core/json/json.hpp"
#include "plex/api/convert.hpp"
#include "plex/api/body.hpp"

namespace {

// Repeats one sentence until the text has at least 3000 bytes. For i = 0 the sentence is 71 bytes,
// so 43 copies give 3053. It has no quotes, ampersands or angle brackets, which lets make_page put
// it into an XML attribute unescaped.
std::string summary_text(int i) {
  std::string s;
  while (s.size() < 3000)
    s += "Episode " + std::to_string(i) +
         " sees the crew cross the river at dawn; nothing goes to plan. ";
  return s;
}

// A 200-episode page as a server would send it, in JSON and in XML, with the same content.
struct Page {
  // Compact text from nlohmann's dump; input of the baseline and of JsonRoad.
  std::string json;
  // Text joined by hand, so any special character must already be escaped in the pieces; input of
  // XmlRoad.
  std::string xml;
};

// Builds both forms in one pass, sharing the key, summary and file path variables. Other values
// are written out twice, once per form, so a change to one needs the same change in the other.
Page make_page() {
  nlohmann::json items = nlohmann::json::array();
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MediaContainer size=\"200\" allowSync=\"1\">\n";
  // The count of 200 is also written in the XML header above and in the JSON size field below; all
  // three must agree.
  for (int i = 0; i < 200; ++i) {
    std::string rk = std::to_string(10000 + i);
    // The quotes and the ampersand make both forms carry escapes. Here dump adds them, while the
    // XML below spells the title out again with its entities already in place.
    std::string title = "Chapter " + std::to_string(i) + ": The \"Long\" Road & Back";
    std::string sum = summary_text(i);
    nlohmann::json parts = nlohmann::json::array();
    std::string xml_media;
    for (int p = 0; p < 2; ++p) {
      std::string file = "/data/tv/Show Name (2004)/Season 02/Show Name - s02e" +
                         std::to_string(i) + " - part" + std::to_string(p) + ".mkv";
      nlohmann::json streams = nlohmann::json::array();
      std::string xml_streams;
      // The stream type cycles through 1, 2, 3, 1. Ids are i * 100 + s, so episode 5 has 500 to
      // 503, and both of its parts use the same four.
      for (int s = 0; s < 4; ++s) {
        // Each inner pair begins with a string, which makes nlohmann read the braces as an object
        // rather than an array of arrays.
        streams.push_back({{"id", i * 100 + s},
                           {"streamType", s % 3 + 1},
                           {"codec", "h264"},
                           {"language", "English"},
                           {"displayTitle", "1080p (H.264) English"},
                           {"bitrate", 8000 + s}});
        xml_streams += "<Stream id=\"" + std::to_string(i * 100 + s) + "\" streamType=\"" +
                       std::to_string(s % 3 + 1) +
                       "\" codec=\"h264\" language=\"English\" displayTitle=\"1080p (H.264) "
                       "English\" bitrate=\"" +
                       std::to_string(8000 + s) + "\"/>";
      }
      // With p below 10, i * 10 + p never repeats across the page: episode 7 has parts 70 and 71.
      parts.push_back({{"id", i * 10 + p},
                       {"key", "/library/parts/" + rk},
                       {"duration", 2640000},
                       {"file", file},
                       {"size", 1234567890},
                       {"container", "mkv"},
                       {"Stream", streams}});
      // The Media element and the Part inside it take the same id. The four streams gathered above
      // are nested in the Part.
      xml_media += "<Media id=\"" + std::to_string(i * 10 + p) +
                   "\" duration=\"2640000\" bitrate=\"8000\" width=\"1920\" height=\"1080\" "
                   "videoCodec=\"h264\"><Part id=\"" +
                   std::to_string(i * 10 + p) + "\" key=\"/library/parts/" + rk +
                   "\" duration=\"2640000\" file=\"" + file +
                   "\" size=\"1234567890\" container=\"mkv\">" + xml_streams + "</Part></Media>";
    }
    items.push_back({{"ratingKey", rk},
                     {"key", "/library/metadata/" + rk},
                     {"parentRatingKey", "900"},
                     {"grandparentRatingKey", "800"},
                     {"guid", "plex://episode/" + rk},
                     {"type", "episode"},
                     {"title", title},
                     {"grandparentTitle", "Show Name"},
                     {"parentTitle", "Season 2"},
                     {"contentRating", "TV-14"},
                     {"summary", sum},
                     {"index", i},
                     {"parentIndex", 2},
                     {"year", 2004},
                     {"thumb", "/library/metadata/" + rk + "/thumb/1700000000"},
                     {"duration", 2640000},
                     {"originallyAvailableAt", "2004-10-05"},
                     {"addedAt", 1700000000},
                     {"updatedAt", 1700000001},
                     {"Media", {{{"id", i}, {"duration", 2640000}, {"Part", parts}}}}});
    // Every value here is attribute text, even those the JSON item holds as numbers, such as index
    // and duration.
    xml += "<Video ratingKey=\"" + rk + "\" key=\"/library/metadata/" + rk +
           "\" parentRatingKey=\"900\" grandparentRatingKey=\"800\" guid=\"plex://episode/" + rk +
           "\" type=\"episode\" title=\"Chapter " + std::to_string(i) +
           ": The &quot;Long&quot; Road &amp; Back\" grandparentTitle=\"Show Name\" "
           "parentTitle=\"Season 2\" contentRating=\"TV-14\" summary=\"" +
           sum + "\" index=\"" + std::to_string(i) +
           "\" parentIndex=\"2\" year=\"2004\" thumb=\"/library/metadata/" + rk +
           "/thumb/1700000000\" duration=\"2640000\" originallyAvailableAt=\"2004-10-05\" "
           "addedAt=\"1700000000\" updatedAt=\"1700000001\">" +
           xml_media + "</Video>\n";
  }
  xml += "</MediaContainer>\n";
  // allowSync is a real boolean here but the text 1 in the XML header.
  nlohmann::json doc = {
      {"MediaContainer", {{"size", 200}, {"allowSync", true}, {"Metadata", items}}}};
  return {doc.dump(), xml};
}

// Built once, on the first call, and shared by reference. That first call is the size printout in
// main, which keeps the building out of the timings.
const Page& page() {
  static const Page p = make_page();
  return p;
}

// Parses and dumps with nlohmann alone, without the lossy UTF-8 step that both roads include, so
// that step counts towards their ratios.
void Baseline_NlohmannParseDump(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = nlohmann::json::parse(page().json).dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * page().json.size());
}

// Runs the whole chain on each iteration: lossy decoding, turning the body into a document, then
// compact writing.
void JsonRoad(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = mq::json::write_compact(mq::plex::api::answer_body_document(
        mq::json::lossy_utf8(page().json), mq::plex::api::Converter::Media));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * page().json.size());
}

// Makes the same calls as JsonRoad, with the same converter. Only the text differs, and no
// argument says which format it is.
void XmlRoad(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = mq::json::write_compact(mq::plex::api::answer_body_document(
        mq::json::lossy_utf8(page().xml), mq::plex::api::Converter::Media));
    benchmark::DoNotOptimize(out);
  }
  // Bytes per second are counted over the XML text here, so they don't compare directly with the
  // JSON figures. The ratios in main use time per page instead.
  state.SetBytesProcessed(state.iterations() * page().xml.size());
}

// The function name is the key main looks up, so renaming a benchmark means changing the string
// there too.
BENCHMARK(Baseline_NlohmannParseDump)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlRoad)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("page sizes: JSON %zu bytes, XML %zu bytes\n", page().json.size(), page().xml.size());
  mq::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Each road is paired with its goal as a multiple of the baseline's wall time.
  for (const auto& [name, goal] : {std::pair{"JsonRoad", 1.2}, std::pair{"XmlRoad", 2.0}}) {
    // Empty when the road or the baseline was filtered out; that road then prints no line.
    if (auto r = reporter.ratio(name, "Baseline_NlohmannParseDump")) {
      // A missed goal only adds a note to the line: the exit code stays 0.
      std::printf("%-9s %.2fx baseline (goal <= %.1fx)%s\n", name, *r, goal,
                  *r <= goal ? "" : "  OVER GOAL");
    }
  }
  benchmark::Shutdown();
  return 0;
}
