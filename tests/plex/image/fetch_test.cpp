// The image proxy against the fake server: cache hits and misses, the URL walk, every failure
// road, the cache folder's troubles, concurrent calls and the per-server bound on downloads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "core/logging/test_support.hpp"
#include "fakes/fake_server.hpp"
#include "plex/image/image.hpp"
#include "plex/request/request.hpp"
#include "support/budget.hpp"

namespace mq::plex::image {
namespace {

using fakes::Reply;
using mq::testing::read_file;
using mq::testing::TempDir;
using mq::testing::write_file;

// The slash, plus, equals and percent signs all change under percent-encoding. Encoded once the
// token reads a%2Fb%2Bc%3Dd%25 and encoded twice a%252Fb%252Bc%253Dd%2525, so a test can tell how
// often it was encoded, or whether it was sent raw.
const std::string kToken = "a/b+c=d%";
const std::string kThumb = "/library/metadata/12/thumb/3";
const std::string kTranscode = "/photo/:/transcode";

// Makes the same bytes on each run. With seed 1 the first three are 7, 138 and 13 (269 & 0xFF). As
// 131 is odd, 256 bytes in a row take every value once, zero and those above 127 included, so code
// that stops at a zero byte or treats the image as text would fail the comparisons.
std::string image_bytes(std::size_t n, unsigned seed = 1) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + seed * 7) & 0xFF);
  return out;
}

Reply image_reply(std::string bytes) { return {200, "", {{"Content-Type", "image/jpeg"}}, bytes}; }

// A cache folder of its own per test, and the options that uses it.
struct Cache {
  // Must stay above thumbnails: members are initialised in the order of their declaration, and the
  // next one is built from this one. Nothing here creates the folder itself, so a test that only
  // fetches also checks that the fetch can make it.
  TempDir root;
  std::string thumbnails = root / "marquill/thumbnails";
  FetchOptions options() const {
    FetchOptions s;
    s.thumbnails_dir = thumbnails;
    return s;
  }
  std::string file(const std::string& name) const { return thumbnails + "/" + name + ".jpg"; }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    // With the error code a missing folder, or a file in its place, gives an empty listing instead
    // of an exception. An empty result therefore means that nothing was stored, whether or not the
    // folder exists.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(thumbnails, ec))
      out.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before a test compares them with a
    // list.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Every form the token can take in a request URL.
void expect_no_token(const std::string& text) {
  // Raw, encoded once, encoded twice and encoded with lower-case hex digits. The last form is a
  // piece of the raw token, which catches a redaction that removes only its beginning.
  for (const char* form :
       {"a/b+c=d%", "a%2Fb%2Bc%3Dd%25", "a%252Fb%252Bc%253Dd%2525", "a%2fb%2bc%3dd%25", "b+c=d"})
    EXPECT_EQ(text.find(form), std::string::npos) << form << " in: " << text;
}

// Both calls must give the same data URL while the server sees a single request. The port is part
// of the expected file name, so the name differs from run to run and is built from the running
// server.
TEST(ImageFetch, FirstCallDownloadsAndStoresTheSecondIsServedFromTheCache) {
  Cache cache;
  fakes::FakeServer pms;
  const std::string bytes = image_bytes(3000);
  pms.route("GET", kThumb, image_reply(bytes));
  pms.start();

  auto first = fetch_plex_image(pms.base_url(), kThumb, kToken, cache.options());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, data_url(bytes));
  // The name is the host key, "_rk_" and the path segment after /library/metadata/, here 12. The
  // thumb number 3 is not part of it.
  EXPECT_EQ(read_file(cache.file(host_key(pms.base_url()) + "_rk_12")), bytes);
  // The name is spelled out here without host_key, so a mistake in that function can't hide. A
  // list of exactly one entry also shows that no partial or temporary file stays behind.
  EXPECT_EQ(cache.entries(),
            std::vector<std::string>{"127_0_0_1_" + std::to_string(pms.port()) + "_rk_12.jpg"});

  // The header set in its order, token last; the token also in the query, encoded.
  auto requests = pms.requests();
  ASSERT_EQ(requests.size(), 1u);
  http::Headers sent;
  // Keeps only the headers the image code chooses, as others such as Host depend on the
  // connection. Their order is kept, so the comparison below checks the order too.
  for (const auto& [name, value] : requests[0].headers)
    if (name.starts_with("X-Plex") || name == "Accept") sent.emplace_back(name, value);
  EXPECT_EQ(sent, image_headers(kToken));
  EXPECT_EQ(requests[0].query, "X-Plex-Token=a%2Fb%2Bc%3Dd%25");
  EXPECT_FALSE(requests[0].header("User-Agent"));

