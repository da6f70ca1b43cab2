/*
 * Checks the exact bytes that CConversionLog leaves on disk, reading the files back rather than
 * asking the log object. Most tests set a fake clock before building a log, because the day at
 * construction names the file and the current time stamps the lines. The logs share the fixture's
 * temporary folder, where the second constructor argument selects the file: 0 gives the day's
 * Log.txt, 1 its Error.txt. The last test forks two processes that append to one error file under
 * the real clock.
 */
#include "engine/convert/ConversionLog.h"
#include "engine/reader/PDFException.h"
#include "platform/base/Clock.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;

class ConversionLogTest : public ::testing::Test {
 protected:
  // Must stay declared before m_dir, which is initialised from it.
  testsupport::TempDir m_temp{"convlog"};
  const fs::path m_dir = m_temp.path();
};

platform::LocalTime At(int year, int month, int day, int hour, int minute, int second) {
  return {year, month, day, hour, minute, second};
}

TEST_F(ConversionLogTest, LinesGoToTheDaysFilesInTheEngineFormats) {
  platform::FakeClock clock(At(2024, 3, 5, 9, 7, 2));
  platform::ScopedClock scoped(clock);
  CConversionLog log(m_dir.string(), 0);
  // The trailing slash must not change the folder: both logs are read back from m_dir. The third
  // argument ends up as the FileName suffix of the line.
  CConversionLog errors(m_dir.string() + "/", 1, "/in/a.pdf");
  log.Write("reading file \"/in/a.pdf\"");
  errors.Write("Cannot initialize file ");
  EXPECT_EQ(log.LineCount(), 1);
  EXPECT_EQ(errors.LineCount(), 1);

  // A run that passes midnight stays with the file of its start day.
  clock.Set(At(2024, 3, 6, 0, 0, 1));
  log.Write("page 2");

  EXPECT_EQ(ReadFile(m_dir / "2024-3-5Log.txt"),
            "[2024-3-5 9:7:2]  : reading file \"/in/a.pdf\" \r\n[2024-3-6 0:0:1]  : page 2 \r\n");
  EXPECT_EQ(ReadFile(m_dir / "2024-3-5Error.txt"),
            "[2024-3-5 9:7:2]  : Cannot initialize file     FileName=/in/a.pdf\r\n");
  EXPECT_FALSE(fs::exists(m_dir / "2024-3-6Log.txt"));
}

TEST_F(ConversionLogTest, InternalErrorsReachTheInstalledErrorLog) {
  platform::FakeClock clock(At(2025, 11, 30, 23, 59, 59));
  platform::ScopedClock scoped(clock);
  CConversionLog errors(m_dir.string(), 1, "/in/b.pdf");
  // The engine now holds a pointer to a local object, so it is reset to nullptr before this test
  // ends.
  SetEngineErrorLog(&errors);
  SetSupportAddress("help@example.org");
  EXPECT_THROW(ThrowFatalInternalError(10), C_PDF_Exception);
  SetEngineErrorLog(nullptr);
  SetSupportAddress("");
  EXPECT_EQ(ReadFile(m_dir / "2025-11-30Error.txt"),
            "[2025-11-30 23:59:59]  : Error:InternalError=Fatal Internal Error #10. Please report to "
            "help@example.org    FileName=/in/b.pdf\r\n");
}

TEST_F(ConversionLogTest, OutsideNamesCannotSplitOrForgeALine) {
  platform::FakeClock clock(At(2024, 3, 5, 9, 7, 2));
  platform::ScopedClock scoped(clock);
  // The name carries a line break followed by a believable time stamp. Written raw, it would read
  // as a second entry; escaped as \x0D\x0A, it stays inside the one line.
  CConversionLog errors(m_dir.string(), 1, "/in/a\r\n[2024-3-5 9:7:2]  : forged.pdf");
  errors.Write("Errors in the XML template nodes: Unknown node \tname\nline\x7f");
  EXPECT_EQ(ReadFile(m_dir / "2024-3-5Error.txt"),
            "[2024-3-5 9:7:2]  : Errors in the XML template nodes: Unknown node \tname\\x0Aline\\x7F    "
            "FileName=/in/a\\x0D\\x0A[2024-3-5 9:7:2]  : forged.pdf\r\n");
}

TEST_F(ConversionLogTest, MissingOrEmptyFolderLeavesTheLogSilent) {
  for (const std::string& folder : {(m_dir / "absent").string(), std::string()}) {
    CConversionLog log(folder, 0);
    CConversionLog errors(folder, 1, "/in/a.pdf");
    log.Write("text");
    errors.Write("text");
    EXPECT_EQ(log.LineCount(), 0);
    EXPECT_EQ(errors.LineCount(), 0);
    // Path() may be empty or name a file that was never made; both count as silent.
    EXPECT_TRUE(log.Path().empty() || !fs::exists(log.Path()));
  }
  EXPECT_FALSE(fs::exists(m_dir / "absent"));
}

TEST_F(ConversionLogTest, TwoProcessesWritingTheErrorFileKeepEveryLineWhole) {
  constexpr int kLines = 2000;
  const std::string padding(400, '.');
  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      CConversionLog errors(m_dir.string(), 1, "/in/w" + std::to_string(writer) + ".pdf");
      for (int i = 0; i < kLines; ++i) {
        errors.Write("Error:W" + std::to_string(writer) + "-" + std::to_string(i) + padding);
      }
      ::_exit(errors.LineCount() == kLines ? 0 : 1);
    }
    // The child left through _exit, so it never ran the fixture's destructors, which would have
    // touched the folder the parent still reads.
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::string errorFile;
  for (const auto& entry : fs::directory_iterator(m_dir)) {
    errorFile = entry.path().string();
  }
  ASSERT_NE(errorFile.find("Error.txt"), std::string::npos);
  const std::string content = ReadFile(errorFile);
  std::set<std::string> seen;
  size_t start = 0;
  while (start < content.size()) {
    const size_t end = content.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = content.substr(start, end - start);
    start = end + 2;
    const size_t textAt = line.find("]  : Error:W");
    ASSERT_NE(textAt, std::string::npos) << line;
    // Skips "]  : " (5 characters), so text starts at "Error:W". Index 7 is then the writer's
    // digit, 8 the dash, and the number runs from 9 to the first padding dot.
    const std::string text = line.substr(textAt + 5);
    const char writer = text[7];
    const std::string number = text.substr(9, text.find('.') - 9);
    EXPECT_EQ(text, "Error:W" + std::string(1, writer) + "-" + number + padding + "    FileName=/in/w" +
                        std::string(1, writer) + ".pdf");
    // The key is the part before the padding, such as "Error:W0-17"; a line written twice fails
    // the insert.
    EXPECT_TRUE(seen.insert(text.substr(0, text.find('.'))).second) << line;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(2 * kLines));
}

}  // namespace
