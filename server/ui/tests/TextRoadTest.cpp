// A PDF dropped into the watch folder of the running server on its default
// installation comes out as UTF-8 text through the real engine, converted
// with the default job ticket that the installation ships.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/process/Process.h"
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
  testsupport::WriteFile(made.path() / "page.ps",
                         "<< /PageSize [612 792] >> setpagedevice\n/Helvetica findfont 12 scalefont setfont\n"
                         "72 700 moveto (Quarterly report of the river mill) show showpage\n");
  const fs::path pdf = made.path() / "report.pdf";
  ASSERT_EQ(testsupport::RunShell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                                  testsupport::ShellQuote(pdf.string()) + " " +
                                  testsupport::ShellQuote((made.path() / "page.ps").string()) + " >/dev/null 2>&1"),
            0);

  const fs::path program = BinaryDir() / "bin" / "quorbis";
  platform::ProcessStart start("/bin/sh", {"-c", "exec \"$0\" 2>>\"$QUORBIS_TEST_STDERR\"", program.string()});
  start.environment = {"QT_QPA_PLATFORM=offscreen", "QUORBIS_TEST_STDERR=" + (install.Root() / "server.err").string()};
  std::error_code ec;
  platform::Process server = platform::Process::Start(start, ec);
  ASSERT_FALSE(ec) << ec.message();
  struct S_Stop {
    platform::Process& server;
    const TestInstallation& install;
    ~S_Stop() {
      if (server && server.IsRunning()) {
        ::kill(server.Pid(), SIGTERM);
        if (!server.WaitFor(30s)) server.Kill();
      }
      testsupport::KillProcessesRunning(install.ConfigDir() / "lumaro");
    }
  } stop{server, install};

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