  auto second = fetch_plex_image(pms.base_url(), kThumb, kToken, cache.options());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  // The count covers both calls: still one after the second means that the answer came from the
  // file.
  EXPECT_EQ(pms.request_count(), 1u);
  pms.stop();
}

TEST(ImageFetch, CacheHitsNeverAskTheServer) {
  Cache cache;
  fakes::FakeServer pms;
  // Any request that slips through gets a 500, so a wrong miss shows up as an error text rather
  // than as an image.
  pms.fallback(Reply::text("server asked", 500));
  pms.start();
  const std::string server = pms.base_url();

  // An empty file is a hit like any other.
  write_file(cache.file(cache_name(server, "/library/metadata/1/thumb/1")), "");
  auto empty =
      fetch_plex_image(server, "/library/metadata/1/thumb/1", std::nullopt, cache.options());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, "data:image/jpeg;base64,");

  // A file under the legacy name is answered and copied to the cache name once; after that the
  // cache name wins, whatever becomes of the legacy file.
  const std::string path = "/library/metadata/2/thumb/9";
  const std::string legacy = cache.file(legacy_name(server, path));
  write_file(legacy, "old poster");
  auto from_legacy = fetch_plex_image(server, path, kToken, cache.options());
  ASSERT_TRUE(from_legacy) << from_legacy.error();
  EXPECT_EQ(*from_legacy, data_url("old poster"));
  EXPECT_EQ(read_file(cache.file(cache_name(server, path))), "old poster");
  EXPECT_EQ(read_file(legacy), "old poster");
  // After this the two files differ, so the next answer tells which of them was read: "old poster"
  // can only come from the copy.
  write_file(legacy, "changed later");
  auto again = fetch_plex_image(server, path, kToken, cache.options());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, data_url("old poster"));

  // The old name without the port is not looked at: it may belong to another server.
  const std::string portless = "127_0_0_1_rk_3";
  write_file(cache.file(portless), "another server's poster");
  auto other =
      fetch_plex_image(server, "/library/metadata/3/thumb/1", std::nullopt, cache.options());
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "Image request failed with status: 500 Internal Server Error");

  EXPECT_EQ(pms.request_count(), 4u);  // only the last poster's four URLs
  pms.stop();
}

struct Walk {
  std::string path;
  std::string target_path;
  bool tls;
};

// The size check comes first because the loop indexes both lists with one counter. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void expect_walk(const std::vector<fakes::Recorded>& got, const std::vector<Walk>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].path, want[i].target_path) << i;
    EXPECT_EQ(got[i].tls, want[i].tls) << i;
  }
}

TEST(ImageFetch, UrlSequenceWithAndWithoutTokenAndTheLastFailureText) {
  Cache cache;
  fakes::FakeServer pms;
  pms.start();  // nothing routed: every URL answers 404
  // The scheme of the given address goes first, with the plain path before the transcoder, and
  // then both again under the other scheme. The port stays the same, as the fake server answers
  // plain and TLS connections on one port.
  const std::vector<Walk> walk = {{kThumb, kThumb, false},
                                  {kThumb, kTranscode, false},
                                  {kThumb, kThumb, true},
                                  {kThumb, kTranscode, true}};

  // An empty token must act like no token at all: no header, no query parameter and nothing inside
  // the transcoder's inner path.
  for (const Token& token : {Token(kToken), Token(std::nullopt), Token("")}) {
    pms.clear_requests();
    // The added slash checks the joining of address and path: a doubled slash would show up in the
    // recorded paths.
    auto r = fetch_plex_image(pms.base_url() + "/", kThumb, token, cache.options());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Image request failed with status: 404 Not Found");
    auto got = pms.requests();
    expect_walk(got, walk);
    const bool with_token = token && !token->empty();
    for (const auto& req : got) {
      EXPECT_EQ(req.header("X-Plex-Token"), with_token ? token : std::nullopt);
      EXPECT_EQ(req.query_param("X-Plex-Token"), with_token ? token : std::nullopt);
      if (req.path == kTranscode) {
        EXPECT_EQ(req.query_param("width"), "300");
        EXPECT_EQ(req.query_param("height"), "450");
        // The recorded parameter is already decoded once, yet the token inside is still encoded.
        // So it was encoded twice on the wire, once for the inner query and once with the whole
        // inner path. The thumb number 3 has become 0.
        EXPECT_EQ(req.query_param("url"),
                  with_token ? "/library/metadata/12/thumb/0?X-Plex-Token=a%2Fb%2Bc%3Dd%25"
                             : "/library/metadata/12/thumb/0");
      }
    }
  }

  // Not a thumb: one plain URL per scheme.
  pms.clear_requests();
  // Starting from the https address turns the order round: TLS first, plain second.
  EXPECT_FALSE(
      fetch_plex_image(pms.https_url(), "/library/metadata/12/art/4", kToken, cache.options()));
  expect_walk(pms.requests(), {{"", "/library/metadata/12/art/4", true},
                               {"", "/library/metadata/12/art/4", false}});

  // No scheme: one base, and the client refuses both of its URLs before sending anything; the
  // text is the last one's, the transcoder's.
  pms.clear_requests();
  auto bare = fetch_plex_image(pms.address(), kThumb, kToken, cache.options());
  ASSERT_FALSE(bare);
  EXPECT_TRUE(bare.error().starts_with("Failed to fetch image: ")) << bare.error();
  EXPECT_NE(bare.error().find("/photo/:/transcode"), std::string::npos) << bare.error();
  expect_no_token(bare.error());
  EXPECT_EQ(pms.request_count(), 0u);
  EXPECT_TRUE(cache.entries().empty());
  pms.stop();
}

