/*
 * Builds the server's main window and carries the server from start to exit through it. The
 * constructor only makes the controls and an empty timer set; OnInitDialog then runs InitServer,
 * which empties the queues, settles the configuration, opens the logs, connects the database and,
 * unless stop mode is on, starts the worker threads, with the timers last. The panes share one
 * rectangle, and m_nCurrentPane records which is visible. g_strConfigName and m_strConfigPath
 * describe the same configuration, so a change to one needs the other. Exit reverses the start:
 * timers first, then the server, then the window.
 */
#include "server/ui/QuorbisDlg.h"

#include <unistd.h>

#include <QEventLoop>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base/Clock.h"
#include "platform/base/MessageBox.h"
#include "platform/base/SystemDir.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/log/ServerLog.h"
#include "server/core/log/ServerState.h"
#include "server/ui/AboutDlg.h"
#include "server/ui/AppProfile.h"
#include "server/ui/CurrentJobsDlg.h"
#include "platform/ui/Pickers.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WindowThread.h"
#include "server/ui/OfficeCheck.h"
#include "server/ui/ServerResources.h"
#include "server/ui/SplashWnd.h"
#include "server/ui/StatusListModel.h"
#include "server/ui/WaitDlg.h"

using namespace std::chrono_literals;

namespace {

constexpr char kOfficeQuestion[] =
    "Microsoft Office is not installed.\n Creation from MS Office documents will not work unless you have some "
    "other application to print them.\n Implement Creation anyway?";

// The path is cut to 260 characters, and a link that cannot be read gives an empty string.
// WriteStartHeartbeat stores the result as the "Running" value.
std::string ModulePath() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string().substr(0, 260);
}

}  // namespace

// The timer object comes after the controls and holds no timer yet; StartTimers sets them at the
// end of InitServer, so OnTimer does not run against a half-started server.
CQuorbisDlg::CQuorbisDlg(ServerCommandLine commandLine) : m_commandLine(std::move(commandLine)) {
  m_pStatusList = &m_statusList;
  BuildControls();
  m_timers = std::make_unique<platform::ui::WindowTimers>([this](int id) { OnTimer(id); });
}

// The tray icon and the timers go first, because both hold callbacks that lead back into this
// window.
CQuorbisDlg::~CQuorbisDlg() {
  m_pTrayIcon.reset();
  m_timers.reset();
  // The log must not keep writing into a list that goes away with the window.
  if (const auto log = g_pLog.Get()) log->AttachStatusList(nullptr);
}

namespace {

using platform::ui::ControlKind;

// Template 102 in dialog units. The buttons of the left group and the view
// switches stay where they are; the right group follows the right edge; the
// panes fill the rest. Buttons whose commands the server does not offer yet
// are disabled.
const platform::ui::DialogTemplate kMainTemplate{
    CQuorbisDlg::kTemplateId,
    kWindowCaption,
    {560, 290},
    {
        {CQuorbisDlg::kIdClearLogs, ControlKind::Button, "Clear Logs", {7, 7, 54, 15}},
        {CQuorbisDlg::kIdPause, ControlKind::Button, "Pause", {65, 7, 54, 15}},
        {CQuorbisDlg::kIdViewKillJob, ControlKind::Button, "View / Kill Job", {123, 7, 66, 15}},
        {CQuorbisDlg::kIdScheduleConfig, ControlKind::Button, "Schedule Config", {193, 7, 66, 15}},
        {CQuorbisDlg::kIdScheduleFile, ControlKind::Button, "Schedule File", {263, 7, 60, 15}},
        {CQuorbisDlg::kIdConfig, ControlKind::Button, "Config", {327, 7, 40, 15}},
        {CQuorbisDlg::kIdConfigOptions, ControlKind::Button, "Config Options", {371, 7, 64, 15}},
        {CQuorbisDlg::kIdEmailAuthorization, ControlKind::Button, "Email Authorization", {439, 7, 80, 15}},
        {CQuorbisDlg::kIdExit, ControlKind::Button, "Exit", {523, 7, 30, 15}},
        {CQuorbisDlg::kIdViewStatus, ControlKind::PushCheck, "Status", {7, 27, 54, 15}},
        {CQuorbisDlg::kIdViewLog, ControlKind::PushCheck, "Log", {65, 27, 54, 15}},
        {CQuorbisDlg::kIdViewReport, ControlKind::PushCheck, "Report", {123, 27, 54, 15}},
        {CQuorbisDlg::kIdViewErrorLog, ControlKind::PushCheck, "Error Log", {181, 27, 54, 15}},
        {CQuorbisDlg::kIdRefreshLog, ControlKind::Button, "Refresh Log", {247, 27, 60, 15}},
        {CQuorbisDlg::kIdAbout, ControlKind::Button, "About", {523, 27, 30, 15}},
        {CQuorbisDlg::kIdShowStatus, ControlKind::Button, "Status", {0, 0, 10, 10}, {.visible = false}},
        {CQuorbisDlg::kIdShowLog, ControlKind::Button, "Log", {0, 0, 10, 10}, {.visible = false}},
        {CQuorbisDlg::kIdShowReport, ControlKind::Button, "Report", {0, 0, 10, 10}, {.visible = false}},
        {CQuorbisDlg::kIdStatusPane, ControlKind::MultiLineEdit, "", {7, 47, 546, 236}, {.readOnly = true}},
        {CQuorbisDlg::kIdLogPane, ControlKind::MultiLineEdit, "", {7, 47, 546, 236}, {.readOnly = true}},
        {CQuorbisDlg::kIdStatusList, ControlKind::ListView, "", {7, 47, 546, 236}},
        {CQuorbisDlg::kIdErrorLogPane, ControlKind::MultiLineEdit, "", {7, 47, 546, 236}, {.readOnly = true}},
    },
    {.resizable = true, .noEscape = true}};

constexpr LAYOUT_EDGE_RULE TopOf(int id) { return {kLayoutOffset, id, kEdgeTop}; }

}  // namespace

