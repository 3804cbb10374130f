/*
 * Runs tables of paths and mapping lists through the path mapping functions and compares the
 * answers with fixed expectations. The JSON tests show which stored elements survive reading and
 * which of them belong to a server id. The later ones build mappings by hand with M, then
 * translate server paths to local ones or ask whether a path lies in a local root. There a root
 * matches only at a folder boundary, and the resolving, local and containment checks refuse "."
 * and ".." segments. The last test needs a real temporary folder, because it looks at file types
 * and permission bits.
 */
#include "rename/path_map/path_map.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp.hpp"

namespace mq::rename::path_map {
namespace {

using Maps = std::vector<PathMapping>;

PathMapping M(std::string sid, std::string plex, std::string local,
              std::optional<std::string> platform = std::nullopt) {
  return {std::move(sid), std::move(plex), std::move(local), std::move(platform)};
}

// Five of the nine elements survive. A missing or ill-typed member among the three strings drops
// the whole element, while a null or non-text platform only leaves platform unset, as in the
// entries for /l3 and /l5.
TEST(PathMapReading, SkipsUnreadableElementsAndKeepsOrder) {
  auto doc = json::Value::parse(R"({"pathMappings": [
    {"server_id": "a", "plex_root": "/p1", "local_root": "/l1"},
    {"server_id": 7, "plex_root": "/p2", "local_root": "/l2"},
    {},
    "text",
    {"server_id": "b", "plex_root": "/p3"},
    {"server_id": "b", "plex_root": "/p3", "local_root": "/l3", "platform": null, "x": 1},
    {"server_id": "c", "plex_root": "/p4", "local_root": "/l4", "platform": "Windows"},
    {"server_id": "c", "plex_root": "/p5", "local_root": "/l5", "platform": 3},
    {"server_id": "a", "plex_root": "/p1", "local_root": "/l1"}
  ]})");
  auto all = all_path_mappings(doc);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].local_root, "/l1");
  EXPECT_EQ(all[1].local_root, "/l3");
  EXPECT_FALSE(all[1].platform);
  EXPECT_EQ(all[2].platform, "Windows");
  EXPECT_TRUE(is_case_insensitive(all[2]));
  EXPECT_FALSE(all[3].platform);
  EXPECT_EQ(all[4].local_root, "/l1");  // duplicates stay

  EXPECT_TRUE(all_path_mappings(json::Value::parse("{}")).empty());
  EXPECT_TRUE(all_path_mappings(json::Value::parse(R"({"pathMappings": {}})")).empty());
  EXPECT_TRUE(all_path_mappings(json::Value::parse("[]")).empty());
}

// An id written as a URL selects its exact text and also entries whose id comes down to the same
// host, so the first query takes /1, /2 and /3 in document order but not the bare host with port
// at /4. That bare form, in the second query, finds its exact twin and not the entry for plain
// nas.
TEST(PathMapReading, SelectionByServerIdAndHostForm) {
  auto doc = json::Value::parse(R"({"pathMappings": [
    {"server_id": "http://nas:32400", "plex_root": "/a", "local_root": "/1"},
    {"server_id": "nas", "plex_root": "/b", "local_root": "/2"},
    {"server_id": "https://nas:443", "plex_root": "/c", "local_root": "/3"},
    {"server_id": "nas:32400", "plex_root": "/d", "local_root": "/4"},
    {"server_id": "other", "plex_root": "/e", "local_root": "/5"}
  ]})");
  std::vector<std::string> roots;
  for (auto& m : path_mappings_for_server(doc, "http://nas:32400")) roots.push_back(m.local_root);
  EXPECT_EQ(roots, (std::vector<std::string>{"/1", "/2", "/3"}));

  roots.clear();
  for (auto& m : path_mappings_for_server(doc, "nas:32400")) roots.push_back(m.local_root);
  EXPECT_EQ(roots, (std::vector<std::string>{"/4"}));
}

// This comparison is looser than the selection above: a host with a port matches the host alone
// even without a scheme. What remains must be equal as a whole and in letter case, so nas2 differs
// from nas.
TEST(PathMapIds, Match) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  } cases[] = {
      {"nas:32400", "nas", true},
      {"http://nas:32400", "nas", true},
      {"http://nas:32400", "https://nas", true},
      {"abc", "abc", true},
      {"abc", "ABC", false},
      {"nas2", "nas", false},
  };
  for (auto& c : cases) EXPECT_EQ(server_ids_match(c.a, c.b), c.match) << c.a << " / " << c.b;
}