// A shared server refuses the account token; once the reads found the server's own access token,
// images of that server go with it alone. A server that refuses that token too is asked with the
// account token again, and the refused token is forgotten.
TEST(ImageFetch, AServerKnownToNeedItsAccessTokenGetsItForImages) {
  const std::string bytes = image_bytes(500);
  std::atomic<int> refused{0};
  std::string accepted = "srv/img";
  // The handler runs on the server's side while the test changes the accepted token further down,
  // so both take this lock. The refusal counter is atomic because the test reads it without the
  // lock.
  std::mutex mutex;
  fakes::FakeServer pms;
  pms.fallback_handler([&](const fakes::Recorded& r) {
    std::lock_guard lock(mutex);
    // Header and query must both carry the accepted token. A request that mixes the two tokens is
    // refused and so shows up in the count.
    if (r.header("X-Plex-Token") != accepted || r.query_param("X-Plex-Token") != accepted) {
      ++refused;
      return Reply::text("denied", 401);
    }
    return image_reply(bytes);
  });
  pms.start();
  const std::string account = "image-user";
  // Has to come before the first fetch, which looks the token up by account token and server
  // address. The address is given here without the trailing slash that the fetch below uses, and
  // the two must still match.
  request::remember_access_token(account, pms.base_url(), "srv/img");

  Cache cache;
  auto shared = fetch_plex_image(pms.base_url() + "/", kThumb, account, cache.options());
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_EQ(*shared, data_url(bytes));
  EXPECT_EQ(refused.load(), 0);
  ASSERT_EQ(pms.request_count(), 1u);

  // Another account token knows nothing of it: refused everywhere, as before.
  Cache other;
  pms.clear_requests();
  auto unknown =
      fetch_plex_image(pms.base_url(), kThumb, std::string("someone-else"), other.options());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Image request failed with status: 401 Unauthorized");
  EXPECT_EQ(pms.request_count(), 4u);

  {
    // From here on the server takes the account token and refuses the remembered one, the reverse
    // of the start.
    std::lock_guard lock(mutex);
    accepted = account;
  }
  Cache again;
  pms.clear_requests();
  auto owned = fetch_plex_image(pms.base_url(), kThumb, account, again.options());
  ASSERT_TRUE(owned) << owned.error();
  auto sent = pms.requests();
  ASSERT_EQ(sent.size(), 5u);  // the four URLs with the remembered token, then the account's
  EXPECT_EQ(sent.back().header("X-Plex-Token"), account);
  // The first four requests must not carry the account token in their query either, so the two
  // tokens are never mixed while the remembered one is being tried.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sent[i].header("X-Plex-Token"), "srv/img") << i;
    EXPECT_EQ(sent[i].query.find("image-user"), std::string::npos) << sent[i].query;
  }
  // Forgotten after the refusals, so the next image of this server doesn't spend four requests on
  // a dead token.
  EXPECT_EQ(request::known_access_token(account, pms.base_url()), std::nullopt);
  pms.stop();
}

