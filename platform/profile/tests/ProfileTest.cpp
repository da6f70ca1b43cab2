/*
 * Checks the profile functions against real files in a temporary folder: defaults, cutting to a
 * buffer size, number parsing, edits, file modes and writers in several processes. The fixture's
 * file does not exist at first; a test makes it with Put or by its first write, then looks at the
 * raw bytes or reads through the functions. Writing functions return an error code, which is false
 * on success, so a good write stands inside ASSERT_FALSE. Forked children report through exit
 * codes, since a gtest failure recorded in a child would not reach the parent.
 */
#include "platform/profile/Profile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/profile/IniDocument.h"
#include "platform/profile/LockedFile.h"
#include "testsupport/TestSupport.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void Put(const std::string& text) { testsupport::WriteFile(file_, text); }
  std::string Contents() const { return testsupport::ReadFile(file_); }

  // Must stay declared before dir_ and file_: members are initialised in this order, and each path
  // is built from the member above it.
  testsupport::TempDir temp_{"profile"};
  const fs::path dir_ = temp_.path();
  const fs::path file_ = dir_ / "options.ini";
};

TEST_F(ProfileTest, DefaultsForMissingFileSectionOrKey) {
  EXPECT_EQ(ProfileGetString(file_, "A", "k", "dflt"), "dflt");
  EXPECT_EQ(ProfileGetInt(file_, "A", "k", 7), 7);
  EXPECT_FALSE(fs::exists(file_)) << "a read must not create the file";
  Put("[A]\r\nk=v\r\nn=\r\n");
  EXPECT_EQ(ProfileGetString(file_, "B", "k", "dflt"), "dflt");
  EXPECT_EQ(ProfileGetString(file_, "a", "x", "dflt"), "dflt");
  EXPECT_EQ(ProfileGetString(file_, "a", "K", "dflt"), "v");
  EXPECT_EQ(ProfileGetString(file_, "a", "n", "dflt"), "") << "a blanked key is present";
  EXPECT_EQ(ProfileGetInt(file_, "a", "n", 5), 5) << "an empty number reads as the default";
}

TEST_F(ProfileTest, ReadsAreCutToTheBuffer) {
  // Longer than the default buffer. The expected 259 bytes are a size of 260 less one place for
  // the terminator; in the same way the size of 10 below gives 9.
  const std::string longValue(400, 'x');
  ASSERT_FALSE(ProfileWriteString(file_, "A", "k", longValue));
  EXPECT_EQ(ProfileGetString(file_, "A", "k"), std::string(259, 'x'));
  // The caller's default is cut to the buffer as well, not just a value found in the file.
  EXPECT_EQ(ProfileGetString(file_, "A", "missing", longValue), std::string(259, 'x'));
  EXPECT_EQ(ProfileGetString(file_, "A", "k", "", 10), std::string(9, 'x'));
  // 258 ASCII bytes and a two-byte character: the character does not fit.
  ASSERT_FALSE(ProfileWriteString(file_, "A", "u", std::string(258, 'a') + "\xC3\xBC"));
  // The last character would end at byte 260, one past the 259 that fit. It is dropped whole,
  // leaving 258 bytes and no broken UTF-8 at the end.
  EXPECT_EQ(ProfileGetString(file_, "A", "u"), std::string(258, 'a'));
  // A size of 0 has no room even for the terminator, and the answer is empty rather than a cut to
  // a length of -1.
  EXPECT_EQ(ProfileGetString(file_, "A", "k", "", 0), "");
}

TEST(ProfileInt, ParsesLikeTheProfileFunctions) {
  struct Case {
    const char* value;
    int expected;
  };
  // The default is 99 so that it can be told from a parsed 0: blank text gives 99, while "abc"
  // gives 0. Large numbers keep their low 32 bits: 4294967295 becomes -1, and 99999999999 less 23
  // times 4294967296 is 1215752191.
  const Case cases[] = {{"42", 42},
                        {"  -17", -17},
                        {"+3", 3},
                        {"12abc", 12},
                        {"abc", 0},
                        {"", 99},
                        {"0x1F", 31},
                        {"4294967295", -1},
                        {"-0", 0},
                        {" ", 99},
                        {"99999999999", 1215752191}};
  for (const auto& c : cases) EXPECT_EQ(ParseProfileInt(c.value, 99), c.expected) << c.value;
}

