#include "server/core/run/ServerRun.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/MessageBox.h"
#include "platform/base/SystemDir.h"
#include "platform/eventloop/EventLoop.h"
#include "platform/files/FileMove.h"
#include "server/core/conversion/ConversionLaunchers.h"
#include "server/core/intake/DirectoryWatcher.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/log/ServerLog.h"
#include "server/core/log/ServerState.h"
#include "server/core/run/WaitingList.h"
#include "server/core/config/ServerConfigXml.h"
#include "server/core/conversion/WaitingThread.h"
#include "server/core/run/Watchdog.h"
#include "server/core/tickets/CreationLimits.h"
#include "server/core/tickets/TicketsProc.h"
#include "server/core/conversion/WorkerPool.h"
#include "server/core/creation/CreationStatusChannel.h"
#include "server/core/creation/CreationFailure.h"
#include "server/mail/CreationResult.h"
#include "server/mail/EmailIntake.h"
#include "server/mail/EmailList.h"

std::atomic<bool> g_bStarting{false};
std::atomic<bool> g_bStopping{false};
std::atomic<bool> g_bEmailBusy{false};
std::atomic<bool> g_bModeWaiting{false};
std::atomic<bool> g_bPausing{false};
std::atomic<bool> g_bScheduleSwitching{false};
std::atomic<std::int64_t> g_modeStartTime{0};
std::atomic<std::int64_t> g_waitStartTime{0};
std::atomic<std::int64_t> g_scheduleCheckTime{0};

namespace {

constexpr char kCaption[] = "Tarnwell Quorbis Message";

void ShowBox(const std::string& text) { platform::ShowMessageBox(text, kCaption, platform::kMbOk); }

bool JobsRunning() { return g_bCreationActive.load() || g_bLargeActive.load() || g_bSmallActive.load(); }

// Removes the later of two incoming jobs for the same file: a file that the
// start's folder listing found and a watcher reported as well. A ticket copy
// that the kept job does not use goes with the removed one.
void DropDuplicateIncomingJobs() {
  std::vector<std::string> orphanCopies;
  {
    std::lock_guard lock(g_csIncoming);
    std::set<std::string> seen;
    std::set<std::string> keptCopies;
    std::deque<JobPtr> kept;
    std::vector<JobPtr> dropped;
    for (JobPtr& job : g_incomingJobs) {
      if (seen.insert(job->file_path).second) {
        keptCopies.insert(job->ticket_copy);
        keptCopies.insert(job->jtfile);
        kept.push_back(std::move(job));
      } else {
        dropped.push_back(std::move(job));
      }
    }
    g_incomingJobs = std::move(kept);
    for (const JobPtr& job : dropped)
      if (!job->ticket_copy.empty() && job->ticket_copy != job->file_path && keptCopies.count(job->ticket_copy) == 0)
        orphanCopies.push_back(job->ticket_copy);
  }
  for (const std::string& copy : orphanCopies) {
    std::error_code ec;
    std::filesystem::remove(copy, ec);
  }
}

std::int64_t ClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(platform::Clock().Now().time_since_epoch()).count();
}

}  // namespace

