// Posters served from the disk cache. Prints ratios against a baseline measured in the same run,
// reading and Base64-encoding 200 cached files one after another in a plain loop:
//  - 200 concurrent fetch_plex_image calls through the dispatcher, each a cache hit of one of
//    those files; goal: ratio <= 1.5;
//  - 200 concurrent calls rejected for want of arguments: what handing calls to threads costs
//    by itself, for telling the two apart.
#include <openssl/evp.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/times.hpp"

#include "app/dispatch.hpp"
#include "plex/image/image.hpp"

namespace {

using namespace mq;

constexpr int kPosters = 200;
constexpr std::size_t kPosterBytes = 40 * 1024;  // a 300 x 450 JPEG is about this size
// Never contacted: every call is a hit. Loopback all the same, should one ever miss.
const std::string kServer = "http://127.0.0.1:9";

std::string poster_path(int i) {
  return "/library/metadata/" + std::to_string(1000 + i) + "/thumb/1";
}

struct Fixture {
  std::string root;
  std::vector<std::string> files;
  std::vector<std::string> answers;  // JSON text of each expected answer

  Fixture() {
    char tmpl[] = "/tmp/mq-bench-image-XXXXXX";
    root = ::mkdtemp(tmpl);
    ::setenv("XDG_CACHE_HOME", root.c_str(), 1);
    const std::string dir = root + "/marquill/thumbnails";
    std::filesystem::create_directories(dir);
    for (int i = 0; i < kPosters; ++i) {
      std::string bytes(kPosterBytes, '\0');
      for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<char>((k * 2654435761u + i) >> 13);
      files.push_back(dir + "/" + plex::image::cache_name(kServer, poster_path(i)) + ".jpg");
      std::ofstream(files.back(), std::ios::binary) << bytes;
      answers.push_back("\"" + plex::image::data_url(bytes) + "\"");
    }
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PlainReadAndEncodeBaseline(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    for (const std::string& file : f.files) {
      std::ifstream in(file, std::ios::binary | std::ios::ate);
      std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
      in.seekg(0);
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
      int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                              reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int>(bytes.size()));
      out.resize(static_cast<std::size_t>(n));
      benchmark::DoNotOptimize(out);
    }
  }
}
BENCHMARK(BM_PlainReadAndEncodeBaseline)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ConcurrentCachedCalls(benchmark::State& state) {
  auto& f = fixture();
  auto handle = std::make_shared<command::AppHandle>();
  handle->emit = [](std::string_view, std::string) {};
  for (auto _ : state) {
    std::mutex m;
    std::condition_variable done;
    int left = kPosters;
    int wrong = 0;
    for (int i = 0; i < kPosters; ++i) {
      json::Value args = json::Value::object();
      args["serverUrl"] = kServer;
      args["imagePath"] = poster_path(i);
      args["token"] = "";
      app::dispatch(
          "fetch_plex_image", std::move(args),
          [&, i](command::Answer a) {
            bool right = a.ok && a.body == f.answers[static_cast<std::size_t>(i)];
            std::lock_guard lock(m);
            if (!right) ++wrong;
            if (--left == 0) done.notify_one();
          },
          handle);
    }
    std::unique_lock lock(m);
    done.wait(lock, [&] { return left == 0; });
    if (wrong) {
      state.SkipWithError("a call missed the cache or answered other bytes");
      break;
    }
  }
}
BENCHMARK(BM_ConcurrentCachedCalls)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ConcurrentRejectedCalls(benchmark::State& state) {
  auto handle = std::make_shared<command::AppHandle>();
  for (auto _ : state) {
    std::mutex m;
    std::condition_variable done;
    int left = kPosters;
    for (int i = 0; i < kPosters; ++i) {
      app::dispatch(
          "fetch_plex_image", json::Value::object(),
          [&](command::Answer) {
            std::lock_guard lock(m);
            if (--left == 0) done.notify_one();
          },
          handle);
    }
    std::unique_lock lock(m);
    done.wait(lock, [&] { return left == 0; });
  }
}
BENCHMARK(BM_ConcurrentRejectedCalls)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  mq::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_ConcurrentCachedCalls", "BM_PlainReadAndEncodeBaseline",
                       "200 concurrent cached calls / plain read and encode loop (goal <= 1.5)");
  reporter.print_ratio("BM_ConcurrentRejectedCalls", "BM_PlainReadAndEncodeBaseline",
                       "200 concurrent rejected calls / plain read and encode loop");
  benchmark::Shutdown();
  return 0;
}
