/*
 * Checks how the rename records are read from JSON and written back. Each case parses a text into
 * a json::Value, converts it with from_value and compares either the error text or the fields of
 * interest. Input may be an object or an array that fills the fields by position. Error texts are
 * compared whole, so a change of wording fails here.
 */
#include <gtest/gtest.h>

#include "rename/records/records.hpp"

namespace mq::rename::records {
namespace {

TEST(RenameRecords, ReadingTable) {
  struct Case {
    const char* json;
    std::string want_error;  // empty: reads
    // Compared only when the read succeeds. A missing `backup_path` and a null one both read as
    // nullopt, while a number is an error.
    std::optional<std::string> backup;
  } cases[] = {
      {R"({"operation_type":"rename","original_path":"/a","new_path":"/b","operation_id":"x"})", "",
       std::nullopt},
      {R"({"operation_type":"rename","original_path":"/a","new_path":"/b","operation_id":"x",)"
       R"("backup_path":null,"status":"failed"})",
       "", std::nullopt},
      {R"({"operation_type":"rename","original_path":"/a","new_path":"/b","operation_id":"x",)"
       R"("backup_path":5})",
       "invalid type: integer `5`, expected a string", std::nullopt},
      {R"(["convert","/a.srt","/a.srt","/a.srt.backup","subtitle_1_0"])", "", "/a.srt.backup"},
      {R"(["convert","/a.srt","/a.srt","/a.srt.backup"])",
       "invalid length 4, expected struct RenameOperation with 5 elements", std::nullopt},
      {R"({"operation_type":"rename","original_path":"/a","new_path":"/b"})",
       "missing field `operation_id`", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = json::from_value<RenameOperation>(json::Value::parse(c.json));
    // A successful read counts as the empty error text, so one comparison covers both outcomes and
    // prints an unexpected error.
    EXPECT_EQ(r.ok() ? "" : r.error(), c.want_error) << c.json;
    if (r.ok()) {
      EXPECT_EQ(r->backup_path, c.backup) << c.json;
    }
  }
}

TEST(RenameRecords, RequestsAndWriting) {
  auto missing = json::from_value<ApplyRenamesRequest>(
      json::Value::parse(R"({"operations":[],"server_id":"s"})"));
  // `_settings` may be null but not absent: this request lacks the key and is refused, the next
  // one gives null and reads.
  EXPECT_EQ(missing.ok() ? "" : missing.error(), "missing field `_settings`");
  auto empty = json::from_value<ApplyRenamesRequest>(
      json::Value::parse(R"({"operations":[],"server_id":"s","_settings":null})"));
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->operations.empty());

  auto preview = json::from_value<PreviewRenamesRequest>(
      json::Value::parse(R"({"library_id":"1","settings":{}})"));
  EXPECT_EQ(preview.ok() ? "" : preview.error(), "missing field `scope`");

  auto cleanup =
      json::from_value<CleanupEmptyFoldersRequest>(json::Value::parse(R"(["s",["/a"]])"));
  ASSERT_TRUE(cleanup.ok()) << cleanup.error();
  EXPECT_EQ(cleanup->original_paths, std::vector<std::string>{"/a"});

  PreviewResult pr;
  // The nullopt must come out as null, and the lists left empty as [], with no key dropped.
  // Comparing the whole text also fixes the order of the keys.
  pr.video_operations.push_back({"rename", "/a", "/b", std::nullopt, "movie_1"});
  EXPECT_EQ(json::to_text(pr),
            R"({"video_operations":[{"operation_type":"rename","original_path":"/a",)"
            R"("new_path":"/b","backup_path":null,"operation_id":"movie_1"}],)"
            R"("subtitle_operations":[],"warnings":[],"blocking_errors":[],"missing_paths":[]})");
}

}  // namespace
}  // namespace mq::rename::records
