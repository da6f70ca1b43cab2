/*
 * Checks how the system folder is found, from the environment variable down to the fallback beside
 * the build folder, and how the path helpers treat edge cases. The tests change the environment
 * and the current folder of the whole process, so they put back or clear what they set.
 */
#include "platform/base/SystemDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testsupport/TestSupport.h"

using namespace platform;

TEST(SystemDir, FollowsEnvironmentVariable) {
  setenv("QUORBIS_SYSTEM_DIR", "/tmp/qsys", 1);
  EXPECT_EQ(SystemDir(), "/tmp/qsys");
  EXPECT_EQ(QuorbisDir(), "/tmp/qsys/TarnwellQuorbis");
  EXPECT_EQ(WinIniPath(), "/tmp/qsys/win.ini");
  unsetenv("QUORBIS_SYSTEM_DIR");
}

// Without the variable the program's own folder decides, never the folder it
// was started from.
TEST(SystemDir, WithoutTheVariableTheProgramsFolderDecides) {
  unsetenv("QUORBIS_SYSTEM_DIR");
  // The link names the running executable, so the expected folder does not depend on how the test
  // was started.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::filesystem::path first = SystemDir();
  EXPECT_EQ(first, InstalledSystemDir(program));
  testsupport::TempDir elsewhere("systemdir-cwd");
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.path());
  const std::filesystem::path second = SystemDir();
  // Restored before the checks, so a failing one cannot leave later tests in the temporary folder.
  std::filesystem::current_path(start);
  EXPECT_EQ(second, first);
  EXPECT_NE(second, elsewhere.path() / "var" / "system");
}

TEST(SystemDir, TheInstallationsRecordNamesTheFolder) {
  testsupport::TempDir temp("systemdir");
  const std::filesystem::path bin = temp.path() / "build" / "bin";
  std::filesystem::create_directories(bin);
  EXPECT_EQ(InstalledSystemDir(bin), temp.path() / "build" / "var" / "system") << "no record";
  struct Case {
    std::string record;
    std::filesystem::path expected;
  };
  const std::filesystem::path fallback = temp.path() / "build" / "var" / "system";
  // A valid record comes back normalised, with "a/.." folded away. A relative path, an empty
  // record, one with a NUL inside and one of 5001 bytes, over the 4096 limit, all give the
  // fallback.
  const Case cases[] = {
      {"/srv/quorbis/var/system\n", "/srv/quorbis/var/system"},
      {"/srv/a/../b/system", "/srv/b/system"},
      {"relative/system\n", fallback},
      {"", fallback},
      {std::string("/srv/a\0b", 8), fallback},
      {"/" + std::string(5000, 'x'), fallback},
  };
  for (const Case& c : cases) {
    testsupport::WriteFile(bin / "system-folder", c.record);
    EXPECT_EQ(InstalledSystemDir(bin), c.expected) << c.record.substr(0, 40);
  }
  EXPECT_EQ(InstalledSystemDir({}), std::filesystem::path());
}

TEST(SystemDir, PathHelpers) {
  EXPECT_EQ(ToNativeSeparators("C:\\a\\b"), "C:/a/b");
  EXPECT_EQ(StripTrailingSeparators("/logs///"), "/logs");
  EXPECT_EQ(StripTrailingSeparators("/"), "/");
  struct Case {
    const char* path;
    const char* ext;
  };
  // Only the last component counts, and a leading dot starts an extension like any other.
  const Case cases[] = {{"/a/b.PDF", ".PDF"}, {"/a.d/b", ""}, {"x.tar.gz", ".gz"}, {"/a/.hidden", ".hidden"}};
  for (const auto& c : cases) EXPECT_EQ(ExtensionOf(c.path), c.ext) << c.path;
  EXPECT_TRUE(HasExtension("/in/Report.Pdf", ".pdf"));
  EXPECT_FALSE(HasExtension("/in.pdf/report", ".pdf"));
}