// A control named by TopOf stands earlier in the table than the rule that refers to it; keep that
// order when adding rules. Of the panes only the log pane has a rule, and OnSize copies its
// rectangle to the others.
const LAYOUT_CONTROL_RULE CQuorbisDlg::kLayoutRules[15] = {
    {kIdClearLogs, kFromClientLeft, kFromClientTop, kKeepWidth, kKeepHeight},
    {kIdPause, kFromClientLeft, kFromClientTop, kKeepWidth, kKeepHeight},
    {kIdViewKillJob, kFromClientLeft, kFromClientTop, kKeepWidth, kKeepHeight},
    {kIdExit, kFromClientRight, kFromClientTop, kKeepWidth, kKeepHeight},
    {kIdEmailAuthorization, kFromClientRight, kFromClientTop, kKeepWidth, kKeepHeight},
    {kIdConfigOptions, kFromClientRight, kFromClientTop, kKeepWidth, kKeepHeight},
    {kIdConfig, kFromClientRight, kFromClientTop, kKeepWidth, kKeepHeight},
    {kIdScheduleFile, kFromClientRight, kFromClientTop, kKeepWidth, kKeepHeight},
    {kIdScheduleConfig, kFromClientRight, kFromClientTop, kKeepWidth, kKeepHeight},
    {kIdAbout, kFromClientRight, TopOf(kIdExit), kKeepWidth, kKeepHeight},
    {kIdViewStatus, kFromClientLeft, TopOf(kIdClearLogs), kKeepWidth, kKeepHeight},
    {kIdViewLog, kFromClientLeft, TopOf(kIdPause), kKeepWidth, kKeepHeight},
    {kIdViewReport, kFromClientLeft, TopOf(kIdViewKillJob), kKeepWidth, kKeepHeight},
    {kIdViewErrorLog, kFromClientLeft, TopOf(kIdViewKillJob), kKeepWidth, kKeepHeight},
    {kIdLogPane, kFromClientLeft, TopOf(kIdViewReport), kFromClientRight, kFromClientBottom},
};

