#include "server/core/supervisor/Supervisor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/MessageBox.h"
#include "server/core/conversion/ConversionState.h"
#include "server/core/conversion/ResourceChecks.h"
#include "server/core/conversion/UnarchivedSources.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/log/ServerLog.h"
#include "server/core/log/ServerState.h"

namespace {

constexpr char kCaption[] = "Tarnwell Quorbis Message";
constexpr char kFreeSpaceAndResume[] = "Insufficient free disk space - please free some space and resume Server";
// How long a pause waits for the creation thread and the small-file launcher
// to park; a thread that has not parked by then takes no job anyway, because
// g_bPaused is raised first.
constexpr std::chrono::seconds kParkWait{60};

void ShowBox(const std::string& text) { platform::ShowMessageBox(text, kCaption, platform::kMbOk); }

bool JobsActive() { return g_bCreationActive.load() || g_bLargeActive.load() || g_bSmallActive.load(); }

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(platform::Clock().Now().time_since_epoch()).count();
}

// Whole minutes from `since` to `now`; negative when the clock went back.
std::int64_t WholeMinutes(std::int64_t since, std::int64_t now) {
  const std::int64_t seconds = now - since;
  return seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
}

std::time_t TodayAt(const platform::LocalTime& today, int hour, int minute, int second) {
  platform::LocalTime at = today;
  at.hour = hour;
  at.minute = minute;
  at.second = second;
  at.millisecond = 0;
  return std::chrono::system_clock::to_time_t(platform::FromLocalTime(at));
}

// "HH:MM:SS" into its three numbers; false when the text does not split so.
bool SplitClockText(const std::string& text, int& hour, int& minute, int& second) {
  char tail = 0;
  return std::sscanf(text.c_str(), "%d:%d:%d%c", &hour, &minute, &second, &tail) == 3;
}

bool CanOpenForReading(const std::string& path) { return std::ifstream(path).is_open(); }

}  // namespace

void CQuorbisSupervisor::OnTimer(int id) {
  if (m_bStopMode) {
    // A stopped server is alive and waits for its operator: without its
    // heartbeat the watchdog would end it and start it again, running.
    if (id == kTimerHeartbeat) WriteHeartbeat();
    return;
  }
  switch (id) {
    case kTimerSchedule:
      ScheduleTimer();
      break;
    case kTimerThreadWatch:
      ThreadWatchTimer();
      break;
    case kTimerHeartbeat:
      HeartbeatTimer();
      break;
    case kTimerMode:
      ModeTimer();
      break;
    default:
      break;
  }
}

void CQuorbisSupervisor::ScheduleTimer() {
  // A pause the server took for low disk space ends by itself once every
  // folder found short has room again; an operator's pause waits for Resume.
  if (m_bLowDiskPause && !g_bPausing.load()) {
    if (!g_bPaused.load()) {
      m_bLowDiskPause = false;
    } else if (ShortFoldersHaveSpaceAgain()) {
      g_pLog->WriteLine("Disk space is " + std::to_string(kDiskSpaceFloorMB) +
                        " MB or more again: the pause for low disk space ends");
      PauseServer("");
    }
  }
  if (g_bLowDisk.load()) {
    if (g_bPausing.load()) {
      // The pause under way decides; a pause that ended paused is told now,
      // one still waiting for its jobs is looked at again next time.
      if (g_bPaused.load()) {
        g_bLowDisk = false;
        ShowBox(kFreeSpaceAndResume);
      }
    } else if (g_bPaused.load()) {
      g_bLowDisk = false;
      if (!m_bLowDiskPause) ShowBox(kFreeSpaceAndResume);
    } else {
      // Lowered once the job threads are parked, so a pass still under way
      // cannot find the drive short again and log it twice.
      PauseServer("Disk space is less than " + std::to_string(kDiskSpaceFloorMB) + " MB");
      g_bLowDisk = false;
      // Only a pause that happened is reported as one, and only such a pause
      // ends by itself.
      if (g_bPaused.load()) {
        m_bLowDiskPause = true;
        g_pLog->WriteLine("Paused for low disk space: the server resumes by itself once space is freed");
        ShowBox(
            "Quorbis paused because of insufficient free disk space - it resumes by itself once some space is "
            "freed");
      }
    }
  }
  // Sources whose result is made but that could not leave their watch
  // folder are moved once their folder takes them.
  (void)RetryUnarchivedSources();
  // A watch folder deleted, moved or unmounted is served again within a
  // minute of being back.
  (void)m_folderWatchers.RewatchLostFolders();
  if (!g_bScheduleSwitching.load() && !g_bStarting.load() && !g_bStopping.load() && !g_bPausing.load() &&
      !g_bPaused.load())
    CheckScheduledConfiguration();
}

