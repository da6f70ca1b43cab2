#include "server/core/conversion/ConversionLaunchers.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "server/core/config/ResultFolder.h"
#include "server/core/conversion/ConversionSupervision.h"
#include "server/core/conversion/ConverterCommandLine.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/conversion/ResourceChecks.h"
#include "server/core/conversion/UnarchivedSources.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/log/ServerLog.h"
#include "server/core/log/ServerState.h"
#include "server/core/conversion/WaitingThread.h"

namespace {

// Waits until new work may be there (a job filed, a worker freed, the stop)
// or `longest` has passed. `seen` is the generation read before the thread
// last looked for work, so nothing that arrived since is slept through.
void WaitForWork(uint64_t seen, std::chrono::milliseconds longest) { (void)g_jobsChanged.WaitForChange(seen, longest); }

// A job thread's end: it waits until every job it counted has ended.
void WaitForRunningJobsToEnd(std::chrono::milliseconds longest) {
  for (;;) {
    const uint64_t seen = g_jobsChanged.Generation();
    if (g_nRunning.load() <= 0) return;
    WaitForWork(seen, longest);
  }
}

bool QueueIsEmpty(const CJobQueue& queue) {
  std::lock_guard lock(g_csQueues);
  return queue.IsEmpty();
}

// Creation mode ends as soon as the creator queue has nothing left.
void LeaveCreationModeWhenDone() {
  if (g_serverState.load() != kServerCreationMode || !QueueIsEmpty(g_creatorQueue)) return;
  int expected = kServerCreationMode;
  g_serverState.compare_exchange_strong(expected, kServerIdle);
}

void EnterConversionModeWhenIdle() {
  int expected = kServerIdle;
  g_serverState.compare_exchange_strong(expected, kServerConversionMode);
}

// The head job of `queue` when the folders it writes to can take its files;
// nullptr leaves it queued. `onTaken` runs under the queue lock as the job is taken. The job is
// in progress from the moment it leaves the queue: `held` holds its input.
template <typename OnTaken>
JobPtr TakeHeadJob(CJobQueue& queue, uint32_t& key, CJobInProgress& held, OnTaken onTaken) {
  // The job's folders are looked at without the queue lock: a folder on a
  // hung network share must not stall everyone who takes the lock, the
  // stop's waiting-list save among them.
  std::string outPath;
  std::string filePath;
  uint32_t headKey = 0;
  {
    std::lock_guard lock(g_csQueues);
    if (g_bCreationActive.load()) return nullptr;
    const _JOB_RECORD* head = queue.PeekFirst(&headKey);
    if (head == nullptr) return nullptr;
    outPath = head->out_path;
    filePath = head->file_path;
  }
  // Its job ended before (its results delivered, or failed) and only its
  // archiving failed: it is not converted again.
  if (const std::optional<SourceEnd> ended = UnarchivedSourceEnd(filePath)) {
    const JobPtr done =
        TakeHeadIfStill(queue, headKey, [&](const _JOB_RECORD& head) { return head.file_path == filePath; });
    if (!done) return nullptr;
    g_pLog->WriteLine(*ended == SourceEnd::Failed
                          ? "The conversion of \"" + filePath +
                                "\" failed already and it waits for the failed folder: it is not converted again"
                          : "The results of \"" + filePath + "\" were delivered already: it is not converted again");
    DeleteJobTicketCopy(done->jtfile, done->ticket_copy);
    (void)RetryUnarchivedSources();
    // The next job is looked at without waiting out the pass.
    g_jobsChanged.Notify();
    return nullptr;
  }
  // A result sub-folder that cannot take the results fails its own job; the
  // jobs behind it, other users' among them, go on.
  if (const std::string problem = ResultSubFolderProblem(outPath); !problem.empty()) {
    const JobPtr refused =
        TakeHeadIfStill(queue, headKey, [&](const _JOB_RECORD& head) { return head.out_path == outPath; });
    if (!refused) return nullptr;
    FailConversionForResultFolder(*refused, problem);
    g_jobsChanged.Notify();
    return nullptr;
  }
  if (!CheckJobFolders(outPath)) return nullptr;
  std::lock_guard lock(g_csQueues);
  // The creation thread raises its flag under this lock as it takes a job:
  // looked at here, a mode change between the launcher's first look and the
  // take cannot start a conversion beside a creation job.
  if (g_bCreationActive.load()) return nullptr;
  uint32_t nowKey = 0;
  const _JOB_RECORD* head = queue.PeekFirst(&nowKey);
  // Another job came first meanwhile: its filing rang the bell, and the
  // next pass looks at it.
  if (head == nullptr || nowKey != headKey || head->out_path != outPath) return nullptr;
  onTaken();
  held = CJobInProgress(head->file_path);
  return queue.TakeFirst(&key);
}

// Waits while memory is short; false when the server stops meanwhile.
bool WaitForPageFile(std::chrono::milliseconds step) {
  while (!CheckPageFileSpace()) {
    if (g_hStopEvent.WaitFor(step)) return false;
  }
  return true;
}

// The large-file threads counted in g_nRunning (at most one at a time, but a
// failed thread's successor may count itself before the old one uncounted).
// Raised after g_nRunning and lowered before it, so a reader that subtracts
// it never sees fewer small jobs than run.
std::atomic<int> g_nLargeThreadsCounted{0};

// A small job counts as running from the moment it is taken, through the
// page-file wait, the worker search and the engine's start: a worker that
// ends meanwhile must not take the small files for done. Its worker gives the
// count back when the job has ended; a job that never reaches its worker
// gives it back when the pass ends, however it ends.
class CSmallJobCount {
 public:
  CSmallJobCount() = default;
  CSmallJobCount(const CSmallJobCount&) = delete;
  CSmallJobCount& operator=(const CSmallJobCount&) = delete;
  ~CSmallJobCount() {
    if (m_bCounted && --g_nRunning <= 1) g_bSmallActive = false;
  }
  // Under the queue lock, as the job is taken.
  void Count() {
    ++g_nRunning;
    g_bSmallActive = true;
    m_bCounted = true;
  }
  // The worker has the job, and its count with it.
  void HandOver() { m_bCounted = false; }

