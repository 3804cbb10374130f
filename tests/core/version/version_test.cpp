// The version is written once, as the project's; the copies that other file formats need must
// say the same.
#include "core/version/version.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/fs/fs.hpp"
#include "core/json/json.hpp"

namespace mq {
namespace {

// Uses EXPECT because ASSERT needs a function returning void. After a failed read the text must
// not be dereferenced, so "null" is parsed in its place and the failure is already recorded.
json::Value document(const std::string& rel) {
  auto text = fs::read_text(std::string(MQ_SOURCE_DIR) + "/" + rel);
  EXPECT_TRUE(text.ok()) << rel << ": " << text.error();
  auto doc = json::parse(text.ok() ? *text : "null");
  EXPECT_TRUE(doc.ok()) << rel << ": " << doc.error();
  return doc.ok() ? *doc : json::Value();
}

TEST(Version, ThePagesPackageFilesSayTheProjectsVersion) {
  const json::Value package = document("ui/package.json");
  EXPECT_EQ(package.value("version", ""), version::kText) << "ui/package.json";
  const json::Value lock = document("ui/package-lock.json");
  EXPECT_EQ(lock.value("version", ""), version::kText) << "ui/package-lock.json";
  // The lock file repeats the version in its entry for the root package. Both lookups have
  // defaults, so a missing entry reaches the assertion below as a non-object and gets a clear
  // message.
  const json::Value root = lock.value("packages", json::Value::object()).value("", json::Value());
  ASSERT_TRUE(root.is_object()) << "ui/package-lock.json has no root package";
  EXPECT_EQ(root.value("version", ""), version::kText) << "ui/package-lock.json, root package";
}

}  // namespace
}  // namespace mq
