// The engine's template renderer, path helpers and proposals against the table of cases shared
// with the page (tests/vectors/templates.json), plus the bounds that do not fit a table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/json/json.hpp"
#include "rename/naming/paths.hpp"
#include "rename/naming/proposals.hpp"
#include "rename/naming/template.hpp"

namespace mq::rename::naming {
namespace {

// Parses the vector file once, on the first call, and the function-local static then serves each
// later test. If the file can't be read or parsed, the failure is recorded only in the test that
// made that first call. The others get an empty object, so section() finds nothing in it and fails
// them in turn.
const json::Value& table() {
  static const json::Value doc = [] {
    std::ifstream f(std::string(MQ_SOURCE_DIR) + "/tests/vectors/templates.json");
    std::stringstream ss;
    ss << f.rdbuf();
    auto parsed = json::parse(ss.str());
    if (!parsed) {
      ADD_FAILURE() << parsed.error();
      return json::Value::object();
    }
    return std::move(parsed).value();
  }();
  return doc;
}

// An empty or missing section counts as a failure, since a loop over no rows would check nothing
// and still pass. The check is EXPECT because ASSERT can't be used in a function that returns a
// value; the static empty array keeps the returned reference valid.
const json::Value& section(const char* name) {
  const json::Value& t = table();
  static const json::Value empty = json::Value::array();
  auto it = t.find(name);
  EXPECT_TRUE(it != t.end() && it->is_array() && !it->empty()) << name;
  return it != t.end() && it->is_array() ? *it : empty;
}

// A missing key and a JSON null both give nullopt, while an empty string stays a present value.
std::optional<std::string> opt_text(const json::Value& item, const char* key) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

// Same rule as opt_text: 0 is a present value, not an absent one.
std::optional<std::int32_t> opt_int(const json::Value& item, const char* key) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return std::nullopt;
  return it->get<std::int32_t>();
}

TEST(RenderTemplate, SharedVectors) {
  for (const json::Value& row : section("render")) {
    Values values;
    for (const auto& [key, v] : row["values"].items()) {
      // Values are text, so numbers are turned into it here. A null or boolean matches neither
      // branch and is left out, which makes the name absent for the renderer.
      if (v.is_string()) {
        values[key] = v.get<std::string>();
      } else if (v.is_number()) {
        values[key] = v.dump();  // the shortest decimal text: 2010, 2.5, -5
      }
    }
    // expected_engine wins where a row has it, so a row can hold a separate result for this
    // renderer beside the shared one.
    const json::Value& want =
        row.contains("expected_engine") ? row["expected_engine"] : row["expected"];
    EXPECT_EQ(render_template(row["template"].get<std::string>(), values), want.get<std::string>())
        << row["name"].get<std::string>();
  }
}

TEST(RenderTemplate, WidthBounds) {
  const Values five{{"n", "5"}, {"neg", "-7"}};
  const std::string widest = render_template("{n:65535}", five);
  EXPECT_EQ(widest.size(), 65535u);
  EXPECT_EQ(widest, std::string(65534, '0') + "5");
  // One past the widest width drops the padding altogether; it is not clamped to 65535.
  EXPECT_EQ(render_template("{n:65536}", five), "5");
  // The sign counts towards the width and stays in front of the zeros: 1 + 65533 + 1 = 65535.
  EXPECT_EQ(render_template("{neg:65535}", five), "-" + std::string(65533, '0') + "7");
  EXPECT_EQ(render_template("{n:18446744073709551616}", five), "5");  // 2^64
  // The limit is on the width's value, not on its number of digits: leading zeros still read as 2.
  EXPECT_EQ(render_template("{n:000000000000000000000000002}", five), "05");
}

TEST(RenderTemplate, Numbers) {
  EXPECT_EQ(read_i32("2147483647"), 2147483647);
  EXPECT_EQ(read_i32("-2147483648"), INT32_MIN);
  EXPECT_EQ(read_i32("+0"), 0);
  // The whole text must be one number in range: one past either end, a lone sign, a space, a
  // fraction and a non-ASCII digit are each refused.
  for (const char* bad : {"2147483648", "-2147483649", "", "+", "-", "1 ", " 1", "1.0", "١"}) {
    EXPECT_EQ(read_i32(bad), std::nullopt) << bad;
  }
  // The magnitude 2147483648 doesn't fit in an int32, so negating the value in that type would
  // overflow. Width 12 is the sign, one zero and ten digits.
  EXPECT_EQ(zero_pad(INT32_MIN, 12), "-02147483648");
  EXPECT_EQ(zero_pad(0, 0), "0");
}

TEST(Paths, SharedVectors) {
  for (const json::Value& row : section("engine_paths")) {
    const std::string path = row["path"].get<std::string>();
    EXPECT_EQ(basename(path), row["basename"].get<std::string>()) << path;
    EXPECT_EQ(extname(path), row["extname"].get<std::string>()) << path;
  }
}

TEST(Paths, InvalidUtf8BecomesReplacementCharacters) {
  // FF can't occur in UTF-8, and C3 needs a continuation byte that k is not. Each bad byte becomes
  // one U+FFFD (EF BF BD) and the k is kept.
  EXPECT_EQ(basename("/m/F\xFFilm.m\xC3kv"), "F\xEF\xBF\xBDilm.m\xEF\xBF\xBDkv");
  EXPECT_EQ(extname("/m/F\xFFilm.m\xC3kv"), "m\xEF\xBF\xBDkv");
  EXPECT_EQ(file_stem_bytes("Film.2010.mkv"), "Film.2010");
  EXPECT_EQ(file_stem_bytes(".hidden"), ".hidden");
  // The flag tells apart two empty results: a leading dot starts no extension, while a trailing
  // dot ends in an empty one.
  bool found = true;
  EXPECT_EQ(extension_bytes(".srt", &found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(extension_bytes("movie.", &found), "");
  EXPECT_TRUE(found);
}

TEST(SanitizeAndValidatePath, SharedVectors) {
  for (const json::Value& row : section("engine_sanitize_path")) {
    EXPECT_EQ(sanitize_and_validate_path(row["path"].get<std::string>()),
              row["expected"].get<std::string>());
  }
}

TEST(ChronologicalPrefix, SharedVectors) {
  for (const json::Value& row : section("engine_chronological_prefix")) {
    EXPECT_EQ(apply_chronological_prefix(row["folder"].get<std::string>(),
                                         row["year"].get<std::int32_t>()),
              row["expected"].get<std::string>())
        << row["folder"].get<std::string>();
  }
}

// Takes the result of either proposal function. A failed ASSERT returns only from this helper, so
// the caller's loop still goes on to the next row.
template <class Op>
void check_proposal(const json::Value& row, const Op& op, const std::string& id_prefix) {
  const std::string name = row["name"].get<std::string>();
  // Such a row passes only on exactly this error text, and needs no expected_new_path.
  if (row.contains("expected_error")) {
    ASSERT_FALSE(op.ok()) << name;
    EXPECT_EQ(op.error(), row["expected_error"].get<std::string>()) << name;
    return;
  }
  ASSERT_TRUE(op.ok()) << name << ": " << op.error();
  EXPECT_EQ(op->new_path, row["expected_new_path"].get<std::string>()) << name;
  EXPECT_EQ(op->operation_type, "rename") << name;
  EXPECT_EQ(op->original_path, row["item"]["path"].get<std::string>()) << name;
  EXPECT_EQ(op->backup_path, std::nullopt) << name;
  // With the prefix movie_ and a rating key of 42, the id must be movie_42.
  EXPECT_EQ(op->operation_id, id_prefix + row["item"]["rating_key"].get<std::string>()) << name;
}

TEST(MovieProposal, SharedVectors) {
  for (const json::Value& row : section("engine_movie_proposals")) {
    const json::Value& it = row["item"];
    MovieItem item;
    item.rating_key = it["rating_key"].get<std::string>();
    item.title = it["title"].get<std::string>();
    item.path = it["path"].get<std::string>();
    // Without the key, genres keeps the item's default.
    if (it.contains("genres")) item.genres = it["genres"].get<std::vector<std::string>>();
    item.collection = opt_text(it, "collection");
    item.imdb = opt_text(it, "imdb");
    item.tmdb = opt_text(it, "tmdb");
    item.tvdb = opt_text(it, "tvdb");
    item.year = opt_int(it, "year");
    check_proposal(
        row, compute_movie_proposal(item, row["template"].get<std::string>(), row["settings"]),
        "movie_");
  }
}

TEST(EpisodeProposal, SharedVectors) {
  for (const json::Value& row : section("engine_episode_proposals")) {
    const json::Value& it = row["item"];
    EpisodeItem item;
    item.rating_key = it["rating_key"].get<std::string>();
    item.title = it["title"].get<std::string>();
    item.path = it["path"].get<std::string>();
    item.show_title = it["show_title"].get<std::string>();
    item.season_title = it["season_title"].get<std::string>();
    item.imdb = opt_text(it, "imdb");
    item.tmdb = opt_text(it, "tmdb");
    item.tvdb = opt_text(it, "tvdb");
    item.year = opt_int(it, "year");
    // Season and episode are read directly, so each row must give both; the year may be missing.
    item.season = it["season"].get<std::int32_t>();
    item.episode = it["episode"].get<std::int32_t>();
    check_proposal(
        row, compute_episode_proposal(item, row["template"].get<std::string>(), row["settings"]),
        "episode_");
  }
}

}  // namespace
}  // namespace mq::rename::naming