CQuorbisServer::CQuorbisServer() : m_pStopCount(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

CQuorbisServer::~CQuorbisServer() {
  if (m_bThreadsStarted || m_pEmailThread) EndThreads();
  m_folderWatchers.DeleteFolderWatchers();
}

std::string CQuorbisServer::StatusText() const {
  return "Server Status:  \r\n\tCurrent Configuration is \"" + g_strConfigName + "\"\r\n\r\nLog File Path:\r\n\t" +
         m_strLogPath + "/\r\n\r\nWatch Folders:\r\n" + m_strWatchSummary + "\r\nEmail Settings:\r\n" +
         m_strEmailSummary + "\r\n";
}

std::string CQuorbisServer::ConverterLogPath() const { return platform::StripTrailingSeparators(m_strLogPath); }

bool CQuorbisServer::OnStart() {
  std::string step = "Getting configuration error";
  g_bStarting = true;
  try {
    if (!LoadConfiguration()) {
      ShowBox("OnStart: Getting configuration error: " + g_strConfigError +
              " - please try again, if failure repeats report to " + SupportAddress());
      g_bStarting = false;
      return false;
    }
    // Nothing takes jobs from the incoming list until the reload is done.
    PauseIntake();

    step = "Cannot run Lumaro";
    StartWatchdog();

    step = "CheckFolders Error";
    CheckFolders();

    OpenLogs(m_strLogPath);
    ShowStatusText(StatusText());

    if (g_bEmailSectionRead) {
      step = "GenerateEmailThread Error";
      g_bEmailSectionRead = false;
      GenerateEmailThread();
    }

    step = "Watching process initialization Error";
    if (!StartFolderWatchers()) {
      ShowBox("Watching process initialization Error - please try again, if failure repeats report to " +
              SupportAddress());
      g_bStarting = false;
      return false;
    }

    ::LoadWaitingList(m_folderPriorities);

    for (int i = 0; static_cast<std::int64_t>(g_workerPool.GetWorkerCount()) < std::int64_t{g_nNumOfThread.load()} - 1;
         ++i) {
      step = "Cannot create worker thread #" + std::to_string(i);
      g_workerPool.AddIdle(std::make_unique<CWaitingThread>(g_workerPool));
    }

    ResetRunFlags();
    ResumeIntakeWhenDelivered();
    g_bStarting = false;
    return true;
  } catch (const std::exception&) {
    ShowBox(step);
    g_bStarting = false;
    return false;
  }
}

void CQuorbisServer::OpenLogs(const std::string& folder) {
  // A thread still writing through the logs of the earlier start keeps
  // that object alive until its line is written.
  const std::shared_ptr<CServerLog> oldLog = g_pLog.Get();
  g_pLog.Reset(std::make_shared<CServerLog>(folder, CServerLog::kLog));
  g_pErrorLog.Reset(std::make_shared<CServerLog>(folder, CServerLog::kErrorLog));
  g_pLog->AttachStatusList(m_pStatusList);
  if (oldLog) oldLog->AttachStatusList(nullptr);
}

void CQuorbisServer::OpenLogsWithoutStart() {
  ServerConfigDocument config;
  std::string text;
  if (!LoadServerConfigXml(m_strConfigPath, config, text)) return;
  const std::string folder = platform::StripTrailingSeparators(config.logPath);
  if (folder.empty()) return;
  CreateFolderPath(folder);
  // A log folder that is not there would end the process in the log's
  // start; a server waiting for "Start" stays up without logs instead.
  if (!FolderExists(folder.c_str())) return;
  OpenLogs(folder);
}

void CQuorbisServer::ResetRunFlags() {
  g_serverState.store(kServerIdle);
  // A restart (configuration change, schedule) may find jobs still running:
  // their threads lower these flags when they end.
  if (!m_bThreadsStarted) {
    g_bCreationActive = false;
    g_bLargeActive = false;
    g_bSmallActive = false;
  }
  g_bModeWaiting = false;
  g_bPausing = false;
  g_bScheduleSwitching = false;
  const std::int64_t now = ClockSeconds();
  g_modeStartTime = now;
  g_waitStartTime = now;
  g_scheduleCheckTime = now;
}

void CQuorbisServer::PauseIntake() {
  m_intakeGate.Pause();
  // Waits for as long as the passes take (each is bounded): a thread given up
  // on while its pass still held entries or schedule rows would take them
  // past the save and lose them. A thread that is ending (one that failed)
  // never parks: the count of those to wait for is taken again at every step.
  for (;;) {
    int live = 0;
    for (const auto* thread : {&m_pDispatcherThread, &m_pTicketThread, &m_pEmailThread})
      if (*thread && !(*thread)->HasEnded()) ++live;
    if (live == 0 || m_intakeGate.WaitUntilParked(live, std::chrono::milliseconds(50))) return;
  }
}

void CQuorbisServer::ResumeIntakeWhenDelivered() {
  // The watchers deliver their notices on the main event loop: a file that
  // arrived while the folders were listed is reported after this start
  // returns. Resuming from the same loop lets those notices in first, so the
  // file's second job is found and dropped before the dispatcher sees it.
  const std::uint64_t generation = m_pStopCount->load();
  std::weak_ptr<std::atomic<std::uint64_t>> alive = m_pStopCount;
  platform::MainEventLoop().Post([this, alive, generation] {
    const auto count = alive.lock();
    if (!count || count->load() != generation) return;  // stopped again since, or gone
    DropDuplicateIncomingJobs();
    m_intakeGate.Resume();
  });
}

bool CQuorbisServer::StartThreads() {
  if (m_bThreadsStarted) return true;
  g_hStopEvent.Reset();
  g_nRunning = 0;
  const auto fail = [this] { OnJobThreadFailed(); };
  StartCreationThread();
  m_pSmallLauncherThread = std::make_unique<CServiceThread>([this] { SmallFileLauncherThreadProc(this); });
  StartLargeThread();
  m_pDispatcher = std::make_unique<CDispatcher>(*this);
  m_pDispatcherThread = std::make_unique<CServiceThread>(
      [this, fail] { RunServiceLoop(DispatcherLoop([this] { DispatcherPass(); }, &m_intakeGate, fail)); });
  m_bThreadsStarted = true;
  GenerateEmailThread();
  m_pTicketThread = std::make_unique<CServiceThread>([this, fail] {
    RunServiceLoop(
        {.pass = [this] { TicketsPass(); }, .gate = &m_intakeGate, .wakeOn = &g_ticketJobsChanged, .onFailure = fail});
  });
  StartLogViewThread();
  return true;
}

void CQuorbisServer::StartCreationThread() {
  // A made PDF that never shows up fails its job down the creation road.
  SetCreationFailureHandler(FailCreationJob);
  const platform::ManualResetEvent* stop = m_pCreationStop.get();
  m_pCreationThread = std::make_unique<CServiceThread>([this, stop] {
    RunServiceLoop({.pass = [this] { CreationPass(); },
                    .gate = &g_pauseGate,
                    .ownStop = stop,
                    .wakeOn = &g_jobsChanged,
                    .onFailure = [this] { OnJobThreadFailed(); }});
  });
}

void CQuorbisServer::StartLargeThread() {
  const platform::ManualResetEvent* stop = m_pLargeStop.get();
  m_pLargeThread = std::make_unique<CServiceThread>([this, stop] { LargeFileThreadProc(this, stop); });
}

void CQuorbisServer::StartLogViewThread() {
  m_pLogViewStop->Reset();
  const platform::ManualResetEvent* stop = m_pLogViewStop.get();
  // The tail takes its offsets here, before the start returns: whatever is
  // written from then on reaches the panes. A tail that cannot open the day's
  // files leaves a thread that ends at once; the supervisor starts another.
  // Failures inside a pass are swallowed by the pass.
  std::shared_ptr<CLogViewTail> tail;
  try {
    tail = std::make_shared<CLogViewTail>(m_strLogPath, platform::Clock().Local());
  } catch (const std::exception&) {
  }
  m_pLogViewThread = std::make_unique<CServiceThread>([this, stop, tail] {
    if (!tail) return;
    RunServiceLoop({.pass = [this, &tail] { LogViewPass(*tail); }, .ownStop = stop, .onFailure = {}});
  });
}

void CQuorbisServer::StopEmailThread() {
  if (!m_pEmailThread) return;
  if (m_pEmailStop) m_pEmailStop->Set();
  m_pEmailThread.reset();  // joins
  m_pEmailStop.reset();
  m_pEmailIntake.reset();
}

void CQuorbisServer::GenerateEmailThread() {
  // A thread reading a mailbox is left to finish its round.
  if (m_pEmailThread && !m_pEmailThread->HasEnded() && g_bEmailBusy.load()) return;
  StopEmailThread();
  if (!m_bEmailEnabled) return;
  m_pEmailStop = std::make_unique<platform::ManualResetEvent>();
  const platform::ManualResetEvent* stop = m_pEmailStop.get();
  m_pEmailIntake =
      std::make_unique<CEmailThreadProc>(g_bEmailBusy, [stop] { return stop->IsSet() || g_hStopEvent.IsSet(); });
  const std::chrono::milliseconds interval = m_emailInterval;
  for (;;) {
    try {
      m_pEmailThread = std::make_unique<CServiceThread>([this, stop, interval] {
        RunServiceLoop({.pass = [this] { EmailPass(); },
                        .gate = &m_intakeGate,
                        .ownStop = stop,
                        .interval = interval,
                        .onFailure = [this] { OnJobThreadFailed(); }});
      });
      return;
    } catch (const std::system_error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
}

void CQuorbisServer::RenewEmailThread() {
  if (!m_bEmailEnabled) return;
  if (m_pEmailThread && !m_pEmailThread->HasEnded()) return;
  GenerateEmailThread();
}

void CQuorbisServer::CheckFolders() {
  // No failed folder, no folders of it: its working folders would otherwise
  // be made at the file-system root.
  const auto inFailed = [](const char* name) {
    return g_failedFolder.empty() ? std::string() : platform::JoinPath(g_failedFolder, name);
  };
  // The ticket copies' folder lies in the default result folder, which a
  // first start makes only here: without it every job would lose its ticket.
  const std::string folders[] = {
      m_strLogPath,          inFailed("WatchFolder"), inFailed("Email"),  inFailed("ResendEmail"), g_processedFolder,
      g_defaultResultFolder, g_tempTicketFolder,      g_strEmailInFolder, g_strEmailOutFolder};
  for (const std::string& folder : folders)
    if (!folder.empty() && !FolderExists(folder.c_str())) CreateFolderPath(folder);
  // Mailed documents, their results until they are mailed and the copies the
  // printer prints from are no other local user's business, as a watch
  // folder's files may be.
  const std::string privateFolders[] = {inFailed("Email"), inFailed("ResendEmail"), g_tempTicketFolder,
                                        g_strEmailInFolder, g_strEmailOutFolder};
  for (const std::string& folder : privateFolders) {
    if (folder.empty() || !FolderExists(folder.c_str())) continue;
    if (const std::error_code ec = platform::MakePrivateFolder(folder))
      g_pLog->WriteLine("Warning: The folder \"" + folder + "\" cannot be kept to the server's account (" +
                        ec.message() + "): other local users may read what it holds");
  }
  // The printer chain writes PDFs only into the folders of this configuration.
  (void)PublishCreationFolders();
}

void CQuorbisServer::CreateFolderPath(const std::string& path) {
  namespace fs = std::filesystem;
  // Up to the first part that exists; a relative path none of whose parts
  // exists is not made anywhere.
  std::string top = platform::StripTrailingSeparators(path);
  bool anchored = false;
  for (;;) {
    if (FolderExists(top.c_str())) {
      anchored = true;
      break;
    }
    const auto slash = top.find_last_of('/');
    if (slash == std::string::npos) break;
    if (slash == 0) {
      anchored = true;  // the root exists
      break;
    }
    top.resize(slash);
  }
  if (!anchored) return;
  std::error_code ec;
  fs::create_directories(path, ec);
}

void CQuorbisServer::StopIntake() {
  ++*m_pStopCount;
  // The intake threads finish their pass and park, so no job is in their
  // hands while the containers are saved.
  PauseIntake();
  m_folderWatchers.DeleteFolderWatchers();
  ForgetListedAtStart();
}

bool CQuorbisServer::StopServer() {
  g_bStopping = true;
  std::string step = "Deleting pWatchers error";
  try {
    StopIntake();
    step = "SaveWaitingList error";
    ::SaveWaitingList();
  } catch (const std::exception&) {
    ShowBox(step);
    g_bStopping = false;
    return false;
  }
  g_bStopping = false;
  return true;
}

void CQuorbisServer::EndThreads() {
  RequestServiceStop();
  g_pauseGate.Resume();
  m_intakeGate.RequestStop();
  if (m_pEmailStop) m_pEmailStop->Set();
  m_pLogViewStop->Set();
  for (auto* thread : {&m_pCreationThread, &m_pSmallLauncherThread, &m_pLargeThread, &m_pDispatcherThread,
                       &m_pEmailThread, &m_pTicketThread, &m_pLogViewThread})
    thread->reset();
  m_pEmailStop.reset();
}

void CQuorbisServer::ShutDownServer() {
  if (m_bShutDown) return;
  m_bShutDown = true;
  if (m_bThreadsStarted) {
    if (JobsRunning() && !m_bEndJobsNow) {
      g_serverState.store(kServerPausing);
      g_pLog->WriteLine("Exit: Waiting for the current files to be processed...");
      WaitForRunningJobs();
    }
    g_pLog->WriteLine("Exit Quorbis\r\n");
    // The job threads take no new job from here on.
    g_serverState.store(kServerPausing);
    g_bPaused = true;
    g_bStopping = true;
    try {
      StopIntake();
    } catch (const std::exception&) {
      ShowBox("Deleting pWatchers error");
    }
  }
  // Every thread ends and is joined before anything it uses goes away. The
  // jobs still running end with them: their engines and the creator are
  // killed and the jobs go back to their queues.
  EndThreads();
  g_workerPool.Shutdown();
  if (m_bThreadsStarted) {
    // Saved only now, with the jobs the stop gave back.
    try {
      ::SaveWaitingList();
    } catch (const std::exception&) {
      ShowBox("SaveWaitingList error");
    }
    g_bStopping = false;
  }
  SaveEmailAuthorization();
  SaveConfigurationName();
  if (const auto log = g_pLog.Get()) log->AttachStatusList(nullptr);
  g_pLog.Reset();
  g_pErrorLog.Reset();
  if (!m_bFailed.load()) TerminateWatchdog();
}

void CQuorbisServer::OnJobThreadFailed() {
  m_bFailed = 1;
  PostCloseRequest();
}

void CQuorbisServer::ShowStatusText(const std::string&) {}

void CQuorbisServer::PostCloseRequest() {
  std::weak_ptr<std::atomic<std::uint64_t>> alive = m_pStopCount;
  platform::MainEventLoop().Post([this, alive] {
    if (alive.lock()) OnCloseRequest();
  });
}

void CQuorbisServer::OnCloseRequest() { ShutDownServer(); }

void CQuorbisServer::WaitForRunningJobs() {
  while (JobsRunning()) std::this_thread::sleep_for(g_conversionTiming.poll);
}

void CQuorbisServer::SaveConfigurationName() {}

bool CQuorbisServer::StartFolderWatchers() { return m_folderWatchers.StartFolderWatchers(m_folderPriorities); }

std::string CQuorbisServer::DispatcherSystemDir() const { return platform::StripTrailingSeparators(m_strSystemDir); }

void CQuorbisServer::OnDispatcherFailed() { OnJobThreadFailed(); }

void CQuorbisServer::ClearCreationLimits() { ::ClearCreationLimits(); }
void CQuorbisServer::LoadCreationLimits() { ::LoadCreationLimits(); }

void CQuorbisServer::CreationPass() { (void)::CreationThreadPass(*this, m_pCreationStop.get()); }
void CQuorbisServer::DispatcherPass() {
  if (m_pDispatcher) m_pDispatcher->RunPass();
}
void CQuorbisServer::TicketsPass() { CTicketsProc(DispatcherSystemDir()).RunPass(); }
void CQuorbisServer::LogViewPass(CLogViewTail& tail) {
  try {
    LogViewText text = tail.Pass(platform::Clock().Local());
    if (const auto log = g_pLog.Get()) {
      for (int k = 0; k < text.failedJobs; ++k) log->IncrementCounter(3);
      log->RecountSuccessful();
    }
    if (!text.Empty()) ShowLogViewText(std::move(text));
  } catch (const std::exception&) {
    // The next pass tries again.
  }
}

void CQuorbisServer::ShowLogViewText(LogViewText) {}
void CQuorbisServer::EmailPass() {
  if (m_pEmailIntake) m_pEmailIntake->RunPollingPass(m_emailAccounts);
}

void CQuorbisServer::LoadEmailAuthorization() { ::LoadEmailAuthorization(DispatcherSystemDir()); }
void CQuorbisServer::SaveEmailAuthorization() { ::SaveEmailAuthorization(DispatcherSystemDir()); }
