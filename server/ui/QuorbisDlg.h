#pragma once
// The server's main window and the object that starts the server: the status
// text, the log panes and the status list in one place (exactly one shown at
// a time), the Pause button, the four supervisor timers, and the start-up that
// settles which configuration runs and starts the server on it.

#include <atomic>
#include <QDialog>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/DlgLayout.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/WindowTimers.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/run/ServerRun.h"
#include "server/core/supervisor/Supervisor.h"
#include "server/core/log/StatusList.h"
#include "server/ui/ServerCommandLine.h"

class QPlainTextEdit;
class QTableView;
class CStatusListModel;

inline constexpr char kMessageCaption[] = "Tarnwell Quorbis Message";
inline constexpr char kWindowCaption[] = "Tarnwell Quorbis";

class CQuorbisDlg : public platform::ui::Dialog, public CQuorbisSupervisor {
 public:
  // Controls.
  static constexpr int kIdClearLogs = 1000;
  static constexpr int kIdPause = 1001;
  static constexpr int kIdViewKillJob = 1004;
  static constexpr int kIdViewStatus = 1005;
  static constexpr int kIdViewLog = 1006;
  static constexpr int kIdLogPane = 1007;
  static constexpr int kIdStatusPane = 1008;
  static constexpr int kIdScheduleFile = 1009;
  static constexpr int kIdStatusList = 1010;
  static constexpr int kIdConfig = 1011;
  static constexpr int kIdScheduleConfig = 1012;
  static constexpr int kIdErrorLogPane = 1015;
  static constexpr int kIdShowStatus = 1013;
  static constexpr int kIdShowLog = 1014;
  static constexpr int kIdShowReport = 1016;
  static constexpr int kIdViewErrorLog = 1017;
  static constexpr int kIdRefreshLog = 1018;
  static constexpr int kIdViewReport = 1090;
  static constexpr int kIdConfigOptions = 1094;
  static constexpr int kIdEmailAuthorization = 1170;
  static constexpr int kIdExit = 57665;
  // "About": the About box (the command of the About entry).
  static constexpr int kIdAbout = 16;
  // The tray menu's "Open".
  static constexpr int kIdTrayOpen = 32772;
  // The job row's menu item.
  static constexpr int kIdTerminateImmediately = 32977;

  static constexpr int kTemplateId = 102;

  // Panes, in the order of the view switches.
  static constexpr int kPaneStatus = 0;
  static constexpr int kPaneLog = 1;
  static constexpr int kPaneReport = 2;
  static constexpr int kPaneErrorLog = 3;

  explicit CQuorbisDlg(ServerCommandLine commandLine);
  ~CQuorbisDlg() override;

  // Builds the window state and starts the server. False when the start-up
  // failed: the failure message was shown and the process is to end with 0.
  bool OnInitDialog() override;
  // The one-time server initialisation; false after its failure message.
  bool InitServer();
  // The operator's exit: confirmation, heartbeat, profile, logs; then the
  // window closes.
  void OnCancel() override;
  // The same without the question, for a request to end from the system.
  void Exit(bool confirm);
  void ShowView(int pane);
  // Another start of the program asked this one to show itself.
  void RestoreWindow();
  // Tray mode: the window hidden and an icon in the tray whose menu opens the
  // window again or exits. Minimising the window enters it.
  void SetTrayMode(bool tray);
  [[nodiscard]] bool IsTrayMode() const { return m_bTrayMode; }
  [[nodiscard]] platform::ui::TrayIcon* TrayIcon() const { return m_pTrayIcon.get(); }
  // The tray menu's "Open".
  void OnTrayOpen();
  // A right click on status-list row `row`: a PDF job that has not finished
  // offers "Terminate Immediately", which marks the row for its worker.
  void OnJobListRightClick(int row, QPoint globalPos);
  // Writes the heartbeat and the start line after a successful start-up.
  void WriteStartHeartbeat();
  // The schedulers and the sender-list editor (buttons 1012, 1009, 1170).
  void OnScheduleConfig();
  void OnScheduleFile();
  void OnEmailAuthorization();

  [[nodiscard]] bool IsStopMode() const { return m_bStopMode; }
  [[nodiscard]] bool IsSuspended() const { return m_bSuspended; }
  [[nodiscard]] bool IsOfficeCreation() const { return m_bOfficeCreation.load() != 0; }
  [[nodiscard]] bool IsOfficeCreationAllowed() const override { return IsOfficeCreation(); }
  [[nodiscard]] int CurrentPane() const { return m_nCurrentPane; }
  [[nodiscard]] CStatusList& StatusList() { return m_statusList; }
  [[nodiscard]] const platform::ui::WindowTimers& Timers() const { return *m_timers; }
  [[nodiscard]] const ServerCommandLine& CommandLine() const { return m_commandLine; }
  [[nodiscard]] const CDlgLayout& Layout() const { return m_layout; }
  // The anchoring of the buttons, view switches and the log pane.
  static const LAYOUT_CONTROL_RULE kLayoutRules[15];

  // Read by the creation thread, which may already run when the start-up
  // question about Office is answered.
  std::atomic<int> m_bOfficeCreation{1};
  bool m_bConfigFromCommandLine = false;

 protected:
  void ConfigurationChosen(const std::string& name) override;
  // The configuration file vanished: the operator picks another one.
  void ChooseConfigurationFile(std::string& name, std::string& path) override;
  void OnSize(int width, int height) override;
  void changeEvent(QEvent* event) override;
  // The server core's hooks: the status pane, the close a failed service
  // thread asks for, and the configuration name kept for the next start.
  void ShowStatusText(const std::string& text) override;
  void OnCloseRequest() override;
  void SaveConfigurationName() override;
  // The log view's text, handed from its thread to the window thread.
  void ShowLogViewText(LogViewText text) override;
  // The supervisor's hooks: the wait dialog, the Pause button and the
  // heartbeat store.
  bool WaitForJobsToFinish(const std::string& text, const std::string& button) override;
  // The exit's wait: the wait dialog with "Exit now"; either way it ends,
  // the exit goes on.
  void WaitForRunningJobs() override;
  void SetPauseButtonText(const std::string& text) override;
  void WriteHeartbeatTimer(const std::string& minutes) override;
  std::optional<std::string> EditConfiguration() override;  // defined with the configuration dialog
  std::optional<ConfigurationChoice> ChooseConfiguration() override;  // defined with the configuration list

 private:
  void BuildControls();
  void UpdateTrayIcon();
  void ShowSplash();
  // Appends to a log pane and scrolls it to its end.
  static void AppendToPane(QPlainTextEdit* pane, const std::string& text);
  // Shows one pane without touching the view switches.
  void ShowPane(int pane);
  void CheckOffice();
  void StartTimers();
  void RestoreDefaultConfiguration();
  void ApplyCommandLine();
  bool InsertCommandLineSchedule(const std::string& name);

  ServerCommandLine m_commandLine;
  CStatusList m_statusList;
  std::unique_ptr<CStatusListModel> m_statusModel;
  std::unique_ptr<platform::ui::WindowTimers> m_timers;
  QPlainTextEdit* m_pStatusPane = nullptr;
  QPlainTextEdit* m_pLogPane = nullptr;
  QPlainTextEdit* m_pErrorLogPane = nullptr;
  QTableView* m_pStatusView = nullptr;
  int m_nCurrentPane = kPaneStatus;
  CDlgLayout m_layout;
  bool m_bTrayMode = false;
  std::unique_ptr<platform::ui::TrayIcon> m_pTrayIcon;
};