// The template is created first, since the pane pointers, the command handlers and the layout
// rules all refer to its controls by id.
void CQuorbisDlg::BuildControls() {
  RegisterServerResources();
  Create(kMainTemplate);
  setWindowIcon(platform::ui::LoadIcon(kIdiMainIcon));
  m_pStatusPane = ControlAs<QPlainTextEdit>(kIdStatusPane);
  m_pLogPane = ControlAs<QPlainTextEdit>(kIdLogPane);
  m_pErrorLogPane = ControlAs<QPlainTextEdit>(kIdErrorLogPane);
  m_pStatusView = ControlAs<QTableView>(kIdStatusList);
  // The model works on m_statusList itself, the list that the log is also given, so the list must
  // live as long as the model does.
  m_statusModel = std::make_unique<CStatusListModel>(m_statusList);
  m_pStatusView->setModel(m_statusModel.get());
  m_pStatusView->setShowGrid(true);
  m_pStatusView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_pStatusView->horizontalHeader()->setStretchLastSection(false);
  m_pStatusView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_pStatusView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = m_pStatusView->indexAt(at);
    // A click beside the rows gives an invalid index and opens no menu. The position is relative
    // to the viewport, not to the whole table with its headers, so the viewport has to convert it
    // to screen coordinates.
    if (index.isValid()) OnJobListRightClick(index.row(), m_pStatusView->viewport()->mapToGlobal(at));
  });
  m_pStatusView->verticalHeader()->setDefaultSectionSize(m_pStatusView->fontMetrics().height() + 6);
  for (int column = 0; column < CStatusList::kColumns; ++column) m_pStatusView->setColumnWidth(column, 300);

  // Empties the two panes on screen; the log files are not truncated here.
  OnCommand(kIdClearLogs, [this] {
    g_pLog->WriteLine("Clear Log\r\n");
    m_pLogPane->clear();
    m_pErrorLogPane->clear();
  });
  OnCommand(kIdExit, [this] { OnCancel(); });
  OnCommand(kIdAbout, [this] {
    CAboutDlg about(this);
    about.DoModal();
  });
  OnCommand(kIdRefreshLog, [this] { RefreshLogView(); });
  OnCommand(kIdViewKillJob, [this] {
    CCurrentJobsDlg jobs(this);
    jobs.DoModal();
  });
  OnCommand(kIdPause, [this] { PauseServer(""); });
  // Enabled once their editors exist.
  OnCommand(kIdConfig, [this] { ChangeConfiguration(); });
  OnCommand(kIdConfigOptions, [this] { SwitchConfiguration(); });
  OnCommand(kIdScheduleConfig, [this] { OnScheduleConfig(); });
  OnCommand(kIdScheduleFile, [this] { OnScheduleFile(); });
  OnCommand(kIdEmailAuthorization, [this] { OnEmailAuthorization(); });
  OnCommand(kIdViewStatus, [this] { ShowView(kPaneStatus); });
  OnCommand(kIdViewLog, [this] { ShowView(kPaneLog); });
  OnCommand(kIdViewReport, [this] { ShowView(kPaneReport); });
  OnCommand(kIdViewErrorLog, [this] { ShowView(kPaneErrorLog); });
  // The three hidden buttons change the pane through ShowPane and so leave the view switches as
  // they are, unlike the visible switches above, which go through ShowView.
  OnCommand(kIdShowStatus, [this] { ShowPane(kPaneStatus); });
  OnCommand(kIdShowLog, [this] { ShowPane(kPaneLog); });
  OnCommand(kIdShowReport, [this] { ShowPane(kPaneReport); });

  m_layout.Init(this, nullptr, kLayoutRules, std::size(kLayoutRules));
  ShowView(kPaneStatus);
}

// A resize can arrive before BuildControls has fetched the pane pointers, hence the null checks.
// The layout must run first, because the other panes copy the log pane's new rectangle.
void CQuorbisDlg::OnSize(int, int) {
  m_layout.Layout();
  // The other panes lie where the log pane lies.
  if (!m_pLogPane) return;
  const QRect placement = m_pLogPane->geometry();
  for (QWidget* pane : std::initializer_list<QWidget*>{m_pStatusPane, m_pStatusView, m_pErrorLogPane})
    if (pane) pane->setGeometry(placement);
  if (m_nCurrentPane == kPaneErrorLog)
    ShowView(kPaneErrorLog);
  else
    ShowPane(m_nCurrentPane);
}

void CQuorbisDlg::ShowPane(int pane) {
  if (pane < kPaneStatus || pane > kPaneErrorLog) return;
  // The position in this array is the pane number, so its order must match the kPane constants and
  // the switches array in ShowView.
  const int panes[] = {kIdStatusPane, kIdLogPane, kIdStatusList, kIdErrorLogPane};
  for (int k = 0; k < 4; ++k) ShowControl(panes[k], k == pane);
  m_nCurrentPane = pane;
}

