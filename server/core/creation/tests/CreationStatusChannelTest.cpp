// The creator status channel in win.ini: the announcement as one whole
// rewrite in its order, the status as every participant reads it, and what
// each value says.

#include <gmock/gmock.h>

#include "server/core/creation/tests/CreationTestSupport.h"

namespace creationtest {
namespace {

using ::testing::HasSubstr;

class CreationChannelTest : public CreationFixture {};

TEST_F(CreationChannelTest, StatusValuesAndWhatTheySay) {
  // A path is whatever follows the two characters "1-" or "0-", so "0-" is a failure with an empty
  // path. "-1" counts only as the whole value: "-10" is no answer.
  const struct {
    const char* value;
    CreatorAnswer::Kind kind;
    const char* path;
  } cases[] = {
      {"-1", CreatorAnswer::kWaiting, ""},
      {"1-/srv/out/Report.pdf", CreatorAnswer::kMade, "/srv/out/Report.pdf"},
      {"0-/srv/out/Report.pdf", CreatorAnswer::kFailed, "/srv/out/Report.pdf"},
      {"0-", CreatorAnswer::kFailed, ""},
      {"", CreatorAnswer::kNoAnswer, ""},
      {"1", CreatorAnswer::kNoAnswer, ""},
      {"-10", CreatorAnswer::kNoAnswer, ""},
      {"2-/srv/out/Report.pdf", CreatorAnswer::kNoAnswer, ""},
  };
  for (const auto& c : cases) {
    const CreatorAnswer answer = ParseCreatorStatus(c.value);
    EXPECT_EQ(answer.kind, c.kind) << c.value;
    EXPECT_EQ(answer.path, c.path) << c.value;
  }
}

TEST_F(CreationChannelTest, AnnouncementIsWrittenInItsOrderAndKeepsTheRest) {
  const std::string winIni = platform::WinIniPath().string();
  // Seeds an old answer that must be replaced, and a key and a section that must survive the
  // rewrite.
  WriteFile(winIni, "[Quorbis]\r\nPDFOutput=/keep/out.ini\r\nCreatorStatus=1-/old.pdf\r\n[Other]\r\nKey=1\r\n");
  _JOB_RECORD job;
  job.out_path = Out1();
  job.out_name = "report";
  ASSERT_TRUE(AnnounceCreation(AnnouncementForJob(job)));

  const std::string text = ReadFile(winIni);
  std::size_t at = text.find("ZODUzidari=" + Out1() + "/report.pdf");
  ASSERT_NE(at, std::string::npos) << text;
  for (const std::string_view key : kCreatorSettingsKeys) {
    // The start of the value is part of the search, so a key is found only where it points into
    // the temporary ticket folder.
    const std::size_t next = text.find(std::string(key) + "=" + g_tempTicketFolder);
    EXPECT_GT(next, at) << key << " in its place";
    at = next;
  }
  // The seeded "1-/old.pdf" is gone; left in place, it could be read as an answer to the new job.
  EXPECT_EQ(Channel(kCreatorStatusKey), "-1");
  // No settings file was written in this test, so the path follows from the result folder and the
  // output name alone.
  EXPECT_EQ(Channel("PDFSecurity"), JobSettingsFilePath(Out1(), "report", JobPdfSection::kSecurity))
      << "announced whether or not the file exists";
  EXPECT_EQ(Channel("PDFOutput"), "/keep/out.ini");
  EXPECT_EQ(platform::WinIniGetString("Other", "Key"), "1");
}

TEST_F(CreationChannelTest, StatusIsReadAsAFixedBufferWithMinusOneForNothing) {
  EXPECT_EQ(ReadCreatorStatus(), "-1") << "no win.ini";
  // A false result means the write succeeded. It also creates win.ini, so the next read meets a
  // file without the status key.
  ASSERT_FALSE(platform::WinIniWriteString("Quorbis", "ZODUzidari", "/x.pdf"));
  EXPECT_EQ(ReadCreatorStatus(), "-1") << "no key";
  // 403 characters in all; the read keeps the first 259, which are "1-/" and 256 times 'a', and
  // reports no error.
  const std::string longPath = "1-/" + std::string(400, 'a');
  ASSERT_FALSE(platform::WinIniWriteString("Quorbis", "CreatorStatus", longPath));
  EXPECT_EQ(ReadCreatorStatus(), longPath.substr(0, 259));
}

TEST_F(CreationChannelTest, AnnouncementThatCannotBeStoredLeavesTheOldOneAndFailsTheJob) {
  const std::string winIni = platform::WinIniPath().string();
  WriteFile(winIni, "[Quorbis]\nCreatorStatus=1-/old.pdf\n");
  _JOB_RECORD& job = Queue("line.txt", "text\n", "line");
  // A line break in the name would split the output entry of win.ini in two, so this announcement
  // is refused.
  job.out_name = "two\nlines";
  // The queue owns the record behind job, so the path is copied before the pass takes it.
  const std::string source = job.file_path;
  StartPass();
  // True says that a job was taken, not that its PDF was made.
  EXPECT_TRUE(PassResult());
  // Compared as whole text, so a partly written announcement would show too.
  EXPECT_EQ(ReadFile(winIni), "[Quorbis]\nCreatorStatus=1-/old.pdf\n");
  EXPECT_TRUE(ErrorLogHas("Cannot announce the creation of"));
  EXPECT_TRUE(ErrorLogHas("Error: Filename=\"" + source + "\" for Creation. The creation could not be announced"));
  EXPECT_FALSE(fs::exists(source));
  EXPECT_TRUE(fs::is_empty(Control())) << "no creator without an announcement";
}

}  // namespace
}  // namespace creationtest
