// The main window's Config Options, Schedule Config, Schedule File and Email
// Authorization buttons on a running server: what the scripted windows
// change reaches the server, and a schedule made in them runs at its time
// under the injected clock.

#include <QDateEdit>
#include <QTimeEdit>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/base/Clock.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/supervisor/Supervisor.h"
#include "server/mail/EmailList.h"
#include "server/ui/AppProfile.h"
#include "server/ui/ConfigFileDlg.h"
#include "server/ui/ConfigScheduleDlg.h"
#include "server/ui/EmailAuthSetDlg.h"
#include "server/ui/QuorbisDlg.h"
#include "server/ui/ScheduleDlg.h"
#include "server/ui/tests/EditorTestSupport.h"
#include "server/ui/tests/ServerUiTestSupport.h"
#include "testsupport/TestSupport.h"

using namespace std::chrono_literals;
using editortest::EditorTest;
using platform::ui::Dialog;
using platform::ui::ScopedModalScript;
using quorbis_test::RecordedBoxes;

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Fixture for a main window on a started server. The base class provides the installation; the
// window is made by Start once a test has prepared configurations and profile.
class OperatorEditorsTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // The window connects to the database itself in OnInitDialog, so the connection the base class
    // opened is closed first.
    g_database.Close();
    noOffice_ = install_->Root() / "bin";
    fs::create_directories(noOffice_);
    // The search path is replaced by one empty folder, so no office suite of the machine is found.
    path_.emplace("PATH", noOffice_.string());
  }
  void TearDown() override {
    // The window's end stops and joins the server's threads; an exit would
    // also shut the process-wide worker pool, which the next test's server needs.
    dialog_.reset();
    g_senderList.Clear();
    // The old search path comes back before the base class gives up the installation that holds
    // the folder.
    path_.reset();
    EditorTest::TearDown();
  }
  void Start() {
    dialog_ = std::make_unique<CQuorbisDlg>(ParseServerCommandLine({}));
    // Qt then treats the window as shown without putting it on a screen.
    dialog_->setAttribute(Qt::WA_DontShowOnScreen);
    ASSERT_TRUE(dialog_->OnInitDialog());
  }

  std::unique_ptr<CQuorbisDlg> dialog_;
  fs::path noOffice_;
  std::optional<uitest::ScopedEnv> path_;
};

}  // namespace

TEST_F(OperatorEditorsTest, RenamingTheRunningConfigurationKeepsItRunningUnderItsNewName) {
  install_->WriteConfiguration("night");
  // The profile decides the configuration when the command line names none, so the server starts
  // on "night".
  WriteProfileConfigName("night");
  RecordedBoxes boxes;
  Start();
  ASSERT_EQ(g_strConfigName, "night");
  // The rename window opens from inside the list window, so both scripts are registered before the
  // one click that runs them nested.
  ScopedModalScript rename(CConfigurationRenameDlg::kTemplateId, [](Dialog& d) {
    d.SetControlText(CConfigurationRenameDlg::kIdName, "evening");
    d.ClickButton(platform::ui::kIdOk);
  });
  ScopedModalScript list(CConfigFileDlg::kTemplateId, [](Dialog& d) {
    static_cast<CConfigFileDlg&>(d).SelectByName("night");
    d.ClickButton(CConfigFileDlg::kIdRename);
    d.ClickButton(CConfigFileDlg::kIdClose);
  });
  ASSERT_TRUE(dialog_->ClickButton(CQuorbisDlg::kIdConfigOptions));
  EXPECT_EQ(g_strConfigName, "evening");
  EXPECT_EQ(g_strBaseConfigName, "evening");
  EXPECT_EQ(ReadProfileConfigName(), "evening");
  // The path has to follow the name as well, since night.xml is gone after the rename.
  EXPECT_EQ(dialog_->m_strConfigPath, (install_->ConfigDir() / "evening.xml").string());
  // The schedule check finds nothing to switch to.
  dialog_->OnTimer(kTimerSchedule);
  EXPECT_EQ(g_strConfigName, "evening");
  EXPECT_FALSE(Contains(install_->TodaysLog(), "cannot be opened"));
}

TEST_F(OperatorEditorsTest, EditedSenderListsReachTheRunningServer) {
  RecordedBoxes boxes;
  Start();
  // Puts the sender into the running server's list without writing the document, as if mail had
  // arrived since the last load.
  g_senderList.ReplaceLoaded({{"met@corp.test", kSenderRejected}});
  std::vector<std::string> rejectedShown;
  ScopedModalScript editor(CEmailAuthSetDlg::kTemplateId, [&](Dialog& d) {
    auto& e = static_cast<CEmailAuthSetDlg&>(d);
    rejectedShown = e.RejectedList();
    e.ClickList(CEmailAuthSetDlg::kIdRejected, 0);
    e.ClickButton(CEmailAuthSetDlg::kIdAllow);
    e.ClickButton(platform::ui::kIdOk);
  });
  ASSERT_TRUE(dialog_->ClickButton(CQuorbisDlg::kIdEmailAuthorization));
  // The window saw the sender the server met since its last load.
  EXPECT_EQ(rejectedShown, std::vector<std::string>{"met@corp.test"});
  // OK has to reach the list in memory, not just the file; a missing sender would compare as empty
  // text.
  EXPECT_EQ(g_senderList.Find("met@corp.test").value_or(""), kSenderAllowed);
}