void CQuorbisDlg::ShowView(int pane) {
  if (pane < kPaneStatus || pane > kPaneErrorLog) return;
  ShowPane(pane);
  const int switches[] = {kIdViewStatus, kIdViewLog, kIdViewReport, kIdViewErrorLog};
  // All four switches are set each time, so clicking the one that is already down leaves it down
  // instead of showing a pane with no switch pressed.
  for (int k = 0; k < 4; ++k) SetChecked(switches[k], k == pane);
}

void CQuorbisDlg::ShowSplash() {
  // Nobody sees a splash without a desktop: the start does not wait for it.
  if (!platform::ui::HasDesktop()) return;
  CSplashWnd splash;
  if (!splash.Create(this, kIdbSplash)) return;
  splash.SetText("Initializing......");
  // A local event loop keeps the splash painted for two seconds while user input is held back, so
  // no button of the main window can be used before InitServer has run.
  QEventLoop pause;
  QTimer::singleShot(2s, &pause, &QEventLoop::quit);
  pause.exec(QEventLoop::ExcludeUserInputEvents);
  splash.Destroy();
}

// Returning false makes the program end with its failure status without entering the main loop.
// The tray mode and the heartbeat come only after InitServer has succeeded, so a failed start does
// not replace the heartbeat values of the previous run.
bool CQuorbisDlg::OnInitDialog() {
  m_bFailed = 0;
  ShowSplash();
  ShowView(kPaneStatus);
  // "minimized" on the command line puts the window into the tray.
  if (!m_commandLine.minimized) showMaximized();
  if (!InitServer()) {
    platform::ShowMessageBox("Initialization Failed - try again later. If it repeats report to " + SupportAddress(),
                             kMessageCaption, platform::kMbOk);
    return false;
  }
  if (m_commandLine.minimized) SetTrayMode(true);
  QTimer::singleShot(1s, this, [this] { WriteStartHeartbeat(); });
  return true;
}

// The old "Running" value has to be read before it is overwritten below, or each start would look
// like a restart. A missing or empty value counts as a normal start. Stop mode skips the log line
// but still writes the values.
void CQuorbisDlg::WriteStartHeartbeat() {
  const std::string running = ReadHeartbeatValue("Running").value_or("");
  // A value other than "-1" means the previous server ended without its exit.
  if (!m_bStopMode) g_pLog->WriteLine(running != "-1" && !running.empty() ? "Quorbis restarted" : "Quorbis started");
  const platform::LocalTime now = platform::Clock().Local();
  WriteHeartbeatValue("Running", ModulePath());
  WriteHeartbeatValue("ProcessID", std::to_string(::getpid()));
  // The value is the minute of the day: 13:45 gives 13 * 60 + 45 = 825.
  WriteHeartbeatValue("Timer", std::to_string(now.hour * 60 + now.minute));
}

// The order matters: the system folder is needed before any configuration path can be formed, the
// configuration before its logs are opened, and the logs before the database is connected. False
// leaves the timers unset and makes OnInitDialog report the failure.
bool CQuorbisDlg::InitServer() {
  // The socket layer and COM need no start-up here.
  {
    // The queues' lock first, as everywhere.
    std::lock_guard queues(g_csQueues);
    std::lock_guard incoming(g_csIncoming);
    g_creatorQueue.Clear();
    g_smallQueue.Clear();
    g_largeQueue.Clear();
    g_incomingJobs.clear();
    g_ticketJobs.clear();
  }
  m_bSuspended = 0;
  g_pLog.Reset();
  g_pErrorLog.Reset();

  m_statusList.BuildFixedRows(platform::Clock().Local());

  g_strConfigName = ReadProfileConfigName();
  // A stored name that cannot be used falls back to "default", which RestoreDefaultConfiguration
  // then tries to provide. A name from the command line replaces either one further down.
  if (!IsUsableConfigName(g_strConfigName)) g_strConfigName = "default";
  m_strSystemDir = platform::StripTrailingSeparators(platform::SystemDir().string());
  RestoreDefaultConfiguration();
  m_strConfigPath = ConfigFilePath(m_strSystemDir, g_strConfigName);
  ApplyCommandLine();
  // This runs after ApplyCommandLine, so a configuration named on the command line is also stored
  // for the next start and becomes the base configuration.
  WriteProfileConfigName(g_strConfigName);
  g_strBaseConfigName = g_strConfigName;

  // The configuration's logs are open before the database is connected: why
  // the connection failed goes into the day's Error log. The buttons of a
  // server started with "stop" write through them as well.
  OpenLogsWithoutStart();
  if (!ConnectServerDatabase(SupportAddress())) return false;

  if (m_bStopMode) {
    // Stop mode skips OnStart and StartThreads, but the office check and the timers below still
    // run.
    m_bSuspended = 1;
    SetControlText(kIdPause, "Start");
    SetControlText(kIdStatusPane, "Server is stopped. Please click \"Start\" button to start");
  } else {
    // The name is kept because reading the schedule can put the scheduled configuration in its
    // place; it is restored below, together with its path, when the command line named it.
    const std::string given = g_strConfigName;
    ReadScheduleConfiguration();
    if (m_bConfigFromCommandLine && m_scheduleEnd != 0) {
      // The configuration named on the command line runs until the
      // scheduled one would have ended.
      if (!InsertCommandLineSchedule(given)) return false;
      g_strConfigName = given;
      m_strConfigPath = ConfigFilePath(m_strSystemDir, g_strConfigName);
    }
    if (!OnStart()) return false;
    StartThreads();
  }

  ShowView(kPaneStatus);
  CheckOffice();
  StartTimers();
  return true;
}

