// Hostile input through the dispatcher: every text argument of every command, one at a time,
// holds a huge text (MQ_OVERSIZED_MB, see CMakeLists.txt); each call is answered, and afterwards
// the process still answers normal calls. One test per command, so that the commands spread over
// processes. Runs inside a network namespace of its own (see CMakeLists.txt): discovery and the
// subnet scan send to whatever they are given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"
#include "fakes/media_server.hpp"
#include "plex/http/http.hpp"
#include "support.hpp"

namespace mq::test {
namespace {

using json::Value;

// JSON pointers of every string inside `v` (member values and array elements, at any depth).
void string_leaves(const Value& v, const std::string& at, std::vector<std::string>& out) {
  // Object keys go into the pointer as they are; a key containing "/" or "~" would need JSON
  // pointer escaping first, and the keys in cases() have neither. A bare string at the top gives
  // the empty pointer, which names the whole value.
  if (v.is_string()) {
    out.push_back(at);
  } else if (v.is_array()) {
    // Positions become path steps, so the first operation of apply_renames yields
    // "/request/operations/0/operation_type" among others. Numbers, booleans and nulls match no
    // branch and add nothing.
    for (std::size_t i = 0; i < v.size(); ++i)
      string_leaves(v[i], at + "/" + std::to_string(i), out);
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) string_leaves(*it, at + "/" + it.key(), out);
  }
}

// Shared by the sanitizing cases and the normal call at the end, whose expected "a-b" depends on
// the dashes here.
const Value kReplacement = {
    {"separators", "-"}, {"quotes", "'"}, {"wildcards", "-"}, {"brackets", "()"}, {"general", "_"}};

// The arguments serve as a template: the test copies them for each call and overwrites one text in
// the copy.
struct Case {
  const char* command;
  Value args;
};

// Every command with arguments that would pass; `server` is the fake media server, `home` a
// folder of the test's own.
std::vector<Case> cases(const std::string& server, const std::string& home) {
  // Used by both apply commands, each of which gets six calls from it: five texts in the
  // operation, and server_id. The null _settings is no text and is left alone.
  const Value renames = {{"operations",
                          {{{"operation_type", "rename"},
                            {"original_path", "/data/Movies/a.mkv"},
                            {"new_path", "A/a.mkv"},
                            {"backup_path", "/data/Movies/a.bak"},
                            {"operation_id", "video_1"}}}},
                         {"server_id", "srv"},
                         {"_settings", nullptr}};
  // Only library_id, the one scope element and server_id are texts; the empty settings object adds
  // no call.
  const Value preview = {
      {"library_id", "1"}, {"scope", {"all"}}, {"settings", Value::object()}, {"server_id", "srv"}};
  const Value mapping = {{"serverId", "srv"},
                         {"plexRoot", "/data"},
                         {"localRoot", home + "/lib"},
                         {"platform", "linux"}};
  // A test finds its entry by position, and every_case() and the test names read this same list,
  // so a new entry gets its test without further registration. An entry needs at least one text
  // among its arguments.
  return {
      {"save_settings", {{"settings", {{"ui", {{"general", {{"theme", "light"}}}}}}}}},
      {"load_show_mapping_cache", {{"serverId", "srv"}, {"libraryId", "1"}}},
      {"save_show_mapping_cache",
       {{"serverId", "srv"},
        {"libraryId", "1"},
        {"cache",
         {{"lastUpdated", 1},
          {"mappingsChecksum", "c"},
          {"shows",
           {{"10",
             {{"isMapped", true},
              {"location", "/tv/Show"},
              {"lastChecked", 1},
              {"posterUrl", "/p"},
              {"genre", "g"},
              {"creators", {"c"}}}}}}}}}},
      {"invalidate_show_mapping_cache", {{"serverId", "srv"}, {"libraryId", "1"}}},
      {"generate_mappings_checksum_cmd", {{"serverId", "srv"}, {"mappings", {mapping}}}},
      {"export_preview_snapshot",
       {{"snapshot", {{"rows", {{{"title", "t"}, {"file", "/m/f.mkv"}}}}}}}},
      {"export_diagnostic_bundle_zip", {{"targetPath", home + "/bundle.zip"}}},
      {"write_text_file", {{"path", home + "/out.txt"}, {"contents", "text"}}},
      {"plex_discover", {{"hints", {"127.0.0.1"}}}},
      {"plex_scan_subnet",
       {{"runId", "r"}, {"hosts", {"127.0.0.1"}}, {"timeoutMs", 200}, {"port", 1}}},
      {"secure_save_token", {{"token", "t"}}},
      {"list_libraries", {{"server", server}, {"token", "user"}}},
      {"fetch_library_content", {{"server", server}, {"libraryKey", "1"}, {"token", "user"}}},
      {"fetch_tv_shows",
       {{"server", server}, {"libraryKey", "1"}, {"token", "user"}, {"query", "q"}}},
      {"fetch_show_episodes", {{"server", server}, {"showRatingKey", "5"}, {"token", "user"}}},
      {"search_content", {{"server", server}, {"query", "q"}, {"token", "user"}}},
      {"fetch_collections", {{"server", server}, {"libraryKey", "1"}, {"token", "user"}}},
      {"fetch_collection_items",
       {{"server", server}, {"collectionRatingKey", "7"}, {"token", "user"}}},
      {"fetch_plex_image",
       {{"serverUrl", server}, {"imagePath", "/library/metadata/5/thumb/1"}, {"token", "user"}}},
      {"test_mapping", {{"serverId", "srv"}, {"plexRoot", "/data"}, {"localRoot", home}}},
      {"sanitize_filename_cmd", {{"filename", "a:b"}, {"settings", kReplacement}}},
      {"sanitize_filenames_cmd",
       {{"filenames", Value::array({"a:b", "c"})}, {"settings", kReplacement}}},
      {"compute_movie_destinations",
       {{"request",
         {{"settings", {{"movies", {{"ownFolderPerMovie", true}}}}},
          {"library_roots", {"/m"}},
          {"items",
           {{{"rating_key", "5"},
             {"original_path", "/m/f.mkv"},
             {"base_name", "Film (2010)"},
             {"title", "Film"},
             {"year", 2010}}}}}}}},
      {"preview_video_renames", {{"request", preview}}},
      {"apply_video_renames", {{"request", renames}}},
      {"cleanup_empty_folders",
       {{"request", {{"server_id", "srv"}, {"original_paths", {"/data/Movies/A/a.mkv"}}}}}},
      {"preview_renames", {{"request", preview}}},
      {"apply_renames", {{"request", renames}}},
  };
}

// The parameter is a position in cases() and not a Case, because the server address and home
// folder that go into the arguments are known only once the test runs.
class OversizedArguments : public ::testing::TestWithParam<std::size_t> {};

// Makes one call per text: sanitize_filename_cmd, for example, gets six, one for the filename and
// five for the replacements.
TEST_P(OversizedArguments, EveryTextArgumentThenNormalCalls) {
  plex::http::set_extra_ca_pem(fakes::TestCa::instance().pem());
  // Token "tok" is listed here while the cases send "user": their calls need an answer, not a
  // success. The closing list_libraries call uses the listed token and does need a success.
  fakes::FakeMediaServer pms(json::parse(R"({"tokens":["tok"],"accessToken":"srv",
      "sections":[{"key":"1","type":"movie","title":"Movies","roots":["/m"],
                   "items":[{"ratingKey":"5","title":"Film","year":2010,"file":"/m/Film.mkv"}]}]})")
                                 .value());
  pms.start();
  // setenv copies the text, so the temporary returned by https_url() may end with this statement.
  setenv("MARQUILL_ACCOUNT_ORIGIN", pms.https_url().c_str(), 1);
  const std::string server = pms.base_url();
  // The list is a temporary, so the chosen case is copied out of it; at() throws on a position
  // outside the list.
  const Case c = cases(server, scratch_dir()).at(GetParam());

