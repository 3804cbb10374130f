// Cost of routing a call. Prints ratios against baselines measured in the same run:
//  - name lookup in the fixed table vs a hash map keyed by std::string (which builds a new text
//    per call); goal: ratio <= 1.0;
//  - a quick call round trip through the command thread, and a long call on its own thread, vs
//    running the same trivial handler directly (the hand-over overhead per call).
#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/times.hpp"

#include "app/command_table.hpp"
#include "app/dispatch_internal.hpp"

namespace {

using namespace mq;

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const app::Command& c : app::command_table()) out.emplace_back(c.name);
  out.emplace_back("get_settings ");
  out.emplace_back("Command not here");
  return out;
}

void BM_TableLookup(benchmark::State& state) {
  const auto ns = names();
  for (auto _ : state) {
    for (const std::string& n : ns) benchmark::DoNotOptimize(app::find_command(n));
  }
}
BENCHMARK(BM_TableLookup);

void BM_HashMapLookupBaseline(benchmark::State& state) {
  const auto ns = names();
  std::unordered_map<std::string, const app::Command*> map;
  for (const app::Command& c : app::command_table()) map.emplace(std::string(c.name), &c);
  for (auto _ : state) {
    for (const std::string& n : ns) {
      std::string_view view = n;
      auto it = map.find(std::string(view));  // a new text per lookup
      benchmark::DoNotOptimize(it);
    }
  }
}
BENCHMARK(BM_HashMapLookupBaseline);

command::Answer trivial(command::Call& call) {
  return command::Answer::value_json(call.opt_text("x").value_or("null"));
}
const app::Command kTable[] = {
    {"quick", &trivial, app::Run::Quick},
    {"long", &trivial, app::Run::Long},
};

void BM_DirectHandlerBaseline(benchmark::State& state) {
  auto handle = std::make_shared<command::AppHandle>();
  for (auto _ : state) {
    command::Payload payload = json::Value::object();
    command::Call call("quick", payload, handle);
    benchmark::DoNotOptimize(trivial(call));
  }
}
BENCHMARK(BM_DirectHandlerBaseline);

void round_trip(benchmark::State& state, const char* name) {
  auto handle = std::make_shared<command::AppHandle>();
  for (auto _ : state) {
    std::promise<command::Answer> done;
    auto f = done.get_future();
    app::detail::dispatch_in(
        kTable, name, json::Value::object(),
        [&](command::Answer a) { done.set_value(std::move(a)); }, handle);
    benchmark::DoNotOptimize(f.get());
  }
}
void BM_QuickRoundTrip(benchmark::State& state) { round_trip(state, "quick"); }
void BM_LongRoundTrip(benchmark::State& state) { round_trip(state, "long"); }
BENCHMARK(BM_QuickRoundTrip);
BENCHMARK(BM_LongRoundTrip);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  mq::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_TableLookup", "BM_HashMapLookupBaseline",
                       "lookup ratio table/hash-map-with-new-text (goal <= 1.0)");
  reporter.print_ratio("BM_QuickRoundTrip", "BM_DirectHandlerBaseline",
                       "quick call round trip / direct call");
  reporter.print_ratio("BM_LongRoundTrip", "BM_DirectHandlerBaseline",
                       "long call round trip / direct call");
  benchmark::Shutdown();
  return 0;
}
