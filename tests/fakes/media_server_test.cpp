// The fake media server that the end-to-end suite starts: read through the application's own
// library reads, so its answers are ones the real client understands.
#include "fakes/media_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "plex/api/reads.hpp"
#include "plex/http/http.hpp"

namespace {

using namespace std::chrono_literals;
using mq::fakes::FakeMediaServer;
using mq::json::Value;

// Client identifier passed to the application's library reads; no test here checks its value.
constexpr const char* kClient = "fake-media-server-test";

// Builds the library that the expectations below are counted from: three films, two of them in the
// collection Lights, two shows of which one has three episodes over two seasons, and one track on
// disc 2. It sets neither host, port nor format, so the server takes its defaults, and a test that
// needs something else changes its own copy.
Value fixture() {
  auto v = mq::json::parse(R"({
    "name": "Attic", "machineIdentifier": "m-attic", "tokens": ["tok-1"],
    "sections": [
      {"key": "1", "type": "movie", "title": "Films", "roots": ["/srv/films", "/mnt/more films"],
       "items": [
         {"ratingKey": "101", "title": "Lanternfall", "year": 2010, "thumb": "/library/metadata/101/thumb/5",
          "file": "/srv/films/Lanternfall (2010)/Lanternfall.2010.Unrated.mkv", "collections": ["Lights"]},
         {"ratingKey": "102", "title": "Quiet Harbour", "year": 1999,
          "file": "/srv/films/Quiet Harbour.mkv", "collections": ["Lights"]},
         {"ratingKey": "103", "title": "Ember & Ash", "file": "/srv/films/Ember & Ash.mkv"}]},
      {"key": "2", "type": "show", "title": "TV", "roots": ["/srv/tv"],
       "shows": [
         {"ratingKey": "201", "title": "Harbour Lights", "year": 2019, "studio": "North",
          "seasons": [
            {"index": 1, "episodes": [
              {"ratingKey": "2011", "index": 1, "title": "Pilot", "file": "/srv/tv/HL/S01/e1.mkv"},
              {"ratingKey": "2012", "index": 2, "title": "Tides", "file": "/srv/tv/HL/S01/e2.mkv"}]},
            {"index": 2, "episodes": [
              {"ratingKey": "2021", "index": 1, "title": "Return", "file": "/srv/tv/HL/S02/e1.mkv"}]}]},
         {"ratingKey": "202", "title": "Dust", "seasons": []}]},
      {"key": "3", "type": "artist", "title": "Music", "roots": ["/srv/music"],
       "artists": [{"ratingKey": "301", "title": "The Foxes", "albums": [
         {"ratingKey": "3011", "title": "First Light", "year": 2001, "tracks": [
           {"ratingKey": "30111", "index": 1, "disc": 2, "title": "Dawn", "file": "/srv/music/a.flac"}]}]}]}
    ],
    "account": {"pinId": 77, "code": "QX4Z", "token": "acct-9", "pollsBeforeAuthorized": 1}
  })");
  return *v;
}

// Status 0 means that no HTTP answer came back; the body then holds the client's description of
// the failure, which is why some checks print it.
struct Fetched {
  int status = 0;
  std::string body;
  std::string content_type;
};

// Sends one request through the application's own HTTP client and waits for the outcome. It
// asserts nothing itself, so a caller that cares must check the status. A null accept leaves the
// Accept header out.
Fetched fetch(const std::string& url, const char* method = "GET", std::string body = {},
              const char* accept = "application/json") {
  mq::plex::http::Request r;
  r.method = method;
  r.url = url;
  r.body = std::move(body);
  if (accept) r.header("Accept", accept);
  auto out = mq::plex::http::Client(mq::plex::http::Options{}).send(r);
  if (!out.answered()) return {0, out.failure().describe(), ""};
  Fetched f{out.response().status, out.response().body, ""};
  // Only these two spellings of the header name are recognised; with any other, content_type stays
  // empty.
  for (const auto& [k, v] : out.response().headers)
    if (k == "content-type" || k == "Content-Type") f.content_type = v;
  return f;
}

