/*
 * Runs single subtitle operations on real files in scratch folders: undoing them, converting to
 * UTF-8 and detecting an encoding. A conversion first copies the input to its backup path, then
 * reads it and writes the output, and the tests check what each step leaves behind when it or a
 * later one is refused. Undo takes the same operation record and works from what is found on disk.
 * Errors are compared as whole texts, with an empty text standing for success.
 */
#include "rename/subtitle/subtitle.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "rename/test_util.hpp"

namespace mq::rename::subtitle {
namespace {

using records::RenameOperation;
using namespace rename::testutil;

TEST(FileOpsUndo, Table) {
  TempDir t;
  struct Case {
    const char* name;
    // Runs right before the undo of its own case. All cases share one scratch folder, so a case
    // that relies on a file being absent, such as "x.mkv", needs the others to leave that name
    // alone.
    std::function<void()> setup;
    RenameOperation op;
    std::string want_error;
    std::function<void()> check;
  };
  // Undo succeeds with nothing to do when the file is still at its original path, and when a
  // conversion has no backup to put back. It fails when a moved file is at neither path. Type
  // names are matched with their case, so "Rename" is unknown.
  const Case cases[] = {
      {"file never moved: nothing to do", [&] { write_file(t / "n1.mkv", "N1"); },
       Op("rename", t / "n1.mkv", t / "n1-new.mkv"), "",
       [&] { EXPECT_EQ(read_file(t / "n1.mkv"), "N1"); }},
      {"missing parent of the original is recreated",
       [&] {
         make_dirs(t / "new");
         write_file(t / "new/m.mkv", "M");
       },
       Op("move", t / "gone/deeper/m.mkv", t / "new/m.mkv"), "",
       [&] { EXPECT_EQ(read_file(t / "gone/deeper/m.mkv"), "M"); }},
      {"file neither here nor there", [] {}, Op("move", t / "x.mkv", t / "y.mkv"),
       "Failed to undo rename " + (t / "y.mkv") + " to " + (t / "x.mkv") +
           ": No such file or directory (os error 2)",
       [] {}},
      {"unknown type", [] {}, Op("Rename", t / "x.mkv", t / "y.mkv"),
       "Cannot undo unknown operation type: Rename", [] {}},
      {"convert without backup", [] {}, Op("convert", t / "x.srt", t / "x.srt"), "", [] {}},
      {"convert whose backup was deleted", [&] { write_file(t / "k.srt", "K"); },
       Op("convert", t / "k.srt", t / "k.srt", t / "k.srt.backup"), "",
       [&] { EXPECT_EQ(read_file(t / "k.srt"), "K"); }},
  };
  for (const auto& c : cases) {
    c.setup();
    auto s = undo_single_operation(c.op);
    EXPECT_EQ(s.ok() ? "" : s.error(), c.want_error) << c.name;
    c.check();
  }
}

TEST(FileOpsConvert, WritesUtf8WithOneByteOrderMark) {
  TempDir t;
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string input;
    std::string want_output;  // empty with want_error set: no output file
    // Texts follow the step that failed. In the pair case the units D83D and DE00 combine to
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8. The lone surrogate case
    // starts with a low half, DC00, that no high half precedes, and "caf\xE9" ends inside a
    // multi-byte sequence.
    std::string want_error;
  } cases[] = {
      {"utf-16le", std::string("\xFF\xFE\x41\x00\x42\x00", 6), bom + "AB", ""},
      {"utf-16be", std::string("\xFE\xFF\x00\x41", 4), bom + "A", ""},
      {"utf-16le pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), bom + "\xF0\x9F\x98\x80", ""},
      {"already utf-8 with mark", bom + "x", bom + "x", ""},
      {"plain utf-8", "h\xC3\xA9llo", bom + "h\xC3\xA9llo", ""},
      {"empty", "", bom, ""},
      {"single-byte code page", "caf\xE9", "",
       "Failed to read input file: stream did not contain valid UTF-8"},
      {"utf-16 odd length", std::string("\xFF\xFE\x41\x00\x42", 5), "",
       "Failed to read input file: stream did not contain valid UTF-16"},
      {"utf-16 lone surrogate", std::string("\xFF\xFE\x00\xDC\x41\x00", 6), "",
       "Failed to read input file: stream did not contain valid UTF-16"},
  };
  // Numbered names keep the cases apart: a backup or output left by one case would make the next
  // one fail with "File exists".
  int n = 0;
  for (const auto& c : cases) {
    const std::string in = t / ("in" + std::to_string(n) + ".srt");
    const std::string out = t / ("out" + std::to_string(n) + ".srt");
    const std::string backup = in + ".backup";
    ++n;
    write_file(in, c.input);
    auto s = apply_single_operation(Op("convert", in, out, backup));
    EXPECT_EQ(s.ok() ? "" : s.error(), c.want_error) << c.name;
    EXPECT_EQ(read_file(in), c.input) << c.name;      // the original is never touched
    EXPECT_EQ(read_file(backup), c.input) << c.name;  // and its copy is exact
    if (c.want_error.empty()) {
      EXPECT_EQ(read_file(out), c.want_output) << c.name;
    } else {
      // A refused input leaves no output, not even an empty one, while the backup made before
      // reading stays.
      EXPECT_FALSE(exists(out)) << c.name;
    }
  }
}

TEST(FileOpsConvert, InPlaceAndItsUndo) {
  TempDir t;
  const std::string f = t / "s.srt", b = t / "s.srt.backup";
  const std::string utf16("\xFF\xFE\x41\x00", 4);
  write_file(f, utf16);
  // A mode that files do not normally get on creation, so finding it again after the conversion
  // shows that it was carried over to the new content.
  chmod(f.c_str(), 0640);
  ASSERT_TRUE(apply_single_operation(Op("convert", f, f, b)).ok());
  EXPECT_EQ(read_file(f),
            "\xEF\xBB\xBF"
            "A");
  EXPECT_EQ(read_file(b), utf16);
  struct stat st {};
  stat(f.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Undo takes the same record as the conversion, puts the backup's bytes over the file and uses
  // the backup up.
  ASSERT_TRUE(undo_single_operation(Op("convert", f, f, b)).ok());
  EXPECT_EQ(read_file(f), utf16);
  EXPECT_FALSE(exists(b));
}

// A "subtitle" the size of a film is refused before anything is copied or read into memory.
TEST(FileOpsConvert, RefusesAFileLongerThanTheLimit) {
  TempDir t;
  const std::string f = t / "film.srt", b = t / "film.srt.backup";
  write_file(f, "");
  // Sets the length without writing any data, one byte past the limit of 64 * 1024 * 1024 =
  // 67108864.
  ASSERT_EQ(::truncate(f.c_str(), static_cast<off_t>(kMaxSubtitleBytes) + 1), 0);
  auto s = apply_single_operation(Op("convert", f, f, b));
  EXPECT_EQ(s.ok() ? "" : s.error(),
            "Failed to create backup: the file is longer than the limit of 67108864 bytes");
  EXPECT_FALSE(exists(b));
  // Called directly there is no backup step, so the same limit is reported by the reading step
  // instead.
  s = convert_subtitle_to_utf8(f, t / "out.srt");
  EXPECT_EQ(s.ok() ? "" : s.error(),
            "Failed to read input file: the file is longer than the limit of 67108864 bytes");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(kMaxSubtitleBytes) + 1);
  // `ls -A` counts hidden names but not "." and "..", so a leftover temporary file or partial copy
  // would make the count more than the one film.
  std::string cmd = "test $(ls -A '" + t.path() + "' | wc -l) -eq 1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(FileOpsConvert, NeverOverwritesABackupOrAnotherFile) {
  TempDir t;
  const std::string f = t / "s.srt", b = t / "s.srt.backup", o = t / "o.srt";
  write_file(f, "current");
  write_file(b, "older backup");
  // The backup comes first, so an existing one stops the conversion before the file is touched.
  auto s = apply_single_operation(Op("convert", f, f, b));
  EXPECT_EQ(s.ok() ? "" : s.error(), "Failed to create backup: File exists (os error 17)");
  EXPECT_EQ(read_file(f), "current");
  EXPECT_EQ(read_file(b), "older backup");

  ::unlink(b.c_str());
  write_file(o, "someone else's file");
  // With the old backup gone this attempt gets one step further: it makes a new backup and then
  // stops at the output. That backup is what the undo below puts back.
  s = apply_single_operation(Op("convert", f, o, b));
  EXPECT_EQ(s.ok() ? "" : s.error(), "Failed to create output file: File exists (os error 17)");
  EXPECT_EQ(read_file(o), "someone else's file");
  EXPECT_EQ(read_file(f), "current");

  // Undo of a conversion to another file: the original was never rewritten, so the backup (an
  // identical copy) goes back over it and nothing else changes.
  EXPECT_TRUE(undo_single_operation(Op("convert", f, o, b)).ok());
  EXPECT_EQ(read_file(f), "current");
  EXPECT_FALSE(exists(b));
  EXPECT_EQ(read_file(o), "someone else's file");

  // No temporary file is left behind by the refused attempts.
  std::string cmd = "test $(ls -A '" + t.path() + "' | wc -l) -eq 2";
  // The two names left are "s.srt" and "o.srt".
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(FileOpsDetect, Table) {
  TempDir t;
  make_dirs(t / "folder");
  // 3002 bytes in all: the mark at the start decides the label, however long the file is.
  std::string long_le("\xFF\xFE", 2);
  long_le += std::string(3000, 'x');
  struct Case {
    std::string path;
    std::string content;  // written unless the path is special
    std::string label;
    // True in the rows that begin with a byte order mark. An empty file and one without a mark get
    // a label that is not certain.
    bool certain;
    std::string want_error;
  } cases[] = {
      {t / "e", "", "empty", false, ""},
      {t / "u8", "\xEF\xBB\xBFx", "utf-8", true, ""},
      {t / "le", std::string("\xFF\xFE\x00\x00", 4), "utf-16le", true, ""},
      {t / "be", "\xFE\xFF", "utf-16be", true, ""},
      {t / "cp", "caf\xE9", "utf-8", false, ""},
      {t / "long", long_le, "utf-16le", true, ""},
      {t / "missing", "", "", false,
       "Failed to open file " + (t / "missing") + ": No such file or directory (os error 2)"},
      {t / "folder", "", "", false,
       "Failed to read file " + (t / "folder") + ": Is a directory (os error 21)"},
      // Refused at once: opened as usual, a FIFO would wait for a writer for ever.
      {t / "fifo", "", "", false, "Failed to read file " + (t / "fifo") + ": not a regular file"},
  };
  ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
  for (const auto& c : cases) {
    // The special paths must not be written: that would create the missing file, and opening the
    // FIFO for writing would wait for a reader.
    if (c.want_error.empty()) write_file(c.path, c.content);
    auto r = detect_subtitle_encoding(c.path);
    if (!c.want_error.empty()) {
      EXPECT_EQ(r.ok() ? "" : r.error(), c.want_error);
      // A failed detection holds no label to compare.
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.path;
    EXPECT_EQ(r->label, c.label) << c.path;
    EXPECT_EQ(r->certain, c.certain) << c.path;
  }
}

}  // namespace
}  // namespace mq::rename::subtitle