void CQuorbisSupervisor::ThreadWatchTimer() {
  const std::int64_t limit = std::max(g_nTimeOut, kThreadTimeOutFloorMinutes);
  const std::int64_t now = NowSeconds();
  bool timedOut = false;
  if (g_bModeWaiting.load() && WholeMinutes(g_waitStartTime.load(), now) > limit + kModeWaitMarginMinutes) {
    timedOut = true;
    g_pLog->WriteLine("Waiting TimeOut occured");
  }
  if (g_bScheduleSwitching.load() &&
      WholeMinutes(g_scheduleCheckTime.load(), now) > limit + kScheduleSwitchMarginMinutes) {
    g_pLog->WriteLine("Will try to restart the Server");
    ExitServerProcess(0);
  }

  if (m_pCreationThread && (m_pCreationThread->HasEnded() || (timedOut && g_bCreationActive.load()))) {
    if (!ReplaceThread(m_pCreationThread, m_pCreationStop.get(), &CQuorbisSupervisor::StartCreationThread)) return;
    g_bCreationActive = false;
    g_pLog->WriteLine("Creation thread terminated due to TimeOut");
    if (!g_bLargeActive.load() && !g_bSmallActive.load()) g_bModeWaiting = false;
    g_pLog->WriteLine("Creation thread restarted");
  }
  if (m_pLargeThread && (m_pLargeThread->HasEnded() || (timedOut && g_bLargeActive.load()))) {
    if (!ReplaceThread(m_pLargeThread, m_pLargeStop.get(), &CQuorbisSupervisor::StartLargeThread)) return;
    g_bLargeActive = false;
    g_pLog->WriteLine("Conversion Large thread terminated due to TimeOut");
    if (!g_bCreationActive.load() && !g_bSmallActive.load()) g_bModeWaiting = false;
    g_pLog->WriteLine("Conversion Large thread restarted");
  }
  if (m_pLogViewThread && m_pLogViewThread->HasEnded())
    ReplaceThread(m_pLogViewThread, m_pLogViewStop.get(), &CQuorbisSupervisor::StartLogViewThread);
}