void CQuorbisDlg::RestoreDefaultConfiguration() {
  const std::string folder = m_strSystemDir + "/" + ConfigFolder;
  // The backup is copied only when default.xml cannot be opened. Overwriting covers a file that
  // exists but is unreadable, and a failed copy is ignored here.
  if (std::ifstream(folder + "/default.xml").is_open()) return;
  std::error_code ec;
  std::filesystem::copy_file(folder + "/backup.xml", folder + "/default.xml",
                             std::filesystem::copy_options::overwrite_existing, ec);
}

// A refused name is only reported: the name from the profile stays in force, and the start goes
// on.
void CQuorbisDlg::ApplyCommandLine() {
  m_bStopMode = m_commandLine.stopMode ? 1 : 0;
  if (m_commandLine.refusedConfigName)
    platform::ShowMessageBox("The configuration name \"" + *m_commandLine.refusedConfigName +
                                 "\" given on the command line cannot name a configuration file; it is ignored",
                             kMessageCaption, platform::kMbOk);
  if (m_commandLine.configName) {
    g_strConfigName = *m_commandLine.configName;
    m_strConfigPath = ConfigFilePath(m_strSystemDir, g_strConfigName);
    m_bConfigFromCommandLine = true;
  }
}

// Adds a one-off entry from the current minute to m_scheduleEnd, with an id one above the highest
// in use. At 14:20:37 with an end of 18:00:00, the entry runs from 14:20:00 to 18:00:00. The
// seconds of the start are dropped, so the entry is already in force when it is written. The
// caller must have made sure that m_scheduleEnd is not 0.
bool CQuorbisDlg::InsertCommandLineSchedule(const std::string& name) {
  const platform::LocalTime now = platform::Clock().Local();
  const platform::LocalTime end = platform::ToLocalTime(std::chrono::system_clock::from_time_t(m_scheduleEnd));
  const std::int64_t id = ReadHighestScheduleConfigId();
  if (!InsertOneOffScheduleConfig(id + 1, name, ScheduleDateText(now), ScheduleClockText(now.hour, now.minute, 0),
                                  ScheduleClockText(end.hour, end.minute, end.second))) {
    platform::ShowMessageBox("Cannot access the database file, try again later", kMessageCaption, platform::kMbOk);
    return false;
  }
  return true;
}

// Only the answer No changes anything: it clears m_bOfficeCreation, and the server runs on without
// that kind of creation.
void CQuorbisDlg::CheckOffice() {
  if (IsOfficeInstalled()) return;
  if (platform::ShowMessageBox(kOfficeQuestion, kMessageCaption, platform::kMbYesNo) == platform::kIdNo)
    m_bOfficeCreation = 0;
}

void CQuorbisDlg::StartTimers() {
  m_timers->SetTimer(kTimerSchedule, kScheduleTimerPeriod);
  m_timers->SetTimer(kTimerThreadWatch, kThreadWatchTimerPeriod);
  m_timers->SetTimer(kTimerHeartbeat, kHeartbeatTimerPeriod);
  m_timers->SetTimer(kTimerMode, kModeTimerPeriod);
}

// The result is dropped, so the caller cannot tell how the wait ended; WaitForJobsToFinish runs
// the same dialog and returns it.
void CQuorbisDlg::WaitForRunningJobs() { (void)RunWaitDlg("", "Exit now", this); }