 private:
  bool m_bCounted = false;
};

}  // namespace

bool SmallFileLauncherPass(CConversionHost& host) {
  const ConversionTiming& timing = g_conversionTiming;
  if (!g_bPaused.load()) LeaveCreationModeWhenDone();
  // One of NumOfThread is the large-file thread's, whether or not that
  // thread has counted itself in g_nRunning yet: reading only g_nRunning, a
  // launcher that starts first would take that place for a small job.
  const int smallRunning = g_nRunning.load() - g_nLargeThreadsCounted.load();
  if (smallRunning >= g_nNumOfThread.load() - 1) return false;
  // The queue is looked at before the pause and the mode: a job seen queued
  // was queued after any pause or mode change that came before it, so it is
  // held by them.
  if (QueueIsEmpty(g_smallQueue) || g_bPaused.load() || g_serverState.load() >= kServerCreationMode) return false;
  EnterConversionModeWhenIdle();
  if (g_bCreationActive.load()) return false;

  uint32_t key = 0;
  // Goes with the job to its worker; whatever else becomes of the job, it goes
  // when this pass returns.
  CJobInProgress held;
  CSmallJobCount count;
  JobPtr job = TakeHeadJob(g_smallQueue, key, held, [&count] { count.Count(); });
  if (!job) return false;

  const ConverterCommandLine line = BuildConverterCommandLine(*job, host.ConverterLogPath());
  std::unique_ptr<_PROCESS_RECORD> record = MakeProcessRecord(*job);
  if (!WaitForPageFile(timing.poll)) {
    ReturnJobToQueue(g_smallQueue, std::move(job), key, held);
    return false;
  }
  // The engine starts only once a worker is there to watch it.
  CWaitingThread* worker = nullptr;
  for (;;) {
    const uint64_t seen = g_jobsChanged.Generation();
    if ((worker = g_workerPool.AssignJob(*record)) != nullptr) break;
    if (g_hStopEvent.IsSet()) {
      ReturnJobToQueue(g_smallQueue, std::move(job), key, held);
      return false;
    }
    WaitForWork(seen, timing.poll);
  }

  std::error_code ec;
  record->started = std::filesystem::file_time_type::clock::now();
  record->process = StartConverter(line, line.smtpPassword, ec);
  if (!record->process) {
    g_workerPool.Release(record->job_id);
    FailUnstartedConversion(SupervisedJob{record.get(), nullptr, record->started}, ec.message());
    return true;
  }
  record->in_progress = std::move(held);
  // The worker gives the job back to the queue when the server stops it.
  record->job = std::move(job);
  record->queue_key = key;
  count.HandOver();
  worker->Start(std::move(record));
  return true;
}