TEST_F(ProfileTest, WritesKeepTheFileAndItsLineEnds) {
  Put("; settings\r\n[General]\r\nUse=1\r\nTitle=Old\r\n\r\n[Other]\r\nx=1\r\n");
  // Section and key are given in another case than the file has. The line keeps its spelling
  // "Title" and its place, and only the value changes.
  ASSERT_FALSE(ProfileWriteString(file_, "general", "title", "New"));
  ASSERT_FALSE(ProfileWriteString(file_, "General", "Author", ""));
  // A new section goes to the end of the file, with a blank line before its header.
  ASSERT_FALSE(ProfileWriteString(file_, "Third", "k", "v"));
  EXPECT_EQ(Contents(),
            "; settings\r\n[General]\r\nUse=1\r\nTitle=New\r\nAuthor=\r\n\r\n[Other]\r\nx=1\r\n\r\n[Third]\r\nk=v\r\n");
  ASSERT_FALSE(ProfileDeleteKey(file_, "GENERAL", "use"));
  // The blank line that ended [Other] goes with the section, so a single blank line remains
  // between [General] and [Third].
  ASSERT_FALSE(ProfileDeleteSection(file_, "other"));
  EXPECT_EQ(Contents(), "; settings\r\n[General]\r\nTitle=New\r\nAuthor=\r\n\r\n[Third]\r\nk=v\r\n");

  Put("[A]\nk=v\n");
  ASSERT_FALSE(ProfileWriteString(file_, "A", "j", "w"));
  EXPECT_EQ(Contents(), "[A]\nk=v\nj=w\n");
}

TEST_F(ProfileTest, ErrorsLeaveTheFileAlone) {
  // A line break in a value would start a second line in the file. The refusal comes before
  // anything is created, as the next check shows.
  EXPECT_EQ(ProfileWriteString(file_, "A", "k", "two\nlines"), std::errc::invalid_argument);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_FALSE(ProfileDeleteKey(file_, "A", "k")) << "deleting from a missing file is no error";
  EXPECT_FALSE(fs::exists(file_));
  // The error code must be set here: a folder missing from the path makes the write fail.
  EXPECT_TRUE(ProfileWriteString(dir_ / "no-such-folder" / "x.ini", "A", "k", "v"));
}