  // One big text, copied into each call's arguments.
  const std::string big(std::size_t{MQ_OVERSIZED_MB} << 20, 'x');
  std::vector<std::string> leaves;
  string_leaves(c.args, "", leaves);
  // Without this check a case that holds no text would pass without sending a single call.
  ASSERT_FALSE(leaves.empty()) << c.command;
  for (const std::string& leaf : leaves) {
    SCOPED_TRACE(std::string(c.command) + " " + leaf);
    // Starting again from the template puts the previous text back, so exactly one argument is
    // huge in each call.
    Value args = c.args;
    // The text is MQ_OVERSIZED_MB << 20 characters long, so a setting of 2 means 2097152. It is
    // copied and not moved, because the next round needs it again.
    args[Value::json_pointer(leaf)] = big;
    // The answer itself is dropped: a rejection counts as much as a success here.
    call(c.command, std::move(args));  // fails the test unless an answer comes
  }

  // Still the same process, answering as usual.
  command::Answer name =
      call("sanitize_filename_cmd", Value{{"filename", "a:b"}, {"settings", kReplacement}});
  ASSERT_TRUE(name.ok) << name.body;
  // The body is JSON text, so the quotes belong to the expected value.
  EXPECT_EQ(name.body, R"("a-b")");
  command::Answer sections = call("list_libraries", Value{{"server", server}, {"token", "tok"}});
  ASSERT_TRUE(sections.ok) << sections.body;
  // The item inside the section is not part of this answer; only the section's own four members
  // are.
  EXPECT_EQ(sections.body, R"([{"key":"1","type":"movie","title":"Movies","roots":["/m"]}])");

  unsetenv("MARQUILL_ACCOUNT_ORIGIN");
  plex::http::set_extra_ca_pem("");
}

// Only the number of entries matters here, so empty texts stand in for the server and the folder,
// neither of which exists while tests are being registered.
std::vector<std::size_t> every_case() {
  std::vector<std::size_t> out(cases("", "").size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = i;
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, OversizedArguments, ::testing::ValuesIn(every_case()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           // Googletest accepts only letters, digits and underscores in such a
                           // name and requires each to be unique, which the command names satisfy.
                           return std::string(cases("", "")[info.param].command);
                         });

}  // namespace
}  // namespace mq::test