bool LargeFilePass(CConversionHost& host) {
  const ConversionTiming& timing = g_conversionTiming;
  if (g_bPaused.load()) return false;
  LeaveCreationModeWhenDone();
  if (QueueIsEmpty(g_largeQueue) || g_bPaused.load() || g_serverState.load() >= kServerCreationMode) return false;
  EnterConversionModeWhenIdle();
  if (g_bCreationActive.load()) return false;

  uint32_t key = 0;
  CJobInProgress held;
  // Raised as the job is taken, under the queue lock the creation thread
  // looks under, so it never takes a creation job beside this one.
  JobPtr job = TakeHeadJob(g_largeQueue, key, held, [] { g_bLargeActive = true; });
  if (!job) return false;
  // Idle only while no job is held, so the status recount stays right.
  g_largeIdle = 0;
  g_pLog->ShowLargeWorking();

  const ConverterCommandLine line = BuildConverterCommandLine(*job, host.ConverterLogPath());
  if (!WaitForPageFile(timing.largePageFilePoll)) {
    ReturnJobToQueue(g_largeQueue, std::move(job), key, held);
    g_bLargeActive = false;
    g_largeIdle = 1;
    g_pLog->RefreshLargeRow();
    return false;
  }

  std::error_code ec;
  const auto started = std::filesystem::file_time_type::clock::now();
  platform::Process engine = StartConverter(line, line.smtpPassword, ec);
  const SupervisedJob supervised{nullptr, job.get(), started};
  if (!engine) {
    FailUnstartedConversion(supervised, ec.message());
    held.Leave();
    g_bLargeActive = false;
    g_largeIdle = 1;
    g_pLog->RefreshLargeRow();
    return true;
  }

  // From here on the engine runs: whatever goes wrong, it is not left behind.
  int row = -1;
  const auto endJob = [&] {
    engine = platform::Process();
    job.reset();
    held.Leave();
    g_largeIdle = 1;
    g_pLog->WriteReportLine(row);
    g_bLargeActive = false;
    g_pLog->RefreshLargeRow();
  };
  try {
    g_pLog->IncrementCounter(1);
    row = g_pLog->AddJobRow(job->file_path);
    if (SuperviseConversion(engine, supervised, row, kLargeFileSupervisionTexts) == ConversionEnd::Stopped)
      ReturnJobToQueue(g_largeQueue, std::move(job), key, held);
  } catch (...) {
    KillConverter(engine);
    try {
      endJob();
    } catch (...) {
    }
    throw;
  }
  endJob();
  return true;
}

unsigned SmallFileLauncherThreadProc(CConversionHost* host) {
  const ConversionTiming& timing = g_conversionTiming;
  try {
    for (;;) {
      if (!g_pauseGate.Pass()) break;
      const uint64_t seen = g_jobsChanged.Generation();
      if (g_hStopEvent.IsSet()) break;
      // A pass that started a job looks for the next one at once.
      if (SmallFileLauncherPass(*host)) continue;
      WaitForWork(seen, timing.stopWait + timing.passSleep);
    }
    WaitForRunningJobsToEnd(timing.poll);
  } catch (...) {
    host->OnJobThreadFailed();
  }
  return 0;
}

unsigned LargeFileThreadProc(CConversionHost* host, const platform::ManualResetEvent* ownStop) {
  const ConversionTiming& timing = g_conversionTiming;
  ++g_nRunning;
  ++g_nLargeThreadsCounted;
  try {
    for (;;) {
      const uint64_t seen = g_jobsChanged.Generation();
      if (g_hStopEvent.IsSet() || (ownStop != nullptr && ownStop->IsSet())) break;
      if (LargeFilePass(*host)) continue;
      WaitForWork(seen, timing.stopWait + timing.passSleep);
    }
  } catch (...) {
    // The thread ends; its successor counts itself again.
    --g_nLargeThreadsCounted;
    --g_nRunning;
    host->OnJobThreadFailed();
    return 0;
  }
  --g_nLargeThreadsCounted;
  --g_nRunning;
  g_jobsChanged.Notify();
  if (!g_hStopEvent.IsSet()) return 0;  // replaced: the successor carries on
  WaitForRunningJobsToEnd(timing.poll);
  return 0;
}