// A body that does not parse marks the test as failed but lets it run on with a default Value,
// because the fatal ASSERT macros cannot be used in a function that returns a value.
Value json_of(const Fetched& f) {
  auto v = mq::json::parse(f.body);
  EXPECT_TRUE(v) << f.body;
  return v ? *v : Value();
}

// Google Test builds a new object of this class for each test, so a replaced fixture, script
// rules, the request log and the PIN poll count do not carry over from one test to the next.
class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }
  FakeMediaServer server{fixture()};
  // Must stay one of the "tokens" in fixture(), or reads that need a token are refused.
  const std::string token = "tok-1";
};

TEST_F(MediaServerTest, ListsSectionsWithTheirFoldersInJsonAndXml) {
  for (const char* format : {"json", "xml"}) {
    // The fixture is replaced on the running server with the format forced, so the same
    // expectations are checked once against JSON answers and once against XML.
    Value f = fixture();
    f["format"] = format;
    // The upload has to succeed before going on, since otherwise the reads would be checked
    // against the previous fixture and format.
    ASSERT_EQ(
        fetch(server.base_url() + "/__fake/fixture", "POST", mq::json::write_compact(f)).status,
        200);
    auto sections = mq::plex::api::list_libraries(server.base_url(), token, kClient);
    ASSERT_TRUE(sections) << sections.error();
    ASSERT_EQ(sections->size(), 3u) << format;
    EXPECT_EQ((*sections)[0].key, "1");
    EXPECT_EQ((*sections)[0].type, "movie");
    EXPECT_EQ((*sections)[0].title, "Films");
    // Two folders, one with a space in its name, show that a section's roots all come through, in
    // the fixture's order.
    EXPECT_EQ((*sections)[0].roots, (std::vector<std::string>{"/srv/films", "/mnt/more films"}))
        << format;
    EXPECT_EQ((*sections)[1].type, "show");
    EXPECT_EQ((*sections)[2].roots, std::vector<std::string>{"/srv/music"});
  }
}

// The expected text is made of the status, its reason phrase and, after the colon, the response
// body; the scripted 500 with the body "boom" further down reads the same way.
TEST_F(MediaServerTest, RefusesReadsWithoutAToken) {
  auto sections = mq::plex::api::list_libraries(server.base_url(), std::nullopt, kClient);
  ASSERT_FALSE(sections);
  EXPECT_EQ(sections.error(), "HTTP 401 Unauthorized: Unauthorized");
  // The identity answers anyone, as the scan expects.
  EXPECT_EQ(fetch(server.base_url() + "/identity").status, 200);
}

TEST_F(MediaServerTest, PagesContentWithFilesInBothFormats) {
  for (const char* format : {"json", "xml"}) {
    Value f = fixture();
    f["format"] = format;
    fetch(server.base_url() + "/__fake/fixture", "POST", mq::json::write_compact(f));
    // An offset of 1 and a page size of 1 skip Lanternfall and stop before Ember & Ash, so of the
    // three films only 102 comes back.
    auto page = mq::plex::api::fetch_library_content(server.base_url(), "1", token, 1, 1, kClient);
    ASSERT_TRUE(page) << page.error();
    const Value& items = (*page)["MediaContainer"]["Metadata"];
    ASSERT_EQ(items.size(), 1u) << format << " " << page->dump();
    EXPECT_EQ(items[0]["ratingKey"], "102");
    EXPECT_EQ(items[0]["title"], "Quiet Harbour");
    // Compared with a number in both passes, although an XML attribute is text, so the XML reading
    // has to convert it.
    EXPECT_EQ(items[0]["year"], 1999);
    EXPECT_EQ(items[0]["Media"][0]["Part"][0]["file"], "/srv/films/Quiet Harbour.mkv") << format;
  }
  // The loop leaves XML forced; this puts back the plain fixture, where the Accept header decides
  // again.
  fetch(server.base_url() + "/__fake/fixture", "POST", mq::json::write_compact(fixture()));
  auto music = mq::plex::api::fetch_library_content(server.base_url(), "3", token, std::nullopt,
                                                    std::nullopt, kClient);
  ASSERT_TRUE(music) << music.error();
  // A music section is listed by track rather than by artist. The track's disc (2) arrives as
  // parentIndex, its album as parentTitle and its artist as grandparentTitle.
  const Value& track = (*music)["MediaContainer"]["Metadata"][0];
  EXPECT_EQ(track["parentIndex"], 2);
  EXPECT_EQ(track["parentTitle"], "First Light");
  EXPECT_EQ(track["grandparentTitle"], "The Foxes");
}

