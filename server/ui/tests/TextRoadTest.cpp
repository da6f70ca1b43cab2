// A PDF dropped into the watch folder of the running server on its default
// installation comes out as UTF-8 text through the real engine, converted
// with the default job ticket that the installation ships.

#include <gtest/gtest.h>


#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "server/ui/tests/ServerUiTestSupport.h"
#include "testsupport/TestSupport.h"

using namespace std::chrono_literals;
using quorbis_test::BinaryDir;
using quorbis_test::FindBelow;
using quorbis_test::ReadFile;
using quorbis_test::WaitFor;
using quorbis_test::TestInstallation;

namespace {

namespace fs = std::filesystem;

TEST(TextRoad, DroppedPdfComesOutAsTextInTheResultFolder) {
  TestInstallation install;
  fs::create_symlink(BinaryDir() / "bin" / "pexmora", install.ConfigDir() / "pexmora");
  fs::copy_file(QUORBIS_STANDIN_WATCHDOG, install.ConfigDir() / "lumaro");
  // What scripts/install.d puts beside the engine.
  fs::copy_file(fs::path(QUORBIS_SOURCE_DIR_DEFAULT) / "data" / "tickets" / "default.tik",
                install.ConfigDir() / "default.tik");

  // Made in a folder of its own, then moved in whole.
  testsupport::TempDir made("textroad");
  const fs::path pdf = made.path() / "report.pdf";
  ASSERT_TRUE(quorbis_test::MakeTextPdf(pdf, "Quarterly report of the river mill"));

  quorbis_test::RunningServer server(install);
  ASSERT_FALSE(server.StartError()) << server.StartError().message();

  const fs::path dropped = install.VarDir() / "watch" / "in" / "report.pdf";
  fs::copy_file(pdf, install.VarDir() / "watch" / ".report.pdf.part");
  fs::rename(install.VarDir() / "watch" / ".report.pdf.part", dropped);

  fs::path text;
  ASSERT_TRUE(WaitFor([&] { return !(text = FindBelow(install.VarDir(), "report.txt")).empty(); }, 120s))
      << install.TodaysLog() << ReadFile(install.Root() / "server.err");
  // The engine writes the file whole before it names it a result; wait for the source's move too.
  ASSERT_TRUE(WaitFor(
      [&] { return !fs::exists(dropped) && !FindBelow(install.VarDir() / "processed", "report.pdf").empty(); }, 60s))
      << install.TodaysLog();
  EXPECT_EQ(ReadFile(text), "\xEF\xBB\xBFQuarterly report of the river mill\r\n\r\n\r\n\r\n\r\n\r\n");
  EXPECT_EQ(FindBelow(install.VarDir() / "failed", "report.pdf"), fs::path());
  EXPECT_EQ(text, install.VarDir() / "watch" / "out" / "report.txt");
}

}  // namespace
