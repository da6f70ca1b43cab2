#include "server/ui/QuorbisDlg.h"

#include <unistd.h>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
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
#include "server/ui/AppProfile.h"
#include "server/ui/OfficeCheck.h"
#include "server/ui/StatusListModel.h"
#include "server/ui/WaitDlg.h"

using namespace std::chrono_literals;

namespace {

constexpr char kOfficeQuestion[] =
    "Microsoft Office is not installed.\n Creation from MS Office documents will not work unless you have some "
    "other application to print them.\n Implement Creation anyway?";

std::string ModulePath() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string().substr(0, 260);
}

}  // namespace

CQuorbisDlg::CQuorbisDlg(ServerCommandLine commandLine) : m_commandLine(std::move(commandLine)) {
  setWindowTitle(QString::fromUtf8(kWindowCaption));
  setSizeGripEnabled(true);
  m_pStatusList = &m_statusList;
  BuildControls();
  m_timers = std::make_unique<platform::ui::WindowTimers>([this](int id) { OnTimer(id); });
}

CQuorbisDlg::~CQuorbisDlg() {
  m_timers.reset();
  // The log must not keep writing into a list that goes away with the window.
  if (const auto log = g_pLog.Get()) log->AttachStatusList(nullptr);
}

void CQuorbisDlg::BuildControls() {
  auto* layout = new QVBoxLayout(this);

  auto* buttons = new QHBoxLayout;
  const std::pair<int, const char*> buttonTexts[] = {
      {kIdRefreshLog, "Refresh Log"},
      {kIdClearLogs, "Clear Logs"},
      {kIdPause, "Pause"},
      {kIdViewKillJob, "View / Kill Job"},
      {kIdScheduleConfig, "Schedule Config"},
      {kIdScheduleFile, "Schedule File"},
      {kIdConfig, "Config"},
      {kIdConfigOptions, "Config Options"},
      {kIdEmailAuthorization, "Email Authorization"},
      {kIdExit, "Exit"},
  };
  for (const auto& [id, text] : buttonTexts) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setAutoDefault(false);
    // Buttons whose commands the server does not offer yet stay disabled.
    button->setEnabled(id == kIdClearLogs || id == kIdPause || id == kIdExit);
    BindControl(id, button);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  layout->addLayout(buttons);

  auto* views = new QHBoxLayout;
  auto* viewGroup = new QButtonGroup(this);
  const std::pair<int, const char*> viewTexts[] = {
      {kIdViewStatus, "Status"}, {kIdViewLog, "Log"}, {kIdViewReport, "Report"}, {kIdViewErrorLog, "Error Log"}};
  int pane = kPaneStatus;
  for (const auto& [id, text] : viewTexts) {
    auto* view = new QPushButton(QString::fromUtf8(text), this);
    view->setCheckable(true);
    view->setAutoDefault(false);
    viewGroup->addButton(view, pane);
    BindControl(id, view);
    views->addWidget(view);
    ++pane;
  }
  viewGroup->setExclusive(true);
  QObject::connect(viewGroup, &QButtonGroup::idClicked, this, [this](int clicked) { ShowView(clicked); });
  views->addStretch();
  layout->addLayout(views);

  auto* panes = new QStackedWidget(this);
  panes->setObjectName("panes");
  auto makePane = [&](int id) {
    auto* text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    BindControl(id, text);
    return text;
  };
  m_pStatusPane = makePane(kIdStatusPane);
  m_pLogPane = makePane(kIdLogPane);
  m_statusModel = std::make_unique<CStatusListModel>(m_statusList);
  m_pStatusView = new QTableView(this);
  m_pStatusView->setModel(m_statusModel.get());
  m_pStatusView->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pStatusView->setShowGrid(true);
  m_pStatusView->verticalHeader()->hide();
  m_pStatusView->verticalHeader()->setDefaultSectionSize(m_pStatusView->fontMetrics().height() + 6);
  m_pStatusView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int column = 0; column < CStatusList::kColumns; ++column) m_pStatusView->setColumnWidth(column, 300);
  BindControl(kIdStatusList, m_pStatusView);
  m_pErrorLogPane = makePane(kIdErrorLogPane);
  // Stack order is the pane number.
  panes->addWidget(m_pStatusPane);
  panes->addWidget(m_pLogPane);
  panes->addWidget(m_pStatusView);
  panes->addWidget(m_pErrorLogPane);
  layout->addWidget(panes, 1);

  QObject::connect(ControlAs<QPushButton>(kIdClearLogs), &QPushButton::clicked, this, [this] {
    g_pLog->WriteLine("Clear Log\r\n");
    m_pLogPane->clear();
    m_pErrorLogPane->clear();
  });
  QObject::connect(ControlAs<QPushButton>(kIdExit), &QPushButton::clicked, this, [this] { OnCancel(); });
  QObject::connect(ControlAs<QPushButton>(kIdPause), &QPushButton::clicked, this, [this] { PauseServer(""); });
  // Enabled once their editors exist.
  QObject::connect(ControlAs<QPushButton>(kIdConfig), &QPushButton::clicked, this, [this] { ChangeConfiguration(); });
  QObject::connect(ControlAs<QPushButton>(kIdConfigOptions), &QPushButton::clicked, this,
                   [this] { SwitchConfiguration(); });
  ShowView(kPaneStatus);
  resize(1000, 600);
}

