// write_text_file: exact bytes, create or truncate, never creates folders, system error texts.
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/write_text_file.hpp"
#include "support.hpp"
#include "support/temp.hpp"

namespace mq::app {
namespace {

using command::Answer;

class WriteTextFile : public ::testing::Test {
 protected:
  // With an empty folder name, the paths built below would begin at the file system root.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  // A file that cannot be opened reads as empty text, so a caller expecting empty contents has to
  // check exists() as well.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // lstat does not follow links, so even a dangling link counts as existing.
  static bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }
  // Through the dispatcher, as the page calls it.
  static Answer write(const std::string& path, const std::string& contents) {
    json::Value args = json::Value::object();
    args["path"] = path;
    args["contents"] = contents;
    return test::call("write_text_file", args);
  }

  mq::testing::TempDir tmp_;
  // Declared after tmp_ because members are initialised in declaration order and this one reads
  // it.
  const std::string dir_ = tmp_.path();
};

TEST_F(WriteTextFile, WritesExactlyTheGivenBytes) {
  // The NUL row gives its length explicitly; built from the bare literal, the string would end
  // after "a".
  const struct {
    const char* name;
    std::string contents;
  } rows[] = {
      {"empty.json", ""},
      {"plain.json", "{\n  \"a\": 1\n}"},  // no newline added at the end
      {"utf8.txt", "Amélie \xF0\x9F\x8E\xAC\r\n\ttab"},
      {"nul.txt", std::string("a\0b", 3)},
  };
  for (const auto& row : rows) {
    const std::string path = dir_ + "/" + row.name;
    const Answer a = write(path, row.contents);
    EXPECT_TRUE(a.ok) << row.name << ": " << a.body;
    EXPECT_EQ(a.body, "null");
    // Needed for the empty.json row, where read() would return the expected text for a missing
    // file too.
    ASSERT_TRUE(exists(path)) << row.name;
    EXPECT_EQ(read(path), row.contents) << row.name;
  }
}

TEST_F(WriteTextFile, ReplacesAnExistingFileWhole) {
  const std::string path = dir_ + "/settings-export.json";
  { std::ofstream(path) << std::string(4096, 'x'); }
  // Going from 4096 bytes to 5 and then to 0 would expose old bytes left behind the new contents.
  ASSERT_TRUE(write(path, "short").ok);
  EXPECT_EQ(read(path), "short");
  ASSERT_TRUE(write(path, "").ok);
  EXPECT_EQ(read(path), "");
}

TEST_F(WriteTextFile, NewFileGetsTheUsualModeUnderTheUmask) {
  // The umask belongs to the whole process, so it is put back before any assertion can leave the
  // test. With 022, a requested 0666 becomes 0644.
  const mode_t old = ::umask(022);
  const Status s = write_text_file(dir_ + "/new.json", "{}");
  ::umask(old);
  ASSERT_TRUE(s.ok()) << s.error();
  struct stat st;
  ASSERT_EQ(::stat((dir_ + "/new.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(WriteTextFile, FailuresCarryTheSystemText) {
  { std::ofstream(dir_ + "/plain") << "keep"; }
  // The texts are compared whole and without JSON quotes, unlike the body of a successful answer.
  const struct {
    std::string path;
    const char* text;
  } rows[] = {
      {dir_ + "/missing-folder/out.json", "No such file or directory (os error 2)"},
      {dir_ + "/plain/out.json", "Not a directory (os error 20)"},
      {dir_, "Is a directory (os error 21)"},
      {"", "No such file or directory (os error 2)"},
  };
  for (const auto& row : rows) {
    const Answer a = write(row.path, "data");
    EXPECT_FALSE(a.ok) << row.path;
    EXPECT_EQ(a.body, row.text) << row.path;
  }
  EXPECT_FALSE(exists(dir_ + "/missing-folder"));  // the folder is never created
  EXPECT_EQ(read(dir_ + "/plain"), "keep");
}

TEST_F(WriteTextFile, PathWithNulIsRefusedNotCutShort) {
  // This is what the path would become if it were cut at the NUL, so its absence shows that
  // nothing was written there.
  const std::string cut = dir_ + "/export.json";
  // Arrives from the page as a JSON escape.
  const std::string args = R"({"path":")" + cut + R"(\u0000.evil","contents":"x"})";
  const Answer a = test::call_json("write_text_file", args);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.body, "file name contained an unexpected NUL byte");
  EXPECT_FALSE(exists(cut));

  { std::ofstream(cut) << "previous"; }
  EXPECT_EQ(write(cut + std::string(1, '\0'), "x").body,
            "file name contained an unexpected NUL byte");
  EXPECT_EQ(read(cut), "previous");  // not truncated either
}

TEST_F(WriteTextFile, RelativePathIsTakenFromTheCurrentFolder) {
  // Given a null buffer, getcwd allocates the result, which is why it is freed below.
  char* old = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  const Status s = write_text_file("relative.txt", "here");
  // Going back comes before the checks on the result, so a failed one cannot leave the process
  // inside a folder that is about to be removed.
  ASSERT_EQ(::chdir(old), 0);
  std::free(old);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(read(dir_ + "/relative.txt"), "here");
}

}  // namespace
}  // namespace mq::app
