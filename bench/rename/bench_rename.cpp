// 10,000 renames into new per-item folders: the engine's apply and undo (rollback log, journal
// and checks included) against plain loops doing the same changes (mkdir + rename; rename back +
// rmdir), in the same run on the same disk. Prints the two ratios at the end; the goal is at
// most 1.25 for each.
#include <benchmark/benchmark.h>

#include "common/times.hpp"
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "rename/video_rename/video_rename.hpp"

namespace {

using mq::rename::records::RenameOperation;
namespace vr = mq::rename::video_rename;

// Each item gets its own source file and its own target folder, so one pass makes 10,000 folders
// and 10,000 renames.
constexpr int kItems = 10000;

// Pads with zeros to five digits, so 7 becomes "00007" and every name has the same length for the
// item numbers used here. The 8-byte buffer leaves room for the digits and the closing null.
std::string num(int i) {
  char b[8];
  std::snprintf(b, sizeof b, "%05d", i);
  return b;
}

// Owns one uniquely named directory for the life of a benchmark. populate() resets it before each
// iteration, and from(), folder() and to() name the same files that request() describes to the
// engine.
struct Scratch {
  std::string root, lib, logs;
  Scratch() {
    const char* base = std::getenv("MQ_BENCH_DIR");  // a local disk; /tmp by default
    std::string tmpl = std::string(base ? base : "/tmp") + "/mq-bench-rename-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer.
    root = mkdtemp(tmpl.data());
    lib = root + "/lib";
    logs = root + "/logs";
  }
  ~Scratch() {
    // rmdir removes only an empty directory, so the contents have to go first.
    wipe();
    rmdir(root.c_str());
  }
  void wipe() const {
    // With -f, rm also succeeds when the paths do not exist yet, as on the first populate().
    std::string cmd = "rm -rf '" + lib + "' '" + logs + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  void populate() const {
    // Clears the renamed files of the last iteration and its logs as well, so each iteration
    // starts from the same state.
    wipe();
    mkdir(lib.c_str(), 0777);
    mkdir((lib + "/src").c_str(), 0777);
    for (int i = 0; i < kItems; ++i) {
      std::ofstream(lib + "/src/f" + num(i) + ".mkv") << "x";
    }
  }
  std::string from(int i) const { return lib + "/src/f" + num(i) + ".mkv"; }
  std::string folder(int i) const { return lib + "/Item " + num(i); }
  std::string to(int i) const { return folder(i) + "/f" + num(i) + " renamed.mkv"; }

  // The log_dir callback captures this, so the Scratch must outlive the context. The settings
  // document is captured by value.
  vr::EngineContext ctx() const {
    vr::EngineContext c;
    mq::json::Value doc = mq::json::Value::object();
    // Maps the server's folder onto lib: /data/Movies/src/f00007.mkv stands for the file that
    // from(7) names.
    doc["pathMappings"] = mq::json::Value::array(
        {{{"server_id", "srv"}, {"plex_root", "/data/Movies"}, {"local_root", lib}}});
    c.get_settings = [doc]() -> mq::Result<mq::json::Value> { return doc; };
    // Events are dropped, so writing them adds nothing to the measured time.
    c.log_event = [](std::string_view, std::string_view, std::string_view, mq::json::Value) {};
    c.log_dir = [this] { return logs; };
    c.now_secs = [] { return std::int64_t{1765700000}; };
    return c;
  }
  // The new names are relative: item 7 goes to "Item 00007/f00007 renamed.mkv", the same place as
  // to(7). The server id has to match the one in the path mapping of ctx().
  mq::rename::records::ApplyRenamesRequest request() const {
    mq::rename::records::ApplyRenamesRequest req{{}, "srv", nullptr};
    for (int i = 0; i < kItems; ++i) {
      req.operations.push_back({"rename", "/data/Movies/src/f" + num(i) + ".mkv",
                                "Item " + num(i) + "/f" + num(i) + " renamed.mkv", std::nullopt,
                                "video_" + num(i)});
    }
    return req;
  }
};

void BM_PlainApply(benchmark::State& state) {
  Scratch s;
  for (auto _ : state) {
    state.PauseTiming();
    s.populate();
    state.ResumeTiming();
    for (int i = 0; i < kItems; ++i) {
      mkdir(s.folder(i).c_str(), 0777);
      // The result of mkdir is not checked, but a missing folder makes this rename fail and so
      // still shows up.
      if (rename(s.from(i).c_str(), s.to(i).c_str()) != 0) state.SkipWithError("rename");
    }
  }
}

void BM_EngineApply(benchmark::State& state) {
  Scratch s;
  const auto ctx = s.ctx();
  // Built once before the loop, so making 10,000 operations is not part of the timing.
  const auto req = s.request();
  for (auto _ : state) {
    state.PauseTiming();
    s.populate();
    state.ResumeTiming();
    auto r = vr::apply_video_renames(req, ctx);
    if (!r.ok() || !r->success) state.SkipWithError("apply failed");
  }
}

void BM_PlainUndo(benchmark::State& state) {
  Scratch s;
  for (auto _ : state) {
    state.PauseTiming();
    s.populate();
    for (int i = 0; i < kItems; ++i) {
      mkdir(s.folder(i).c_str(), 0777);
      rename(s.from(i).c_str(), s.to(i).c_str());
    }
    state.ResumeTiming();
    // Undo also takes away the folders its batch made, so the plain loop does too.
    for (int i = 0; i < kItems; ++i) {
      if (rename(s.to(i).c_str(), s.from(i).c_str()) != 0) state.SkipWithError("rename");
      // rmdir refuses a folder that still holds a file, so the rename back has to come first.
      if (rmdir(s.folder(i).c_str()) != 0) state.SkipWithError("rmdir");
    }
  }
}

void BM_EngineUndo(benchmark::State& state) {
  Scratch s;
  const auto ctx = s.ctx();
  const auto req = s.request();
  for (auto _ : state) {
    state.PauseTiming();
    s.populate();
    // This untimed apply makes the batch that the timed undo takes back, so it must run anew in
    // each iteration, after populate().
    auto r = vr::apply_video_renames(req, ctx);
    if (!r.ok() || !r->success) state.SkipWithError("apply failed");
    state.ResumeTiming();
    auto u = vr::undo_last_rename(ctx);
    if (!u.ok() || !u->success) state.SkipWithError("undo failed");
  }
}

// The count is fixed because each iteration also rebuilds 10,000 files with the timer paused; the
// library would otherwise choose the count from the timed part alone.
BENCHMARK(BM_PlainApply)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineApply)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainUndo)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineUndo)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  mq::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratios need the times of both benchmarks, so they are printed only after the run has
  // passed through the reporter.
  reporter.print_ratio("BM_EngineApply", "BM_PlainApply",
                       "BM_EngineApply / BM_PlainApply (goal <= 1.25)", 2);
  reporter.print_ratio("BM_EngineUndo", "BM_PlainUndo",
                       "BM_EngineUndo / BM_PlainUndo (goal <= 1.25)", 2);
  benchmark::Shutdown();
  return 0;
}
