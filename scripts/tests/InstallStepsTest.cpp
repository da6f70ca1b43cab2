// The default installation as the steps of scripts/install.d leave it: the
// system folder, and everything in it, is the installation's account's
// alone, as is the log folder; another local user reads none of it (the
// database, the announcements of win.ini, the configuration with its mail
// password, the logs).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/TestSupport.h"
#include "testsupport/ThrowawayUser.h"

namespace {
namespace fs = std::filesystem;
using testsupport::RunShell;
using testsupport::ShellQuote;

fs::path SourceDir() {
  const char* dir = std::getenv("QUORBIS_SOURCE_DIR");
  return dir != nullptr && *dir ? fs::path(dir) : fs::path(QUORBIS_SOURCE_DIR_DEFAULT);
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

class InstallStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A checkout of the data the steps read, with its var/ to fill.
    for (const char* file : {"data/config/default.xml", "data/schema/quorbis.sql", "data/tickets/default.tik"}) {
      fs::create_directories((root_ / file).parent_path());
      fs::copy_file(SourceDir() / file, root_ / file);
    }
    fs::create_directories(root_ / "build");
    ::chmod(temp_.path().c_str(), 0755);
    ::chmod(root_.c_str(), 0755);
  }

  // Every step, in order, as scripts/run runs them (no printer scheduler).
  int RunSteps() const {
    return RunShell("for step in " + ShellQuote((SourceDir() / "scripts" / "install.d").string()) +
                    "/*.sh; do QUORBIS_ROOT=" + ShellQuote(root_.string()) +
                    " QUORBIS_BUILD=" + ShellQuote((root_ / "build").string()) +
                    " QUORBIS_SYSTEM_DIR=" + ShellQuote(system_.string()) +
                    " QUORBIS_PRINTER_SCHEDULER=none bash \"$step\" >/dev/null || exit 1; done");
  }

  testsupport::TempDir temp_{"install-steps"};
  fs::path root_ = temp_ / "checkout";
  fs::path system_ = root_ / "var" / "system";
};

TEST_F(InstallStepsTest, TheSystemFolderAndTheLogsAreTheAccountsAlone) {
  // A first start, and a start on what an earlier one left.
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    ASSERT_EQ(RunSteps(), 0);
    for (const fs::path& folder : {system_, root_ / "var" / "log", system_ / "odbc"})
      EXPECT_EQ(ModeOf(folder), 0700u) << folder;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(system_)) {
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      ++files;
      EXPECT_EQ(ModeOf(entry.path()) & 077, 0u) << entry.path();
    }
    EXPECT_GE(files, 6) << "win.ini, the data source's files, both configurations, the default ticket";
  }
}

TEST_F(InstallStepsTest, AnotherLocalUserReadsNothingOfIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the test makes a throwaway local user to try";
  const testsupport::ThrowawayUser other("qinst-oth-" + std::to_string(::getpid()));
  ASSERT_TRUE(other.Made()) << "useradd failed";
  ASSERT_EQ(RunSteps(), 0);
  // What the server later adds to the folders gets no further than they let.
  testsupport::WriteFile(root_ / "var" / "log" / "20261218.log", "Succeed Creation for payroll.pdf\n");
  ::chmod((root_ / "var" / "log" / "20261218.log").c_str(), 0644);
  testsupport::WriteFile(system_ / "announced.ini", "[Quorbis]\nCreatorStatus=-1\n");
  ::chmod((system_ / "announced.ini").c_str(), 0644);
  for (const fs::path& file :
       {system_ / "win.ini", system_ / "odbc" / "quorbis.db", system_ / "odbc" / "odbc.ini",
        system_ / "TarnwellQuorbis" / "default.xml", system_ / "TarnwellQuorbis" / "backup.xml",
        system_ / "announced.ini", root_ / "var" / "log" / "20261218.log"}) {
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_NE(RunShell(other.As("cat " + ShellQuote(file.string()) + " >/dev/null 2>&1")), 0) << file;
  }
  for (const fs::path& folder : {system_, root_ / "var" / "log"})
    EXPECT_NE(RunShell(other.As("ls " + ShellQuote(folder.string()) + " >/dev/null 2>&1")), 0) << folder;
}

}  // namespace
