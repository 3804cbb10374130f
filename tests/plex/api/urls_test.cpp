/*
 * Pins down the exact URLs built for reading a Plex server. A server address first becomes one or
 * two bases, and most builders then turn each base into its URL variants; the collection builders
 * take the address itself. The tests compare whole lists, so the order of bases and of variants is
 * part of what they fix. They also fix the encoding of keys, queries and tokens, and the order of
 * query parameters.
 */
#include "plex/api/urls.hpp"

#include <gtest/gtest.h>

namespace mq::plex::api {
namespace {

using Urls = std::vector<std::string>;

// Both functions drop trailing slashes and answer with http before https, whichever scheme was
// given. They differ for an address without a scheme: read_bases adds both schemes, listing_bases
// returns the address alone.
TEST(ReadUrls, Bases) {
  struct Case {
    const char* address;
    Urls read;
    Urls listing;
  };
  const Case cases[] = {
      {"http://10.0.0.5:32400/",
       {"http://10.0.0.5:32400", "https://10.0.0.5:32400"},
       {"http://10.0.0.5:32400", "https://10.0.0.5:32400"}},
      {"https://10.0.0.5:32400///",
       {"http://10.0.0.5:32400", "https://10.0.0.5:32400"},
       {"http://10.0.0.5:32400", "https://10.0.0.5:32400"}},
      {"10.0.0.5:32400", {"http://10.0.0.5:32400", "https://10.0.0.5:32400"}, {"10.0.0.5:32400"}},
      {"HTTP://h:1", {"http://HTTP://h:1", "https://HTTP://h:1"}, {"HTTP://h:1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_bases(c.address), c.read) << c.address;
    EXPECT_EQ(listing_bases(c.address), c.listing) << c.address;
  }
}

// The shape read_bases gives for one host; used where a test needs to see that all URLs of the
// first base come before those of the second.
const Urls kTwo = {"http://h:1", "https://h:1"};

TEST(ReadUrls, SectionListAndRoots) {
  // Each base gives two URLs, without and with a closing slash. Without a token there is no
  // question mark either.
  EXPECT_EQ(section_list_urls(kTwo, std::nullopt),
            (Urls{"http://h:1/library/sections", "http://h:1/library/sections/",
                  "https://h:1/library/sections", "https://h:1/library/sections/"}));
  // The token is percent-encoded as a query value: + becomes %2B and / becomes %2F. The base is
  // used as it stands, so h:1 stays without a scheme.
  EXPECT_EQ(section_list_urls({"h:1"}, std::string("a+b/c")),
            (Urls{"h:1/library/sections?X-Plex-Token=a%2Bb%2Fc",
                  "h:1/library/sections/?X-Plex-Token=a%2Bb%2Fc"}));
  EXPECT_EQ(section_roots_urls({"http://h:1"}, "3", std::string("t")),
            (Urls{"http://h:1/library/sections/3?X-Plex-Token=t",
                  "http://h:1/library/sections/3/?X-Plex-Token=t"}));
  // The slash and question mark of the key are encoded, so it can neither add a path level nor
  // start a query.
  EXPECT_EQ(
      section_roots_urls({"http://h:1"}, "../x?y", std::nullopt),
      (Urls{"http://h:1/library/sections/..%2Fx%3Fy", "http://h:1/library/sections/..%2Fx%3Fy/"}));
}

// A key from a server answer stays one path segment, also when it is a dot segment.
TEST(ReadUrls, KeysStayOneSegment) {
  struct Case {
    const char* key;
    const char* segment;
  };
  // Dots are encoded only when they are the whole key and that key is one or two dots. Three dots,
  // or a dot beside other characters, stay as they are.
  const Case cases[] = {
      {"..", "%2E%2E"}, {".", "%2E"}, {"...", "..."}, {"a.b", "a.b"}, {"../x", "..%2Fx"}};
  // The page part for start 0 and size 1, the last numeric arguments of the calls below.
  const std::string q = "X-Plex-Container-Start=0&X-Plex-Container-Size=1";
  for (const auto& c : cases) {
    const std::string seg = c.segment;
    // Only the first URL of each list is compared here; the full lists are covered by the tests
    // for the single builders.
    EXPECT_EQ(section_roots_urls({"http://h:1"}, c.key, std::nullopt)[0],
              "http://h:1/library/sections/" + seg)
        << c.key;
    EXPECT_EQ(library_content_urls({"http://h:1"}, c.key, std::nullopt, 0, 1)[0],
              "http://h:1/library/sections/" + seg + "/allLeaves?" + q)
        << c.key;
    EXPECT_EQ(tv_show_urls({"http://h:1"}, c.key, std::nullopt, 0, 1, std::nullopt)[0],
              "http://h:1/library/sections/" + seg + "/all?" + q + "&type=2&includeDetails=1")
        << c.key;
    EXPECT_EQ(show_episode_urls({"http://h:1"}, c.key, std::nullopt, 0, 1)[0],
              "http://h:1/library/metadata/" + seg + "/allLeaves?" + q)
        << c.key;
  }
}

TEST(ReadUrls, LibraryContent) {
  // For each base allLeaves comes before all, and both carry the same page.
  EXPECT_EQ(
      library_content_urls(kTwo, "1", std::nullopt, 0, 200),
      (Urls{"http://h:1/library/sections/1/"
            "allLeaves?X-Plex-Container-Start=0&X-Plex-Container-Size=200",
            "http://h:1/library/sections/1/all?X-Plex-Container-Start=0&X-Plex-Container-Size=200",
            "https://h:1/library/sections/1/"
            "allLeaves?X-Plex-Container-Start=0&X-Plex-Container-Size=200",
            "https://h:1/library/sections/1/"
            "all?X-Plex-Container-Start=0&X-Plex-Container-Size=200"}));
  // An empty token is still a token: the parameter is written with nothing after the equals sign.
  // Only nullopt leaves it out.
  EXPECT_EQ(library_content_urls({"http://h:1"}, "7", std::string(""), 5, 10),
            (Urls{"http://h:1/library/sections/7/"
                  "allLeaves?X-Plex-Container-Start=5&X-Plex-Container-Size=10&X-Plex-Token=",
                  "http://h:1/library/sections/7/"
                  "all?X-Plex-Container-Start=5&X-Plex-Container-Size=10&X-Plex-Token="}));
}

TEST(ReadUrls, TvShows) {
  // With a token each base gives four URLs: paged and unpaged with the token, then the same pair
  // without it. A usable query switches from all to search and moves type and query ahead of the
  // page part.
  const std::string q = "X-Plex-Container-Start=0&X-Plex-Container-Size=200";
  const std::string b = "http://h:1/library/sections/2/";
  // List form with a token: two token URLs then two without, per base.
  EXPECT_EQ(tv_show_urls({"http://h:1"}, "2", std::string("t/k"), 0, 200, std::nullopt),
            (Urls{b + "all?" + q + "&type=2&includeDetails=1&X-Plex-Token=t%2Fk",
                  b + "all?type=2&includeDetails=1&X-Plex-Token=t%2Fk",
                  b + "all?" + q + "&type=2&includeDetails=1", b + "all?type=2&includeDetails=1"}));
  // A query of only white space is no query.
  EXPECT_EQ(tv_show_urls({"http://h:1"}, "2", std::nullopt, 0, 200, std::string(" \t ")),
            (Urls{b + "all?" + q + "&type=2&includeDetails=1", b + "all?type=2&includeDetails=1"}));
  // Search form: trimmed, inner space as %20.
  EXPECT_EQ(tv_show_urls({"http://h:1"}, "2", std::string("t"), 0, 200, std::string(" two words ")),
            (Urls{b + "search?type=2&query=two%20words&" + q + "&includeDetails=1&X-Plex-Token=t",
                  b + "search?type=2&query=two%20words&includeDetails=1&X-Plex-Token=t",
                  b + "search?type=2&query=two%20words&" + q + "&includeDetails=1",
                  b + "search?type=2&query=two%20words&includeDetails=1"}));
  // Two bases times two variants, paged and unpaged, as there is no token to double them.
  EXPECT_EQ(tv_show_urls(kTwo, "2", std::nullopt, 0, 1, std::nullopt).size(), 4u);
}

TEST(ReadUrls, ShowEpisodes) {
  // Same order as for shows: paged before unpaged, with the token before without. The last form
  // has no parameters left, so it ends without a question mark.
  const std::string q = "X-Plex-Container-Start=3&X-Plex-Container-Size=4";
  EXPECT_EQ(show_episode_urls({"http://h:1"}, "55", std::string("t"), 3, 4),
            (Urls{"http://h:1/library/metadata/55/allLeaves?" + q + "&X-Plex-Token=t",
                  "http://h:1/library/metadata/55/allLeaves?X-Plex-Token=t",
                  "http://h:1/library/metadata/55/allLeaves?" + q,
                  "http://h:1/library/metadata/55/allLeaves"}));
  // The slash in the key becomes %2F, and without a token only the paged and unpaged forms remain.
  EXPECT_EQ(show_episode_urls({"http://h:1"}, "a/b", std::nullopt, 3, 4),
            (Urls{"http://h:1/library/metadata/a%2Fb/allLeaves?" + q,
                  "http://h:1/library/metadata/a%2Fb/allLeaves"}));
}

TEST(ReadUrls, Search) {
  struct Case {
    const char* query;
    std::optional<std::int32_t> section;
    std::optional<std::uint64_t> limit;
    std::optional<std::string> token;
    const char* tail;
  };
  // Only nullopt leaves a parameter out, so section -1 and limit 0 are sent as given. Unlike the
  // show search, the query is not trimmed, so " x " becomes %20x%20, and an empty query still
  // gives query= with no value.
  const Case cases[] = {
      {"", std::nullopt, std::nullopt, std::nullopt, "/hubs/search?query="},
      {"a b", std::nullopt, 3, std::nullopt, "/hubs/search?query=a%20b"},
      {"x", -1, 0, std::nullopt, "/hubs/search?query=x&sectionId=-1&limit=0"},
      {"x", 4, 10, std::string("t"), "/hubs/search?query=x&sectionId=4&limit=10&X-Plex-Token=t"},
      {" x ", std::nullopt, std::nullopt, std::string(""),
       "/hubs/search?query=%20x%20&X-Plex-Token="},
  };
  for (const auto& c : cases)
    EXPECT_EQ(search_urls(kTwo, c.query, c.section, c.limit, c.token),
              (Urls{std::string("http://h:1") + c.tail, std::string("https://h:1") + c.tail}))
        << c.tail;
}

// The address goes in as it is (no trimming, no scheme test); keys stay one path segment.
TEST(ReadUrls, Collections) {
  // Both schemes are built from the one address, http first, with a fixed page of 1000 entries
  // from 0.
  EXPECT_EQ(collection_list_urls("nas:32400", "1"),
            (Urls{"http://nas:32400/library/sections/1/"
                  "collection?X-Plex-Container-Start=0&X-Plex-Container-Size=1000",
                  "https://nas:32400/library/sections/1/"
                  "collection?X-Plex-Container-Start=0&X-Plex-Container-Size=1000"}));
  // The item URLs carry no page parameters. The key ../7?x keeps its dots, since it is more than a
  // dot segment, but loses its slash and question mark to encoding.
  EXPECT_EQ(collection_item_urls("nas:32400/", "../7?x"),
            (Urls{"http://nas:32400//library/collections/..%2F7%3Fx/items",
                  "https://nas:32400//library/collections/..%2F7%3Fx/items"}));
  EXPECT_EQ(collection_item_urls("http://nas", "..")[0],
            "http://http://nas/library/collections/%2E%2E/items");
}

}  // namespace
}  // namespace mq::plex::api
