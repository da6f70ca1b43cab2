// Tickets made in the editors and assigned to the watch folder of the running
// server: a PDF within the page limit comes out as the ticket's text result
// through the real engine, a longer one is refused.

#include <gtest/gtest.h>


#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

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

// Covers both sides of a limit of 3 in one server run: the 2-page PDF must yield text, the 4-page
// one an error file and no text.
TEST(TicketRoad, EditorsTicketsGiveTheFolderItsResultAndItsPageLimit) {
  uitest::TestApplication();
  TestInstallation install;
  fs::create_symlink(BinaryDir() / "bin" / "pexmora", install.ConfigDir() / "pexmora");
  fs::copy_file(QUORBIS_STANDIN_WATCHDOG, install.ConfigDir() / "lumaro");

  // The folder must exist before the editors save into it; they add the extensions themselves, so
  // the returned paths are the ones to assign.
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
  // Every row gets both tickets, so the first row, whose folder is used below, has them whatever
  // else the default configuration lists.
  for (ServerConfigWatchRow& row : config.watchFolders) {
    row.convTicket = text;
    row.convLimit = limit;
  }
  // These two return something false on success, unlike the load above, which returns true. The
  // file has to be saved before the server starts.
  ASSERT_FALSE(BuildServerConfigXml(config, configText));
  ASSERT_FALSE(SaveServerConfigText(configPath.string(), configText));

  testsupport::TempDir made("ticketroad-pdfs");
  ASSERT_TRUE(quorbis_test::MakeTextPdf(made.path() / "short.pdf", "Minutes of the river mill", 2));
  ASSERT_TRUE(quorbis_test::MakeTextPdf(made.path() / "long.pdf", "Minutes of the river mill", 4));

  // Declared after `install` and `made`, so it is destroyed first, while both folders still exist.
  quorbis_test::RunningServer server(install);
  ASSERT_FALSE(server.StartError()) << server.StartError().message();

  const fs::path in = fs::path(config.watchFolders[0].in);
  for (const char* name : {"short.pdf", "long.pdf"}) {
    // The copy is built under a dotted name beside the watch folder and then renamed into it. A
    // rename within one file system is atomic, so the server cannot pick up a half-written PDF.
    fs::copy_file(made.path() / name, in.parent_path() / (std::string(".") + name + ".part"));
    fs::rename(in.parent_path() / (std::string(".") + name + ".part"), in / name);
  }

  fs::path result;
  // The predicate also stores what it finds, so `result` holds the path once the wait succeeds.
  ASSERT_TRUE(WaitFor([&] { return !(result = FindBelow(install.VarDir(), "short.txt")).empty(); }, 120s))
      << install.TodaysLog() << ReadFile(install.Root() / "server.err");
  fs::path refusal;
  ASSERT_TRUE(WaitFor([&] { return !(refusal = FindBelow(install.VarDir(), "long_error.txt")).empty(); }, 120s))
      << install.TodaysLog();
  EXPECT_NE(ReadFile(refusal).find("Amount of pages to be processed exceeds MAX set by the Administrator."),
            std::string::npos)
      << ReadFile(refusal);
  // Checked only after the refusal has appeared; earlier, a missing long.txt could just mean the
  // PDF was still waiting.
  EXPECT_EQ(FindBelow(install.VarDir(), "long.txt"), fs::path());
  EXPECT_NE(ReadFile(result).find("Minutes of the river mill"), std::string::npos);
}

}  // namespace
