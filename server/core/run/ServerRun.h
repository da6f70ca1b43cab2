#pragma once
// The server proper, as the main window starts and stops it: the start on a
// configuration (watchdog, working folders, logs, e-mail thread, folder
// watchers, the reloaded waiting list, the workers), the long-lived service
// threads, the stop that saves the waiting list, and the server side of the
// exit. The window derives from CQuorbisServer and supplies what only a
// window can do through the virtual hooks.
//
// Ways the server process ends:
// - operator exit: the window asks, writes the heartbeat Running "-1", then
//   ShutDownServer: jobs waited for (or not: "Exit now"), intake stopped,
//   every thread ended and joined with the jobs still running given back,
//   the waiting list saved, logs closed, watchdog ended, so nothing restarts
//   the server;
// - an unexpected exception in the creation, small-file, large-file,
//   dispatcher, ticket or e-mail thread: OnJobThreadFailed raises m_bFailed
//   and asks the window to close; the exit that follows asks nothing, leaves
//   the heartbeat and leaves the watchdog running, which restarts the server;
// - a failed start-up, a failed start at a configuration change, a hung
//   schedule switch, a day file that cannot be made or an exception on the
//   main thread: the process ends with code 0, the heartbeat still names the
//   server, and the watchdog restarts it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync/ServiceGate.h"
#include "server/core/conversion/ConversionState.h"
#include "server/core/creation/CreationThreadProc.h"
#include "server/core/intake/Dispatcher.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/run/ServiceThreads.h"
#include "server/core/intake/WatchFolderHandler.h"
#include "server/core/log/LogView.h"

// Raised while OnStart or StopServer runs; the supervisor's schedule switch
// waits for both to be lowered.
extern std::atomic<bool> g_bStarting;
extern std::atomic<bool> g_bStopping;
// The e-mail thread is reading a mailbox: it is not replaced meanwhile.
extern std::atomic<bool> g_bEmailBusy;
// Supervisor flags and reference times (seconds of the server clock) that
// every start resets.
extern std::atomic<bool> g_bModeWaiting;
extern std::atomic<bool> g_bPausing;
extern std::atomic<bool> g_bScheduleSwitching;
extern std::atomic<std::int64_t> g_modeStartTime;
extern std::atomic<std::int64_t> g_waitStartTime;
extern std::atomic<std::int64_t> g_scheduleCheckTime;

class CEmailThreadProc;

class CQuorbisServer : public _SERVER_CONFIG, public CConversionHost, public CDispatcherHost, public CCreationHost {
 public:
  CQuorbisServer();
  // Ends threads still running (a server object that never went through
  // ShutDownServer).
  ~CQuorbisServer() override;
  CQuorbisServer(const CQuorbisServer&) = delete;
  CQuorbisServer& operator=(const CQuorbisServer&) = delete;

  // Starts the server on m_strConfigPath. False after its own message box
  // (captioned "Tarnwell Quorbis Message") naming the step that failed.
  bool OnStart();
  // Starts the service threads, once per process. Always true.
  bool StartThreads();
  // Stops the intake (watchers, dispatcher, ticket and e-mail threads) and
  // saves the waiting list. False after an exception, shown with its step.
  bool StopServer();
  // Replaces the e-mail thread: a running one is asked to end and joined,
  // then a new one starts when e-mail processing is on. Nothing happens while
  // the present thread reads a mailbox.
  void GenerateEmailThread();
  // Timer 102's care of the e-mail thread: one that has ended is started
  // again; a live one is left to run. It is never waited for here: the
  // window's thread calls this, and a visit may wait long for an
  // unreachable POP3 server (every wait of a visit is bounded).
  void RenewEmailThread();
  // Creates the missing working folders.
  void CheckFolders();
  // Opens the day's logs in the log folder of m_strConfigPath without
  // starting the server, so that what the operator does in a server started
  // with "stop" is logged before "Start". A configuration that cannot be read
  // or a log folder that cannot be made leaves the logs closed.
  void OpenLogsWithoutStart();
  // Creates every missing folder of `path`; a relative path none of whose
  // parts exists creates nothing.
  static void CreateFolderPath(const std::string& path);
  // The server side of the exit, after the window's question: wait for the
  // running jobs (the window's "Exit now" ends the wait), stop the intake,
  // stop and join every thread (engines and creator still running are
  // killed, their jobs given back to their queues), save the waiting list,
  // close the logs and (unless m_bFailed) end the watchdog. Runs once.
  void ShutDownServer();
  // The system asked the process to end (SIGTERM from a service manager, a
  // shell): no one is there to press "Exit now", and the one asking allows
  // only so long, so the exit that follows ends the running jobs at once and
  // keeps them for the next start instead of waiting for them.
  void EndRunningJobsAtExit() { m_bEndJobsNow = true; }