TEST_F(ProfileTest, ReplacementKeepsModeAndLeavesNoTemporaryFiles) {
  Put("[A]\r\n");
  // Mode 0640 is neither the usual 0644 of a new file nor the 0600 of a mkstemp file, so a
  // replacement that did not carry the mode over would show.
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_FALSE(ProfileWriteString(file_, "A", "k", "v"));
  EXPECT_EQ(fs::status(file_).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Counts the folder's entries. One is options.ini itself; a temporary or lock file left beside
  // it would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ProfileTest, FilesWithTheLongestNamesAreWrittenAndReplaced) {
  // The temporary file beside it must still be a name the folder takes.
  for (const std::size_t length : {std::size_t{200}, std::size_t{240}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    // The length includes the extension: 255 is made of 251 letters and ".ini", which is the
    // longest name common Linux file systems take.
    const fs::path file = dir_ / (std::string(length - 4, 'n') + ".ini");
    ASSERT_FALSE(ProfileWriteString(file, "A", "k", "first"));
    ASSERT_FALSE(ProfileWriteString(file, "A", "k", "second"));
    EXPECT_EQ(testsupport::ReadFile(file), "[A]\r\nk=second\r\n");
    fs::remove(file);
    EXPECT_TRUE(fs::is_empty(dir_));
  }
}

TEST_F(ProfileTest, WinIniLivesInTheSystemFolder) {
  // Points the system folder into the temporary one. The "system" folder does not exist yet, so
  // the first write has to make it.
  setenv("QUORBIS_SYSTEM_DIR", (dir_ / "system").c_str(), 1);
  ASSERT_FALSE(WinIniWriteString("Quorbis", "CreatorStatus", "-1"));
  EXPECT_EQ(WinIniGetString("QUORBIS", "creatorstatus", "x"), "-1");
  EXPECT_EQ(WinIniGetInt("Quorbis", "CreatorStatus", 0), -1);
  ASSERT_FALSE(WinIniWriteString("Quorbis", "PDFGeneral", ""));
  EXPECT_EQ(WinIniGetString("Quorbis", "PDFGeneral", "x"), "");
  ASSERT_FALSE(WinIniDeleteKey("Quorbis", "PDFGeneral"));
  // Back to the default "x" after the deletion, where the blanked key two lines up read as an
  // empty string.
  EXPECT_EQ(WinIniGetString("Quorbis", "PDFGeneral", "x"), "x");
  EXPECT_TRUE(fs::exists(dir_ / "system" / "win.ini"));
  unsetenv("QUORBIS_SYSTEM_DIR");
}

// A replacement happens only over the value expected, a missing key standing
// for its missing value; among processes racing to replace the same value,
// exactly one does, and its value is the one kept.
TEST_F(ProfileTest, ReplacementOnlyOverTheExpectedValueAndOnlyOnce) {
  bool written = false;
  // The file does not exist yet, so the key counts as holding its missing value "-1". That equals
  // the expected "-1", and the replacement goes through.
  ASSERT_FALSE(ProfileReplaceString(file_, "Quorbis", "CreatorStatus", "-1", "-1", "0-/out/a.pdf", written));
  EXPECT_TRUE(written);
  // The key now holds the first answer, not "-1". A mismatch is no error: the call succeeds and
  // reports through `written` that nothing changed.
  ASSERT_FALSE(ProfileReplaceString(file_, "Quorbis", "CreatorStatus", "-1", "-1", "0-/out/b.pdf", written));
  EXPECT_FALSE(written);
  EXPECT_EQ(ProfileGetString(file_, "Quorbis", "CreatorStatus", ""), "0-/out/a.pdf");
  // Here the missing value is empty and differs from the expected "-1", so the absent key is not
  // created.
  ASSERT_FALSE(ProfileReplaceString(file_, "Quorbis", "Other", "-1", "", "x", written));
  EXPECT_FALSE(written);
  EXPECT_EQ(ProfileGetString(file_, "Quorbis", "Other", "missing"), "missing");
  // The expected value does match this time; it is the line break in the new value that makes the
  // call fail.
  EXPECT_TRUE(ProfileReplaceString(file_, "Quorbis", "CreatorStatus", "0-/out/a.pdf", "", "bad\nline", written));
  EXPECT_FALSE(written);

  // Puts the value back before the first fork, so that every racer is after the same "-1".
  ASSERT_FALSE(ProfileWriteString(file_, "Quorbis", "CreatorStatus", "-1"));
  constexpr int kRacers = 4;
  pid_t racers[kRacers];
  for (int r = 0; r < kRacers; ++r) {
    racers[r] = fork();
    ASSERT_GE(racers[r], 0);
    // The child leaves through _exit, which skips destructors and the rest of the test run. Its
    // code tells the parent how it went: 0 won, 1 lost, 2 error.
    if (racers[r] == 0) {
      bool won = false;
      if (ProfileReplaceString(file_, "Quorbis", "CreatorStatus", "-1", "-1", "answer " + std::to_string(r), won))
        _exit(2);
      _exit(won ? 0 : 1);
    }
  }
  std::vector<int> winners;
  // Waiting in starting order is enough, because a child that ended earlier keeps its status until
  // it is collected.
  for (int r = 0; r < kRacers; ++r) {
    int status = 0;
    waitpid(racers[r], &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2);
    if (WEXITSTATUS(status) == 0) winners.push_back(r);
  }
  ASSERT_EQ(winners.size(), 1u);
  // The winner's own text must be what the file holds, which shows that no loser wrote over it
  // afterwards.
  EXPECT_EQ(ProfileGetString(file_, "Quorbis", "CreatorStatus", ""), "answer " + std::to_string(winners[0]));
}

// Two writer processes add distinct keys to one file while this process keeps
// reading it: no key may be lost and no read may see a half-written file.
TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
  constexpr int kKeys = 150;
  // Written before the writers start, so each read in the polling loop can demand this key.
  ASSERT_FALSE(ProfileWriteString(file_, "Shared", "start", "1"));
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      for (int i = 0; i < kKeys; ++i) {
        // Keys look like w0_17 and carry their own name in the value. The writers never share a
        // key, so a missing one means that a writer saved over the other's work.
        const std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
        if (ProfileWriteString(file_, "Shared", key, "value " + key)) _exit(2);
      }
      _exit(0);
    }
  }
  size_t lastSize = 0;
  int badReads = 0;
  for (int polls = 0; polls < 2000; ++polls) {
    std::error_code ec;
    const auto text = ReadFileContents(file_, ec);
    // Keys are only ever added, so the file may not shrink between two reads. A smaller size, a
    // missing start key or a failed read counts as a bad read.
    if (!text || IniDocument(*text).Get("Shared", "start") != "1" || text->size() < lastSize) ++badReads;
    if (text) lastSize = text->size();
    int status = 0;
    // With WNOHANG the result is 0 while a child still runs. A child collected in an earlier round
    // gives -1, which also counts as ended, so the loop stops once both are done.
    if (waitpid(writers[0], &status, WNOHANG) != 0 && waitpid(writers[1], &status, WNOHANG) != 0) break;
  }
  // Waits for writers still busy when the polls ran out. For those already collected the call
  // fails at once, which does no harm.
  for (pid_t pid : writers) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  EXPECT_EQ(badReads, 0);
  std::error_code ec;
  const IniDocument doc(*ReadFileContents(file_, ec));
  int found = 0;
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
      found += doc.Get("Shared", key) == "value " + key;
    }
  EXPECT_EQ(found, 2 * kKeys);
}

}  // namespace
