// Parse + pretty-write of a rollback-log-like array, against nlohmann::json::parse + dump(2)
// on the same text in the same run. Prints ours/nlohmann time ratios at 5 MB and 20 MB (goal:
// at most 1.0 at both sizes, which also shows the cost grows linearly with the size).
#include <benchmark/benchmark.h>

#include "common/times.hpp"

#include <cstdio>
#include <map>
#include <string>

#include "core/json/json.hpp"

namespace {

// Writes the array as text by hand, without either JSON library. The size is checked before each
// entry, so the result passes the target by at most one entry and the closing bracket.
std::string make_log(std::size_t target_bytes) {
  std::string s = "[";
  // The second title has a two-byte UTF-8 letter, so the text isn't pure ASCII.
  const char* shows[] = {"The Long Show", "Caf\xC3\xA9 Nights", "Another One (2019)", "Short"};
  for (std::size_t i = 0; s.size() < target_bytes; ++i) {
    const std::string show = shows[i % 4];
    // Season stays within 1 to 9 and episode within 10 to 99, so the label is always six
    // characters: i = 0 gives S01E10 and i = 10 gives S02E20.
    const std::string ep = "S0" + std::to_string(1 + i % 9) + "E" + std::to_string(10 + i % 90);
    // A comma goes before each entry but the first, which avoids a trailing one.
    if (i) s += ',';
    s += R"({"backup_path":null,"new_path":"/media/TV/)" + show + "/Season 01/" + show + " - " +
         ep + R"( - Episode Title.mkv","operation_id":"op-)" + std::to_string(1000000 + i) +
         R"(-4b3a-9d2e","operation_type":"rename","original_path":"/media/TV/)" + show + "/" + ep +
         R"(.mkv","status":"completed"})";
  }
  s += ']';
  return s;
}

// Builds each size on first use and keeps it, so both libraries get the same text. References stay
// valid when another size is added, because std::map doesn't move its nodes.
const std::string& input(std::int64_t mb) {
  static std::map<std::int64_t, std::string> cache;
  auto& s = cache[mb];
  if (s.empty()) s = make_log(static_cast<std::size_t>(mb) << 20);
  return s;
}

void BM_Ours(benchmark::State& state) {
  const std::string& text = input(state.range(0));
  for (auto _ : state) {
    auto v = mq::json::parse(text);
    std::string out = mq::json::write_pretty(*v);
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts input bytes, not the longer pretty-printed output.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Nlohmann(benchmark::State& state) {
  const std::string& text = input(state.range(0));
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    std::string out = v.dump(2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The argument becomes part of the reporter's key, as in BM_Ours/5, which main looks up; the
// MinTime option doesn't.
BENCHMARK(BM_Ours)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Nlohmann)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  mq::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (std::string mb : {"5", "20"}) {
    auto wall = reporter.ratio("BM_Ours/" + mb, "BM_Nlohmann/" + mb);
    auto cpu = reporter.ratio("BM_Ours/" + mb, "BM_Nlohmann/" + mb, true);
    // Either value is missing when one side was filtered out or failed, and that size is then left
    // out.
    if (wall && cpu) {
      std::printf("ratio ours/nlohmann at %s MB: %.3f wall, %.3f cpu (goal <= 1.0)\n", mb.c_str(),
                  *wall, *cpu);
    }
  }
  reporter.print_ratio("BM_Ours/20", "BM_Ours/5", "ours 20 MB / 5 MB time (linear: about 4)", 2);
  benchmark::Shutdown();
  return 0;
}