void CQuorbisDlg::OnJobListRightClick(int row, QPoint globalPos) {
  // Rows before kFirstJobRow are not jobs and get no menu.
  if (row < CStatusList::kFirstJobRow) return;
  const std::string status = ItemText(kIdStatusList, row, CStatusList::kStatusColumn);
  if (status.find("Finished") != std::string::npos) return;
  std::string name = ItemText(kIdStatusList, row, CStatusList::kValueColumn);
  // Lower case lets "Report.PDF" pass the suffix test below. The unsigned char parameter matters,
  // because tolower is undefined for negative values, which bytes outside ASCII can be.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Only a conversion can be ended from here.
  if (name.size() < 3 || name.compare(name.size() - 3, 3, "pdf") != 0) return;
  const int chosen =
      platform::ui::TrackPopupMenu(this, {{kIdTerminateImmediately, "Terminate Immediately"}}, globalPos);
  // Closing the menu without a choice ends here, and the job is left alone.
  if (chosen != kIdTerminateImmediately) return;
  // The row that was clicked, also when the selection moved meanwhile.
  if (const auto log = g_pLog.Get()) log->MarkJobTerminated(row);
}

bool CQuorbisDlg::WaitForJobsToFinish(const std::string& text, const std::string& button) {
  return RunWaitDlg(text, button, this);
}

void CQuorbisDlg::SetPauseButtonText(const std::string& text) { SetControlText(kIdPause, text); }

void CQuorbisDlg::WriteHeartbeatTimer(const std::string& minutes) { WriteHeartbeatValue("Timer", minutes); }

void CQuorbisDlg::OnCancel() { Exit(true); }

// The question is asked only with confirm set, and answering anything but Yes leaves the server
// untouched. After a failure there is no question, and "Running" keeps its value instead of "-1",
// so the next start logs a restart.
void CQuorbisDlg::Exit(bool confirm) {
  if (!m_bFailed) {
    if (confirm && platform::ShowMessageBox("Do you really want to exit Tarnwell Quorbis?", kMessageCaption,
                                            platform::kMbYesNo) != platform::kIdYes)
      return;
    WriteHeartbeatValue("Running", "-1");
  }
  // The timers stop first, so no tick can start new work while ShutDownServer waits for jobs and
  // ends the threads.
  for (const int id : m_timers->Ids()) m_timers->KillTimer(id);
  // Jobs waited for and saved, every thread ended, the configuration name
  // kept, the logs closed, and the watchdog ended unless a thread failed.
  ShutDownServer();
  // This emits the finished signal, on which the application quits its main loop, so it must come
  // after the shutdown.
  QDialog::done(QDialog::Rejected);
  // The icon goes with the window.
  m_bTrayMode = false;
  m_pTrayIcon.reset();
}

void CQuorbisDlg::ShowStatusText(const std::string& text) { SetControlText(kIdStatusPane, text); }

// Closing the window exits without the question that the Exit button and the tray menu ask through
// OnCancel.
void CQuorbisDlg::OnCloseRequest() { Exit(false); }

void CQuorbisDlg::ShowLogViewText(LogViewText text) {
  // Only the window thread touches the panes; a window that is gone by then
  // drops the text.
  QPointer<CQuorbisDlg> self(this);
  platform::ui::PostToWindowThread([self, text = std::move(text)] {
    if (!self) return;
    AppendToPane(self->m_pLogPane, text.log);
    AppendToPane(self->m_pErrorLogPane, text.error);
  });
}

void CQuorbisDlg::AppendToPane(QPlainTextEdit* pane, const std::string& text) {
  if (pane == nullptr || text.empty()) return;
  // The files end their lines with CR LF; the pane breaks lines at LF.
  std::string lines;
  lines.reserve(text.size());
  for (const char c : text)
    if (c != '\r') lines += c;
  // A separate cursor leaves the operator's selection in the pane alone. insertText starts no new
  // paragraph, so text that arrives in pieces continues an unfinished line.
  QTextCursor end(pane->document());
  end.movePosition(QTextCursor::End);
  end.insertText(QString::fromUtf8(lines.data(), static_cast<qsizetype>(lines.size())));
  // Each piece scrolls the pane to its end, so the newest lines are in view.
  if (QScrollBar* bar = pane->verticalScrollBar()) bar->setValue(bar->maximum());
}

void CQuorbisDlg::SaveConfigurationName() { WriteProfileConfigName(g_strConfigName); }

