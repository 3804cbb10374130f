// What plex_discover does without a network: the search datagram, the reply parser, the
// reading of typed addresses and the final order. The whole command runs in netns_test.cpp.
#include <gtest/gtest.h>

#include "plex/discovery/discover.hpp"

namespace mq::plex::discovery {
namespace {

// Compares the whole datagram byte for byte, so a changed header order, a lost CRLF or a missing
// closing blank line fails here.
TEST(SearchDatagram, IsTheExactSearch) {
  const std::string d = search_datagram();
  EXPECT_EQ(
      d,
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
      "ST: urn:plex-media-server:device:1\r\n\r\n");
  // Each CRLF counts as two bytes: lines of 21, 28, 22, 7 and 36 bytes, then 2 for the blank line,
  // make 116.
  EXPECT_EQ(d.size(), 116u);
}

// Pins the header rules of the parser. A recognised location header is what makes an entry, even
// when its value is empty. A missing or blank name falls back to "Plex Media Server", and when
// headers compete the later one wins, with x-plex-name and friendlyName sharing one slot.
TEST(ParseReply, Table) {
  using D = PlexServerDto;
  const struct {
    const char* what;
    std::string datagram;
    // Null means the reply yields no entry. Inside an entry, a null machine identifier means the
    // header was absent, while an empty string means it came with only white space.
    std::optional<D> entry;
  } cases[] = {
      {"header names in any case, trailing slash dropped",
       "HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.2:32400/\r\nX-Plex-Name: Den\r\n\r\n",
       D{"Den", "http://10.0.0.2:32400", std::nullopt, std::nullopt}},
      {"no location, no entry", "HTTP/1.1 200 OK\r\nX-Plex-Name: Den\r\n\r\n", std::nullopt},
      {"no name line", "LOCATION: http://a:1\r\n",
       D{"Plex Media Server", "http://a:1", std::nullopt, std::nullopt}},
      {"empty name", "location: http://a:1\nx-plex-name:   \n",
       D{"Plex Media Server", "http://a:1", std::nullopt, std::nullopt}},
      {"empty location", "location:\r\n", D{"Plex Media Server", "", std::nullopt, std::nullopt}},
      {"every trailing slash", "location: http://a:1///",
       D{"Plex Media Server", "http://a:1", std::nullopt, std::nullopt}},
      {"friendlyName after x-plex-name wins", "location: u\nx-plex-name: A\nfriendlyName: B\n",
       D{"B", "u", std::nullopt, std::nullopt}},
      {"x-plex-name after friendlyName wins", "location: u\nfriendlyName: B\nX-PLEX-NAME: A\n",
       D{"A", "u", std::nullopt, std::nullopt}},
      {"last location wins", "location: one\r\nLocation: two\r\n",
       D{"Plex Media Server", "two", std::nullopt, std::nullopt}},
      {"machine identifier of white space only is empty, not null",
       "location: u\r\nX-Plex-Machine-Identifier: \t \r\n",
       D{"Plex Media Server", "u", "", std::nullopt}},
      {"machine identifier kept as sent", "location: u\nx-plex-machine-identifier:  AbC-1 \n",
       D{"Plex Media Server", "u", "AbC-1", std::nullopt}},
      {"indented header not recognised", " location: u\n", std::nullopt},
      {"white space before the colon not recognised", "location : u\n", std::nullopt},
      {"value after the first colon, not lower-cased", "Location:HTTP://Host:9/Path/\n",
       D{"Plex Media Server", "HTTP://Host:9/Path", std::nullopt, std::nullopt}},
      {"Unicode white space trimmed, inner kept",
       "location: u\nx-plex-name:\xC2\xA0"
       "Living\xE2\x80\x83Room\xE3\x80\x80\n",
       D{"Living\xE2\x80\x83Room", "u", std::nullopt, std::nullopt}},
      {"invalid UTF-8 replaced", "location: u\nx-plex-name: Caf\xE9\n",
       D{"Caf\xEF\xBF\xBD", "u", std::nullopt, std::nullopt}},
      {"a CR inside a value stays", "location: u\r\nx-plex-name: a\rb\n",
       D{"a\rb", "u", std::nullopt, std::nullopt}},
      {"last line without LF counts", "x-plex-name: N\nlocation: http://z:1/",
       D{"N", "http://z:1", std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_reply(c.datagram), c.entry) << c.what;
  }
}

TEST(ReadHint, AddressAndProbedHost) {
  const struct {
    std::string hint;
    // Holds the address to list and then the host to probe, which carries neither scheme nor port.
    // Null means the hint was blank after trimming, Unicode white space included.
    std::optional<HintTarget> target;
  } cases[] = {
      {"10.0.0.5", HintTarget{"http://10.0.0.5:32400", "10.0.0.5"}},
      {"  10.0.0.5\t", HintTarget{"http://10.0.0.5:32400", "10.0.0.5"}},
      {"10.0.0.5:8080", HintTarget{"http://10.0.0.5:8080", "10.0.0.5"}},
      {"10.0.0.5/", HintTarget{"http://10.0.0.5:32400", "10.0.0.5"}},
      {"10.0.0.5:8080//", HintTarget{"http://10.0.0.5:8080", "10.0.0.5"}},
      {"https://10.0.0.7:8443/", HintTarget{"https://10.0.0.7:8443/", "10.0.0.7"}},
      {"http://plexbox", HintTarget{"http://plexbox", "plexbox"}},
      {"http://http://x", HintTarget{"http://http://x", "x"}},
      {"HTTP://10.0.0.5", HintTarget{"http://HTTP://10.0.0.5", "HTTP"}},
      {"\xE2\x80\x83nas.local\xC2\xA0", HintTarget{"http://nas.local:32400", "nas.local"}},
      {"", std::nullopt},
      {" \t\xE3\x80\x80 ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_hint(c.hint), c.target) << c.hint;
  }
}

TEST(SortAndDedupe, ByteOrderFirstOfARunStays) {
  std::vector<PlexServerDto> entries = {
      {"ssdp", "http://10.0.0.2:32400", "m", std::nullopt},
      {"secure", "https://10.0.0.1:32400", std::nullopt, std::nullopt},
      {"Local Plex", "http://10.0.0.2:32400", std::nullopt, true},
      {"ten", "http://10.0.0.10:32400", std::nullopt, std::nullopt},
      {"upper", "http://Z", std::nullopt, std::nullopt},
      {"high byte", "http://\xC3\xA9", std::nullopt, std::nullopt},
      {"prefix", "http://10.0.0.1", std::nullopt, std::nullopt},
  };
  sort_and_dedupe(entries);
  std::vector<std::string> names;
  // Names are compared because the two duplicates have the same address, and only the name shows
  // which was kept.
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"prefix", "ten", "ssdp", "upper", "high byte", "secure"}));
}

// Fixes the key order and the way unset members are written: as null, never omitted, so an empty
// machine identifier stays distinct from an absent one.
TEST(PlexServerDto, EveryMemberInOrderNullsWritten) {
  EXPECT_EQ(
      json::to_text(
          std::vector<PlexServerDto>{{"Local Plex", "http://localhost:32400", std::nullopt, true},
                                     {"Den", "http://10.0.0.2:32400", "", std::nullopt}}),
      R"([{"name":"Local Plex","address":"http://localhost:32400","machineIdentifier":null,"owned":true},)"
      R"({"name":"Den","address":"http://10.0.0.2:32400","machineIdentifier":"","owned":null}])");
}

}  // namespace
}  // namespace mq::plex::discovery
