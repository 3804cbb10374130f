// fetch_plex_image through the dispatcher: arguments by key, the answer as a JSON string, the
// cache folder taken from the environment, and the empty token the page sends when it has none.
#include <gtest/gtest.h>

#include <future>

#include "app/dispatch.hpp"
#include "core/logging/test_support.hpp"
#include "fakes/fake_server.hpp"
#include "plex/image/image.hpp"
#include "support/budget.hpp"

namespace mq::plex::image {
namespace {

using fakes::Reply;

// Runs one command and waits for its answer, so the tests can use the callback interface like a
// plain function.
command::Answer call(const json::Value& args) {
  auto handle = std::make_shared<command::AppHandle>();
  // Events are discarded; these tests look only at the answer.
  handle->emit = [](std::string_view, std::string) {};
  // Shared ownership keeps the lambda copyable and the promise alive until the callback has run.
  auto promise = std::make_shared<std::promise<command::Answer>>();
  auto future = promise->get_future();
  EXPECT_TRUE(app::dispatch(
      "fetch_plex_image", args, [promise](command::Answer a) { promise->set_value(std::move(a)); },
      handle));
  // The wait has a deadline, so a late answer is recorded as a failure here.
  EXPECT_EQ(future.wait_until(mq::testing::entry_deadline()), std::future_status::ready);
  return future.get();
}

TEST(FetchPlexImageCommand, AnswersADataUrlAndStoresUnderTheCacheFolder) {
  mq::testing::TempDir cache;
  // Set before the first command runs, so that the images land in the temporary folder and can be
  // read back at the end.
  mq::testing::EnvVar xdg("XDG_CACHE_HOME", cache.path());
  fakes::FakeServer pms;
  // Three bytes are enough for the test: ff d8 ff is the start of a JPEG and reads /9j/ in base64.
  pms.route("GET", "/library/metadata/4/thumb/1", {200, "", {}, "\xff\xd8\xff"});
  pms.route("GET", "/library/metadata/5/thumb/1", Reply::text("", 404));
  pms.start();
  const std::string server = pms.base_url();

  struct Case {
    json::Value args;
    bool ok;
    std::string body;
  };
  const Case cases[] = {
      // The page sends "" when it holds no token: no token is sent at all.
      {{{"serverUrl", server}, {"imagePath", "/library/metadata/4/thumb/1"}, {"token", ""}},
       true,
       "\"data:image/jpeg;base64,/9j/\""},
      {{{"serverUrl", server}, {"imagePath", "/library/metadata/4/thumb/1"}, {"token", nullptr}},
       true,
       "\"data:image/jpeg;base64,/9j/\""},
      {{{"serverUrl", server}, {"imagePath", "/library/metadata/5/thumb/1"}},
       false,
       "Image request failed with status: 404 Not Found"},
      {{{"imagePath", "/library/metadata/4/thumb/1"}},
       false,
       "invalid args `serverUrl` for command `fetch_plex_image`: command fetch_plex_image missing "
       "required key serverUrl"},
      {{{"serverUrl", server}, {"imagePath", 4}},
       false,
       "invalid args `imagePath` for command `fetch_plex_image`: "},
      {{{"serverUrl", server}, {"imagePath", "/x"}, {"token", 1}},
       false,
       "invalid args `token` for command `fetch_plex_image`: "},
  };
  // Order matters here: the first case downloads the image and the second, with the same server
  // and path, is served from the cache.
  for (const auto& c : cases) {
    command::Answer a = call(c.args);
    EXPECT_EQ(a.ok, c.ok) << a.body;
    // Only the start is compared, because the cases with a value of the wrong type leave the end
    // of the message open.
    EXPECT_TRUE(a.body.starts_with(c.body)) << a.body;
  }

  auto requests = pms.requests();
  // The cases with bad arguments add nothing to this count, as they fail before a download starts.
  ASSERT_EQ(requests.size(), 5u);  // one download, then a hit; four URLs answering 404
  for (const auto& r : requests) {
    // The token could travel as a header or in the query, so both places are checked.
    EXPECT_FALSE(r.header("X-Plex-Token")) << r.target;
    EXPECT_EQ(r.target.find("X-Plex-Token"), std::string::npos) << r.target;
  }
  // The cached file holds the raw image bytes, not the data URL that the command answers with.
  EXPECT_EQ(
      mq::testing::read_file(cache / ("marquill/thumbnails/" +
                                      cache_name(server, "/library/metadata/4/thumb/1") + ".jpg")),
      "\xff\xd8\xff");
  pms.stop();
}

}  // namespace
}  // namespace mq::plex::image
