// Tickets made in the editors and assigned to the watch folder of the running
// server: a PDF within the page limit comes out as the ticket's text result
// through the real engine, a longer one is refused.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/process/Process.h"
#include "platform/ui/Pickers.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "server/core/config/ServerConfigXml.h"
#include "server/ui/TicketDlgs.h"
#include "server/ui/tests/TicketTestSupport.h"
#include "server/ui/tests/ServerUiTestSupport.h"
#include "testsupport/TestSupport.h"

using namespace std::chrono_literals;
using platform::ui::Dialog;
using platform::ui::ScopedModalScript;
using quorbis_test::BinaryDir;
using quorbis_test::FindBelow;
using quorbis_test::ReadFile;
using quorbis_test::WaitFor;
using quorbis_test::TestInstallation;

namespace {

namespace fs = std::filesystem;

// A PDF of `pages` pages, each with one line of text, made by Ghostscript.
void MakePdf(const fs::path& pdf, int pages) {
  testsupport::TempDir made("ticketroad");
  std::string ps = "<< /PageSize [612 792] >> setpagedevice\n/Helvetica findfont 12 scalefont setfont\n";
  for (int i = 0; i < pages; ++i) ps += "72 700 moveto (Minutes of the river mill) show showpage\n";
  testsupport::WriteFile(made.path() / "pages.ps", ps);
  ASSERT_EQ(testsupport::RunShell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                                  testsupport::ShellQuote(pdf.string()) + " " +
                                  testsupport::ShellQuote((made.path() / "pages.ps").string()) + " >/dev/null 2>&1"),
            0);
}

TEST(TicketRoad, EditorsTicketsGiveTheFolderItsResultAndItsPageLimit) {
  uitest::TestApplication();
  TestInstallation install;
  fs::create_symlink(BinaryDir() / "bin" / "pexmora", install.ConfigDir() / "pexmora");
  fs::copy_file(QUORBIS_STANDIN_WATCHDOG, install.ConfigDir() / "lumaro");

  const fs::path tickets = install.Root() / "tickets";
  fs::create_directories(tickets);
  const std::string text = ticket_test::MakeTicket<Options>(tickets / "text", [](Dialog& d) {
    d.SetSelection(Options::kIdType, 4);  // "Text"
  });
  const std::string limit = ticket_test::MakeTicket<MaxPagesAmountDlg>(tickets / "three", [](Dialog& d) {
    d.SetControlText(MaxPagesAmountDlg::kIdMaximum, "3");
  });
  const fs::path configPath = install.ConfigDir() / "default.xml";
  ServerConfigDocument config;
  std::string configText;
  ASSERT_TRUE(LoadServerConfigXml(configPath.string(), config, configText));
  ASSERT_FALSE(config.watchFolders.empty());
  for (ServerConfigWatchRow& row : config.watchFolders) {
    row.convTicket = text;
    row.convLimit = limit;
  }
  ASSERT_FALSE(BuildServerConfigXml(config, configText));
  ASSERT_FALSE(SaveServerConfigText(configPath.string(), configText));

  testsupport::TempDir made("ticketroad-pdfs");
  MakePdf(made.path() / "short.pdf", 2);
  MakePdf(made.path() / "long.pdf", 4);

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

  const fs::path in = fs::path(config.watchFolders[0].in);
  for (const char* name : {"short.pdf", "long.pdf"}) {
    fs::copy_file(made.path() / name, in.parent_path() / (std::string(".") + name + ".part"));
    fs::rename(in.parent_path() / (std::string(".") + name + ".part"), in / name);
  }

  fs::path result;
  ASSERT_TRUE(WaitFor([&] { return !(result = FindBelow(install.VarDir(), "short.txt")).empty(); }, 120s))
      << install.TodaysLog() << ReadFile(install.Root() / "server.err");
  fs::path refusal;
  ASSERT_TRUE(WaitFor([&] { return !(refusal = FindBelow(install.VarDir(), "long_error.txt")).empty(); }, 120s))
      << install.TodaysLog();
  EXPECT_NE(ReadFile(refusal).find("Amount of pages to be processed exceeds MAX set by the Administrator."),
            std::string::npos)
      << ReadFile(refusal);
  EXPECT_EQ(FindBelow(install.VarDir(), "long.txt"), fs::path());
  EXPECT_NE(ReadFile(result).find("Minutes of the river mill"), std::string::npos);
}

}  // namespace