bool CQuorbisSupervisor::ReplaceThread(std::unique_ptr<CServiceThread>& slot, platform::ManualResetEvent* stop,
                                       void (CQuorbisSupervisor::*start)()) {
  if (!slot->HasEnded()) {
    // Asked to end at its next pass; the job threads also look up when the
    // job bell rings.
    if (stop != nullptr) stop->Set();
    g_jobsChanged.Notify();
    const auto deadline = std::chrono::steady_clock::now() + m_threadEndWait;
    while (!slot->HasEnded() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!slot->HasEnded()) {
      // A thread that does not answer cannot be ended safely from outside:
      // the watchdog restarts the whole server instead.
      g_pLog->WriteLine("Will try to restart the Server");
      ExitServerProcess(0);
    }
  }
  slot.reset();  // joins
  if (stop != nullptr) stop->Reset();
  for (;;) {
    try {
      (this->*start)();
      return true;
    } catch (const std::system_error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
}

void CQuorbisSupervisor::WriteHeartbeat() {
  const platform::LocalTime now = platform::Clock().Local();
  WriteHeartbeatTimer(std::to_string(now.hour * 60 + now.minute));
}

void CQuorbisSupervisor::HeartbeatTimer() {
  if (const auto log = g_pLog.Get(); log && !log->CheckCounters()) RefreshLogView();
  WriteHeartbeat();
  if (m_bEmailEnabled && !g_bEmailBusy.load()) RenewEmailThread();
}

void CQuorbisSupervisor::ModeTimer() {
  const std::int64_t now = NowSeconds();
  const std::int64_t elapsed = WholeMinutes(g_modeStartTime.load(), now);
  if (elapsed < 0) g_modeStartTime = now;
  const int state = g_serverState.load();
  const bool otherModeRunning = (state == kServerCreationMode && (g_bLargeActive.load() || g_bSmallActive.load())) ||
                                (state == kServerConversionMode && g_bCreationActive.load());
  if (otherModeRunning) {
    // The new mode's period begins once the last job of the old one ended.
    if (!g_bModeWaiting.load()) {
      g_waitStartTime = now;
      g_bModeWaiting = true;
    }
    g_modeStartTime = now;
    return;
  }
  if (elapsed <= kModePeriodMinutes) return;
  g_bModeWaiting = false;
  int expected = kServerConversionMode;
  if (g_serverState.compare_exchange_strong(expected, kServerCreationMode)) {
    g_pLog->WriteLine("-- Server switched to Creation --");
  } else if (expected = kServerCreationMode; g_serverState.compare_exchange_strong(expected, kServerConversionMode)) {
    g_pLog->WriteLine("-- Server switched to Conversion --");
  }
  g_modeStartTime = now;
  g_jobsChanged.Notify();
}

bool CQuorbisSupervisor::WaitForActiveJobs(const std::string& logLine, const std::string& text) {
  g_serverState.store(kServerPausing);
  g_pLog->WriteLine(logLine);
  return WaitForJobsToFinish(text, "Cancel");
}

void CQuorbisSupervisor::RestartServer(int restoreState) {
  StopServer();
  g_serverState.store(restoreState);
  if (!OnStart()) ExitServerProcess(0);
}

void CQuorbisSupervisor::PauseServer(const std::string& waitText) {
  if (g_bPausing.exchange(true)) return;
  if (m_bSuspended) {
    g_bPaused = false;
    if (m_bStopMode) {
      m_bStopMode = 0;
      ReadScheduleConfiguration();
      if (!OnStart()) ExitServerProcess(0);
      StartThreads();
    } else {
      g_pauseGate.Resume();
      g_pLog->SetPaused(false);
    }
    // The job threads look at their queues at once.
    g_jobsChanged.Notify();
    SetPauseButtonText("Pause");
    m_bSuspended = 0;
    // Whoever resumed, the pause is over: a later pause is the operator's
    // until the disk check takes one again.
    m_bLowDiskPause = false;
    g_pLog->WriteLine("Resumed");
  } else {
    const int state = g_serverState.load();
    bool stateChanged = false;
    if (JobsActive()) {
      stateChanged = true;
      if (!WaitForActiveJobs("Pause: Waiting for the current files to be processed...", waitText)) {
        g_serverState.store(state);
        g_pLog->WriteLine("Pause cancelled by the Administrator.");
        g_bPausing = false;
        return;
      }
    }
    // No job is taken from here on; the two gated threads park at their next
    // pass, so none holds a lock or a job while the server is paused.
    g_bPaused = true;
    g_pauseGate.Pause();
    g_jobsChanged.Notify();
    int gated = 0;
    for (const auto* thread : {&m_pCreationThread, &m_pSmallLauncherThread})
      if (*thread && !(*thread)->HasEnded()) ++gated;
    if (gated > 0) (void)g_pauseGate.WaitUntilParked(gated, kParkWait);
    g_pLog->SetPaused(true);
    g_pLog->ShowCreationSuspended();
    g_pLog->ShowWorkersSuspended();
    g_pLog->ShowLargeSuspended(g_bLargeActive.load());
    SetPauseButtonText("Resume");
    m_bSuspended = 1;
    if (stateChanged) g_serverState.store(state);
    g_pLog->WriteLine("Paused");
  }
  g_bPausing = false;
}

void CQuorbisSupervisor::ChangeConfiguration() {
  SaveSenderLists();
  const std::optional<std::string> saved = EditConfiguration();
  // Saved under another name: the running configuration stays.
  if (!saved || *saved != g_strConfigName) return;
  m_strConfigPath = ConfigFilePath(m_strSystemDir, g_strConfigName);
  if (m_bStopMode) {
    // The edited log folder takes the lines written before "Start".
    OpenLogsWithoutStart();
    return;
  }
  const int state = g_serverState.load();
  if (JobsActive() && !WaitForActiveJobs("Waiting for the current files to be processed...", ""))
    g_pLog->WriteLine("Current configuration changing: waiting process cancelled by the Administrator");
  RestartServer(state);
  g_pLog->WriteLine("Changes to the current configuration were implemented successfully");
}

void CQuorbisSupervisor::SwitchConfiguration() {
  SaveSenderLists();
  const std::optional<ConfigurationChoice> choice = ChooseConfiguration();
  if (!choice) return;
  if (choice->setAsCurrent) {
    if (JobsActive()) {
      const int state = g_serverState.load();
      if (!WaitForActiveJobs("Changing current config: Waiting for the current files to be processed...", "")) {
        g_serverState.store(state);
        g_pLog->WriteLine("Configuration changing cancelled by the Administrator.");
        return;
      }
    }
    g_strConfigName = choice->name;
    m_strConfigPath = choice->path;
    g_strBaseConfigName = g_strConfigName;
    SaveConfigurationName();
    if (m_bStopMode) {
      OpenLogsWithoutStart();
    } else {
      StopServer();
      if (!OnStart()) ExitServerProcess(0);
    }
    g_pLog->WriteLine("Configuration is changed to " + g_strConfigName);
    g_serverState.store(kServerIdle);
    return;
  }
  g_strConfigName = choice->name;
  m_strConfigPath = choice->path;
  if (choice->runningEdited) {
    const int state = g_serverState.load();
    if (JobsActive() &&
        !WaitForActiveJobs("Current configuration settings changing: Waiting for the current files to be processed...",
                           ""))
      g_pLog->WriteLine("Current configuration settings changing: waiting process cancelled by the Administrator.");
    if (!m_bStopMode) RestartServer(state);
  } else if (!m_bStopMode) {
    ShowStatusText(StatusText());
  }
}

void CQuorbisSupervisor::CheckScheduledConfiguration() {
  if (!g_bScheduleSwitching.load()) g_scheduleCheckTime = NowSeconds();
  g_bScheduleSwitching = true;
  const std::string running = g_strConfigName;
  const std::string runningPath = m_strConfigPath;
  if (ReadScheduleConfiguration()) {
    if (CanOpenForReading(m_strConfigPath)) {
      m_missingScheduled.clear();
      const int state = g_serverState.load();
      // A cancelled wait lets the switch go ahead; jobs still running end
      // under their own supervision and lower their flags themselves.
      if (JobsActive() &&
          !WaitForActiveJobs("Schedule configuration changing: Waiting for the current files to be processed..", ""))
        g_pLog->WriteLine("Schedule configuration changing: waiting cancelled by the Administrator.");
      RestartServer(state);
      g_pLog->WriteLine("Schedule: Configuration has been changed to " + g_strConfigName);
    } else {
      // The configuration that really runs stays the recorded one, so a
      // restart never starts on a file that is not there.
      const std::string missing = g_strConfigName;
      g_strConfigName = running;
      m_strConfigPath = runningPath;
      if (missing != m_missingScheduled) {
        m_missingScheduled = missing;
        g_pLog->WriteLine("Schedule: Configuration " + missing + " cannot be opened; " + running + " keeps running");
      }
    }
  }
  g_bScheduleSwitching = false;
}

bool CQuorbisSupervisor::ReadScheduleConfiguration() {
  const platform::LocalTime now = platform::Clock().Local();
  std::vector<ScheduleConfigRow> rows;
  // A failed query counts as one without rows.
  if (!ReadScheduleConfigsInForce(ScheduleClockText(now.hour, now.minute, 0), ScheduleWeekdayText(now),
                                  ScheduleDateText(now), rows))
    rows.clear();

  std::string named;
  if (rows.empty()) {
    // No schedule in force: no end time is left standing from an earlier one.
    m_scheduleEnd = 0;
  } else {
    const ScheduleConfigRow& row = rows.front();
    const bool names = row.schedule_type == kScheduleOneOff ||
                       std::atoi(row.schedule_dateday.c_str()) == std::atoi(ScheduleWeekdayText(now).c_str());
    if (names && IsUsableConfigName(row.schedule_file)) named = row.schedule_file;
    int hour = 0, minute = 0, second = 0;
    if (!SplitClockText(row.schedule_endtime, hour, minute, second)) {
      hour = 23;
      minute = 59;
      second = 59;
    }
    m_scheduleEnd = TodayAt(now, hour, minute, second);
  }

  if (named.empty()) {
    if (g_strConfigName == g_strBaseConfigName) return false;
    g_strConfigName = g_strBaseConfigName;
  } else {
    if (named == g_strConfigName) return false;
    g_strConfigName = named;
  }
  m_strConfigPath = ConfigFilePath(m_strSystemDir, g_strConfigName);
  return true;
}

bool CQuorbisSupervisor::WaitForJobsToFinish(const std::string&, const std::string&) {
  while (JobsActive()) std::this_thread::sleep_for(g_conversionTiming.poll);
  return true;
}

void CQuorbisSupervisor::SetPauseButtonText(const std::string&) {}
void CQuorbisSupervisor::RefreshLogView() {
  if (const auto log = g_pLog.Get()) log->WriteLine("Log window has been refreshed");
  // Before a server start there is no log view to restart: it starts with
  // the server.
  if (!ThreadsStarted()) return;
  g_bLogRefresh = true;
  // The tail hands its text to the window thread without waiting for it, so
  // the window thread may wait here for the tail to end; the next tail goes
  // on from where this one stopped.
  m_pLogViewStop->Set();
  if (m_pLogViewThread) m_pLogViewThread->Join();
  m_pLogViewThread.reset();
  for (;;) {
    try {
      StartLogViewThread();
      return;
    } catch (const std::system_error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
}
void CQuorbisSupervisor::WriteHeartbeatTimer(const std::string&) {}
void CQuorbisSupervisor::SaveSenderLists() { SaveEmailAuthorization(); }
std::optional<std::string> CQuorbisSupervisor::EditConfiguration() { return std::nullopt; }
std::optional<ConfigurationChoice> CQuorbisSupervisor::ChooseConfiguration() { return std::nullopt; }
