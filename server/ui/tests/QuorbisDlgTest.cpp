/*
 * Drives the server's main window inside the test process and checks what its actions leave in the
 * globals, logs, profile, heartbeat and database. Start builds the window off the screen and runs
 * its initialisation; the tests then click, fire timers or write to the files it follows. Recorded
 * boxes, modal scripts and picker scripts answer for the operator and have to be in place before
 * the step that opens a window. The database and log globals outlive a window, so loops that start
 * several servers close the database between rounds.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/instance/InstanceLock.h"
#include "platform/ui/Application.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/conversion/ConversionState.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/log/ServerLog.h"
#include "server/core/jobs/JobQueue.h"
#include "server/ui/AboutDlg.h"
#include "server/ui/AppProfile.h"
#include "server/ui/CurrentJobsDlg.h"
#include "server/ui/OfficeCheck.h"
#include "server/ui/QuorbisApp.h"
#include "server/ui/QuorbisDlg.h"
#include "server/ui/WaitDlg.h"
#include "server/ui/ServerResources.h"
#include "server/ui/SplashWnd.h"
#include "platform/ui/Pickers.h"
#include "platform/ui/Resources.h"
#include <map>
#include "watchdog/LumaroDlg.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "server/ui/tests/ServerUiTestSupport.h"

using namespace std::chrono_literals;
using quorbis_test::RecordedBoxes;
using quorbis_test::TestInstallation;
using uitest::ScopedEnv;

namespace {

// The window's threads (log view, job threads) may be slow on a loaded
// machine: the bound only ends a hung test.
bool RunUntil(const std::function<bool()>& done) { return uitest::RunUntil(done, 2min); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class QuorbisDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is made.
    uitest::TestApplication();
    install_.emplace();
    // No office suite on this PATH unless a test puts one there.
    noOffice_ = install_->Root() / "bin";
    std::filesystem::create_directories(noOffice_);
    // Replaces the whole search path for the length of the test; TearDown puts the old one back.
    path_.emplace("PATH", noOffice_.string());
  }
  void TearDown() override {
    // The logs and the database belong to the installation's folders, so they are closed before it
    // goes.
    g_pLog.Reset();
    g_pErrorLog.Reset();
    g_database.Close();
    path_.reset();
    install_.reset();
  }

  // Returns the window even when the start failed, with the outcome in started, so that a test can
  // look at what a failed start left behind.
  std::unique_ptr<CQuorbisDlg> Start(const std::vector<std::string>& arguments, bool& started) {
    auto dialog = std::make_unique<CQuorbisDlg>(ParseServerCommandLine(arguments));
    // Qt reports such a window as visible after show, which the visibility checks below rely on.
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    started = dialog->OnInitDialog();
    return dialog;
  }

  std::optional<TestInstallation> install_;
  std::filesystem::path noOffice_;
  std::optional<ScopedEnv> path_;
};

}  // namespace

TEST_F(QuorbisDlgTest, CommandLineAndProfileChooseTheConfiguration) {
  struct Case {
    std::optional<std::string> profile;
    std::vector<std::string> arguments;
    bool stopMode;
    std::string chosen;
  };
  // A row without a profile keeps the one the previous round stored. Command line names win over
  // the profile and keep their case, while the switches are accepted in capitals and with a slash.
  // In "stop", "start" the later word wins.
  const Case cases[] = {
      {std::nullopt, {}, false, "default"},
      {"night", {}, false, "night"},
      {"night", {"config", "default"}, false, "default"},
      {std::nullopt, {"/STOP"}, true, "default"},
      {std::nullopt, {"config", "Night", "stop"}, true, "Night"},
      {"night", {"stop", "start"}, false, "night"},
      // A profile that cannot name a file runs the default configuration.
      {"../night", {}, false, "default"},
  };
  // Two files whose names differ in case alone, so a lookup that ignored case could pick the wrong
  // one.
  install_->WriteConfiguration("night");
  install_->WriteConfiguration("Night");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen + (c.stopMode ? " stopped" : " running"));
    if (c.profile) WriteProfileConfigName(*c.profile);
    RecordedBoxes boxes;
    bool started = false;
    auto dialog = Start(c.arguments, started);
    ASSERT_TRUE(started);
    EXPECT_EQ(dialog->IsStopMode(), c.stopMode);
    EXPECT_EQ(g_strConfigName, c.chosen);
    // With no schedule in force, the running configuration and the base configuration are the
    // same.
    EXPECT_EQ(g_strBaseConfigName, c.chosen);
    EXPECT_EQ(dialog->m_strConfigPath, (install_->ConfigDir() / (c.chosen + ".xml")).string());
    // The chosen name is written back, also when it came from the command line or replaced an
    // unusable profile.
    EXPECT_EQ(ReadProfileConfigName(), c.chosen);
    // Stop mode leaves the server suspended, which is why the same button reads "Start" there and
    // "Pause" otherwise.
    EXPECT_EQ(dialog->IsSuspended(), c.stopMode);
    EXPECT_EQ(dialog->ControlText(CQuorbisDlg::kIdPause), c.stopMode ? "Start" : "Pause");
    if (c.stopMode) {
      // Nothing starts, but the configuration's logs are open for the
      // buttons that write through them.
      EXPECT_FALSE(dialog->ThreadsStarted());
      ASSERT_TRUE(g_pLog);
      EXPECT_EQ(g_pLog->Folder(), install_->LogDir().string());
      EXPECT_EQ(dialog->ControlText(CQuorbisDlg::kIdStatusPane),
                "Server is stopped. Please click \"Start\" button to start");
    } else {
      ASSERT_TRUE(g_pLog);
      EXPECT_EQ(g_pLog->Folder(), install_->LogDir().string());
      EXPECT_TRUE(
          Contains(dialog->ControlText(CQuorbisDlg::kIdStatusPane), "Current Configuration is \"" + c.chosen + "\""));
    }
    // The Office question and the timers come in both modes.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(Contains(boxes.boxes[0].text, "Microsoft Office is not installed."));
    // The exact set is checked, so a timer added to or dropped from the start shows up here.
    EXPECT_EQ(dialog->Timers().Ids(), (std::vector<int>{100, 101, 102, 200}));
    EXPECT_EQ(dialog->Timers().Interval(100), 60000ms);
    EXPECT_EQ(dialog->Timers().Interval(101), 60000ms);
    EXPECT_EQ(dialog->Timers().Interval(102), 150000ms);
    EXPECT_EQ(dialog->Timers().Interval(200), 30000ms);
    // The next round has to open logs and database of its own, not find those of this one.
    g_pLog.Reset();
    g_pErrorLog.Reset();
    g_database.Close();
  }
}

TEST_F(QuorbisDlgTest, MissingConfigurationFailsTheStartWithItsMessage) {
  RecordedBoxes boxes;
  // Begins with the opposite of the expected outcome, so the check below proves that Start wrote
  // it.
  bool started = true;
  // Names keep their case: "Default" is not "default".
  auto dialog = Start({"config", "Default"}, started);
  EXPECT_FALSE(started);
  // The first box carries the reason, the second the general failure of the start.
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text.rfind("OnStart: Getting configuration error: ", 0), 0u) << boxes.boxes[0].text;
  EXPECT_TRUE(Contains(boxes.boxes[0].text, " - please try again, if failure repeats report to "));
  EXPECT_EQ(boxes.boxes[0].caption, "Tarnwell Quorbis Message");
  EXPECT_EQ(boxes.boxes[1].text, "Initialization Failed - try again later. If it repeats report to ");
  // A failed start leaves no timer behind that could go on working for a server that is not there.
  EXPECT_TRUE(dialog->Timers().Ids().empty());
}

// A database that cannot be reached ends the start; the operator finds the
// driver's reason in the day's Error log of the configuration's log folder,
// not only on the output of whoever started the server.
TEST_F(QuorbisDlgTest, UnreachableDatabaseFailsTheStartWithItsReasonInTheErrorLog) {
  // A folder where the data source's database file should be: it cannot be opened.
  const std::filesystem::path database = TestInstallation::DataSource().Folder() / "quorbis.db";
  // The trick below needs a backend that keeps its data in a file.
  if (TestInstallation::DataSource().GetBackend() != platform::odbc::testing::Backend::SQLite)
    GTEST_SKIP() << "the embedded database is broken here";
  std::filesystem::remove(database);
  // Creating the inner folder makes a folder of the database's own name, which cannot be opened as
  // a file.
  std::filesystem::create_directories(database / "not-a-database");
  RecordedBoxes boxes;
  bool started = true;
  auto dialog = Start({}, started);
  // Cleared away before any assertion can leave the test, because the data source is reached
  // through a static call and not held by this fixture.
  std::filesystem::remove_all(database);
  EXPECT_FALSE(started);
  ASSERT_FALSE(boxes.boxes.empty());
  EXPECT_EQ(boxes.boxes[0].text.rfind("Initialization Error: cannot connect to the database", 0), 0u);
  const std::string errors = quorbis_test::ReadFile(install_->TodaysErrorLogPath());
  EXPECT_TRUE(Contains(errors, "Database \"quorbis\": cannot connect to the data source")) << errors;
}

TEST_F(QuorbisDlgTest, DefaultConfigurationComesBackFromTheBackup) {
  std::filesystem::remove(install_->ConfigDir() / "default.xml");
  RecordedBoxes boxes;
  bool started = false;
  auto dialog = Start({}, started);
  EXPECT_TRUE(started);
  // The restored file is the backup byte for byte, and the start goes on with it.
  EXPECT_EQ(quorbis_test::ReadFile(install_->ConfigDir() / "default.xml"),
            quorbis_test::ReadFile(install_->ConfigDir() / "backup.xml"));
}

TEST_F(QuorbisDlgTest, OfficeQuestionAnswersDecideOfficeCreation) {
  struct Case {
    bool officeOnPath;
    std::optional<int> answer;  // none: the box's default, as unattended
    bool asked;
    bool officeCreation;
  };
  // The third row answers with the box's default button, which has to mean Yes so that an
  // unattended start keeps creation on. In the last row the No goes unused: with an office suite
  // found, nothing is asked.
  const Case cases[] = {
      {false, platform::kIdNo, true, false},
      {false, platform::kIdYes, true, true},
      {false, std::nullopt, true, true},
      {true, platform::kIdNo, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.officeOnPath ? "office" : "no office"));
    const auto soffice = noOffice_ / "soffice";
    // Removes what an earlier round may have put there, so each row decides for itself.
    std::filesystem::remove(soffice);
    if (c.officeOnPath) {
      std::ofstream(soffice) << "#!/bin/sh\n";
      // A new file is not executable by itself; with the permission it can pass as a program on
      // the search path.
      std::filesystem::permissions(soffice, std::filesystem::perms::owner_all);
    }
    EXPECT_EQ(IsOfficeInstalled(), c.officeOnPath);
    // The box type is turned into its default answer when the row gives none.
    RecordedBoxes boxes([&](const platform::MessageBoxRequest& r) {
      return c.answer ? *c.answer : platform::DefaultButtonResult(r.type);
    });
    bool started = false;
    auto dialog = Start({"stop"}, started);
    ASSERT_TRUE(started);
    EXPECT_EQ(boxes.boxes.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(boxes.boxes[0].text,
                "Microsoft Office is not installed.\n Creation from MS Office documents will not work unless you "
                "have some other application to print them.\n Implement Creation anyway?");
      // The mask keeps the part of the type that names the buttons and drops icon and
      // default-button flags.
      EXPECT_EQ(boxes.boxes[0].type & 0xF, platform::kMbYesNo);
    }
    EXPECT_EQ(dialog->IsOfficeCreation(), c.officeCreation);
    g_database.Close();
  }
}

TEST_F(QuorbisDlgTest, ScheduleChoosesTheConfigurationAndTheCommandLineOverridesItUntilItsEnd) {
  // Wednesday 16 December 2026, 14:05:30.
  platform::FakeClock clock({2026, 12, 16, 14, 5, 30, 3, 0});
  platform::ScopedClock scoped(clock);
  install_->WriteConfiguration("night");
  // The connection is needed just to store the schedule, and is closed again so that the window
  // opens its own.
  ASSERT_TRUE(ConnectServerDatabase(""));
  // A weekly row from 14:00 to 18:00, which contains the clock's 14:05. Its day "4" matches a
  // Wednesday that the clock counts as 3, so stored weekdays count one higher.
  ASSERT_TRUE(
      g_database.ExecuteSQL("INSERT INTO schedule_config (schedule_id, schedule_file, schedule_type, schedule_dateday, "
                            "schedule_starttime, schedule_endtime) VALUES (?, ?, ?, ?, ?, ?)",
                            {DatabaseValue(std::int64_t{10000005}), DatabaseValue(std::string("night")),
                             DatabaseValue(std::int64_t{0}), DatabaseValue(std::string("4")),
                             DatabaseValue(std::string("14:00:00")), DatabaseValue(std::string("18:00:00"))}));
  g_database.Close();

  {
    RecordedBoxes boxes;
    bool started = false;
    auto dialog = Start({}, started);
    ASSERT_TRUE(started);
    // The schedule changes the running configuration but not the base one, which is what the
    // server can return to.
    EXPECT_EQ(g_strConfigName, "night");
    EXPECT_EQ(g_strBaseConfigName, "default");
    // The window remembers when the schedule ends, here 18:00 of the same day.
    EXPECT_EQ(dialog->m_scheduleEnd,
              std::chrono::system_clock::to_time_t(platform::FromLocalTime({2026, 12, 16, 18, 0, 0, 3, 0})));
    g_pLog.Reset();
    g_database.Close();
  }

  RecordedBoxes boxes;
  bool started = false;
  // The same schedule is in force, but now the command line names a configuration.
  auto dialog = Start({"config", "default"}, started);
  ASSERT_TRUE(started);
  EXPECT_EQ(g_strConfigName, "default");
  EXPECT_EQ(dialog->m_strConfigPath, (install_->ConfigDir() / "default.xml").string());
  // The override is kept as a schedule row of its own, type 1 and dated today. It runs from the
  // current minute, 14:05:00 without the seconds, to the end of the schedule it covers, and takes
  // the next id after 10000005.
  CServerRecordset rows;
  ASSERT_TRUE(rows.Open(
      "SELECT schedule_id, schedule_file, schedule_type, schedule_dateday, schedule_starttime, schedule_endtime "
      "FROM schedule_config WHERE schedule_type = ?",
      {DatabaseValue(std::int64_t{1})}));
  std::vector<std::string> row(6);
  for (int c = 0; c < 6; ++c) rows.GetFieldString(c, row[c]);
  EXPECT_EQ(row, (std::vector<std::string>{"10000006", "default", "1", "2026-12-16", "14:05:00", "18:00:00"}));
  // One start adds one override.
  EXPECT_FALSE(rows.MoveNext());
}

TEST_F(QuorbisDlgTest, WindowShowsItsPanesAndClosesOnConfirmedExit) {
  bool started = false;
  // Declared outside the block, because the window has to outlive the recorder that catches the
  // Office question.
  std::unique_ptr<CQuorbisDlg> dialog;
  {
    RecordedBoxes boxes;
    dialog = Start({}, started);
  }
  ASSERT_TRUE(started);
  EXPECT_EQ(dialog->windowTitle(), QString("Tarnwell Quorbis"));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->CurrentPane(), CQuorbisDlg::kPaneStatus);
  EXPECT_TRUE(dialog->IsChecked(CQuorbisDlg::kIdViewStatus));

  // The status list shows the model's rows, also changes made on other threads.
  auto* view = dialog->ControlAs<QTableView>(CQuorbisDlg::kIdStatusList);
  ASSERT_NE(view, nullptr);
  // The row is added on a thread that has ended before the view is looked at, so the list has to
  // catch up through the event loop.
  std::thread([&] { g_pLog->AddJobRow("report.pdf"); }).join();
  // Job rows begin behind the fixed summary rows, so one job gives kFirstJobRow + 1 rows.
  ASSERT_TRUE(RunUntil([&] { return view->model()->rowCount() == CStatusList::kFirstJobRow + 1; }));
  EXPECT_EQ(view->model()->index(1, 0).data().toString(), QString("Total Jobs"));
  EXPECT_EQ(dialog->ItemText(CQuorbisDlg::kIdStatusList, CStatusList::kFirstJobRow, 1), "report.pdf");
  EXPECT_EQ(dialog->ItemCount(CQuorbisDlg::kIdStatusList), CStatusList::kFirstJobRow + 1);
  EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), QString("Item"));
  EXPECT_EQ(view->columnWidth(2), 300);

  // The Report switch shows the list and unchecks the others.
  dialog->ControlAs<QPushButton>(CQuorbisDlg::kIdViewReport)->click();
  EXPECT_EQ(dialog->CurrentPane(), CQuorbisDlg::kPaneReport);
  EXPECT_FALSE(dialog->IsChecked(CQuorbisDlg::kIdViewStatus));
  EXPECT_TRUE(view->isVisible());
  EXPECT_FALSE(dialog->ControlAs<QWidget>(CQuorbisDlg::kIdStatusPane)->isVisible());

  // Escape does not close the window; No to the exit question keeps it.
  {
    RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdNo; });
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Delivered directly and handled before the call returns, so the result can be checked at
    // once.
    QApplication::sendEvent(dialog.get(), &escape);
    EXPECT_TRUE(boxes.boxes.empty());
    dialog->close();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Do you really want to exit Tarnwell Quorbis?");
    EXPECT_TRUE(dialog->isVisible());
    // Answering No must leave the server whole, its log included.
    EXPECT_TRUE(g_pLog);
  }
  dialog->WriteStartHeartbeat();
  // The heartbeat names this process, since the window runs inside the test.
  EXPECT_EQ(ReadHeartbeatValue("ProcessID"), std::to_string(::getpid()));
  // A missing value is read as "-1" and fails too, so the check demands a value that was really
  // written.
  EXPECT_NE(ReadHeartbeatValue("Running").value_or("-1"), "-1");

  RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
  dialog->ControlAs<QPushButton>(CQuorbisDlg::kIdExit)->click();
  EXPECT_FALSE(dialog->isVisible());
  // "-1" marks an orderly end; a value still naming the program makes the next start report a
  // restart.
  EXPECT_EQ(ReadHeartbeatValue("Running"), "-1");
  EXPECT_FALSE(g_pLog);
  EXPECT_TRUE(dialog->Timers().Ids().empty());
  // Read from the file, as the log object is already gone.
  const std::string log = install_->TodaysLog();
  EXPECT_TRUE(Contains(log, "]  : Quorbis started \r\n")) << log;
  EXPECT_TRUE(Contains(log, "]  : Exit Quorbis\r\n \r\n")) << log;
}

TEST_F(QuorbisDlgTest, AShowRequestRestoresAHiddenWindow) {
  bool started = false;
  RecordedBoxes boxes;
  auto dialog = Start({"stop", "minimized"}, started);
  ASSERT_TRUE(started);
  EXPECT_FALSE(dialog->isVisible());

  // Takes the lock the running program would hold, because show requests arrive through it.
  auto acquired = platform::InstanceLock::TryAcquire(kInstanceName);
  ASSERT_TRUE(acquired.lock);
  ConnectShowRequests(*acquired.lock, *dialog);
  char self[4096] = {};
  // readlink adds no terminating zero. The buffer is zeroed and one byte is held back, so the path
  // ends properly even if it fills the rest.
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The request comes from another thread that is joined before the event loop runs, so the window
  // appears only while RunUntil handles events.
  std::thread([&] {
    EXPECT_FALSE(platform::RequestShow(kInstanceName, std::filesystem::path(self).filename().string()));
  }).join();
  EXPECT_TRUE(RunUntil([&] { return dialog->isVisible(); }));
  dialog.reset();
}

TEST_F(QuorbisDlgTest, StartLineTellsARestartFromTheHeartbeat) {
  struct Case {
    std::optional<std::string> running;  // left by the previous server
    bool stopMode;
    const char* line;  // nullptr: no start line
  };
  // No value, "-1" and empty text all count as an orderly end and give "started". A program path
  // means the last server did not finish and gives "restarted", except in stop mode, where neither
  // line is written.
  const Case cases[] = {
      {std::nullopt, false, "Quorbis started"},
      {"-1", false, "Quorbis started"},
      {"", false, "Quorbis started"},
      {"/opt/quorbis/bin/quorbis", false, "Quorbis restarted"},
      {"/opt/quorbis/bin/quorbis", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running.value_or("(none)"));
    // The heartbeat is kept under this folder, so removing it makes the row without a value truly
    // empty.
    std::filesystem::remove_all(install_->SystemDir() / "registry");
    // Old log files go as well; otherwise a line from the previous round would satisfy or spoil
    // the checks.
    for (const auto& entry : std::filesystem::directory_iterator(install_->LogDir()))
      std::filesystem::remove(entry.path());
    if (c.running) WriteHeartbeatValue("Running", *c.running);
    RecordedBoxes boxes;
    bool started = false;
    std::vector<std::string> arguments;
    if (c.stopMode) arguments.push_back("stop");
    auto dialog = Start(arguments, started);
    ASSERT_TRUE(started);
    // A stopped server has its logs open as well.
    ASSERT_TRUE(g_pLog);
    // This call both reads the previous value to choose the line and replaces it with its own.
    dialog->WriteStartHeartbeat();
    const std::string log = install_->TodaysLog();
    EXPECT_EQ(Contains(log, "]  : Quorbis started \r\n"), c.line && std::string(c.line) == "Quorbis started") << log;
    EXPECT_EQ(Contains(log, "]  : Quorbis restarted \r\n"), c.line && std::string(c.line) == "Quorbis restarted")
        << log;
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The program's path now stands there, which is what a later start would take for an
    // unfinished run.
    EXPECT_EQ(ReadHeartbeatValue("Running"), std::string(self));
    EXPECT_EQ(ReadHeartbeatValue("ProcessID"), std::to_string(::getpid()));
    const platform::LocalTime now = platform::Clock().Local();
    const int minutes = std::stoi(ReadHeartbeatValue("Timer").value_or("-1"));
    // The timer value is the minute of the day, so 14:05 would be 845. One minute of difference is
    // allowed because the real clock may move on between the two readings.
    EXPECT_NEAR(minutes, now.hour * 60 + now.minute, 1);
    g_pLog.Reset();
    g_database.Close();
  }
}

TEST_F(QuorbisDlgTest, WaitDialogEndsWithOkOnlyAtTheFirstTickAfterTheJobsEndAndWithCancelByItsButton) {
  struct Case {
    const char* message;
    const char* button;
    bool pressCancel;
    int result;
  };
  // The message may be empty and the button's text changes with the caller, while the result
  // depends on how the box ends.
  const Case cases[] = {
      {"Disk space is less than 500 MB", "Cancel", false, platform::ui::kIdOk},
      {"", "Exit now", false, platform::ui::kIdOk},
      {"", "Exit now", true, platform::ui::kIdCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.pressCancel ? " pressed" : " waited"));
    std::vector<std::string> seen;
    // Two kinds of job count as running, so lowering one of the flags must not end the wait.
    g_bSmallActive = true;
    g_bCreationActive = true;
    platform::ui::ScopedModalScript script(CWaitDlg::kTemplateId, [&](platform::ui::Dialog& d) {
      auto& waiting = static_cast<CWaitDlg&>(d);
      seen.push_back(d.Caption());
      seen.push_back(d.ControlText(CWaitDlg::kIdMessage));
      seen.push_back(d.ControlText(CWaitDlg::kIdCancel));
      EXPECT_FALSE(d.IsControlVisible(CWaitDlg::kIdOk));
      EXPECT_EQ(waiting.Timers().Interval(CWaitDlg::kTimerId), 5000ms);
      if (c.pressCancel) {
        // Before any tick, with the jobs still running.
        d.ClickButton(CWaitDlg::kIdCancel);
        // Cancel stops the timer as well, so no later tick can turn the result into OK.
        EXPECT_FALSE(waiting.Timers().IsSet(CWaitDlg::kTimerId));
        return;
      }
      // First of three ticks made by hand: both flags up, then one, then none. The box may close
      // at the third alone.
      waiting.Timers().Fire(CWaitDlg::kTimerId);
      g_bSmallActive = false;
      waiting.Timers().Fire(CWaitDlg::kTimerId);  // creation still active
      g_bCreationActive = false;
      // Every flag down, but the box waits for its next tick.
      EXPECT_TRUE(d.IsRunning());
      waiting.Timers().Fire(CWaitDlg::kTimerId);
      EXPECT_FALSE(d.IsRunning());
      EXPECT_FALSE(waiting.Timers().IsSet(CWaitDlg::kTimerId));
    });
    const bool ok = RunWaitDlg(c.message, c.button, nullptr);
    // In the cancelled round the flags are still up, and left so they would make later tests wait
    // for jobs.
    g_bSmallActive = false;
    g_bCreationActive = false;
    // RunWaitDlg turns the box's result into a plain yes or no, true for OK.
    EXPECT_EQ(ok, c.result == platform::ui::kIdOk);
    EXPECT_EQ(seen, (std::vector<std::string>{"Waiting for Current Jobs to Complete", c.message, c.button}));
  }
}

TEST_F(QuorbisDlgTest, WaitDialogRunsWhereNoOneSeesItAndEndsByItself) {
  // No script: the offscreen box runs its loop and its timer ends it.
  CWaitDlg waiting("", "Cancel");
  // Queued until the modal loop runs, so the test need not wait the five seconds to the first real
  // tick. No job flag is up, so this tick ends the box.
  QTimer::singleShot(0, &waiting, [&] { waiting.Timers().Fire(CWaitDlg::kTimerId); });
  EXPECT_EQ(waiting.DoModal(), platform::ui::kIdOk);
}

TEST_F(QuorbisDlgTest, MainWindowRulesKeepButtonsAnchoredAndThePaneFilling) {
  // Built without OnInitDialog: the layout is tested with no server behind it.
  CQuorbisDlg dialog(ParseServerCommandLine({}));
  // Shown (off the screen), so a resize reaches the window at once.
  dialog.setAttribute(Qt::WA_DontShowOnScreen);
  dialog.show();
  const QSize start = dialog.size();
  auto rect = [&](int id) { return dialog.Control(id)->geometry(); };
  std::map<int, QRect> before;
  // Every expectation below is measured against these positions, taken before the first resize.
  for (const LAYOUT_CONTROL_RULE& row : CQuorbisDlg::kLayoutRules) before[row.id] = rect(row.id);
  // Buttons that keep their place whatever the size of the window.
  const int leftGroup[] = {CQuorbisDlg::kIdClearLogs,   CQuorbisDlg::kIdPause,   CQuorbisDlg::kIdViewKillJob,
                           CQuorbisDlg::kIdViewStatus,  CQuorbisDlg::kIdViewLog, CQuorbisDlg::kIdViewReport,
                           CQuorbisDlg::kIdViewErrorLog};
  // Buttons that move with the right edge and keep their height above the pane.
  const int rightGroup[] = {CQuorbisDlg::kIdExit,   CQuorbisDlg::kIdEmailAuthorization, CQuorbisDlg::kIdConfigOptions,
                            CQuorbisDlg::kIdConfig, CQuorbisDlg::kIdScheduleFile,       CQuorbisDlg::kIdScheduleConfig,
                            CQuorbisDlg::kIdAbout};
  // Nothing in the template overlaps.
  for (auto a = before.begin(); a != before.end(); ++a)
    for (auto b = std::next(a); b != before.end(); ++b)
      EXPECT_FALSE(a->second.intersects(b->second)) << a->first << " " << b->first;

  struct Case {
    int dw, dh;
  };
  // Each change is applied to the starting size, not to the previous one, so {0, 0} after the
  // large window must bring back the first layout. With {120, -40} the right buttons move 120 to
  // the right and the panes become 120 wider and 40 lower.
  const Case cases[] = {{400, 300}, {0, 0}, {120, -40}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dw) + "," + std::to_string(c.dh));
    dialog.resize(start.width() + c.dw, start.height() + c.dh);
    for (const int id : leftGroup) EXPECT_EQ(rect(id), before[id]) << id;
    for (const int id : rightGroup) {
      EXPECT_FALSE(dialog.Layout().IsCollapsed(id)) << id;
      // Moved by the change in width alone; a change in height must not reach the buttons.
      EXPECT_EQ(rect(id), before[id].translated(c.dw, 0)) << id;
    }
    const QRect pane = rect(CQuorbisDlg::kIdLogPane);
    const QRect pane0 = before[CQuorbisDlg::kIdLogPane];
    EXPECT_EQ(pane.topLeft(), pane0.topLeft());
    EXPECT_EQ(pane.size(), pane0.size() + QSize(c.dw, c.dh));
    // The other panes lie where the log pane lies.
    EXPECT_EQ(rect(CQuorbisDlg::kIdStatusPane), pane);
    EXPECT_EQ(rect(CQuorbisDlg::kIdStatusList), pane);
    EXPECT_EQ(rect(CQuorbisDlg::kIdErrorLogPane), pane);
  }

  // Narrower than the two groups: right-anchored buttons that would meet the
  // left group (or an earlier right button) disappear, and come back.
  const int overlap = before[CQuorbisDlg::kIdScheduleConfig].left() - before[CQuorbisDlg::kIdViewKillJob].right();
  dialog.resize(start.width() - overlap - 40, start.height());
  EXPECT_TRUE(dialog.Layout().IsCollapsed(CQuorbisDlg::kIdScheduleConfig));
  // A collapsed button keeps no area, so it can neither cover a neighbour nor be clicked.
  EXPECT_EQ(rect(CQuorbisDlg::kIdScheduleConfig).size(), QSize(0, 0));
  EXPECT_FALSE(dialog.Layout().IsCollapsed(CQuorbisDlg::kIdExit));
  EXPECT_FALSE(dialog.Layout().IsCollapsed(CQuorbisDlg::kIdViewKillJob));
  dialog.resize(start);
  EXPECT_FALSE(dialog.Layout().IsCollapsed(CQuorbisDlg::kIdScheduleConfig));
  // Coming back has to restore the exact place, so the collapsed state must not overwrite the
  // remembered one.
  EXPECT_EQ(rect(CQuorbisDlg::kIdScheduleConfig), before[CQuorbisDlg::kIdScheduleConfig]);

  // The pane shown before a resize is the one shown after it, with its switch.
  const struct {
    int view;
    int pane;
  } shown[] = {{CQuorbisDlg::kIdViewReport, CQuorbisDlg::kIdStatusList},
               {CQuorbisDlg::kIdViewErrorLog, CQuorbisDlg::kIdErrorLogPane}};
  for (const auto& s : shown) {
    ASSERT_TRUE(dialog.ClickButton(s.view));
    dialog.resize(start.width() + 90, start.height() + 70);
    EXPECT_TRUE(dialog.Control(s.pane)->isVisible()) << s.pane;
    // The hidden log pane is resized along with the shown one and serves as the measure for it.
    EXPECT_EQ(rect(s.pane), rect(CQuorbisDlg::kIdLogPane));
    EXPECT_FALSE(dialog.Control(CQuorbisDlg::kIdLogPane)->isVisible());
    EXPECT_TRUE(dialog.IsChecked(s.view));
    dialog.resize(start);
  }
}

// The window layer has no system menu: the About entry is a button of the
// window, and it opens the About box with the program's picture and OK.
TEST_F(QuorbisDlgTest, AboutButtonShowsTheAboutBoxWithThePicture) {
  // The About box does not need a started server, so the window is used without its
  // initialisation.
  CQuorbisDlg dialog(ParseServerCommandLine({}));
  dialog.setAttribute(Qt::WA_DontShowOnScreen);
  dialog.show();
  int runs = 0;
  std::string caption;
  QSize picture;
  bool pictureInside = false;
  platform::ui::ScopedModalScript script(CAboutDlg::kTemplateId, [&](platform::ui::Dialog& about) {
    ++runs;
    caption = about.Caption();
    const auto* label = about.ControlAs<QLabel>(CAboutDlg::kIdPicture);
    picture = label->pixmap().size();
    // The picture must lie wholly within the box and leave the OK button free.
    pictureInside = about.rect().contains(label->geometry()) &&
                    !label->geometry().intersects(about.Control(CAboutDlg::kIdOk)->geometry());
    // Ends the modal box; the click on About returns after that.
    EXPECT_TRUE(about.ClickButton(CAboutDlg::kIdOk));
  });
  EXPECT_EQ(dialog.ControlText(CQuorbisDlg::kIdAbout), "About");
  ASSERT_TRUE(dialog.ClickButton(CQuorbisDlg::kIdAbout));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(caption, "About Tarnwell Quorbis");
  // The program's picture, without the band the splash writes its status into.
  EXPECT_EQ(picture, QSize(platform::ui::LoadBitmap(kIdbSplash).width(), kSplashStatusBandTop));
  EXPECT_TRUE(pictureInside);
}

TEST_F(QuorbisDlgTest, VanishedConfigurationStartsOnTheFileTheOperatorChooses) {
  install_->WriteConfiguration("night");
  WriteProfileConfigName("gone");
  std::filesystem::path elsewhere = install_->Root() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // A copy of a working configuration under a name that the configuration folder does not have.
  std::filesystem::copy_file(install_->ConfigDir() / "night.xml", elsewhere / "weekend.xml");
  struct Case {
    std::optional<std::string> choice;  // none: the operator cancels
    bool started;
    std::string name;
  };
  const Case cases[] = {
      {(install_->ConfigDir() / "night.xml").string(), true, "night"},
      // A file from elsewhere is taken into the configuration folder.
      {(elsewhere / "weekend.xml").string(), true, "weekend"},
      {std::nullopt, false, "gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A successful round stores the chosen name in the profile, so the vanished one is set again
    // each time.
    WriteProfileConfigName("gone");
    std::vector<platform::ui::PickerRequest> asked;
    // Records each request and gives the row's choice; an empty choice stands for a cancelled
    // dialog.
    platform::ui::SetPickerScript([&](const platform::ui::PickerRequest& request) {
      asked.push_back(request);
      return c.choice;
    });
    RecordedBoxes boxes;
    // Begins with the opposite of what the row expects, so an outcome that was not written is
    // noticed.
    bool started = !c.started;
    auto dialog = Start({}, started);
    // The script refers to this round's variables and has to go before they do.
    platform::ui::SetPickerScript(nullptr);
    EXPECT_EQ(started, c.started);
    // The operator is asked once, also after cancelling.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].folder, install_->ConfigDir().string());
    EXPECT_EQ(asked[0].filter, "Configuration files (*.xml)");
    if (c.started) {
      EXPECT_EQ(g_strConfigName, c.name);
      EXPECT_EQ(ReadProfileConfigName(), c.name);
      EXPECT_EQ(dialog->m_strConfigPath, (install_->ConfigDir() / (c.name + ".xml")).string());
      // For weekend.xml this proves the copy, since it was not in the configuration folder before.
      EXPECT_TRUE(std::filesystem::exists(install_->ConfigDir() / (c.name + ".xml")));
      EXPECT_TRUE(
          Contains(dialog->ControlText(CQuorbisDlg::kIdStatusPane), "Current Configuration is \"" + c.name + "\""));
    } else {
      ASSERT_FALSE(boxes.boxes.empty());
      EXPECT_EQ(boxes.boxes[0].text.rfind("OnStart: Getting configuration error: ", 0), 0u);
    }
    g_pLog.Reset();
    g_pErrorLog.Reset();
    g_database.Close();
  }
}

TEST_F(QuorbisDlgTest, SplashShowsItsPictureWithTheStatusLineInTheBottomBand) {
  CSplashWnd splash;
  EXPECT_EQ(splash.Text(), "Sending ...");
  ASSERT_TRUE(splash.Create(nullptr, kIdbSplash));
  const QImage picture = platform::ui::LoadBitmap(kIdbSplash);
  EXPECT_EQ(splash.size(), picture.size());
  // The band is the bottom 20 rows with 16 pixels free on each side: a picture of 400 by 300 would
  // give x 16, y 280, width 368.
  EXPECT_EQ(splash.BandRect(), QRect(16, picture.height() - 20, picture.width() - 32, 20));
  // A null text is allowed and clears the line.
  splash.SetText(nullptr);
  EXPECT_EQ(splash.Text(), "");
  splash.SetText("Initializing......");
  EXPECT_EQ(splash.ShownText(), QString("Initializing......"));
  splash.SetText(std::string(200, 'w').c_str());
  // Text wider than the band is shortened for display and ends in the ellipsis character.
  EXPECT_TRUE(splash.ShownText().endsWith(QChar(0x2026)));

  // The text is drawn in dark red inside the band, nowhere else.
  splash.SetText("Initializing......");
  // Draws the window into an image, which is then compared with the bare picture pixel by pixel.
  // What differs is the drawn text.
  const QImage shown = splash.grab().toImage();
  bool redInBand = false;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (shown.pixel(x, y) != picture.pixel(x, y)) {
        EXPECT_TRUE(splash.BandRect().contains(x, y)) << x << "," << y;
        const QColor colour(shown.pixel(x, y));
        // Red must lead green by more than 40 and stay under 200: 128 red with no green passes,
        // while bright red or grey does not. One such pixel is enough, because smoothed edges mix
        // with the picture.
        redInBand = redInBand || (colour.red() > colour.green() + 40 && colour.red() < 200);
      }
  EXPECT_TRUE(redInBand);

  CSplashWnd missing;
  // An unknown bitmap id makes Create fail instead of showing an empty window.
  EXPECT_FALSE(missing.Create(nullptr, 4711));
}

TEST_F(QuorbisDlgTest, PauseButtonPausesAndResumesAndTheHeartbeatTimerWritesTheMinute) {
  RecordedBoxes boxes;
  bool started = false;
  auto dialog = Start({}, started);
  ASSERT_TRUE(started);
  auto* pause = dialog->ControlAs<QPushButton>(CQuorbisDlg::kIdPause);
  ASSERT_TRUE(pause->isEnabled());

  // A running job: the wait dialog comes up with the pause's texts; Cancel
  // leaves the server running.
  g_bSmallActive = true;
  std::vector<std::string> shown;
  {
    // Registered for the first click alone; the later clicks find no running job and open no wait
    // box.
    platform::ui::ScopedModalScript script(CWaitDlg::kTemplateId, [&](platform::ui::Dialog& waiting) {
      shown.push_back(waiting.ControlText(CWaitDlg::kIdMessage) + "|" + waiting.ControlText(CWaitDlg::kIdCancel));
      waiting.ClickButton(CWaitDlg::kIdCancel);
    });
    pause->click();
  }
  g_bSmallActive = false;
  // The message in front of the bar is empty and the button reads "Cancel", where leaving the
  // program shows "Exit now".
  EXPECT_EQ(shown, std::vector<std::string>{"|Cancel"});
  EXPECT_FALSE(dialog->IsSuspended());
  EXPECT_TRUE(Contains(install_->TodaysLog(), "Pause cancelled by the Administrator."));

  // With no job running the pause takes effect within the click.
  pause->click();
  EXPECT_TRUE(dialog->IsSuspended());
  // The flag the rest of the server can see has to change together with the window's own state.
  EXPECT_TRUE(g_bPaused.load());
  EXPECT_EQ(dialog->ControlText(CQuorbisDlg::kIdPause), "Resume");
  pause->click();
  EXPECT_FALSE(dialog->IsSuspended());
  EXPECT_FALSE(g_bPaused.load());
  EXPECT_EQ(dialog->ControlText(CQuorbisDlg::kIdPause), "Pause");

  // Replaced this late so that the start used the real clock; 14:05 is 14 * 60 + 5, the 845
  // expected below.
  platform::FakeClock clock({2026, 3, 5, 14, 5, 40});
  platform::ScopedClock scoped(clock);
  dialog->OnTimer(kTimerHeartbeat);
  EXPECT_EQ(ReadHeartbeatValue("Timer"), "845");
  dialog->Exit(false);
}

// A server started with "stop" waits for its operator, and its heartbeat
// goes on meanwhile: the watchdog's own check, a step every 10 seconds over
// an hour of the clock, never finds it stale, so never ends it to start it
// again running.
TEST_F(QuorbisDlgTest, AServerStartedWithStopKeepsItsHeartbeatForTheWatchdog) {
  platform::FakeClock clock({2026, 3, 5, 14, 0, 0});
  platform::ScopedClock scoped(clock);
  RecordedBoxes boxes;
  bool started = false;
  auto dialog = Start({"stop"}, started);
  ASSERT_TRUE(started);
  ASSERT_TRUE(dialog->IsStopMode());
  // Writes the first heartbeat, from which the watchdog can begin to measure.
  dialog->WriteStartHeartbeat();
  // The watchdog finds a server by its lock, held here by this process; the
  // program it would end is one this process is not.
  auto lock = platform::InstanceLock::TryAcquire(kServerInstanceName);
  ASSERT_TRUE(lock.lock);
  // The path leads nowhere, so even a mistaken restart has no program to start.
  CLumaroDlg watchdog(install_->Root() / "no-such-bin" / "quorbis");
  // 360 steps of ten seconds. The server's timer is due at every fifteenth, just before the
  // watchdog looks, which makes 24 heartbeats in the hour.
  for (int second = 10; second <= 3600; second += 10) {
    clock.Advance(10s);
    if (second % 150 == 0) dialog->OnTimer(kTimerHeartbeat);
    watchdog.OnTimer();
    // Checked at every step, so a failure names the first second at which the heartbeat counted as
    // stale.
    ASSERT_EQ(watchdog.Counters().hang, 0) << "stale after " << second << " s";
  }
  EXPECT_EQ(watchdog.Counters().restarts, 0);
  dialog->Exit(false);
}

TEST_F(QuorbisDlgTest, LogPanesFollowTheDayFilesAcrossARefreshAndCountFailedJobs) {
  // Shortens the waits in the conversion threads so that stopping them does not hold up the test.
  // The settings are global and are put back at the end.
  g_conversionTiming.stopWait = 10ms;
  g_conversionTiming.passSleep = 1ms;
  RecordedBoxes boxes;
  bool started = false;
  auto dialog = Start({}, started);
  ASSERT_TRUE(started);
  auto* logPane = dialog->ControlAs<QPlainTextEdit>(CQuorbisDlg::kIdLogPane);
  auto* errorPane = dialog->ControlAs<QPlainTextEdit>(CQuorbisDlg::kIdErrorLogPane);
  const auto paneHas = [](QPlainTextEdit* pane, const char* part) {
    return pane->toPlainText().contains(QString::fromUtf8(part));
  };
  const auto count = [](QPlainTextEdit* pane, const char* part) {
    return pane->toPlainText().count(QString::fromUtf8(part));
  };
  // Another process appends, through its own handle.
  const auto append = [](const std::filesystem::path& file, const std::string& text) {
    const std::string command = "printf '%s' '" + text + "' >> '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  };
  const std::filesystem::path log = install_->TodaysLogPath();
  const std::filesystem::path errors = install_->TodaysErrorLogPath();

  append(log, "line A\\r\\n");
  // Waiting for line A proves that the pane is already following the file before the refresh
  // disturbs it.
  ASSERT_TRUE(RunUntil([&] { return paneHas(logPane, "line A"); }));
  // Lines B and C are written right before and right after the refresh, where a line could most
  // easily be lost or shown twice. The counts of one below rule out both.
  append(log, "line B  Error: Filename=/in/b.doc\\r\\n");
  append(errors, "only in the error file  Error: Filename=/in/e.doc\\r\\n");
  dialog->ControlAs<QPushButton>(CQuorbisDlg::kIdRefreshLog)->click();
  append(log, "line C  ERROR: FILENAME=/in/c.doc\\r\\n");
  ASSERT_TRUE(RunUntil([&] { return paneHas(logPane, "line C") && paneHas(errorPane, "only in the error"); }));

  for (const char* line : {"line A", "line B", "line C", "Log window has been refreshed"})
    EXPECT_EQ(count(logPane, line), 1) << line << "\n" << logPane->toPlainText().toStdString();
  EXPECT_EQ(count(errorPane, "only in the error file"), 1);
  EXPECT_FALSE(logPane->toPlainText().contains('\r'));
  // Lines B and C count as failed jobs, so the match ignores case. The similar line in the error
  // file adds nothing, or this would be 3.
  EXPECT_EQ(dialog->ItemText(CQuorbisDlg::kIdStatusList, CStatusList::kUnsuccessfulJobsRow, CStatusList::kValueColumn),
            "2");

  // Cleared panes stay empty until new lines arrive; the files keep theirs.
  dialog->ControlAs<QPushButton>(CQuorbisDlg::kIdClearLogs)->click();
  EXPECT_TRUE(logPane->toPlainText().isEmpty());
  append(log, "line D\\r\\n");
  ASSERT_TRUE(RunUntil([&] { return paneHas(logPane, "line D"); }));
  // Line A is still in the file, so its absence shows that the pane goes on from where it was
  // cleared and does not read the file again from its start.
  EXPECT_FALSE(paneHas(logPane, "line A"));
  EXPECT_TRUE(Contains(install_->TodaysLog(), "line A"));
  dialog->Exit(false);
  g_conversionTiming = ConversionTiming{};
}

// A configuration change to another LogPath: the Log pane and the counters
// follow the logs into the new folder without "Refresh Log".
TEST_F(QuorbisDlgTest, LogPaneAndCountersFollowANewLogPath) {
  g_conversionTiming.stopWait = 10ms;
  g_conversionTiming.passSleep = 1ms;
  RecordedBoxes boxes;
  bool started = false;
  auto dialog = Start({}, started);
  ASSERT_TRUE(started);
  auto* logPane = dialog->ControlAs<QPlainTextEdit>(CQuorbisDlg::kIdLogPane);
  const auto paneHas = [&](const char* part) { return logPane->toPlainText().contains(QString::fromUtf8(part)); };
  g_pLog->WriteLine("in the first folder");
  // Makes sure that the pane was reading the old folder before the logs move.
  ASSERT_TRUE(RunUntil([&] { return paneHas("in the first folder"); }));

  const std::filesystem::path moved = install_->VarDir() / "log-moved";
  std::filesystem::create_directories(moved);
  const std::filesystem::path config = install_->ConfigDir() / "default.xml";
  std::string text = testsupport::ReadFile(config);
  const std::string from = "<LogPath>" + install_->LogDir().string() + "</LogPath>";
  // Without a match the replacement below would get an invalid position and throw.
  ASSERT_NE(text.find(from), std::string::npos);
  text.replace(text.find(from), from.size(), "<LogPath>" + moved.string() + "</LogPath>");
  testsupport::WriteFile(config, text);
  // A stop and a new start make the same window read the changed configuration; the log object
  // then points to the new folder.
  ASSERT_TRUE(dialog->StopServer());
  ASSERT_TRUE(dialog->OnStart());
  ASSERT_EQ(g_pLog->Folder(), moved.string());

  g_pLog->WriteLine("Error: Filename=\"/in/late.pdf\", TimeOut.");
  // The pane has to find the new day file by itself, as no button is pressed in between.
  ASSERT_TRUE(RunUntil([&] { return paneHas("late.pdf"); })) << logPane->toPlainText().toStdString();
  EXPECT_EQ(dialog->ItemText(CQuorbisDlg::kIdStatusList, CStatusList::kUnsuccessfulJobsRow, CStatusList::kValueColumn),
            "1");
  dialog->Exit(false);
  g_conversionTiming = ConversionTiming{};
}

TEST_F(QuorbisDlgTest, StoppedMinimizedStartGoesToTheTrayAndItsMenuOpensAndExits) {
  bool started = false;
  std::unique_ptr<CQuorbisDlg> dialog;
  {
    RecordedBoxes boxes;
    // The program's name is passed over, and the switch is understood despite its slashes, dashes
    // and capitals.
    dialog = Start({"quorbis", "stop", "//--MINIMIZED"}, started);
  }
  ASSERT_TRUE(started);
  EXPECT_TRUE(dialog->IsStopMode());
  EXPECT_TRUE(dialog->IsTrayMode());
  EXPECT_FALSE(dialog->isVisible());
  // The icon exists just while the window is in the tray; opening the window removes it again.
  ASSERT_NE(dialog->TrayIcon(), nullptr);
  EXPECT_EQ(dialog->TrayIcon()->ToolTip(), "Quorbis");
  dialog->WriteStartHeartbeat();
  EXPECT_EQ(ReadHeartbeatValue("ProcessID"), std::to_string(::getpid()));
  EXPECT_NE(ReadHeartbeatValue("Running").value_or("-1"), "-1");
  // The buttons that write through the log are logged before "Start".
  ASSERT_TRUE(dialog->ClickButton(CQuorbisDlg::kIdClearLogs));
  ASSERT_TRUE(dialog->ClickButton(CQuorbisDlg::kIdRefreshLog));
  for (const char* line : {"]  : Clear Log\r\n \r\n", "]  : Log window has been refreshed \r\n"})
    EXPECT_TRUE(Contains(install_->TodaysLog(), line)) << line;
  // A stopped server writes its button lines to the log but no start line.
  EXPECT_FALSE(Contains(install_->TodaysLog(), "Quorbis started"));

  // "Open" shows the window and removes the icon; minimising goes back.
  ASSERT_TRUE(dialog->TrayIcon()->Choose(CQuorbisDlg::kIdTrayOpen));
  // The menu choice takes effect through the event loop, so the state is waited for and not read
  // at once.
  ASSERT_TRUE(RunUntil([&] { return !dialog->IsTrayMode(); }));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->TrayIcon(), nullptr);
  dialog->showMinimized();
  ASSERT_TRUE(RunUntil([&] { return dialog->IsTrayMode(); }));
  EXPECT_FALSE(dialog->isVisible());

  // "Exit" from the tray: No keeps everything, Yes ends the stopped server.
  {
    RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdNo; });
    ASSERT_TRUE(dialog->TrayIcon()->Choose(CQuorbisDlg::kIdExit));
    // Waits for the question itself, because the No answer leaves no other change to wait for.
    ASSERT_TRUE(RunUntil([&] { return boxes.boxes.size() == 1; }));
    EXPECT_TRUE(dialog->IsTrayMode());
    EXPECT_NE(ReadHeartbeatValue("Running").value_or("-1"), "-1");
  }
  // The running name and the profile are made to differ, so the last check proves that the exit
  // stores the running one.
  g_strConfigName = "default";
  WriteProfileConfigName("other");
  RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
  ASSERT_TRUE(dialog->TrayIcon()->Choose(CQuorbisDlg::kIdExit));
  // The vanished icon is the sign that the exit went through.
  ASSERT_TRUE(RunUntil([&] { return dialog->TrayIcon() == nullptr; }));
  EXPECT_EQ(boxes.boxes.size(), 1u);
  EXPECT_FALSE(dialog->IsTrayMode());
  EXPECT_EQ(ReadHeartbeatValue("Running"), "-1");
  EXPECT_EQ(ReadProfileConfigName(), "default");
}

TEST_F(QuorbisDlgTest, TerminateImmediatelyIsOfferedForUnfinishedPdfJobRowsOnly) {
  RecordedBoxes boxes;
  bool started = false;
  auto dialog = Start({}, started);
  ASSERT_TRUE(started);
  const int finished = g_pLog->AddJobRow("done.pdf");
  // Writing the report line finishes the job, which frees its row for a later one.
  g_pLog->WriteReportLine(finished);
  const int document = g_pLog->AddJobRow("letter.docx");
  // The capitals show that the file's extension is recognised in any case.
  const int running = g_pLog->AddJobRow("REPORT.PDF");
  ASSERT_GE(finished, CStatusList::kFirstJobRow);
  const auto finishedAgain = g_pLog->AddJobRow("done-again.pdf");  // takes the freed row
  g_pLog->WriteReportLine(finishedAgain);
  // Row numbers start at 0, so row "running" exists once the count is greater than it.
  ASSERT_TRUE(RunUntil([&] { return dialog->ItemCount(CQuorbisDlg::kIdStatusList) > running; }));

  int menus = 0;
  // Picks the first entry of any menu that opens and counts the menus, so no offer goes unnoticed.
  platform::ui::SetPopupMenuScript([&](const std::vector<platform::ui::MenuItem>& items) {
    ++menus;
    EXPECT_EQ(items.size(), 1u);
    return items.empty() ? 0 : items[0].id;
  });
  const struct {
    int row;
    bool offered;
  } cases[] = {{CStatusList::kUnsuccessfulJobsRow, false}, {finishedAgain, false}, {document, false}, {running, true}};
  for (const auto& c : cases) {
    // The counter runs through all rows, so each one is judged by the difference.
    const int before = menus;
    dialog->OnJobListRightClick(c.row, QPoint(10, 10));
    EXPECT_EQ(menus - before, c.offered ? 1 : 0) << c.row;
  }
  platform::ui::SetPopupMenuScript(nullptr);
  EXPECT_TRUE(Contains(g_pLog->GetJobRowStatus(running), "Terminated")) << g_pLog->GetJobRowStatus(running);
  EXPECT_FALSE(Contains(g_pLog->GetJobRowStatus(document), "Terminated"));
  dialog->Exit(false);
}

TEST_F(QuorbisDlgTest, ExitWithARunningJobWaitsInTheWaitDialogUntilExitNow) {
  RecordedBoxes boxes;
  bool started = false;
  auto dialog = Start({}, started);
  ASSERT_TRUE(started);
  // Pretends that a job is running, which makes the exit open its wait box.
  g_bSmallActive = true;
  std::vector<std::string> shown;
  {
    platform::ui::ScopedModalScript script(CWaitDlg::kTemplateId, [&](platform::ui::Dialog& waiting) {
      shown.push_back(waiting.ControlText(CWaitDlg::kIdMessage) + "|" + waiting.ControlText(CWaitDlg::kIdCancel));
      // This is the button labelled "Exit now": the exit goes on although the flag is still up.
      waiting.ClickButton(CWaitDlg::kIdCancel);
    });
    dialog->Exit(false);
  }
  g_bSmallActive = false;
  EXPECT_EQ(shown, std::vector<std::string>{"|Exit now"});
  const std::string log = install_->TodaysLog();
  // Both lines are expected: the wait was announced, and the exit was carried out without the job
  // having ended.
  EXPECT_TRUE(Contains(log, "Exit: Waiting for the current files to be processed...")) << log;
  EXPECT_TRUE(Contains(log, "Exit Quorbis")) << log;
}

TEST_F(QuorbisDlgTest, ScriptedClicksPauseKillAQueuedJobResumeAndExit) {
  RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
  bool started = false;
  auto dialog = Start({}, started);
  ASSERT_TRUE(started);
  // The pause comes first, so that no job thread takes the record before the jobs window lists it.
  ASSERT_TRUE(dialog->ClickButton(CQuorbisDlg::kIdPause));
  ASSERT_TRUE(dialog->IsSuspended());

  // Queued while paused: nothing takes it before the dialog does.
  const std::filesystem::path source = install_->Root() / "queued.docx";
  testsupport::WriteFile(source, "document");
  {
    auto job = std::make_unique<_JOB_RECORD>();
    job->file_path = source.string();
    // The queues are shared with the server's threads, so this lock is held for every access. The
    // block releases it before the jobs window is opened.
    std::lock_guard lock(g_csQueues);
    ASSERT_TRUE(g_creatorQueue.Add(42, std::move(job)));
  }
  std::vector<std::string> listed;
  {
    platform::ui::ScopedModalScript script(CCurrentJobsDlg::kTemplateId, [&](platform::ui::Dialog& jobs) {
      for (int row = 0; row < jobs.ItemCount(CCurrentJobsDlg::kIdList); ++row)
        listed.push_back(jobs.ItemText(CCurrentJobsDlg::kIdList, row, 0));
      jobs.ClickButton(CCurrentJobsDlg::kIdSelectAll);
      jobs.ClickButton(CCurrentJobsDlg::kIdKill);
    });
    ASSERT_TRUE(dialog->ClickButton(CQuorbisDlg::kIdViewKillJob));
  }
  // One row is listed, and its first column names the queue the job waits in, not the file.
  EXPECT_EQ(listed, std::vector<std::string>{"Creator"});
  {
    std::lock_guard lock(g_csQueues);
    // Killing a queued job takes its record out of the queue.
    EXPECT_FALSE(g_creatorQueue.Contains(42));
  }
  // The job is dropped but the operator's document stays where it was.
  EXPECT_TRUE(std::filesystem::exists(source));

  // The same button resumes, since its meaning follows the suspended state.
  ASSERT_TRUE(dialog->ClickButton(CQuorbisDlg::kIdPause));
  EXPECT_FALSE(dialog->IsSuspended());
  // The recorder answers the exit question with Yes, so this one click ends the server.
  ASSERT_TRUE(dialog->ClickButton(CQuorbisDlg::kIdExit));
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(ReadHeartbeatValue("Running"), "-1");
  const std::string log = install_->TodaysLog();
  for (const char* line : {"Paused", "Resumed", "Exit Quorbis"}) EXPECT_TRUE(Contains(log, line)) << line;
}
