// A diagnostic bundle over five 20 MB rollback logs against a plain parse + write of the same
// files, in the same run. Prints the anonymiser's overhead ratio (goal: under 2.0).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "common/times.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "core/diagnostics/diagnostics.hpp"
#include "core/fs/fs.hpp"

namespace {

// Root of the temporary tree: setup creates it and points the XDG variables into it, and main
// deletes the whole tree after the ratio is printed.
std::string g_dir;
// Holds the five input logs and the baseline's output file; empty until setup has run, so neither
// benchmark can work before that.
std::string g_logs;

// Builds one log as a pretty-printed array of rename entries. The file number goes into each
// operation_id, so ids differ between the five files.
std::string rollback_log(int file, std::size_t target_bytes) {
  mq::json::Value ops = mq::json::Value::array();
  std::size_t approx = 0;
  for (int i = 0; approx < target_bytes; ++i) {
    mq::json::Value op = {
        {"backup_path", nullptr},
        {"new_path", "/mnt/media/tv/Some Show (2004)/Season 02/Some Show - S02E" +
                         std::to_string(i % 30) + ".mkv"},
        {"operation_id", "op-" + std::to_string(file) + "-" + std::to_string(i)},
        {"operation_type", "rename"},
        {"original_path",
         "/mnt/media/tv/Some.Show.S02E" + std::to_string(i % 30) + ".1080p.WEB.x264.mkv"},
        {"status", i % 10 ? "success" : "failed"},
    };
    // Same test as the status above, so an entry has an error text exactly when it is marked
    // failed: i = 0, 10, 20 and so on.
    if (i % 10 == 0)
      op["error"] = "Failed to rename on 192.168.1.20: Permission denied (os error 13)";
    // A flat estimate per entry saves serialising each one to measure it. The target is therefore
    // approximate: 20u << 20 is 20,971,520 bytes, which at 330 apiece stops the loop after 63,551
    // entries.
    approx += 330;
    ops.push_back(std::move(op));
  }
  return mq::json::write_pretty(ops);
}

void setup() {
  // Must be a writable array, since mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/mq-bench-diag-XXXXXX";
  g_dir = ::mkdtemp(tmpl);
  ::setenv("XDG_DATA_HOME", g_dir.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
  g_logs = g_dir + "/logs";
  std::filesystem::create_directories(g_logs);
  for (int f = 0; f < 5; ++f) {
    // Names run from rollback_1700000000.json to rollback_1700000004.json. BM_PlainParseWrite
    // rebuilds them with the same formula, so the two must change together.
    std::string path = g_logs + "/rollback_" + std::to_string(1700000000 + f) + ".json";
    std::string text = rollback_log(f, 20u << 20);
    (void)mq::fs::write_whole(path, text, 0644);
    // Dated in the future so that the bundles written by the runs never push them out.
    struct timespec t[2] = {{4000000000 + f, 0}, {4000000000 + f, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), t, 0);
  }
}

// Deletes by name prefix, which leaves the rollback_ inputs in place for the next iteration.
void remove_outputs() {
  for (const auto& e : std::filesystem::directory_iterator(g_logs)) {
    if (e.path().filename().string().rfind("diagnostic_bundle_", 0) == 0 ||
        e.path().filename().string().rfind("plain_", 0) == 0)
      std::filesystem::remove(e.path());
  }
}

// The same reads, parses, pretty write and whole-file write, without anonymising.
void BM_PlainParseWrite(benchmark::State& state) {
  for (auto _ : state) {
    mq::json::Value logs = mq::json::Value::array();
    // Counts down so that the file with the latest name and modification time comes first.
    for (int f = 4; f >= 0; --f) {
      std::string name = "rollback_" + std::to_string(1700000000 + f) + ".json";
      auto text = mq::fs::read_text(g_logs + "/" + name);
      auto parsed = mq::json::parse(text.value());
      logs.push_back({{"entries", std::move(parsed).value()}, {"file", name}});
    }
    mq::json::Value bundle = {{"logs", std::move(logs)}};
    // The plain_ prefix is what lets remove_outputs find this file.
    auto w = mq::fs::write_whole(g_logs + "/plain_out.json", mq::json::write_pretty(bundle));
    benchmark::DoNotOptimize(w);
    // Clean-up stays off the clock, and each iteration starts with just the five logs in the
    // folder.
    state.PauseTiming();
    remove_outputs();
    state.ResumeTiming();
  }
}

void BM_DiagnosticBundle(benchmark::State& state) {
  for (auto _ : state) {
    auto r = mq::diagnostics::export_diagnostic_bundle();
    // A run marked with an error is ignored by TimesReporter, so a failed export prints no ratio.
    if (!r) state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    remove_outputs();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_PlainParseWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DiagnosticBundle)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Has to come before the benchmarks run, because they rely on the environment variables and
  // files it sets up.
  setup();
  mq::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_DiagnosticBundle", "BM_PlainParseWrite",
                       "anonymiser overhead ratio (bundle / plain parse+write, goal < 2.0)", 2);
  std::filesystem::remove_all(g_dir);
  benchmark::Shutdown();
  return 0;
}
