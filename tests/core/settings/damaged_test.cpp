// A damaged settings document never blocks a save: whatever stands at its name is kept aside and
// the save writes a new document, through the commands the page calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "app/support.hpp"
#include "core/logging/test_support.hpp"

namespace mq {
namespace {

using mq::testing::TempHome;
namespace stdfs = std::filesystem;

// Works on the settings file below a scratch home. kept_aside finds the copies by their name
// prefix; it needs folder() to exist, because directory_iterator throws on a missing folder.
class DamagedSettings : public ::testing::Test {
 protected:
  TempHome dir{TempHome::kHomeOnly};
  std::string folder() const { return dir / ".config/com.dorwick.marquill"; }
  std::string file() const { return folder() + "/settings.json"; }

  std::vector<std::string> kept_aside() const {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(folder())) {
      if (e.path().filename().string().starts_with("settings.json.corrupt-")) {
        out.push_back(e.path().string());
      }
    }
    return out;
  }
};

TEST_F(DamagedSettings, WhatCannotBeReadIsKeptAsideAndTheSaveGoesThrough) {
  // The generator has a fixed seed, so the bytes are the same on each run.
  std::string random(4096, '\0');
  std::mt19937 rng(31);
  for (auto& c : random) c = static_cast<char>(rng() & 0xFF);
  random[0] = '\xFF';  // never valid UTF-8
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string kept_bytes;  // the copy's bytes; empty for a folder moved aside
  };
  const std::string not_utf8 = "{\"general\":{\"theme\":\"\xFF\xFE\xC3\x28\xA0\"}}";
  const Case cases[] = {
      {"not UTF-8 inside a string", [&] { mq::testing::write_file(file(), not_utf8); }, not_utf8},
      {"4 KiB of random bytes", [&] { mq::testing::write_file(file(), random); }, random},
      {"a folder",
       [&] {
         stdfs::create_directories(file());
         mq::testing::write_file(file() + "/inside", "kept");
       },
       ""},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty folder, so the copies counted below belong to it alone.
    stdfs::remove_all(dir / ".config");
    stdfs::create_directories(folder());
    c.plant();
    // The failing read proves that the planted content is unreadable; otherwise the save would be
    // an ordinary one.
    EXPECT_FALSE(test::call_json("get_settings", "{}").ok) << c.name;

    auto saved = test::call_json(
        "save_settings",
        R"({"settings":{"pathMappings":[{"server_id":"s","plex_root":"/p","local_root":"/l"}]}})");
    ASSERT_TRUE(saved.ok) << c.name << ": " << saved.body;
    // Nothing could be merged from the damaged document, so the answer holds exactly what was
    // saved, with sorted keys.
    auto read = test::call_json("get_settings", "{}");
    ASSERT_TRUE(read.ok) << c.name << ": " << read.body;
    EXPECT_EQ(read.body,
              R"({"pathMappings":[{"local_root":"/l","plex_root":"/p","server_id":"s"}]})")
        << c.name;

    auto aside = kept_aside();
    ASSERT_EQ(aside.size(), 1u) << c.name;
    // A folder is moved with its contents, so the file planted inside it is looked for; a file is
    // compared byte by byte with what was planted.
    if (c.kept_bytes.empty()) {
      EXPECT_EQ(mq::testing::read_file(aside[0] + "/inside"), "kept") << c.name;
    } else {
      EXPECT_EQ(mq::testing::read_file(aside[0]), c.kept_bytes) << c.name;
    }
    // A second save builds on the new document and keeps nothing more aside.
    ASSERT_TRUE(test::call_json("save_settings", R"({"settings":{"a":1}})").ok) << c.name;
    EXPECT_EQ(kept_aside().size(), 1u) << c.name;
  }
}

TEST_F(DamagedSettings, ASaveLargerThanTheBoundIsRefusedAndChangesNothing) {
  ASSERT_TRUE(test::call_json("save_settings", R"({"settings":{"a":1}})").ok);
  const std::string before = mq::testing::read_file(file());
  // The string alone is 10 MiB, which puts the document over the bound.
  const std::string big(10 * 1024 * 1024, 'a');
  auto a = test::call_json("save_settings", R"({"settings":{"general":{"theme":")" + big + "\"}}}");
  ASSERT_FALSE(a.ok);
  EXPECT_TRUE(a.body.starts_with("Settings are too large to save: ")) << a.body.substr(0, 200);
  // The raw bytes are compared, not the parsed value, so even a rewrite in another layout would
  // show.
  EXPECT_EQ(mq::testing::read_file(file()), before);
}

}  // namespace
}  // namespace mq