TEST(ImageFetch, A404FirstAndAnImageNextIsAnsweredAndStoredUnderTheCacheName) {
  Cache cache;
  fakes::FakeServer pms;
  pms.route("GET", kThumb, Reply::text("gone", 404));
  pms.route("GET", kTranscode, image_reply("transcoded"));
  pms.start();
  auto r = fetch_plex_image(pms.base_url(), kThumb, kToken, cache.options());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, data_url("transcoded"));
  EXPECT_EQ(pms.request_count(), 2u);
  // The name comes from the path that was asked for, not from the transcoder URL that delivered
  // the bytes. Otherwise the next call would look under another name and miss.
  EXPECT_EQ(read_file(cache.file(cache_name(pms.base_url(), kThumb))), "transcoded");
  pms.stop();
}

// Once a 200 has arrived, a body that can't be read is final, unlike a 404, which moves on to the
// next URL. The transcoder route would deliver an image, so a walk that went on would succeed and
// fail this test.
TEST(ImageFetch, AnUnreadableBodyEndsTheCallAtOnceAndStoresNothing) {
  struct Case {
    const char* what;
    Reply reply;
    std::size_t cap;
  };
  Reply cut = image_reply(image_bytes(5000));
  cut.cut_off = true;
  // Each case has one cause only. The 5000 bytes are far below the first cap of 32 MiB (32 << 20),
  // so just the cut can fail there; the second body is complete, but its 4096 bytes exceed the cap
  // of 1024.
  const Case cases[] = {
      {"cut during a 200", cut, std::size_t{32} << 20},
      {"longer than the cap", image_reply(image_bytes(4096)), 1024},
  };
  for (const auto& c : cases) {
    Cache cache;
    fakes::FakeServer pms;
    pms.route("GET", kThumb, c.reply);
    pms.route("GET", kTranscode, image_reply("never asked"));
    pms.start();
    FetchOptions options = cache.options();
    options.http.max_body = c.cap;
    auto r = fetch_plex_image(pms.base_url(), kThumb, kToken, options);
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().starts_with("Failed to read image data: "))
        << c.what << ": " << r.error();
    expect_no_token(r.error());
    EXPECT_EQ(pms.request_count(), 1u) << c.what;
    EXPECT_TRUE(cache.entries().empty()) << c.what;
    pms.stop();
  }
}

TEST(ImageFetch, AnEmptyAnswerIsPassedOnButNotStored) {
  Cache cache;
  fakes::FakeServer pms;
  // The first answer is empty and the next one is not. If the empty one were stored, the second
  // call would be a hit, since an empty file counts as one, and the poster would stay blank.
  pms.route_sequence("GET", kThumb, {image_reply(""), image_reply("real")});
  pms.start();
  auto first = fetch_plex_image(pms.base_url(), kThumb, std::nullopt, cache.options());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "data:image/jpeg;base64,");
  EXPECT_TRUE(cache.entries().empty());
  auto second = fetch_plex_image(pms.base_url(), kThumb, std::nullopt, cache.options());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, data_url("real"));
  EXPECT_EQ(pms.request_count(), 2u);
  pms.stop();
}

TEST(ImageFetch, TransportFailuresMoveOnAndNeverShowTheToken) {
  Cache cache;
  // Nothing listens: every URL fails to connect, and the text names the last URL.
  const std::string closed = "http://127.0.0.1:" + std::to_string(fakes::closed_port());
  auto refused = fetch_plex_image(closed, kThumb, kToken, cache.options());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed to fetch image: ")) << refused.error();
  // The last URL is the transcoder's, which holds the token twice: in its own query, and inside
  // the encoded url parameter, where the equals sign reads %3D. Both places must be redacted.
  EXPECT_NE(refused.error().find("X-Plex-Token=<redacted>"), std::string::npos) << refused.error();
  EXPECT_NE(refused.error().find("X-Plex-Token%3D<redacted>"), std::string::npos)
      << refused.error();
  expect_no_token(refused.error());

  // A server that never answers is cut off by the total time-out, URL after URL.
  fakes::FakeServer silent;
  Reply never;
  never.never_answer = true;
  silent.fallback(never);
  silent.start();
  FetchOptions options = cache.options();
  // The limit applies to each URL, not to the whole call. The art path has two candidates and no
  // transcoder, so this takes about 600 ms.
  options.http.total_timeout = std::chrono::milliseconds(300);
  auto timed_out =
      fetch_plex_image(silent.base_url(), "/library/metadata/12/art/4", kToken, options);
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().starts_with("Failed to fetch image: request timed out"))
      << timed_out.error();
  expect_no_token(timed_out.error());
  EXPECT_EQ(silent.request_count(), 2u);
  silent.stop();
  EXPECT_TRUE(cache.entries().empty());
}