// Trailing slashes are cut, but a path of slashes alone keeps one, so the root stays distinct from
// empty text. Inner doubled slashes and "." segments pass through. Case folding covers ASCII
// letters only: X becomes x while the accented capital stays.
TEST(PathMapNormalise, Table) {
  struct Case {
    const char* in;
    bool ci;
    const char* out;
  } cases[] = {
      {"D:\\Media\\TV\\", false, "D:/Media/TV"},
      {"D:\\Media\\TV\\", true, "d:/media/tv"},
      {"///", false, "/"},
      {"", false, ""},
      {"/a//b/./c/", false, "/a//b/./c"},
      {"/Ünïcode/X", true, "/Ünïcode/x"},
  };
  for (auto& c : cases) EXPECT_EQ(norm_for_compare(c.in, c.ci), c.out) << c.in;
}

TEST(PathMapResolve, Table) {
  // For /data/Movies2/x.mkv the root /data/Movies fits as bytes but ends inside a folder name, so
  // /data is used and Movies2/x.mkv is joined to /mnt/data. A path equal to the root returns the
  // local root as written, which is why /slash gives /mnt/m/ with its slash.
  const Maps maps = {
      M("abc", "/data/Movies", "/mnt/nas/Movies"),
      M("abc", "D:\\Media\\TV\\", "/mnt/tv"),
      M("abc", "D:/MEDIA", "/mnt/win", "Windows"),
      M("abc", "E:/MEDIA", "/mnt/e"),
      M("abc", "/data", "/mnt/data"),
      M("abc", "/data", "/mnt/second"),
      M("abc", "/slash", "/mnt/m/"),
      M("abc", "", "/mnt/empty"),
      M("zzz", "/other", "/mnt/other"),
  };
  struct Case {
    const char* path;
    std::optional<std::string> want;
  } cases[] = {
      {"/data/Movies/Film (2010)/Film.mkv", "/mnt/nas/Movies/Film (2010)/Film.mkv"},
      {"D:\\Media\\TV\\Show\\S01E01.mkv", "/mnt/tv/Show/S01E01.mkv"},
      {"d:/media/x.mkv", "/mnt/win/x.mkv"},  // "windows" mapping ignores letter case
      {"e:/media/x.mkv", std::nullopt},      // no platform: case matters
      {"/data/Movies/", "/mnt/nas/Movies"},
      {"/data/Movies", "/mnt/nas/Movies"},
      {"/data/Movies//a///b.mkv", "/mnt/nas/Movies/a/b.mkv"},
      {"/slash/a/b.mkv", "/mnt/m/a/b.mkv"},
      {"/slash", "/mnt/m/"},
      {"/data/x.mkv", "/mnt/data/x.mkv"},                  // earlier of two equal roots
      {"/data/Movies2/x.mkv", "/mnt/data/Movies2/x.mkv"},  // not under /data/Movies
      {"/other/x.mkv", std::nullopt},                      // another server's mapping
      {"/elsewhere/x.mkv", std::nullopt},                  // empty plex_root is never chosen
      // Segments that could climb out of the mapped folder never resolve.
      {"/data/Movies/../../etc/passwd", std::nullopt},
      {"/data/Movies/./x.mkv", std::nullopt},
      {"D:\\Media\\TV\\..\\x.mkv", std::nullopt},
  };
  for (auto& c : cases) {
    EXPECT_EQ(resolve_plex_path(c.path, maps, "abc"), c.want) << c.path;
  }
  // The explicit length carries the zero byte into the string. Built from the literal alone it
  // would end at /data/Movies/a, an ordinary path that resolves.
  const std::string with_nul("/data/Movies/a\0b.mkv", 20);
  EXPECT_EQ(resolve_plex_path(with_nul, maps, "abc"), std::nullopt);
  EXPECT_FALSE(is_already_local_path(std::string("/mnt/nas/Movies/a\0b", 19), maps, "abc"));
}

TEST(PathMapLocal, Table) {
  // Platform also governs the comparison with local_root: /mnt/w matches /MNT/W, while /MNT/M does
  // not match /mnt/m.
  const Maps maps = {M("abc", "/p", "/mnt/m"), M("abc", "/q", "/MNT/W", "windows"),
                     M("zzz", "/r", "/mnt/z")};
  struct Case {
    const char* path;
    bool local;
  } cases[] = {
      {"/mnt/m/x.mkv", true},  {"/mnt/m", true},       {"/mnt/m2/x.mkv", false},
      {"/MNT/M/x.mkv", false}, {"/mnt/w/x.mkv", true}, {"/mnt/z/x.mkv", false},
      {"/mnt/m/../x", false},  {"/mnt/m/./x", false},
  };
  for (auto& c : cases) EXPECT_EQ(is_already_local_path(c.path, maps, "abc"), c.local) << c.path;
  EXPECT_FALSE(is_already_local_path("/mnt/m/x.mkv", {}, "abc"));
}