TEST_F(MediaServerTest, ServesShowsSearchAndEpisodes) {
  auto shows =
      mq::plex::api::fetch_tv_shows(server.base_url(), "2", token, 0, 20, std::nullopt, kClient);
  ASSERT_TRUE(shows) << shows.error();
  ASSERT_EQ((*shows)["MediaContainer"]["Directory"].size(), 2u);
  // Counts the two seasons of Harbour Lights, not its three episodes.
  EXPECT_EQ((*shows)["MediaContainer"]["Directory"][0]["childCount"], 2);
  EXPECT_EQ((*shows)["MediaContainer"]["Directory"][0]["studio"], "North");
  // The lower-case term still matches "Harbour Lights", so the search ignores case, and it drops
  // Dust from the list.
  auto found = mq::plex::api::fetch_tv_shows(server.base_url(), "2", token, 0, 20,
                                             std::string("harbour"), kClient);
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ((*found)["MediaContainer"]["Directory"].size(), 1u);
  EXPECT_EQ((*found)["MediaContainer"]["Directory"][0]["title"], "Harbour Lights");

  auto episodes = mq::plex::api::fetch_show_episodes(server.base_url(), "201", token, std::nullopt,
                                                     std::nullopt, kClient);
  ASSERT_TRUE(episodes) << episodes.error();
  // Episodes of both seasons come as one flat list in season order: two from season 1, then at
  // position 2 the single episode of season 2, whose own index starts at 1 again.
  const Value& eps = (*episodes)["MediaContainer"]["Metadata"];
  ASSERT_EQ(eps.size(), 3u);
  EXPECT_EQ(eps[2]["parentIndex"], 2);
  EXPECT_EQ(eps[2]["index"], 1);
  EXPECT_EQ(eps[2]["grandparentTitle"], "Harbour Lights");
  EXPECT_EQ(eps[2]["Media"][0]["Part"][0]["file"], "/srv/tv/HL/S02/e1.mkv");

  auto hubs =
      mq::plex::api::search_content(server.base_url(), "light", std::nullopt, 10, token, kClient);
  ASSERT_TRUE(hubs) << hubs.error();
  // Comparing the whole list of hubs also catches surplus ones. "light" is in the show title
  // Harbour Lights, but also in the album First Light and the collection Lights, and neither of
  // those may produce a hub.
  std::vector<std::string> kinds;
  for (const Value& h : (*hubs)["MediaContainer"]["Hub"])
    kinds.push_back(h["type"].get<std::string>() + ":" + std::to_string(h["size"].get<int>()));
  EXPECT_EQ(kinds, std::vector<std::string>{"show:1"});
  // Limited to section 1 with at most 2 results. All three film titles contain an "a", so the
  // limit has to cut one off.
  auto in_films = mq::plex::api::search_content(server.base_url(), "a", 1, 2, token, kClient);
  ASSERT_TRUE(in_films);
  ASSERT_EQ((*in_films)["MediaContainer"]["Hub"].size(), 1u);
  EXPECT_EQ((*in_films)["MediaContainer"]["Hub"][0]["Metadata"].size(), 2u);  // the limit
}