// The flag is set before anything else, because UpdateTrayIcon reads it to decide whether to
// create or remove the icon, and changeEvent reads it to avoid entering tray mode twice. Asking
// for the current mode does nothing.
void CQuorbisDlg::SetTrayMode(bool tray) {
  if (tray == m_bTrayMode) return;
  m_bTrayMode = tray;
  UpdateTrayIcon();
  if (tray)
    hide();
  else
    showMaximized();
}

void CQuorbisDlg::UpdateTrayIcon() {
  if (!m_bTrayMode) {
    m_pTrayIcon.reset();
    return;
  }
  // An icon that is already there is kept, so repeated calls do not add a second one.
  if (m_pTrayIcon) return;
  // The menu's commands come back through the window thread's loop, never
  // from inside the icon's own signal.
  QPointer<CQuorbisDlg> self(this);
  m_pTrayIcon = std::make_unique<platform::ui::TrayIcon>(
      platform::ui::LoadIcon(kIdiTrayIcon), "Quorbis",
      std::vector<platform::ui::MenuItem>{{kIdTrayOpen, "Open"}, {0, ""}, {kIdExit, "Exit"}}, [self](int id) {
        // Exit destroys m_pTrayIcon; run directly from this callback, it would delete the icon
        // while the icon's own code is still on the stack.
        platform::ui::PostToWindowThread([self, id] {
          if (!self) return;
          if (id == kIdTrayOpen) self->OnTrayOpen();
          if (id == kIdExit) self->OnCancel();
        });
      });
  m_pTrayIcon->SetDoubleClickCommand(kIdTrayOpen);
  m_pTrayIcon->Show();
}

void CQuorbisDlg::OnTrayOpen() {
  SetTrayMode(false);
  raise();
  activateWindow();
}

void CQuorbisDlg::changeEvent(QEvent* event) {
  platform::ui::Dialog::changeEvent(event);
  // Minimising puts the window into the tray; hidden only after the state
  // change has run its course.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && !m_bTrayMode) {
    QPointer<CQuorbisDlg> self(this);
    QTimer::singleShot(0, this, [self] {
      // The window may have been restored before this runs, so its state is checked again;
      // otherwise a window just reopened would vanish into the tray.
      if (self && self->isMinimized()) self->SetTrayMode(true);
    });
  }
}

// Serves a show request from another start of the program. Leaving the tray already shows the
// window maximised, so showNormal acts only on a window that is still hidden or minimised.
void CQuorbisDlg::RestoreWindow() {
  if (m_bTrayMode) SetTrayMode(false);
  if (!isVisible() || isMinimized()) showNormal();
  raise();
  activateWindow();
}

void CQuorbisDlg::ConfigurationChosen(const std::string& name) {
  // Storing the name here makes the next start use the chosen configuration.
  WriteProfileConfigName(name);
  SetControlText(kIdStatusPane, StatusText());
}

// Both parameters are changed only for a usable choice. After a cancelled picker or a file name
// that cannot serve as a configuration name, the caller's values stand.
void CQuorbisDlg::ChooseConfigurationFile(std::string& name, std::string& path) {
  const std::string folder = m_strSystemDir + "/" + ConfigFolder;
  const std::optional<std::string> chosen =
      platform::ui::ChooseOpenFile(this, "Choose a Configuration File", folder, "Configuration files (*.xml)");
  if (!chosen) return;
  const std::filesystem::path file(*chosen);
  // Only the last extension is removed: "night.v2.xml" gives the name "night.v2".
  const std::string stem = file.stem().string();
  if (!IsUsableConfigName(stem)) return;
  name = stem;
  path = file.string();
  // A file from elsewhere is taken into the configuration folder, so the
  // next start (which finds configurations by name there) finds it too; a
  // configuration of that name already there is never replaced.
  const std::filesystem::path inFolder = std::filesystem::path(ConfigFilePath(m_strSystemDir, stem));
  std::error_code ec;
  // The path moves to the configuration folder only if the copy was made. If that name is taken
  // there or the copy fails, path stays on the file the operator picked. With copy_options::none
  // the copy also refuses a target that appeared after the exists check.
  if (file.parent_path() != inFolder.parent_path() && !std::filesystem::exists(inFolder, ec) &&
      std::filesystem::copy_file(file, inFolder, std::filesystem::copy_options::none, ec))
    path = inFolder.string();
}