TEST(ImageFetch, AnUnusableCacheFolderStillAnswersAndStoresNothing) {
  const std::string bytes = image_bytes(700);
  fakes::FakeServer pms;
  pms.route("GET", kThumb, image_reply(bytes));
  pms.start();
  // Fetches the same poster twice and gives the outcome as text. Any failure adds its own error
  // text, so the comparison with "ok;ok;" shows what went wrong in which call. A plain string can
  // also be handed back from the unprivileged run.
  auto twice = [&](const FetchOptions& options) {
    std::string out;
    for (int i = 0; i < 2; ++i) {
      auto r = fetch_plex_image(pms.base_url(), kThumb, std::nullopt, options);
      out += r ? (*r == data_url(bytes) ? "ok;" : "wrong bytes;") : r.error() + ";";
    }
    return out;
  };

  {
    // A file where the thumbnails folder should be.
    Cache cache;
    write_file(cache.thumbnails, "not a folder");
    EXPECT_EQ(twice(cache.options()), "ok;ok;");
    EXPECT_EQ(read_file(cache.thumbnails), "not a folder");
  }
  {
    // A read-only thumbnails folder.
    Cache cache;
    std::filesystem::create_directories(cache.thumbnails);
    ::chmod(cache.root.path().c_str(), 0755);
    ::chmod((cache.root / "marquill").c_str(), 0755);
    ::chmod(cache.thumbnails.c_str(), 0555);
    // Root may write into a folder whatever its permission bits say, so 0555 would stop nothing if
    // the tests ran as root. The folders above are set to 0755 so that another user can still
    // reach this one.
    EXPECT_EQ(mq::testing::run_unprivileged([&] { return twice(cache.options()); }), "ok;ok;");
    EXPECT_TRUE(cache.entries().empty());
  }
  {
    // No cache folder at all: nothing read, nothing written.
    Cache cache;
    // The planted text differs from the server's image, so reading it would give "wrong bytes;".
    write_file(cache.file(cache_name(pms.base_url(), kThumb)), "never read");
    FetchOptions options = cache.options();
    options.thumbnails_dir.reset();
    EXPECT_EQ(twice(options), "ok;ok;");
    EXPECT_EQ(cache.entries().size(), 1u);
  }
  // Three troubles with two calls each: none of them was answered from a file.
  EXPECT_EQ(pms.request_count(), 6u);
  pms.stop();
}

// Only the ports differ, as both servers listen on 127.0.0.1. If the port were missing from the
// name, the second server would be answered with the first one's poster in round 0. Round 1 comes
// from the files, hence one request per server.
TEST(ImageFetch, TwoServersOnOneHostAnswerTheirOwnPosters) {
  Cache cache;
  fakes::FakeServer one, two;
  one.route("GET", kThumb, image_reply("poster of one"));
  two.route("GET", kThumb, image_reply("poster of two"));
  one.start("127.0.0.1");
  two.start("127.0.0.1");
  for (int round = 0; round < 2; ++round) {
    auto a = fetch_plex_image(one.base_url(), kThumb, std::nullopt, cache.options());
    auto b = fetch_plex_image(two.base_url(), kThumb, std::nullopt, cache.options());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, data_url("poster of one")) << round;
    EXPECT_EQ(*b, data_url("poster of two")) << round;
  }
  EXPECT_EQ(one.request_count(), 1u);
  EXPECT_EQ(two.request_count(), 1u);
  EXPECT_EQ(cache.entries().size(), 2u);
  one.stop();
  two.stop();
}

