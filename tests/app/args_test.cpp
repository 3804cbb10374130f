// Argument extraction as the page sees it: the exact rejection texts, the order in which keys are
// read, and what counts as "not given".
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatch_internal.hpp"
#include "core/command/call.hpp"
#include "support.hpp"

namespace mq::app {
namespace {

using command::Answer;
using command::Bytes;
using command::Call;

using test::call;
using test::call_json;
using test::is_arg_error;

// Builds the complete refusal text that the tests compare byte for byte. Key `port`, command
// `plex_scan_subnet` and detail "invalid value: integer `70000`, expected u16" give "invalid args
// `port` for command `plex_scan_subnet`: invalid value: integer `70000`, expected u16".
std::string arg_error(std::string_view key, std::string_view command, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(detail);
}

// One refused call. The row holds only the variable parts of the message, and arg_error adds the
// fixed wording around them.
struct Refused {
  const char* command;
  // May be any JSON value, not just an object: some rows send an array, a string or null to show
  // that such a payload has no members.
  const char* args;  // JSON text of the payload
  // The top-level argument that gets the blame, even when the bad value lies deeper. A show entry
  // without `isMapped` is still reported under `cache`, and the inner field appears only in the
  // detail. For a missing argument this names a key that `args` does not contain.
  const char* key;
  // The text after the colon only, without the "invalid args" prefix.
  const char* detail;
};

// Every row is refused before its operation could run, so none of them touches the network,
// the keyring or a file, whatever the real handler does.
const Refused kRefused[] = {
    // Missing keys, read in the documented order.
    {"load_show_mapping_cache", R"({})", "serverId",
     "command load_show_mapping_cache missing required key serverId"},
    {"load_show_mapping_cache", R"({"serverId":"s"})", "libraryId",
     "command load_show_mapping_cache missing required key libraryId"},
    {"load_show_mapping_cache", R"({"libraryId":5})", "serverId",
     "command load_show_mapping_cache missing required key serverId"},
    {"fetch_library_content", R"({"libraryKey":"1","start":-1})", "server",
     "command fetch_library_content missing required key server"},
    {"save_settings", R"({})", "settings", "command save_settings missing required key settings"},
    {"export_preview_snapshot", R"({"Snapshot":1})", "snapshot",
     "command export_preview_snapshot missing required key snapshot"},
    // A payload that is not an object has no members.
    {"secure_save_token", R"(["tok"])", "token",
     "command secure_save_token missing required key token"},
    {"secure_save_token", R"("tok")", "token",
     "command secure_save_token missing required key token"},
    {"save_settings", R"(null)", "settings", "command save_settings missing required key settings"},
    // Text.
    {"secure_save_token", R"({"token":null})", "token", "invalid type: null, expected a string"},
    {"test_mapping", R"({"serverId":5})", "serverId",
     "invalid type: integer `5`, expected a string"},
    {"test_mapping", R"({"serverId":true})", "serverId",
     "invalid type: boolean `true`, expected a string"},
    {"test_mapping", R"({"serverId":[1]})", "serverId",
     "invalid type: sequence, expected a string"},
    {"test_mapping", R"({"serverId":{"a":1}})", "serverId", "invalid type: map, expected a string"},
    {"test_mapping", R"({"serverId":1.5})", "serverId",
     "invalid type: floating point `1.5`, expected a string"},
    {"test_mapping", R"({"serverId":"a","plexRoot":"b","localRoot":null})", "localRoot",
     "invalid type: null, expected a string"},
    {"export_diagnostic_bundle_zip", R"({"targetPath":7})", "targetPath",
     "invalid type: integer `7`, expected a string"},
    // Optional text: null and absent are "not given", anything else must be a string.
    {"fetch_library_content", R"({"server":"h","libraryKey":"1","token":1})", "token",
     "invalid type: integer `1`, expected a string"},
    // usize.
    {"fetch_library_content", R"({"server":"h","libraryKey":"1","start":-1})", "start",
     "invalid value: integer `-1`, expected usize"},
    {"fetch_library_content", R"({"server":"h","libraryKey":"1","start":1.0})", "start",
     "invalid type: floating point `1.0`, expected usize"},
    {"fetch_library_content", R"({"server":"h","libraryKey":"1","start":1e3})", "start",
     "invalid type: floating point `1000.0`, expected usize"},
    {"fetch_library_content", R"({"server":"h","libraryKey":"1","start":18446744073709551616})",
     "start", "invalid type: floating point `1.8446744073709552e19`, expected usize"},
    {"fetch_library_content", R"({"server":"h","libraryKey":"1","start":"5"})", "start",
     R"(invalid type: string "5", expected usize)"},
    {"fetch_library_content", R"({"server":"h","libraryKey":"1","start":0,"size":-3})", "size",
     "invalid value: integer `-3`, expected usize"},
    {"fetch_tv_shows", R"({"server":"h","libraryKey":"1","query":false})", "query",
     "invalid type: boolean `false`, expected a string"},
    {"search_content", R"({"server":"h","query":"q","limit":-1})", "limit",
     "invalid value: integer `-1`, expected usize"},
    {"plex_scan_subnet", R"({"maxHosts":2.5})", "maxHosts",
     "invalid type: floating point `2.5`, expected usize"},
    // u64, u16, i32, bool, list of texts.
    {"plex_scan_subnet", R"({"timeoutMs":1e20})", "timeoutMs",
     "invalid type: floating point `1e20`, expected u64"},
    {"plex_scan_subnet", R"({"timeoutMs":-5})", "timeoutMs",
     "invalid value: integer `-5`, expected u64"},
    {"plex_scan_subnet", R"({"port":70000})", "port",
     "invalid value: integer `70000`, expected u16"},
    {"plex_scan_subnet", R"({"port":-1})", "port", "invalid value: integer `-1`, expected u16"},
    {"plex_scan_subnet", R"({"includeHttps":"true"})", "includeHttps",
     R"(invalid type: string "true", expected a boolean)"},
    {"plex_scan_subnet", R"({"runId":3})", "runId", "invalid type: integer `3`, expected a string"},
    {"plex_scan_subnet", R"({"hosts":"127.0.0.1"})", "hosts",
     R"(invalid type: string "127.0.0.1", expected a sequence)"},
    // The first bad key in reading order wins: timeoutMs is read before port.
    {"plex_scan_subnet", R"({"port":70000,"timeoutMs":"x"})", "timeoutMs",
     R"(invalid type: string "x", expected u64)"},
    {"search_content", R"({"server":"h","query":"q","sectionId":3000000000})", "sectionId",
     "invalid value: integer `3000000000`, expected i32"},
    {"search_content", R"({"server":"h","query":"q","sectionId":-2147483649})", "sectionId",
     "invalid value: integer `-2147483649`, expected i32"},
    {"plex_discover", R"({"hints":"a"})", "hints",
     R"(invalid type: string "a", expected a sequence)"},
    {"plex_discover", R"({"hints":["a",1]})", "hints",
     "invalid type: integer `1`, expected a string"},
    // Typed records.
    {"save_show_mapping_cache", R"({"serverId":"s","libraryId":"l","cache":"x"})", "cache",
     R"(invalid type: string "x", expected struct ShowMappingCache)"},
    {"save_show_mapping_cache", R"({"serverId":"s","libraryId":"l","cache":null})", "cache",
     "invalid type: null, expected struct ShowMappingCache"},
    {"save_show_mapping_cache", R"({"serverId":"s","libraryId":"l","cache":{}})", "cache",
     "missing field `lastUpdated`"},
    {"save_show_mapping_cache", R"({"serverId":"s","libraryId":"l"})", "cache",
     "command save_show_mapping_cache missing required key cache"},
    {"save_show_mapping_cache",
     R"({"serverId":"s","libraryId":"l","cache":{"shows":5,"lastUpdated":"x"}})", "cache",
     R"(invalid type: string "x", expected u64)"},
    {"save_show_mapping_cache",
     R"({"serverId":"s","libraryId":"l","cache":{"lastUpdated":1,"mappingsChecksum":"c","shows":{"9":{"location":"a"}}}})",
     "cache", "missing field `isMapped`"},
    {"save_show_mapping_cache", R"({"serverId":"s","libraryId":"l","cache":[1]})", "cache",
     "invalid length 1, expected struct ShowMappingCache with 3 elements"},
    {"save_show_mapping_cache", R"({"serverId":"s","libraryId":"l","cache":[1,"c",{},4]})", "cache",
     "invalid length 4, expected fewer elements in array"},
    {"generate_mappings_checksum_cmd", R"({"serverId":"s","mappings":{"a":1}})", "mappings",
     "invalid type: map, expected a sequence"},
    {"generate_mappings_checksum_cmd",
     R"({"serverId":"s","mappings":[{"serverId":"a","plexRoot":"b","localRoot":"c"},"x"]})",
     "mappings", R"(invalid type: string "x", expected struct PathMappingDto)"},
    {"generate_mappings_checksum_cmd",
     R"({"serverId":"s","mappings":[{"serverId":"a","plexRoot":"b"}]})", "mappings",
     "missing field `localRoot`"},
    {"sanitize_filename_cmd", R"({"filename":"a","settings":{"separators":"-"}})", "settings",
     "missing field `quotes`"},
    {"compute_movie_destinations", R"({"request":"r"})", "request",
     R"(invalid type: string "r", expected struct MovieDestinationRequest)"},
    {"preview_video_renames", R"({"request":{"library_id":"1","scope":[],"settings":{}}})",
     "request", "missing field `server_id`"},
    {"apply_video_renames", R"({"request":{"operations":[],"server_id":"s"}})", "request",
     "missing field `_settings`"},
    {"cleanup_empty_folders", R"({"request":{"server_id":"s","original_paths":[1]}})", "request",
     "invalid type: integer `1`, expected a string"},
    {"preview_renames", R"({"request":5})", "request",
     "invalid type: integer `5`, expected struct PreviewRenamesRequest"},
    {"apply_renames",
     R"({"request":{"operations":[{"operation_type":"rename"}],"server_id":"s","_settings":null}})",
     "request", "missing field `original_path`"},
    // write_text_file is a long command: its arguments are read on its own thread, same texts.
    {"write_text_file", R"({"contents":"x"})", "path",
     "command write_text_file missing required key path"},
    {"write_text_file", R"({"path":"/nonexistent-dir/x","contents":null})", "contents",
     "invalid type: null, expected a string"},
};

// Runs the whole table through the real commands. A payload with several faults pins the reading
// order: {"libraryKey":"1","start":-1} must complain about the absent `server`, not about the
// negative `start`, because `server` is read first. Changing the order in which a handler reads
// its keys therefore breaks rows here.
TEST(Arguments, RefusedWithTheExactText) {
  for (const Refused& row : kRefused) {
    // The rows share the assertions below, so a failure needs the command and payload to tell
    // which row it came from. The checks are EXPECT, so one bad row does not hide the ones after
    // it.
    SCOPED_TRACE(std::string(row.command) + " " + row.args);
    // The finished answer comes back by value, so the rows for write_text_file, which reads its
    // arguments on another thread, are compared just like the quick ones.
    const Answer a = call_json(row.command, row.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.body, arg_error(row.key, row.command, row.detail));
  }
}

// A bytes payload has no keys to look up, so even an optional argument is refused instead of
// counting as not given. That differs from a JSON payload that is not an object, such as [], where
// optional keys are simply absent.
TEST(Arguments, BytePayloadRefusesEveryKeyEvenOptionalOnes) {
  const struct {
    const char* command;
    const char* key;
  } rows[] = {
      {"load_show_mapping_cache", "serverId"},
      {"plex_discover", "hints"},         // optional
      {"plex_scan_subnet", "timeoutMs"},  // optional, first of six
      {"write_text_file", "path"},
      {"save_settings", "settings"},
  };
  // Each row names the key its command reads first, since the first read already fails. A new
  // argument read ahead of it would change the expected text.
  for (const auto& row : rows) {
    // The bytes spell out valid JSON with a `serverId`, yet load_show_mapping_cache is still
    // refused over that very key: bytes are not parsed as JSON on the way in.
    const Answer a = call(row.command, Bytes{"{\"serverId\":\"s\"}"});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.body,
              arg_error(row.key, row.command,
                        std::string("command ") + row.command + " expected a value for key " +
                            row.key + " but the IPC call used a bytes payload"));
  }
}

// Commands that read no key run whatever the payload is. Only commands that stay on this
// machine and inside the scratch folders are called for real here.
TEST(Arguments, CommandsWithoutKeysIgnoreThePayload) {
  // These run for real, six times each: five JSON payloads and one of bytes. A command added here
  // must therefore bear being repeated. undo_last_rename is the long one in the list, the others
  // are quick, so both ways of running are covered.
  const char* commands[] = {"get_settings",
                            "get_cache_directory_path",
                            "get_logs_directory_path",
                            "plex_login_status",
                            "plex_logout",
                            "undo_last_rename",
                            "clear_all_show_mapping_caches"};
  for (const char* command : commands) {
    // An empty object, null, an array, a string, and an object whose `serverId` has a type that
    // test_mapping would refuse.
    for (const char* args : {"{}", "null", "[1,2]", R"("text")", R"({"serverId":5})"}) {
      const Answer a = call_json(command, args);
      // Only an argument error counts as a failure. The command may still answer with an error of
      // its own, for instance when there is nothing to undo.
      EXPECT_FALSE(is_arg_error(a)) << command << " " << args << ": " << a.body;
    }
    // The explicit length 2 is needed: built from the bare literal, the string would end at the
    // leading zero byte and the payload would be empty. The second byte, 0xff, can never occur in
    // UTF-8 text.
    const Answer a = call(command, Bytes{std::string("\x00\xff", 2)});
    EXPECT_FALSE(is_arg_error(a)) << command << " bytes: " << a.body;
  }
}

// Payloads whose arguments all read; the operation must then be reached (or its stub), never an
// argument error.
TEST(Arguments, AcceptedPayloadsReachTheOperation) {
  // The sanitize_filename_cmd row uses the raw string delimiter `j` because its JSON contains a
  // closing parenthesis followed by a quote, which would end a plain raw string early.
  const struct {
    const char* command;
    const char* args;
  } rows[] = {
      {"save_settings", R"({"settings":null})"},
      // Extra members, at the top and inside a typed record, are ignored.
      {"load_show_mapping_cache", R"({"serverId":"s","libraryId":"l","extra":[1,{}]})"},
      {"sanitize_filename_cmd",
       R"j({"filename":"a:b","settings":{"separators":"-","quotes":"'","wildcards":"-","brackets":"()","general":"_","colour":"red"}})j"},
      // A record may arrive as an array of its members in declared order.
      {"save_show_mapping_cache", R"({"serverId":"s","libraryId":"l","cache":[1,"c",{}]})"},
      {"generate_mappings_checksum_cmd",
       R"({"serverId":"s","mappings":[{"serverId":"a","plexRoot":"b","localRoot":"c","platform":null}]})"},
      {"test_mapping", R"({"serverId":"s","plexRoot":"/p","localRoot":"/nonexistent-mq-root"})"},
      // start null or absent: not given. Port 1 on loopback refuses at once.
      {"fetch_library_content", R"({"server":"http://127.0.0.1:1","libraryKey":"1","start":null})"},
      {"fetch_library_content", R"({"server":"http://127.0.0.1:1","libraryKey":"1","size":null})"},
  };
  // Success is not asserted, because some operations are expected to fail once reached: the two
  // fetches meet a refused connection, and the mapping test gets a folder that does not exist.
  // What matters is that the failure is not about the arguments.
  for (const auto& row : rows) {
    const Answer a = call_json(row.command, row.args);
    EXPECT_FALSE(is_arg_error(a)) << row.command << " " << row.args << ": " << a.body;
  }
}

// What the operation receives, observed through handlers of our own.
struct Seen {
  // The optional keeps "not given" apart from a given zero, and 64 unsigned bits hold the largest
  // value the range test sends.
  std::optional<std::uint64_t> start;
  std::optional<std::int32_t> section;
  std::optional<std::uint16_t> port;
  // Has three states: not given, given as false and given as true.
  std::optional<bool> flag;
  // An empty list is a given value and differs from no list at all.
  std::optional<std::vector<std::string>> hosts;
  std::optional<std::string> token;
  // Not an optional, because null is itself a valid value here. Whether the key was present shows
  // in the answer's `ok` instead.
  json::Value any;
};
// The handlers are plain functions in a table and cannot capture a test's locals, so they leave
// what they read here. Each run overwrites it, so look at it only after run_observed has returned
// and before the next run.
Seen g_seen;

// Reads one key of each optional kind, so a single payload can exercise them all.
Answer read_optionals(Call& call) {
  // Clears what the previous run left, so an old value cannot pass for one read from this payload.
  g_seen = Seen{};
  g_seen.start = call.opt_usize("start");
  g_seen.section = call.opt_i32("sectionId");
  g_seen.port = call.opt_u16("port");
  g_seen.flag = call.opt_bool("includeHttps");
  g_seen.hosts = call.opt_texts("hosts");
  g_seen.token = call.opt_text("token");
  // The answer only reports that the reads went through. The values themselves travel through
  // g_seen.
  return Answer::null();
}

// Reads a required key that accepts any JSON type, null included.
Answer read_any(Call& call) {
  g_seen = Seen{};
  g_seen.any = call.any("settings");
  return Answer::null();
}

// A private command table, handed to dispatch_in in place of the application's own, so these names
// exist only for the calls made here.
const Command kObserving[] = {
    {"read_optionals", &read_optionals, Run::Quick},
    {"read_any", &read_any, Run::Quick},
};

// Sends one call through the dispatcher and waits for its answer, so that g_seen is filled in when
// it returns. `name` must be one of kObserving, because the wait ends only when a reply arrives.
Answer run_observed(std::string_view name, std::string_view args) {
  std::promise<Answer> done;
  auto future = done.get_future();
  // The promise works whether the reply comes before dispatch_in returns or later. It accepts
  // exactly one value, so a second reply would throw. The callback holds `done` by reference,
  // which stays valid because this function does not return before the answer is in.
  EXPECT_TRUE(detail::dispatch_in(
      kObserving, name, test::json_payload(args), [&](Answer a) { done.set_value(std::move(a)); },
      test::quiet_app()));
  return future.get();
}

// Covers the three ways to leave an optional argument out: an absent key, an explicit null, and a
// payload that has no members at all.
TEST(Arguments, OptionalKindsTreatNullAndAbsentAsNotGiven) {
  for (
      const char* args :
      {"{}",
       R"({"start":null,"sectionId":null,"port":null,"includeHttps":null,"hosts":null,"token":null})",
       "[]"}) {
    SCOPED_TRACE(args);
    // ASSERT, since after a refused call g_seen would say nothing about the later keys.
    ASSERT_TRUE(run_observed("read_optionals", args).ok);
    EXPECT_FALSE(g_seen.start);
    EXPECT_FALSE(g_seen.section);
    EXPECT_FALSE(g_seen.port);
    // Tests whether the optional holds a value, not the boolean inside it: a given false would
    // fail here.
    EXPECT_FALSE(g_seen.flag);
    EXPECT_FALSE(g_seen.hosts);
    EXPECT_FALSE(g_seen.token);
  }
}

// Takes the extreme values that must still be accepted, the counterpart of the rows in kRefused
// that lie just outside. Comparing an optional with a plain value also checks presence, because an
// empty optional equals no value.
TEST(Arguments, OptionalKindsReadTheirWholeRange) {
  ASSERT_TRUE(run_observed("read_optionals",
                           R"({"start":18446744073709551615,"sectionId":-2147483648,"port":65535,)"
                           R"("includeHttps":false,"hosts":[],"token":""})")
                  .ok);
  // The largest 64-bit number, 2^64 - 1. One more, 18446744073709551616, is refused in kRefused
  // because it is read as a floating point number.
  EXPECT_EQ(g_seen.start, 18446744073709551615ull);
  // The lowest 32-bit value, written as a subtraction because 2147483648 does not fit an int
  // before the minus sign is applied. One lower, -2147483649, is refused.
  EXPECT_EQ(g_seen.section, -2147483647 - 1);
  EXPECT_EQ(g_seen.port, 65535);
  // A given false must arrive as false and not be taken for an absent key. The empty list and the
  // empty text below follow the same rule.
  EXPECT_EQ(g_seen.flag, false);
  EXPECT_EQ(g_seen.hosts, std::vector<std::string>{});
  EXPECT_EQ(g_seen.token, "");
}

// Unlike the optional kinds, this one passes null on as a value, and only an absent key is an
// error.
TEST(Arguments, AnyValueTakesNullAsAValue) {
  ASSERT_TRUE(run_observed("read_any", R"({"settings":null})").ok);
  EXPECT_TRUE(g_seen.any.is_null());
  ASSERT_TRUE(run_observed("read_any", R"({"settings":{"b":[1.0,2]}})").ok);
  // Writing the value back shows that it arrived unchanged: 1.0 keeps its fraction and does not
  // turn into 1, while 2 stays an integer.
  EXPECT_EQ(json::write_compact(g_seen.any), R"({"b":[1.0,2]})");
  // Keys match by exact case, so `Settings` does not supply `settings`.
  const Answer missing = run_observed("read_any", R"({"Settings":1})");
  EXPECT_EQ(missing.body,
            arg_error("settings", "read_any", "command read_any missing required key settings"));
}

}  // namespace
}  // namespace mq::app