TEST(PathMapContainment, Table) {
  // No server id is passed to inside_local_roots, so the caller has to choose the mappings first.
  // A relative or empty local_root contains nothing, even a path that starts with the same text.
  const Maps maps = {M("s", "/p", "/media/TV"), M("s", "/q", "relative/root"), M("s", "/r", "")};
  struct Case {
    const char* path;
    bool inside;
  } cases[] = {
      {"/media/TV/Show/x.mkv", true},
      {"/media//TV/Show/x.mkv", true},
      {"/media/TV", false},  // the root itself is not inside
      {"/media/TV Shows/x.mkv", false},
      {"/media/TV/../x.mkv", false},
      {"/media/TV/Show/./x.mkv", false},
      {"relative/root/x.mkv", false},
      {"/srv/x.mkv", false},
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(inside_local_roots(c.path, maps), c.inside) << c.path;
  EXPECT_TRUE(inside_local_roots("/anything/at/all", {M("s", "/p", "/")}));
  EXPECT_TRUE(is_local_root("/media/TV/", maps));
  EXPECT_FALSE(is_local_root("/media/TV/x", maps));
}

TEST(PathMapLibraryRoot, StopsAtFolderBoundaries) {
  // The path /mnt/abc/x.mkv begins with the bytes of both /mnt/a and /mnt/ab, yet neither ends at
  // a slash there, so no root is found. Unlike inside_local_roots, this function accepts the root
  // path itself, as /media/TV shows.
  const Maps maps = {M("s", "/p", "/mnt/a"), M("s", "/p", "/mnt/ab"), M("s", "/p", ""),
                     M("s", "/p", "/media/TV"), M("s", "/p", "/mnt/ab")};
  using video_rename::extract_library_root_from_path;
  struct Case {
    const char* path;
    std::optional<std::string> want;
  } cases[] = {
      {"/mnt/abc/x.mkv", std::nullopt}, {"/mnt/ab/x.mkv", "/mnt/ab"},
      {"/mnt/a/b/x.mkv", "/mnt/a"},     {"/media/TV Shows/x.mkv", std::nullopt},
      {"/media/TV", "/media/TV"},
  };
  for (auto& c : cases) EXPECT_EQ(extract_library_root_from_path(c.path, maps), c.want) << c.path;
}

TEST(PathMapTestMapping, ReadsPermissionBitsOfFoldersOnly) {
  mq::testing::TempDir tmp;
  const std::string dir = tmp.path();
  // With an empty dir the names below would become /ro, /rw and /file at the top of the file
  // system, so the test stops first.
  ASSERT_FALSE(dir.empty());
  const std::string ro = dir + "/ro", rw = dir + "/rw", file = dir + "/file";
  ASSERT_EQ(mkdir(ro.c_str(), 0555), 0);
  chmod(ro.c_str(), 0555);
  ASSERT_EQ(mkdir(rw.c_str(), 0755), 0);
  std::ofstream(file) << "x";
  chmod(file.c_str(), 0644);
  ASSERT_EQ(symlink(rw.c_str(), (dir + "/link").c_str()), 0);

  // For ok the path must be a writable folder, absolute and without dot segments. A lack of write
  // permission shows in writable alone, with details left empty.
  struct Case {
    std::string path;
    bool ok, exists, writable;
    const char* details;
  } cases[] = {
      {rw, true, true, true, ""},
      {rw + "/", true, true, true, ""},
      {dir + "/link", true, true, true, ""},
      {ro, false, true, false, ""},
      // A file exists and may be writable, yet no rename can place anything inside it.
      {file, false, true, true, "local_root is not a folder"},
      // Both name an existing folder, but the engine refuses such roots.
      {dir + "/ro/../rw", false, true, true, "local_root holds a \".\" or \"..\" segment"},
      {rw + "/.", false, true, true, "local_root holds a \".\" or \"..\" segment"},
      {"tmp", false, false, false, "local_root does not exist"},
      {".", false, true, true, "local_root is not an absolute path"},
      {dir + "/missing", false, false, false, "local_root does not exist"},
      {"", false, false, false, "local_root does not exist"},
      {rw + std::string(1, '\0') + "x", false, false, false,
       "file name contained an unexpected NUL byte"},
  };
  // The "tmp" and "." rows depend on the working directory: the first must not exist there and the
  // second must be writable.
  for (auto& c : cases) {
    auto r = test_mapping(c.path);
    EXPECT_EQ(r.ok, c.ok) << c.path;
    EXPECT_EQ(r.exists, c.exists) << c.path;
    EXPECT_EQ(r.writable, c.writable) << c.path;
    EXPECT_EQ(r.details, c.details) << c.path;
  }
  EXPECT_EQ(json::to_text(test_mapping(rw)),
            R"({"ok":true,"exists":true,"writable":true,"details":"","answering":true})");
}

}  // namespace
}  // namespace mq::rename::path_map
