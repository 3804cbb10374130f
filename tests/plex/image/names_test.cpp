// Cache names, candidate URLs, headers, redaction and Base64 of the image proxy (no network).
#include <gtest/gtest.h>

#include "plex/image/image.hpp"

namespace mq::plex::image {
namespace {

// A token with every character that percent-encoding changes in a query.
const std::string kToken = "a/b+c=d%";

TEST(ImageNames, HostKeyKeepsThePortAndWritesOneUnderscorePerCharacter) {
  struct Case {
    const char* url;
    const char* key;
  };
  const Case cases[] = {
      {"http://127.0.0.1:32400", "127_0_0_1_32400"},
      {"http://127.0.0.1", "127_0_0_1"},
      {"http://http://srv.lan:32400/web/index.html", "srv_lan_32400"},
      {"http://https://h:1", "h_1"},
      // "https://" goes after "http://", never the other way round; prefixes are case-sensitive.
      {"https://http://h", "http_"},
      {"HTTP://h", "HTTP_"},
      {"https://[::1]:32400/", "___1__32400"},
      // Characters, not bytes: two-byte "é", four-byte emoji.
      {"https://\xc3\xa9"
       "cole.local:32400",
       "_cole_local_32400"},
      {"http://\xc3\x9cn\xc3\xaf\xf0\x9f\x98\x80:1", "_n___1"},
      // A stray byte that is no character at all still gets one.
      {"http://a\xff"
       "b",
       "a_b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(host_key(c.url), c.key) << c.url;
}

// The rating key is the text between "/library/metadata/" and the next slash, or the end, so a
// query stays in it: "7?x=1". The legacy name takes address and path whole, with an underscore
// between them, which is why two underscores stand before "library": the separator and the path's
// own slash.
TEST(ImageNames, RatingKeyLegacyAndCacheNames) {
  struct Case {
    const char* path;
    // An empty string means that the path has the right start but no key; nullopt means that it
    // lies elsewhere. Both lead to the legacy name, but rating_key_segment must keep them apart.
    std::optional<std::string> rating_key;
    const char* cache;
  };
  const std::string server = "http://127.0.0.1:32400";
  const std::string legacy_prefix = "http___127_0_0_1_32400_";
  const Case cases[] = {
      {"/library/metadata/123/thumb/456", "123", "127_0_0_1_32400_rk_123"},
      {"/library/metadata/123", "123", "127_0_0_1_32400_rk_123"},
      {"/library/metadata/7?x=1", "7?x=1", "127_0_0_1_32400_rk_7?x=1"},
      // An empty key or a path elsewhere: the legacy name.
      {"/library/metadata//thumb/3", "", "http___127_0_0_1_32400__library_metadata__thumb_3"},
      {"/library/metadata/", "", "http___127_0_0_1_32400__library_metadata_"},
      {"/Library/metadata/1/thumb/2", std::nullopt,
       "http___127_0_0_1_32400__Library_metadata_1_thumb_2"},
      {"/photo/poster.v2.png", std::nullopt, "http___127_0_0_1_32400__photo_poster_v2_png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rating_key_segment(c.path), c.rating_key) << c.path;
    EXPECT_EQ(cache_name(server, c.path), c.cache) << c.path;
    EXPECT_TRUE(legacy_name(server, c.path).starts_with(legacy_prefix)) << c.path;
  }
  EXPECT_EQ(legacy_name(server, "/library/metadata/1/thumb/2"),
            "http___127_0_0_1_32400__library_metadata_1_thumb_2");
}

// If two servers shared a name, one would be shown the other's poster. A name without a slash is a
// single folder entry, so each awkward server is combined with each awkward path, under both
// naming schemes.
TEST(ImageNames, TwoServersOnOneHostNeverShareANameAndNoNameLeavesTheFolder) {
  EXPECT_NE(cache_name("http://10.0.0.5:32400", "/library/metadata/9/thumb/1"),
            cache_name("http://10.0.0.5:32401", "/library/metadata/9/thumb/1"));
  const char* servers[] = {"http://h:1", "../..", "/", "http://../../"};
  const char* paths[] = {
      "/library/metadata/../../etc", "/library/metadata/..",       "/../../x", "..",
      "/library/metadata//",         "/library/metadata/./thumb/1"};
  for (const char* s : servers)
    for (const char* p : paths)
      for (const std::string& name : {cache_name(s, p) + ".jpg", legacy_name(s, p) + ".jpg"}) {
        EXPECT_EQ(name.find('/'), std::string::npos) << s << " " << p;
        EXPECT_NE(name, "..");
        EXPECT_NE(name, ".");
      }
}

TEST(ImageUrls, SequenceForEachBaseWithAndWithoutToken) {
  // The size is fixed and url comes last, so the encoded inner path can simply be appended to this
  // text.
  const std::string plain_tail = "/photo/:/transcode?width=300&height=450&url=";
  const std::string inner = "%2Flibrary%2Fmetadata%2F5%2Fthumb%2F0";
  // The inner path carries the encoded token, and the whole of it is encoded once more.
  const std::string inner_token = inner + "%3FX-Plex-Token%3Da%252Fb%252Bc%253Dd%2525";
  struct Case {
    const char* server;
    const char* path;
    Token token;
    std::vector<std::string> urls;
  };
  const Case cases[] = {
      {"http://h:1/",
       "/library/metadata/5/thumb/9",
       std::nullopt,
       {"http://h:1/library/metadata/5/thumb/9", "http://h:1" + plain_tail + inner,
        "https://h:1/library/metadata/5/thumb/9", "https://h:1" + plain_tail + inner}},
      {"https://h:1",
       "/library/metadata/5/thumb/9",
       kToken,
       {"https://h:1/library/metadata/5/thumb/9", "https://h:1" + plain_tail + inner_token,
        "http://h:1/library/metadata/5/thumb/9", "http://h:1" + plain_tail + inner_token}},
      // No scheme: one base.
      {"h:1",
       "/library/metadata/5/thumb/9",
       std::nullopt,
       {"h:1/library/metadata/5/thumb/9", "h:1" + plain_tail + inner}},
      // No "/thumb/": plain URLs only.
      {"http://h:1",
       "/library/metadata/5/art/9",
       kToken,
       {"http://h:1/library/metadata/5/art/9", "https://h:1/library/metadata/5/art/9"}},
      {"https://h///", "photo.jpg", std::nullopt, {"https://h/photo.jpg", "http://h/photo.jpg"}},
      // Doubled leading slashes: not a "/library/metadata/" path, and never a doubled "/".
      {"http://h/",
       "//library/metadata/5/thumb/9",
       std::nullopt,
       {"http://h/library/metadata/5/thumb/9", "https://h/library/metadata/5/thumb/9"}},
      // An empty rating key still gets the transcoder.
      {"http://h",
       "/library/metadata//thumb/1",
       std::nullopt,
       {"http://h/library/metadata//thumb/1",
        "http://h" + plain_tail + "%2Flibrary%2Fmetadata%2F%2Fthumb%2F0",
        "https://h/library/metadata//thumb/1",
        "https://h" + plain_tail + "%2Flibrary%2Fmetadata%2F%2Fthumb%2F0"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(candidate_urls(c.server, c.path, c.token), c.urls) << c.server << " " << c.path;
}

// The first parameter needs a question mark and a later one an ampersand. Transcoder URLs already
// have a query, so a second question mark would spoil their last parameter.
TEST(ImageUrls, TokenQueryJoinsAnExistingQuery) {
  EXPECT_EQ(request_url("http://h/a", kToken), "http://h/a?X-Plex-Token=a%2Fb%2Bc%3Dd%25");
  EXPECT_EQ(request_url("http://h/a?w=1", kToken), "http://h/a?w=1&X-Plex-Token=a%2Fb%2Bc%3Dd%25");
  EXPECT_EQ(request_url("http://h/a?w=1", std::nullopt), "http://h/a?w=1");
}

TEST(ImageUrls, HeaderSetInOrderTokenLast) {
  http::Headers without{
      {"X-Plex-Client-Identifier", "Marquill"},
      {"X-Plex-Product", "Marquill"},
      {"X-Plex-Version", "1.0.0"},
      {"X-Plex-Device-Name", "Marquill"},
      {"X-Plex-Device", "Marquill"},
      {"X-Plex-Platform", "linux"},
      {"X-Plex-Platform-Version", "1.0.0"},
      {"Accept", "image/*"},
  };
  EXPECT_EQ(image_headers(std::nullopt), without);
  // Built from the list without a token, so the only difference allowed is one more entry at the
  // end. The comparison is ordered: the same headers in another order would fail.
  http::Headers with = without;
  with.emplace_back("X-Plex-Token", kToken);
  EXPECT_EQ(image_headers(kToken), with);
}

TEST(ImageUrls, RedactionCoversEveryFormOfTheToken) {
  std::string text;
  // Uses the real request URLs instead of samples made by hand, so a new place for the token in a
  // URL is covered here as well. The transcoder URLs bring in the form that is encoded twice.
  for (const std::string& url : candidate_urls("http://h:1", "/library/metadata/5/thumb/9", kToken))
    text += request_url(url, kToken) + " ";
  text += "raw " + kToken + " lower a%2fb%2bc%3dd%25 header X-Plex-Token: x";
  std::string out = redact(text, kToken);
  // The last two entries are fragments. They would survive if only part of a token were replaced,
  // for example up to its first special character.
  for (const char* form : {"a/b+c=d%", "a%2Fb%2Bc%3Dd%25", "a%252Fb%252Bc%253Dd%2525",
                           "a%2fb%2bc%3dd%25", "b+c", "d%25"})
    EXPECT_EQ(out.find(form), std::string::npos) << form << " in " << out;
  EXPECT_NE(out.find("X-Plex-Token=<redacted>"), std::string::npos) << out;
  EXPECT_NE(out.find("X-Plex-Token%3D<redacted>"), std::string::npos) << out;
  // Without a token only the query rule applies.
  EXPECT_EQ(redact("u?X-Plex-Token=zz&a=1", std::nullopt), "u?X-Plex-Token=<redacted>&a=1");
}

TEST(ImageAnswer, Base64AndDataUrl) {
  // Three bytes give four characters, and a shorter rest is padded: "f" is 0x66, whose bits split
  // into 25 and 32, so "Zg==". The last vector needs its length of 5 because it contains a zero
  // byte, where a plain literal would end. It also checks the slash of the standard alphabet.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00\x3e\x3f", 5), "//4APj8="},
  };
  for (const auto& [in, out] : vectors) EXPECT_EQ(base64(in), out);
  EXPECT_EQ(data_url(""), "data:image/jpeg;base64,");
  // The prefix says image/jpeg whatever the bytes are; here they begin like a PNG.
  EXPECT_EQ(data_url("\x89PNG"), "data:image/jpeg;base64,iVBORw==");
}

}  // namespace
}  // namespace mq::plex::image