  // Writes the sender lists back to their document (only when they were
  // loaded in this process).
  void SaveEmailAuthorization();

  // The text of the status pane.
  [[nodiscard]] std::string StatusText() const;
  [[nodiscard]] bool ThreadsStarted() const { return m_bThreadsStarted; }

  // CConversionHost.
  [[nodiscard]] std::string ConverterLogPath() const override;
  // A service thread caught an unexpected exception: m_bFailed, then the
  // window is asked to close.
  void OnJobThreadFailed() override;
  // CDispatcherHost.
  [[nodiscard]] std::string DispatcherSystemDir() const override;
  void OnDispatcherFailed() override;
  // CCreationHost: the window says whether Office documents may be created.
  [[nodiscard]] bool IsOfficeCreationAllowed() const override { return true; }

  // Set by a service thread that failed; the exit then leaves heartbeat and
  // watchdog for the restart.
  std::atomic<int> m_bFailed{0};

 protected:
  // Hooks for the window.
  virtual void ShowStatusText(const std::string& text);
  // Asks the window to close on its own thread. By default posts
  // OnCloseRequest to the main event loop.
  virtual void PostCloseRequest();
  virtual void OnCloseRequest();
  // The exit's wait for the running jobs ("Exit now" ends it early). By
  // default waits until none runs.
  virtual void WaitForRunningJobs();
  // Writes the running configuration's name where the next start reads it.
  virtual void SaveConfigurationName();
  // Called on the log-view thread with the text appended to the day's log
  // and error files since the last pass; the window hands it to its own
  // thread. Never called with empty text.
  virtual void ShowLogViewText(LogViewText text);

  // The watch folders' watchers and handlers, one each per folder, made at
  // the start and deleted by StopServer.
  bool StartFolderWatchers();

  // Start one service thread into its slot; the thread start and the
  // supervisor's restart of a dead or hung thread share them. The creation
  // and large-file threads also end on their own stop request
  // (m_pCreationStop, m_pLargeStop), which the caller resets beforehand.
  void StartCreationThread();
  void StartLargeThread();
  void StartLogViewThread();

  // The creation limitation tickets, read at every configuration load.
  void ClearCreationLimits() override;
  void LoadCreationLimits() override;
  // The sender lists, read when a configuration with sender authorisation loads.
  void LoadEmailAuthorization() override;

  // One pass of the threads whose work is done elsewhere or not yet.
  virtual void CreationPass();
  virtual void DispatcherPass();
  virtual void TicketsPass();
  // One pass of the log view: what the tail found goes to ShowLogViewText
  // and the failed jobs it saw into the status list. Never throws.
  virtual void LogViewPass(CLogViewTail& tail);
  virtual void EmailPass();

  CFolderWatchers m_folderWatchers;
  std::unique_ptr<CDispatcher> m_pDispatcher;

  std::unique_ptr<CServiceThread> m_pCreationThread;
  std::unique_ptr<CServiceThread> m_pSmallLauncherThread;
  std::unique_ptr<CServiceThread> m_pLargeThread;
  std::unique_ptr<CServiceThread> m_pDispatcherThread;
  std::unique_ptr<CServiceThread> m_pEmailThread;
  std::unique_ptr<CServiceThread> m_pTicketThread;
  std::unique_ptr<CServiceThread> m_pLogViewThread;
  std::unique_ptr<platform::ManualResetEvent> m_pCreationStop = std::make_unique<platform::ManualResetEvent>();
  std::unique_ptr<platform::ManualResetEvent> m_pLargeStop = std::make_unique<platform::ManualResetEvent>();
  // Ends the log view alone ("Refresh Log"); StartLogViewThread resets it.
  std::unique_ptr<platform::ManualResetEvent> m_pLogViewStop = std::make_unique<platform::ManualResetEvent>();
  // The pause between two polling passes of the e-mail thread; tests
  // shorten it before the thread starts.
  std::chrono::milliseconds m_emailInterval{2000};

 private:
  void PauseIntake();
  // The first half of a stop: the intake parked, the watchers ended.
  void StopIntake();
  void ResumeIntakeWhenDelivered();
  void StopEmailThread();
  void EndThreads();
  // Puts new log objects for `folder` in place and moves the status list to
  // them.
  void OpenLogs(const std::string& folder);
  void ResetRunFlags();

  // Where the dispatcher, the ticket thread and the e-mail thread park while
  // a stop saves or a start reloads the jobs.
  platform::ServiceGate m_intakeGate;
  std::unique_ptr<platform::ManualResetEvent> m_pEmailStop;
  // The e-mail thread's own state, kept for the thread's life.
  std::unique_ptr<CEmailThreadProc> m_pEmailIntake;
  std::shared_ptr<std::atomic<std::uint64_t>> m_pStopCount;
  bool m_bThreadsStarted = false;
  bool m_bShutDown = false;
  bool m_bEndJobsNow = false;
};