void CQuorbisDlg::ShowView(int pane) {
  if (pane < kPaneStatus || pane > kPaneErrorLog) return;
  if (auto* panes = findChild<QStackedWidget*>("panes")) panes->setCurrentIndex(pane);
  m_nCurrentPane = pane;
  const int switches[] = {kIdViewStatus, kIdViewLog, kIdViewReport, kIdViewErrorLog};
  for (int k = 0; k < 4; ++k) SetChecked(switches[k], k == pane);
}

bool CQuorbisDlg::OnInitDialog() {
  m_bFailed = 0;
  ShowView(kPaneStatus);
  // "minimized" on the command line keeps the window hidden until another
  // start of the program asks it to show itself.
  if (!m_commandLine.minimized) showMaximized();
  if (!InitServer()) {
    platform::ShowMessageBox("Initialization Failed - try again later. If it repeats report to " + SupportAddress(),
                             kMessageCaption, platform::kMbOk);
    return false;
  }
  QTimer::singleShot(1s, this, [this] { WriteStartHeartbeat(); });
  return true;
}

void CQuorbisDlg::WriteStartHeartbeat() {
  const std::string running = ReadHeartbeatValue("Running").value_or("");
  // A value other than "-1" means the previous server ended without its exit.
  if (!m_bStopMode) g_pLog->WriteLine(running != "-1" && !running.empty() ? "Quorbis restarted" : "Quorbis started");
  const platform::LocalTime now = platform::Clock().Local();
  WriteHeartbeatValue("Running", ModulePath());
  WriteHeartbeatValue("ProcessID", std::to_string(::getpid()));
  WriteHeartbeatValue("Timer", std::to_string(now.hour * 60 + now.minute));
}

bool CQuorbisDlg::InitServer() {
  // The socket layer and COM need no start-up here.
  if (!ConnectServerDatabase(SupportAddress())) return false;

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
  if (!IsUsableConfigName(g_strConfigName)) g_strConfigName = "default";
  m_strSystemDir = platform::StripTrailingSeparators(platform::SystemDir().string());
  RestoreDefaultConfiguration();
  m_strConfigPath = ConfigFilePath(m_strSystemDir, g_strConfigName);
  ApplyCommandLine();
  WriteProfileConfigName(g_strConfigName);
  g_strBaseConfigName = g_strConfigName;

  if (m_bStopMode) {
    m_bSuspended = 1;
    SetControlText(kIdPause, "Start");
    SetControlText(kIdStatusPane, "Server is stopped. Please click \"Start\" button to start");
  } else {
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
  if (std::ifstream(folder + "/default.xml").is_open()) return;
  std::error_code ec;
  std::filesystem::copy_file(folder + "/backup.xml", folder + "/default.xml",
                             std::filesystem::copy_options::overwrite_existing, ec);
}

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

bool CQuorbisDlg::WaitForJobsToFinish(const std::string& text, const std::string& button) {
  return RunWaitDlg(text, button, this);
}

void CQuorbisDlg::SetPauseButtonText(const std::string& text) { SetControlText(kIdPause, text); }

void CQuorbisDlg::WriteHeartbeatTimer(const std::string& minutes) { WriteHeartbeatValue("Timer", minutes); }

void CQuorbisDlg::OnCancel() { Exit(true); }

void CQuorbisDlg::Exit(bool confirm) {
  if (!m_bFailed) {
    if (confirm && platform::ShowMessageBox("Do you really want to exit Tarnwell Quorbis?", kMessageCaption,
                                            platform::kMbYesNo) != platform::kIdYes)
      return;
    WriteHeartbeatValue("Running", "-1");
  }
  for (const int id : m_timers->Ids()) m_timers->KillTimer(id);
  // Jobs waited for and saved, every thread ended, the configuration name
  // kept, the logs closed, and the watchdog ended unless a thread failed.
  ShutDownServer();
  QDialog::done(QDialog::Rejected);
}

void CQuorbisDlg::ShowStatusText(const std::string& text) { SetControlText(kIdStatusPane, text); }

void CQuorbisDlg::OnCloseRequest() { Exit(false); }

void CQuorbisDlg::SaveConfigurationName() { WriteProfileConfigName(g_strConfigName); }

void CQuorbisDlg::reject() { OnCancel(); }

void CQuorbisDlg::keyPressEvent(QKeyEvent* event) {
  // Escape never closes the server's window.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  platform::ui::Dialog::keyPressEvent(event);
}

void CQuorbisDlg::RestoreWindow() {
  if (!isVisible() || isMinimized()) showNormal();
  raise();
  activateWindow();
}

void CQuorbisDlg::ConfigurationChosen(const std::string& name) {
  WriteProfileConfigName(name);
  SetControlText(kIdStatusPane, StatusText());
}