// Done in the windows, run by the server at the times they name.
TEST_F(OperatorEditorsTest, ScheduledConfigurationAndFileRunAtTheirTimes) {
  // Wednesday 16 December 2026, 14:05:30.
  platform::FakeClock clock({2026, 12, 16, 14, 5, 30, 3, 0});
  platform::ScopedClock scoped(clock);
  install_->WriteConfiguration("night");
  const fs::path standIn = install_->Root() / "standin";
  fs::create_directories(standIn);
  fs::create_symlink(QUORBIS_STANDIN_ENGINE, install_->ConfigDir() / "pexmora");
  uitest::ScopedEnv standInDir("QUORBIS_STANDIN_DIR", standIn.string());
  uitest::ScopedEnv standInSleep("QUORBIS_STANDIN_SLEEP_MS", "0");
  const fs::path report = install_->Root() / "Report.PDF";
  testsupport::WriteFile(report, "%PDF-1.4\n%%EOF\n");
  const fs::path ticket = install_->Root() / "letter.tikd";
  testsupport::WriteFile(ticket, "<ConversionTicket/>");

  RecordedBoxes boxes;
  Start();
  ASSERT_EQ(g_strConfigName, "default");

  ScopedModalScript configs(CConfigScheduleDlg::kTemplateId, [](Dialog& d) {
    // The position of "night" is looked up rather than assumed, as the list also holds other
    // configurations.
    const auto names = d.Items(CConfigScheduleDlg::kIdConfigs);
    d.SetSelection(CConfigScheduleDlg::kIdConfigs,
                   static_cast<int>(std::find(names.begin(), names.end(), "night") - names.begin()));
    d.ClickButton(CConfigScheduleDlg::kIdWeekly);
    d.SetSelection(CConfigScheduleDlg::kIdWeekday, 3);  // Wednesday
    // The range starts a few minutes after the clock's 14:05:30, so adding the schedule does not
    // yet switch the configuration.
    d.ControlAs<QTimeEdit>(CConfigScheduleDlg::kIdFrom)->setTime(QTime(14, 10));
    d.ControlAs<QTimeEdit>(CConfigScheduleDlg::kIdTo)->setTime(QTime(18, 0));
    d.ClickButton(CConfigScheduleDlg::kIdAdd);
  });
  ASSERT_TRUE(dialog_->ClickButton(CQuorbisDlg::kIdScheduleConfig));
  const std::string results = (install_->VarDir() / "results").string();
  ScopedModalScript files(CScheduleDlg::kTemplateId, [&](Dialog& d) {
    d.SetControlText(CScheduleDlg::kIdFile, report.string());
    d.SetControlText(CScheduleDlg::kIdResult, results);
    d.SetControlText(CScheduleDlg::kIdTicket, ticket.string());
    // At 14:08:30 the file is due before the configuration changes at 14:10, which lets the two be
    // seen one after the other.
    d.ControlAs<QTimeEdit>(CScheduleDlg::kIdTime)->setTime(QTime(14, 8, 30));
    d.ClickButton(CScheduleDlg::kIdAdd);
  });
  ASSERT_TRUE(dialog_->ClickButton(CQuorbisDlg::kIdScheduleFile));
  EXPECT_TRUE(boxes.boxes.size() <= 1u);  // the Office question at most
  ASSERT_EQ(FileRows().size(), 1u);
  const std::string copy = FileRows()[0].jtfile;
  // The ticket is copied to the system folder under the document's name in lower case: Report.PDF
  // gives report_sch.tik.
  EXPECT_EQ(copy, (install_->SystemDir() / "report_sch.tik").string());

  // Before its time nothing runs.
  dialog_->OnTimer(kTimerSchedule);
  EXPECT_EQ(g_strConfigName, "default");
  // Ten seconds past the file's time. No timer is called for it; the test just waits for the
  // server to take the file.
  clock.Set({2026, 12, 16, 14, 8, 40, 3, 0});
  // Counts the recorded runs that had the document as an argument. The appended zero character
  // ends the argument, so a longer path with the same beginning does not match.
  const auto engineRuns = [&] {
    int runs = 0;
    for (const auto& entry : fs::directory_iterator(standIn))
      if (entry.path().extension() == ".args")
        runs += Contains(testsupport::ReadFile(entry.path()), report.string() + '\0') ? 1 : 0;
    return runs;
  };
  ASSERT_TRUE(quorbis_test::WaitFor([&] { return engineRuns() == 1; }, 120s)) << install_->TodaysLog();
  // A file schedule is used up by its run, so its row is gone.
  EXPECT_TRUE(FileRows().empty());

  // Half a minute into the range of the weekly schedule. The switch itself happens in the timer
  // call.
  clock.Set({2026, 12, 16, 14, 10, 30, 3, 0});
  dialog_->OnTimer(kTimerSchedule);
  EXPECT_EQ(g_strConfigName, "night");
  EXPECT_TRUE(Contains(install_->TodaysLog(), "Schedule: Configuration has been changed to night"));
}
