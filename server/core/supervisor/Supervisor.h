#pragma once
// How the running server looks after itself: the four supervisor timers
// (low disk space and the configuration schedule; dead or hung service
// threads; the heartbeat and the e-mail thread; the alternation between
// conversion and creation mode), the operator's pause / resume / start, and
// the configuration changes that restart the server on a new configuration.
//
// Everything here runs on the main window's thread. The window's timers only
// call the plain step methods below; tests call them directly under the
// injected clock. What only a window can do (the wait dialog, the Pause
// button's text, the configuration editors, the log view, the heartbeat
// store) goes through the virtual hooks.
//
// Pause never suspends a thread from outside: the creation thread and the
// small-file launcher park at g_pauseGate at the top of their next pass, and
// the large-file thread skips its passes while g_bPaused is raised.

#include <chrono>
#include <optional>
#include <string>

#include "server/core/run/ServerRun.h"

// Window timers and their periods.
inline constexpr int kTimerSchedule = 100;
inline constexpr int kTimerThreadWatch = 101;
inline constexpr int kTimerHeartbeat = 102;
inline constexpr int kTimerMode = 200;
inline constexpr std::chrono::milliseconds kScheduleTimerPeriod{60000};
inline constexpr std::chrono::milliseconds kThreadWatchTimerPeriod{60000};
inline constexpr std::chrono::milliseconds kHeartbeatTimerPeriod{150000};
inline constexpr std::chrono::milliseconds kModeTimerPeriod{30000};

// Minutes in one mode before the server turns to the other.
inline constexpr int kModePeriodMinutes = 9;
// The thread time-out never counts as less than this many minutes ...
inline constexpr int kThreadTimeOutFloorMinutes = 30;
// ... plus this margin for the mode wait, and this one for a schedule switch.
inline constexpr int kModeWaitMarginMinutes = 5;
inline constexpr int kScheduleSwitchMarginMinutes = 10;

// What the configuration list ended with (the operator's "Config Options").
struct ConfigurationChoice {
  // "Set as Current": the chosen configuration is to run.
  bool setAsCurrent = false;
  // The configuration the list ended on, and its file. The operator may
  // have renamed the running one.
  std::string name;
  std::string path;
  // The running configuration's settings were edited.
  bool runningEdited = false;
};

class CQuorbisSupervisor : public CQuorbisServer {
 public:
  // The window's timer message: only the heartbeat while the server was
  // started with "stop" and not started since.
  void OnTimer(int id);
  // Timer 100: pause on low disk space, and end that pause once the space is
  // back; watch folders whose watch was lost watched again once back; then
  // the configuration schedule.
  void ScheduleTimer();
  // Timer 101: dead or hung creation, large-file and log-view threads, the
  // mode wait and a hanging schedule switch.
  void ThreadWatchTimer();
  // Timer 102: status counters, heartbeat value `Timer`, an e-mail thread
  // that has ended started again. The heartbeat is also written while the
  // server waits in "stop" mode.
  void HeartbeatTimer();
  // Timer 200: conversion mode and creation mode take turns.
  void ModeTimer();

  // The Pause button: pause a running server, resume a paused one, start one
  // that was started with "stop". `waitText` is shown while running jobs are
  // waited for. Ignored while another pause runs.
  void PauseServer(const std::string& waitText);
  // The "Config" button: the configuration editor; a saved edit of the
  // running configuration restarts the server on it.
  void ChangeConfiguration();
  // The "Config Options" button: the configuration list; "Set as Current"
  // restarts the server on the chosen configuration.
  void SwitchConfiguration();
  // The schedule step of timer 100: restarts the server on the configuration
  // scheduled for now when that is another one.
  void CheckScheduledConfiguration();
  // Chooses the configuration due now by the schedule (or the base
  // configuration when none is); true when it changed g_strConfigName.
  bool ReadScheduleConfiguration();

  // The server was started with "stop" and not started since.
  int m_bStopMode = 0;
  // Paused or stopped.
  int m_bSuspended = 0;
  // The pause in force was taken by the server itself for low disk space:
  // timer 100 ends it when the space is back. An operator's pause is never
  // ended by a timer.
  bool m_bLowDiskPause = false;
  // How long a replaced thread may take to end before the process ends so
  // that the watchdog restarts the server.
  std::chrono::milliseconds m_threadEndWait{std::chrono::minutes(2)};

 protected:
  // Hooks for the window.
  // Waits until no job is active; false when the operator cancelled. The
  // window shows its wait dialog with `text` and the button caption
  // `button`; by default waits without one.
  virtual bool WaitForJobsToFinish(const std::string& text, const std::string& button);
  virtual void SetPauseButtonText(const std::string& text);
  // The counters of the status list were found wrong: show the log again.
  virtual void RefreshLogView();
  // Writes the heartbeat value `Timer` (minutes of the day) that the
  // watchdog reads.
  virtual void WriteHeartbeatTimer(const std::string& minutes);
  // Saves the sender lists before an editor may change them.
  virtual void SaveSenderLists();
  // The configuration editor on the running configuration's name; nullopt
  // unless it ended with OK, else the name it saved under.
  virtual std::optional<std::string> EditConfiguration();
  // The configuration list; nullopt when there is none to show.
  virtual std::optional<ConfigurationChoice> ChooseConfiguration();

 private:
  // Replaces the thread in `slot` (its stop event `stop`, none for a thread
  // that is only replaced once it ended). False when it did not end within
  // m_threadEndWait; the process is then being ended.
  bool ReplaceThread(std::unique_ptr<CServiceThread>& slot, platform::ManualResetEvent* stop,
                     void (CQuorbisSupervisor::*start)());
  // Writes the heartbeat value `Timer` with the minute of the day.
  void WriteHeartbeat();
  // Restarts the server on m_strConfigPath after the state was restored;
  // a failed start ends the process for the watchdog to restart it.
  void RestartServer(int restoreState);
  // Waits for the running jobs under state 3; false when cancelled.
  bool WaitForActiveJobs(const std::string& logLine, const std::string& text);

  // A scheduled configuration whose file could not be opened, logged once.
  std::string m_missingScheduled;
};