TEST(ImageFetch, TwentyConcurrentFirstCallsLeaveOneCompleteFile) {
  Cache cache;
  fakes::FakeServer pms;
  // Two MiB take some time to send and write, which gives the twenty calls a chance to overlap.
  const std::string bytes = image_bytes(2 << 20);
  pms.route("GET", kThumb, image_reply(bytes));
  pms.start();
  // Declared after the objects that the calls refer to, so it is destroyed before them. A future
  // from std::async waits for its call when destroyed, so even an early return from a failed
  // ASSERT leaves no call running on dead objects.
  std::vector<std::future<Result<std::string>>> calls;
  for (int i = 0; i < 20; ++i)
    calls.push_back(std::async(std::launch::async, [&] {
      return fetch_plex_image(pms.base_url(), kThumb, kToken, cache.options());
    }));
  const std::string expected = data_url(bytes);
  for (auto& c : calls) {
    auto r = c.get();
    ASSERT_TRUE(r) << r.error();
    // Compared inside EXPECT_TRUE because a failed EXPECT_EQ would print both strings, each of
    // several million characters.
    EXPECT_TRUE(*r == expected);
  }
  const std::string name = cache_name(pms.base_url(), kThumb) + ".jpg";
  EXPECT_EQ(cache.entries(), std::vector<std::string>{name});
  EXPECT_TRUE(read_file(cache.file(cache_name(pms.base_url(), kThumb))) == bytes);
  pms.stop();
}

TEST(ImageFetch, DownloadsPerServerAreBoundedAndCacheHitsDoNotWait) {
  Cache cache;
  fakes::FakeServer pms;
  // The fake records a request only once it is answered, so the handler counts arrivals itself.
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  bool released = false;
  // Holds each request open until the test releases it, so a download keeps its slot. Waiting on
  // the condition variable gives up the mutex, which lets further arrivals be counted meanwhile.
  pms.route_handler("GET", "/library/metadata/1/art/1", [&](const fakes::Recorded&) {
    std::unique_lock lock(m);
    ++arrived;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
    return image_reply("slow");
  });
  pms.start();
  const std::string server = pms.base_url();
  write_file(cache.file(cache_name(server, "/library/metadata/2/thumb/1")), "cached");

  // Nine calls for one held image: six may download, three wait for a slot.
  std::vector<std::future<Result<std::string>>> slow;
  for (int i = 0; i < 9; ++i)
    slow.push_back(std::async(std::launch::async, [&] {
      FetchOptions options = cache.options();
      // Without a folder none of the nine can be answered from a file that an earlier one stored,
      // so each has to download.
      options.thumbnails_dir.reset();
      return fetch_plex_image(server, "/library/metadata/1/art/1", std::nullopt, options);
    }));
  auto release = [&] {
    {
      // The flag changes under the mutex. Otherwise a handler could test it, find it false and
      // miss the notification before it starts to wait.
      std::lock_guard lock(m);
      released = true;
    }
    cv.notify_all();
  };
  {
    std::unique_lock lock(m);
    bool six = cv.wait_until(lock, mq::testing::entry_deadline(), [&] { return arrived >= 6; });
    // That a seventh never comes can't be proved, so the test watches for 300 ms after the sixth
    // has arrived.
    bool seventh = cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return arrived > 6; });
    // Must come before release, which locks the same mutex: locking it twice in one thread would
    // hang.
    lock.unlock();
    // Lets the held calls finish before an ASSERT below can leave the test. The futures wait for
    // their calls when destroyed, and those calls wait for the handlers.
    if (!six || seventh) release();
    ASSERT_TRUE(six) << arrived;
    ASSERT_FALSE(seventh) << arrived;
  }

  // A poster in the cache is answered meanwhile.
  auto hit = std::async(std::launch::async, [&] {
    return fetch_plex_image(server, "/library/metadata/2/thumb/1", std::nullopt, cache.options());
  });
  ASSERT_EQ(hit.wait_for(mq::testing::kPrompt), std::future_status::ready);
  EXPECT_EQ(*hit.get(), data_url("cached"));

  // A second server is not held up by the first one's slots either.
  fakes::FakeServer other;
  // The same path as the held image, so only the server differs: the slots are counted per server,
  // not per path or for the whole process.
  other.route("GET", "/library/metadata/1/art/1", image_reply("quick"));
  other.start();
  auto elsewhere = std::async(std::launch::async, [&] {
    return fetch_plex_image(other.base_url(), "/library/metadata/1/art/1", std::nullopt,
                            cache.options());
  });
  ASSERT_EQ(elsewhere.wait_for(mq::testing::kPrompt), std::future_status::ready);
  EXPECT_EQ(*elsewhere.get(), data_url("quick"));

  release();
  for (auto& s : slow) {
    auto r = s.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, data_url("slow"));
  }
  // The three waiting calls got their slots after the release, so all nine reached the server.
  EXPECT_EQ(pms.request_count(), 9u);
  other.stop();
  pms.stop();
}

}  // namespace
}  // namespace mq::plex::image
