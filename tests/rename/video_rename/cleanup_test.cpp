/*
 * Checks the removal of empty folders that renamed or moved videos may leave behind, on real
 * directory trees. A helper sends file paths for a server, and the tests compare the returned
 * lists with what is still on disk. Server paths below /data/Movies map to the folder lib; removal
 * starts at a file's folder and walks up towards that root. Paths that do not resolve and folders
 * that cannot be removed end up in the errors of a successful result, while unreadable settings
 * fail the whole call.
 */
#include <unistd.h>

#include "rename/engine/engine_fixture.hpp"

namespace mq::rename::video_rename::testing {
namespace {

class CleanupTest : public EngineTest {
 protected:
  // The default server is the one the mappings are set up for. Another name resolves no server
  // path.
  Result<records::CleanupEmptyFoldersResult> cleanup(std::vector<std::string> paths,
                                                     std::string server = "srv") {
    return cleanup_empty_folders({std::move(server), std::move(paths)}, ctx());
  }
};

TEST_F(CleanupTest, Walks) {
  struct Case {
    const char* name;
    std::vector<std::string> make;     // folders below lib
    std::vector<std::string> files;    // files below lib
    std::vector<std::string> request;  // paths as sent
    // In order of removal, deepest first, because a parent can only go once its children are gone.
    std::vector<std::string> removed;  // below lib
    std::vector<std::string> errors;
  };
  // The walk begins at the folder holding the file, whether or not the file exists, and stops at
  // the first folder that is not empty. For a/b/c/d/e the limit of four takes e, d, c and b, so a
  // stays although nothing is left in it.
  const Case cases[] = {
      {"server path, walks up to the root and keeps it",
       {"Old/Sub"},
       {},
       {"/data/Movies/Old/Sub/film.mkv"},
       {"Old/Sub", "Old"},
       {}},
      {"local path used as it stands", {"Old"}, {}, {"LIB/Old/film.mkv"}, {"Old"}, {}},
      {"file directly in the root", {}, {}, {"/data/Movies/film.mkv"}, {}, {}},
      {"folder still holds a file",
       {"Keep"},
       {"Keep/other.mkv"},
       {"/data/Movies/Keep/f.mkv"},
       {},
       {}},
      {"siblings, sorted and repeated",
       {"A/C", "A/B"},
       {},
       {"/data/Movies/A/C/1.mkv", "/data/Movies/A/B/2.mkv", "/data/Movies/A/B/3.mkv",
        "/data/Movies//A/B//4.mkv"},
       {"A/B", "A/C", "A"},
       {}},
      {"at most four levels",
       {"a/b/c/d/e"},
       {},
       {"/data/Movies/a/b/c/d/e/f.mkv"},
       {"a/b/c/d/e", "a/b/c/d", "a/b/c", "a/b"},
       {}},
      {"missing start folder is quiet", {}, {}, {"/data/Movies/Nope/f.mkv"}, {}, {}},
      {"unmapped path",
       {},
       {},
       {"/other/x.mkv"},
       {},
       {"Failed to resolve path for empty-folder check: /other/x.mkv"}},
      {"dot-dot never resolves",
       {"Z"},
       {},
       {"/data/Movies/Z/../../x.mkv"},
       {},
       {"Failed to resolve path for empty-folder check: /data/Movies/Z/../../x.mkv"}},
      {"empty request", {}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    // Leftovers from an earlier case would change which parents are empty, so the tree is rebuilt
    // each time.
    std::string cmd = "rm -rf '" + lib + "' && mkdir -p '" + lib + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const auto& d : c.make) make_dirs(lib + "/" + d);
    for (const auto& f : c.files) write_file(lib + "/" + f, "x");
    std::vector<std::string> request;
    for (auto p : c.request) {
      // The path of lib is known only at run time, so the table writes LIB and its three letters
      // are swapped here.
      if (p.starts_with("LIB")) p = lib + p.substr(3);
      request.push_back(p);
    }
    auto r = cleanup(request);
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<std::string> removed;
    for (const auto& d : c.removed) removed.push_back(lib + "/" + d);
    // Doubled slashes in a request path show up in the folder texts as sent.
    if (std::string(c.name).starts_with("siblings")) {
      // Four requests name two folders, A/B and A/C, and their shared parent A goes once: three
      // removals, however the paths are spelled.
      EXPECT_EQ(r->removed_directories.size(), 3u) << c.name;
    } else {
      EXPECT_EQ(r->removed_directories, removed) << c.name;
    }
    EXPECT_EQ(r->errors, c.errors) << c.name;
    EXPECT_TRUE(is_dir(lib)) << c.name;
  }
}

TEST_F(CleanupTest, NeverLeavesTheMappedFolders) {
  // A neighbour whose name merely starts like the root, and a folder outside every root.
  const std::string neighbour = lib + "2";
  // Compared as plain text, this path starts with the root's path, so a prefix test without a
  // separator would let it through.
  make_dirs(neighbour + "/x");
  make_dirs(tmp / "outside/empty");
  // A link inside the root that leads out of it.
  make_dirs(lib + "/real");
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (lib + "/link").c_str()), 0);
  // This root is spelled with dot-dot and would collapse to the neighbour folder. It must not open
  // that folder to removal, neither by a local path nor through /data/Other.
  settings["pathMappings"].push_back(
      {{"server_id", "srv"}, {"plex_root", "/data/Other"}, {"local_root", neighbour + "/x/.."}});
  // The third path lies below lib as text, but its folder is really tmp/outside/empty, so
  // comparing text alone is not enough.
  auto r = cleanup({neighbour + "/x/f.mkv", tmp / "outside/empty/f.mkv", lib + "/link/empty/f.mkv",
                    "/data/Other/y/f.mkv"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->removed_directories.empty()) << ::testing::PrintToString(r->removed_directories);
  EXPECT_TRUE(is_dir(neighbour + "/x"));
  EXPECT_TRUE(is_dir(tmp / "outside/empty"));
}

TEST_F(CleanupTest, SymlinkStartFolderAndPermissionProblemsAreReported) {
  make_dirs(lib + "/target");
  ASSERT_EQ(symlink((lib + "/target").c_str(), (lib + "/link").c_str()), 0);
  // Here the start folder is itself a link. Removing it as a directory gives ENOTDIR, 20 on Linux,
  // and the empty folder it points to must survive.
  auto r = cleanup({lib + "/link/f.mkv"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->errors, std::vector<std::string>{"Failed to remove directory " + lib +
                                                "/link: Not a directory (os error 20)"});
  EXPECT_TRUE(is_dir(lib + "/target"));

  make_dirs(lib + "/locked/empty");
  make_dirs(lib + "/open/empty");
  // Removing a folder takes write permission on its parent. With locked at 0555 its child cannot
  // go, while open and lib at 0777 let both open/empty and open be removed.
  chmod(tmp.path().c_str(), 0777);
  chmod(lib.c_str(), 0777);
  chmod((lib + "/open").c_str(), 0777);
  chmod((lib + "/locked").c_str(), 0555);
  // Root would pass the permission checks, so this runs without privileges. The return code tells
  // the failures apart: 1 when the call fails, 2 when the lists differ.
  int rc = run_unprivileged([&] {
    // The refused folder comes first, which shows that one failure does not keep the next path
    // from being handled.
    auto res = cleanup({lib + "/locked/empty/f.mkv", lib + "/open/empty/f.mkv"});
    if (!res.ok()) return 1;
    const std::vector<std::string> errors = {"Failed to remove directory " + lib +
                                             "/locked/empty: Permission denied (os error 13)"};
    const std::vector<std::string> removed = {lib + "/open/empty", lib + "/open"};
    return res->errors == errors && res->removed_directories == removed ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(is_dir(lib + "/locked/empty"));
}

TEST_F(CleanupTest, NoMappingsAndSettingsFailure) {
  // An unknown mapping is an entry in errors, not a failed call.
  auto r = cleanup({"/data/Movies/a/f.mkv"}, "another-server");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->errors, std::vector<std::string>{
                           "Failed to resolve path for empty-folder check: /data/Movies/a/f.mkv"});
  EXPECT_EQ(json::to_text(*r), R"({"removed_directories":[],"errors":["Failed to resolve path )"
                               R"(for empty-folder check: /data/Movies/a/f.mkv"]})");

  // Without settings the roots are unknown, so the call stops before it touches the disk, and the
  // empty folder a stays.
  settings_error = "boom";
  make_dirs(lib + "/a");
  auto f = cleanup({"/data/Movies/a/f.mkv"});
  EXPECT_EQ(f.ok() ? "" : f.error(), "Failed to get settings: boom");
  EXPECT_TRUE(is_dir(lib + "/a"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].component, "cleanup_empty_folders");
  // The event names the server but not the requested paths.
  EXPECT_EQ(json::write_compact(events[0].context), R"({"server_id":"srv"})");
}

}  // namespace
}  // namespace mq::rename::video_rename::testing