TEST_F(MediaServerTest, ServesPostersPlainTranscodedAndFromFiles) {
  const std::string b = server.base_url();
  // Item 101 names this thumb but the fixture maps no file to it, so the server supplies a PNG of
  // its own. The letters "PNG" are bytes 1 to 3 of that format's signature.
  Fetched poster = fetch(b + "/library/metadata/101/thumb/5?X-Plex-Token=tok-1");
  EXPECT_EQ(poster.status, 200);
  EXPECT_EQ(poster.body.substr(1, 3), "PNG");
  // The inner url is percent-encoded and decodes to
  // /library/metadata/201/thumb/0?X-Plex-Token=tok-1; the literal is split inside the escape %3F,
  // which joining the pieces restores. The body must equal the plain poster, so the requested
  // width and height do not alter the bytes.
  Fetched via = fetch(b +
                      "/photo/:/"
                      "transcode?width=300&height=450&url=%2Flibrary%2Fmetadata%2F201%2Fthumb%2F0%"
                      "3FX-Plex-Token%3Dtok-1&X-Plex-Token=tok-1");
  EXPECT_EQ(via.status, 200);
  EXPECT_EQ(via.body, poster.body);
  // A path of the right shape is not enough: no item has the ratingKey 999.
  EXPECT_EQ(fetch(b + "/library/metadata/999/thumb/1?X-Plex-Token=tok-1").status, 404);

  const auto file = std::filesystem::temp_directory_path() / "mq-fake-poster.jpg";
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // server is asked for them. FF D8 is how a JPEG begins.
  std::ofstream(file, std::ios::binary) << "\xFF\xD8jpeg bytes";
  Value f = fixture();
  f["thumbs"] = {{"/library/metadata/101/thumb/5", file.string()}};
  fetch(b + "/__fake/fixture", "POST", mq::json::write_compact(f));
  Fetched own = fetch(b + "/library/metadata/101/thumb/5?X-Plex-Token=tok-1");
  EXPECT_EQ(own.body, "\xFF\xD8jpeg bytes");
  EXPECT_EQ(own.content_type, "image/jpeg");
  std::filesystem::remove(file);
}

TEST_F(MediaServerTest, ListsCollectionsAndTheirItems) {
  // Two films name Lights, yet it is listed once with a childCount of 2; the third film has no
  // collection and adds nothing.
  Value cols =
      json_of(fetch(server.base_url() + "/library/sections/1/collection?X-Plex-Token=tok-1"));
  ASSERT_EQ(cols["MediaContainer"]["Metadata"].size(), 1u);
  EXPECT_EQ(cols["MediaContainer"]["Metadata"][0]["title"], "Lights");
  EXPECT_EQ(cols["MediaContainer"]["Metadata"][0]["childCount"], 2);
  // The key is itself a path on the server, followed here as a client would; the token is appended
  // with "?", so the key must carry no query of its own.
  const std::string key = cols["MediaContainer"]["Metadata"][0]["key"];
  Value items = json_of(fetch(server.base_url() + key + "?X-Plex-Token=tok-1"));
  EXPECT_EQ(items["MediaContainer"]["Metadata"].size(), 2u);
}

TEST_F(MediaServerTest, AnswersHttpsOnTheSamePort) {
  // The extra CA is a setting of the HTTP layer rather than of one request, so it is cleared
  // straight after the fetch to keep it from later tests.
  mq::plex::http::set_extra_ca_pem(mq::fakes::TestCa::instance().pem());
  Fetched f = fetch(server.https_url() + "/identity", "GET", {}, "application/xml");
  mq::plex::http::set_extra_ca_pem("");
  EXPECT_EQ(f.status, 200) << f.body;
  EXPECT_NE(f.body.find("machineIdentifier=\"m-attic\""), std::string::npos) << f.body;
}

