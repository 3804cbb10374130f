// preview_video_renames for 200 videos of one flat folder of 50,000 entries, against one plain
// readdir of that folder in the same run. Prints the ratio (goal at most 2) and the listings and
// stats the preview's subtitle lookups made.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/times.hpp"
#include "rename/video_rename/preview.hpp"

namespace {

namespace vr = mq::rename::video_rename;

// Files in the folder, without the two dot entries that readdir also returns.
constexpr int kEntries = 50000;
// Each video brings five files, so 200 make 1000 and the other 49,000 are filler. Five times this
// number must not exceed kEntries, or the listing check fails.
constexpr int kVideos = 200;

// Owns the folder on disk together with the request and context that refer to it; the destructor
// deletes the folder.
struct Tree {
  std::string root, lib;
  mq::rename::records::PreviewRenamesRequest request;
  vr::EngineContext ctx;

  Tree() {
    const char* base = std::getenv("MQ_BENCH_DIR");  // a local disk; /tmp by default
    std::string tmpl = std::string(base ? base : "/tmp") + "/mq-bench-preview-XXXXXX";
    root = mkdtemp(tmpl.data());
    lib = root + "/lib";
    if (mkdir(lib.c_str(), 0777) != 0) std::abort();
    // Per video: the video, two subtitles, a poster and an info file; the rest other media.
    int made = 0;
    // Creates a one-byte file and counts it, so the filler loop below knows when to stop.
    auto touch = [&](const std::string& name) {
      std::ofstream(lib + "/" + name) << "x";
      ++made;
    };
    for (int i = 0; i < kVideos; ++i) {
      const std::string v = "Film " + std::to_string(i);
      for (const char* ext : {".mkv", ".en.srt", "_fr.ass", ".jpg", ".nfo"}) touch(v + ext);
      // The scope uses server-side paths. The path mapping set below pairs /data/Movies with the
      // local folder, where the files really are.
      request.scope.push_back("/data/Movies/" + v + ".mkv");
    }
    for (int i = 0; made < kEntries; ++i) touch("Other " + std::to_string(i) + ".mkv");

    request.library_id = "1";
    request.server_id = "srv";
    request.settings = {{"general", mq::json::Value::object()},
                        {"movies", mq::json::Value::object()},
                        {"tv", mq::json::Value::object()}};
    mq::json::Value doc = mq::json::Value::object();
    doc["pathMappings"] = mq::json::Value::array(
        {{{"server_id", "srv"}, {"plex_root", "/data/Movies"}, {"local_root", lib}}});
    // Captures the document by value, because the local variable is gone once the constructor
    // returns.
    ctx.get_settings = [doc]() -> mq::Result<mq::json::Value> { return doc; };
    ctx.log_event = [](std::string_view, std::string_view, std::string_view, mq::json::Value) {};
    // Captures this, so a Tree must stay where it was built; tree() ensures that by keeping a
    // single static object.
    ctx.log_dir = [this] { return root + "/logs"; };
    // A fixed clock gives each iteration the same time.
    ctx.now_secs = [] { return std::int64_t{1765700000}; };
  }
  ~Tree() {
    std::string cmd = "rm -rf '" + root + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
};

// Built on the first call and destroyed at normal exit, after main has printed its results.
Tree& tree() {
  static Tree t;
  return t;
}

// Passed to each preview call and read by main at the end.
mq::rename::subtitle::DiscoveryCounts g_counts;

void BM_PlainReaddir(benchmark::State& state) {
  const std::string& lib = tree().lib;
  for (auto _ : state) {
    std::size_t n = 0;
    DIR* d = opendir(lib.c_str());
    while (const dirent* e = d ? readdir(d) : nullptr) n += e->d_name[0] != 0;
    if (d) closedir(d);
    // The extra two are the . and .. entries, so 50,002 names are expected. A folder that can't be
    // opened counts 0 and fails here too.
    if (n != kEntries + 2) state.SkipWithError("listing");
    benchmark::DoNotOptimize(n);
  }
}

void BM_PreviewVideoRenames(benchmark::State& state) {
  Tree& t = tree();
  for (auto _ : state) {
    auto r = vr::preview_video_renames(t.request, t.ctx, &g_counts);
    // Two subtitles per video make 400 operations. Any other count marks the run as failed, and
    // the reporter then has no time for a ratio.
    if (!r.ok() || r->subtitle_operations.size() != 2 * kVideos) state.SkipWithError("preview");
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_PlainReaddir)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PreviewVideoRenames)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tree();  // built before any timing
  mq::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_PreviewVideoRenames", "BM_PlainReaddir",
                       "BM_PreviewVideoRenames / BM_PlainReaddir (goal <= 2.00)", 2);
  std::printf("preview per call: %zu listing(s), %zu stat(s)\n", g_counts.listings, g_counts.stats);
  benchmark::Shutdown();
  return 0;
}
