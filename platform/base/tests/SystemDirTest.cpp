#include "platform/base/SystemDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;

TEST(SystemDir, FollowsEnvironmentVariable) {
  setenv("QUORBIS_SYSTEM_DIR", "/tmp/qsys", 1);
  EXPECT_EQ(SystemDir(), "/tmp/qsys");
  EXPECT_EQ(QuorbisDir(), "/tmp/qsys/TarnwellQuorbis");
  EXPECT_EQ(WinIniPath(), "/tmp/qsys/win.ini");
  unsetenv("QUORBIS_SYSTEM_DIR");
  EXPECT_EQ(SystemDir(), std::filesystem::current_path() / "var" / "system");
}

TEST(SystemDir, PathHelpers) {
  EXPECT_EQ(ToNativeSeparators("C:\\a\\b"), "C:/a/b");
  EXPECT_EQ(StripTrailingSeparators("/logs///"), "/logs");
  EXPECT_EQ(StripTrailingSeparators("/"), "/");
  struct Case {
    const char* path;
    const char* ext;
  };
  const Case cases[] = {{"/a/b.PDF", ".PDF"}, {"/a.d/b", ""}, {"x.tar.gz", ".gz"}, {"/a/.hidden", ".hidden"}};
  for (const auto& c : cases) EXPECT_EQ(ExtensionOf(c.path), c.ext) << c.path;
  EXPECT_TRUE(HasExtension("/in/Report.Pdf", ".pdf"));
  EXPECT_FALSE(HasExtension("/in.pdf/report", ".pdf"));
}