TEST_F(MediaServerTest, SignsInWithAPin) {
  const std::string b = server.base_url();
  Fetched created = fetch(b + "/api/v2/pins?strong=true", "POST");
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(json_of(created)["id"], 77);
  EXPECT_EQ(json_of(created)["code"], "QX4Z");
  // Each poll counts. With pollsBeforeAuthorized at 1, the first returns a null token and the
  // second returns acct-9, so these two lines cannot be swapped or repeated.
  EXPECT_TRUE(json_of(fetch(b + "/api/v2/pins/77"))["authToken"].is_null());
  EXPECT_EQ(json_of(fetch(b + "/api/v2/pins/77"))["authToken"], "acct-9");
  EXPECT_EQ(fetch(b + "/api/v2/pins/78").status, 404);
  Value res = json_of(fetch(b + "/api/v2/resources?includeHttps=1&includeRelay=1"));
  // The fixture leaves the port to the system, so the expected connection is put together from the
  // port in use.
  const std::string port = std::to_string(server.server().port());
  EXPECT_EQ(
      res[0]["connections"],
      mq::json::parse(
          R"([{"IPv6":false,"address":"127.0.0.1","local":true,"port":)" + port +
          R"(,"protocol":"https","relay":false,"uri":"https://127-0-0-1.0f1e2d3c4b5a69788796a5b4c3d2e1f0.plex.direct:)" +
          port + R"("}])")
          .value());
}

TEST_F(MediaServerTest, ScriptedFailuresDelaysAndTheRequestLog) {
  const std::string b = server.base_url();
  // The rules act in three ways: the first fails a single request and is then used up, the second
  // fails everything below section 2 until it is deleted, and the third has no status, so it only
  // holds back the normal answer by 300 ms.
  ASSERT_EQ(fetch(b + "/__fake/script", "POST",
                  R"([{"path": "/library/sections", "status": 500, "body": "boom", "times": 1},
                      {"path": "/library/sections/2/*", "status": 503, "body": "busy", "tls": false},
                      {"path": "/identity", "delayMs": 300}])")
                .status,
            200);
  auto first = mq::plex::api::list_libraries(b, token, kClient);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "HTTP 500 Internal Server Error: boom");
  EXPECT_TRUE(mq::plex::api::list_libraries(b, token, kClient));
  EXPECT_EQ(fetch(b + "/library/sections/2/all?X-Plex-Token=tok-1").status, 503);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch(b + "/identity").status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);

  // Entries are in order of arrival, so the first is the library read that got the 500: scripted
  // failures are logged too.
  Value log = json_of(fetch(b + "/__fake/requests"));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0]["path"], "/library/sections");
  EXPECT_EQ(log[0]["query"], "X-Plex-Token=tok-1");
  for (const Value& r : log) EXPECT_FALSE(r["path"].get<std::string>().starts_with("/__fake/"));

  // With the rules gone, section 2 answers normally again. The log is emptied just before that
  // read, so exactly one entry remains, and asking for the log adds none.
  fetch(b + "/__fake/script", "DELETE");
  fetch(b + "/__fake/requests", "DELETE");
  EXPECT_EQ(fetch(b + "/library/sections/2/all?X-Plex-Token=tok-1").status, 200);
  EXPECT_EQ(json_of(fetch(b + "/__fake/requests")).size(), 1u);
  EXPECT_EQ(fetch(b + "/__fake/script", "POST", "{broken").status, 400);
}

TEST(MediaServer, ListensOnLoopbackOnly) {
  Value f = fixture();
  f["host"] = "0.0.0.0";
  {
    // On the machine's own network, wherever this test runs.
    mq::fakes::AsOnTheHostNetwork host_network;
    FakeMediaServer s(f);
    EXPECT_THROW(s.start(), std::invalid_argument);
  }
  // As it is: inside a network namespace of the test's own (`unshare -n`) any address will do.
  FakeMediaServer s(f);
  // Both outcomes are correct, depending on where the suite runs, so the test asks first and
  // expects the matching one.
  if (mq::fakes::in_own_network_namespace()) {
    EXPECT_NO_THROW(s.start());
  } else {
    EXPECT_THROW(s.start(), std::invalid_argument);
  }
}

}  // namespace
