#include "server/core/creation/CreationThreadProc.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/SystemDir.h"
#include "platform/files/FileBeneath.h"
#include "platform/files/FileMove.h"
#include "platform/files/SafePathComponent.h"
#include "platform/process/Process.h"
#include "server/core/config/JobSource.h"
#include "server/core/config/ResultFolder.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/conversion/ConversionState.h"
#include "server/core/conversion/ConversionSupervision.h"
#include "server/core/conversion/ResourceChecks.h"
#include "server/core/conversion/UnarchivedSources.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/creation/CreationFailure.h"
#include "server/core/creation/CreationStatusChannel.h"
#include "server/core/creation/PrinterScheduler.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/log/ServerLog.h"
#include "server/core/log/ServerState.h"
#include "server/core/tickets/JobPdfSettings.h"
#include "server/mail/CreationResult.h"

CreationTiming g_creationTiming;

namespace {

constexpr char kCreatorProgramName[] = "makrell";

// OpenDocument text joins the list: the office suite the creator prints with
// opens it as readily as a Word document, and users drop it as often.
constexpr std::array<std::string_view, 16> kCreationExtensions = {"vsd", "pcx", "png", "jpg",  "jpeg", "gif",
                                                                  "log", "ini", "doc", "xls",  "rtf",  "txt",
                                                                  "text", "htm", "html", "odt"};
constexpr std::array<std::string_view, 6> kOfficeExtensions = {"doc", "xls", "rtf", "htm", "html", "odt"};

// The temporary copy is the system's own working file: a stale one of the
// same name from an earlier run is left alone and the copy takes the next name.
const platform::UniqueNameStyle kCopyStyle{"_%d", 1};

std::string LowerExtension(const std::string& path) {
  std::string ext = platform::ExtensionOf(path);
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool QueueIsEmpty(const CJobQueue& queue) {
  std::lock_guard lock(g_csQueues);
  return queue.IsEmpty();
}

// Waits `step` for the stop; true when the thread is to end.
bool StopRequested(std::chrono::milliseconds step, const platform::ManualResetEvent* ownStop) {
  if (g_hStopEvent.WaitFor(step)) return true;
  return ownStop != nullptr && ownStop->IsSet();
}

// The mode steps at the top of a pass. True when the pass may take a job.
bool MayTakeJob() {
  if (g_bPaused.load()) return false;
  if (g_serverState.load() == kServerConversionMode && QueueIsEmpty(g_smallQueue) && QueueIsEmpty(g_largeQueue)) {
    int expected = kServerConversionMode;
    g_serverState.compare_exchange_strong(expected, kServerIdle);
    if (g_bPaused.load()) return false;
  }
  if (QueueIsEmpty(g_creatorQueue)) return false;
  int expected = kServerIdle;
  g_serverState.compare_exchange_strong(expected, kServerCreationMode);
  return g_serverState.load() == kServerCreationMode;
}

// The head of the creator queue, when no conversion runs and the folders it
// writes to can take its files. g_bCreationActive is raised under the queue lock as the
// job is taken, so a launcher that looks under the same lock sees it.
JobPtr TakeCreationJob(uint32_t& key, CJobInProgress& held) {
  // The folders are looked at without the queue lock: a result folder on a
  // hung network share must not stall everyone who takes the lock.
  std::string outPath;
  uint32_t headKey = 0;
  {
    std::lock_guard lock(g_csQueues);
    if (g_bLargeActive.load() || g_bSmallActive.load()) return nullptr;
    const _JOB_RECORD* head = g_creatorQueue.PeekFirst(&headKey);
    if (head == nullptr) return nullptr;
    outPath = head->out_path;
  }
  // A result sub-folder that cannot take the PDF fails its own job; the jobs
  // behind it, other users' among them, go on.
  if (const std::string problem = ResultSubFolderProblem(outPath); !problem.empty()) {
    const JobPtr refused = TakeHeadIfStill(g_creatorQueue, headKey,
                                           [&](const _JOB_RECORD& head) { return head.out_path == outPath; });
    if (!refused) return nullptr;
    FailCreationJob(*refused, problem);
    (void)DeleteWaitingListRowsOfJob(*refused);
    g_jobsChanged.Notify();
    return nullptr;
  }
  if (!CheckJobFolders(outPath)) return nullptr;
  std::lock_guard lock(g_csQueues);
  if (g_bLargeActive.load() || g_bSmallActive.load()) return nullptr;
  uint32_t nowKey = 0;
  const _JOB_RECORD* head = g_creatorQueue.PeekFirst(&nowKey);
  // Another job came first meanwhile: the next pass looks at it.
  if (head == nullptr || nowKey != headKey || head->out_path != outPath) return nullptr;
  g_bCreationActive = true;
  held = CJobInProgress(*head);
  return g_creatorQueue.TakeFirst(&key);
}

// A job the thread was asked to give up (server stop, thread replaced) goes
// back to the creator queue, so the waiting-list save or the successor finds it.
void ReturnToQueue(JobPtr job, uint32_t key, CJobInProgress& held) {
  std::lock_guard lock(g_csQueues);
  const uint32_t free = g_creatorQueue.Contains(key) ? MakeJobKey(job.get()) : key;
  (void)g_creatorQueue.Add(free, std::move(job));
  held.Leave();
}

// The creator program and everything it started (LibreOffice), ended and
// collected. Asked first: it then cancels its print job and answers, which a
// killed one never could; what is still there after the bound is killed.
// One that does not go even then is reaped in the background.
void KillCreator(platform::Process& creator) {
  if (!creator) return;
  (void)creator.SignalGroup(SIGTERM);
  if (!creator.WaitFor(g_creationTiming.endGrace)) (void)creator.Kill();
  (void)creator.SignalGroup(SIGKILL);
  (void)creator.WaitFor(g_creationTiming.killWait);
  creator = platform::Process();
}

platform::Process StartCreator(const std::string& document) {
  const std::string program = (platform::QuorbisDir() / kCreatorProgramName).string();
  std::error_code ec;
  platform::ProcessStart start(program, {document});
  // Its own group: a time-out or a stop reaches whatever it started too.
  start.ownProcessGroup = true;
  platform::Process creator = platform::Process::Start(start, ec);
  if (!creator) {
    const std::string line = "Error: Cannot start the creator program \"" + program + "\" (" + ec.message() + ")";
    g_pLog->WriteLine(line);
    g_pErrorLog->WriteLine(line);
  }
  return creator;
}

enum class WaitEnd { kFinished, kStopped };

// How a creator that has ended went, for the operator.
std::string CreatorEnd(const platform::Process& creator) {
  if (const std::optional<int> signal = creator.TermSignal()) return "signal " + std::to_string(*signal);
  if (const std::optional<int> code = creator.ExitCode()) return "exit code " + std::to_string(*code);
  return "no exit status";
}

// Takes the answer in CreatorStatus when it is this job's: the job is then
// finished (delivered or failed) and true returned. Answers for any other
// PDF (a late answer of a job that timed out, another client of the printer)
// are logged once and ignored; a value that is no answer (an empty one
// included) is read again. `noticed` is the last odd value logged.
bool TakeCreatorAnswer(const _JOB_RECORD& job, const CreatorAnnouncement& announcement, std::string& noticed) {
  const std::string& expected = announcement.outputPdf;
  const std::optional<CreatorReply> reply = ReadCreatorReply();
  if (!reply) return false;
  const std::string& status = reply->status;
  const CreatorAnswer answer = ParseCreatorStatus(status);
  if (answer.kind == CreatorAnswer::kWaiting) return false;
  // An answer for the same path from another job (a stray print job, one
  // left by a killed creator) does not carry this announcement's token.
  if (answer.kind == CreatorAnswer::kNoAnswer || answer.path != expected || reply->jobToken != announcement.jobToken) {
    // Each odd value is logged once, not at every look.
    if (status != noticed) {
      g_pLog->WriteLine(answer.kind == CreatorAnswer::kNoAnswer
                            ? "CreatorStatus \"" + status + "\" is no answer: read again"
                            : "Creator answer \"" + status + "\" is not for \"" + expected + "\": ignored");
      noticed = status;
    }
    return false;
  }
  if (answer.kind == CreatorAnswer::kMade) {
    SendCreationResult(job);
  } else {
    // What the printer chain or the creator said went wrong, for the operator.
    std::string reason = ReadCreatorReason();
    for (char& c : reason)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    if (!reason.empty()) {
      const std::string line = "Error: Filename=\"" + job.file_path + "\" for Creation: " + reason;
      g_pLog->WriteLine(line);
      g_pErrorLog->WriteLine(line);
    }
    FailReportedCreationJob(job, reason);
  }
  return true;
}

// Reads CreatorStatus each poll until the answer for this job, the
// creator's end without one, or the time-out.
WaitEnd WaitForCreator(const _JOB_RECORD& job, const CreatorAnnouncement& announcement, platform::Process& creator,
                       const platform::ManualResetEvent* ownStop) {
  // The last odd value logged; "-1" is never one.
  std::string noticed(kCreatorStatusWaiting);
  const int timeOut = CurrentJobSettings().timeOut;
  for (long long polls = 1;; ++polls) {
    if (StopRequested(g_creationTiming.poll, ownStop)) return WaitEnd::kStopped;
    const long long perMinute = std::max(1LL, g_creationTiming.pollsPerMinute.load());
    if (polls / perMinute >= timeOut) {
      KillCreator(creator);
      FailCreationJob(job, "TimeOut occured diring the processing of the file");
      return WaitEnd::kFinished;
    }
    // Asked before the answer is read: the chain answers before the creator
    // ends, so an answer not there once it has ended never comes.
    const bool ended = creator.WaitFor(std::chrono::milliseconds(0));
    if (TakeCreatorAnswer(job, announcement, noticed)) return WaitEnd::kFinished;
    if (ended) {
      const std::string how = CreatorEnd(creator);
      // Whatever it started and left behind goes with it.
      KillCreator(creator);
      FailCreationJob(job, "The creator ended without an answer (" + how + ")");
      return WaitEnd::kFinished;
    }
  }
}

// Where the temporary copy of the job being made is named while it exists.
// The system folder is the server's own; the temporary ticket folder holds
// the queued jobs' settings files beside the copy, so nothing there is
// removed by its name alone.
std::filesystem::path CopyRecordPath() { return platform::SystemDir() / "CreationCopy"; }

// A copy that outlived its job (the server was killed mid-creation) is
// removed before the next copy is made; it would otherwise stay for good.
void RemoveLeftOverCopy() {
  const std::string record = CopyRecordPath().string();
  std::string copy;
  if (platform::ReadRegularFile(record, copy, 4096)) return;
  std::error_code ec;
  if (!copy.empty() && std::filesystem::is_regular_file(std::filesystem::symlink_status(copy, ec)))
    std::filesystem::remove(copy, ec);
  std::filesystem::remove(record, ec);
}

// Removes the temporary copy whichever way the job ends.
class CTemporaryCopy {
 public:
  CTemporaryCopy() = default;
  CTemporaryCopy(const CTemporaryCopy&) = delete;
  CTemporaryCopy& operator=(const CTemporaryCopy&) = delete;
  ~CTemporaryCopy() {
    if (m_path.empty()) return;
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
    if (m_recorded) std::filesystem::remove(CopyRecordPath(), ec);
  }
  // Names the copy in the record, so a next start finds it should this
  // process be killed before the copy is removed.
  void Record() { m_recorded = !platform::ReplaceFileContents(CopyRecordPath().string(), m_path); }
  std::string m_path;

 private:
  bool m_recorded = false;
};

// Steps of a supported or unsupported document, from the copy to the answer.
// The job is handed back through `job` when the thread was stopped.
void CreateDocument(JobPtr& job, const std::string& ext, const platform::ManualResetEvent* ownStop, bool& stopped) {
  if (!IsCreationExtension(ext)) {
    FailUnsupportedDocument(*job);
    return;
  }
  CTemporaryCopy copy;
  // The folder is made when the first job needs it.
  std::error_code ec;
  const std::string tempTicketFolder = CurrentJobSettings().tempTicketFolder;
  std::filesystem::create_directories(tempTicketFolder, ec);
  RemoveLeftOverCopy();
  // The document is reached from its folder with no link followed on the
  // way: a ticket may name it below a watch folder whose sub-folders users
  // can swap for links at any moment.
  platform::FileBeneath source;
  if (const std::error_code reach = OpenJobSource(job->file_path, source)) {
    FailCreationJob(*job, JobSourceProblem(reach));
    return;
  }
  if (platform::CopyBeneathToUniqueFile(source, tempTicketFolder,
                                        platform::MakeSafePathComponent(job->out_name, "document"), "." + ext,
                                        kCopyStyle, copy.m_path)) {
    copy.m_path.clear();
    FailCreationJob(*job, "The original file cannot be opened");
    return;
  }
  copy.Record();
  struct stat st {};
  if (::stat(copy.m_path.c_str(), &st) == 0 && st.st_size == 0) {
    FailCreationJob(*job, "The original file is empty");
    return;
  }

  while (!CheckPageFileSpace()) {
    if (StopRequested(g_creationTiming.pageFilePoll, ownStop)) {
      stopped = true;
      return;
    }
  }
  const CreatorAnnouncement announcement = AnnouncementForJob(*job);
  if (!AnnounceCreation(announcement)) {
    FailCreationJob(*job, "The creation could not be announced");
    return;
  }
  g_pLog->WriteLine("Creating file " + job->out_name + ".pdf");
  platform::Process creator = StartCreator(copy.m_path);
  g_pLog->IncrementCounter(1);
  if (!creator) {
    // Nothing can answer: waiting out TimeOut would only hold every other job up.
    FailCreationJob(*job, "The creator program could not be started");
    return;
  }
  g_nCreating = 1;
  if (WaitForCreator(*job, announcement, creator, ownStop) == WaitEnd::kStopped) {
    KillCreator(creator);
    stopped = true;
  }
}

// The end of every job that got past the queue, however it ends.
class CCreationJobEnd {
 public:
  explicit CCreationJobEnd(int row) : m_row(row) {}
  CCreationJobEnd(const CCreationJobEnd&) = delete;
  CCreationJobEnd& operator=(const CCreationJobEnd&) = delete;
  ~CCreationJobEnd() {
    g_nCreating = 0;
    g_bCreationActive = false;
    try {
      g_pLog->WriteReportLine(m_row);
      g_pLog->ShowCreationIdle();
    } catch (...) {
    }
    g_jobsChanged.Notify();
  }

 private:
  int m_row;
};

}  // namespace

bool IsCreationExtension(const std::string& lowerExt) {
  return std::find(kCreationExtensions.begin(), kCreationExtensions.end(), lowerExt) != kCreationExtensions.end();
}

bool IsOfficeExtension(const std::string& lowerExt) {
  return std::find(kOfficeExtensions.begin(), kOfficeExtensions.end(), lowerExt) != kOfficeExtensions.end();
}

bool CreationThreadPass(CCreationHost& host, const platform::ManualResetEvent* ownStop) {
  // Asked before the mode changes: documents waiting for the printer's
  // scheduler do not hold the conversions back.
  if (!QueueIsEmpty(g_creatorQueue) && !PrinterSchedulerReady()) return false;
  if (!MayTakeJob()) return false;
  uint32_t key = 0;
  CJobInProgress held;
  JobPtr job = TakeCreationJob(key, held);
  if (!job) return false;
  if (const std::optional<SourceEnd> ended = UnarchivedSourceEnd(job->file_path)) {
    // Its PDF was made before, or its creation failed, and only its
    // archiving failed: a second PDF under the next free name would be a
    // duplicate, a second failure a second note.
    g_pLog->WriteLine(*ended == SourceEnd::Failed
                          ? "The creation of \"" + job->file_path +
                                "\" failed already and it waits for the failed folder: it is not created again"
                          : "The PDF of \"" + job->file_path + "\" was made already: it is not created again");
    DeleteJobSettingsFiles(*job);
    DeleteJobTicketCopy(job->jtfile, job->ticket_copy);
    (void)RetryUnarchivedSources();
    g_bCreationActive = false;
    g_jobsChanged.Notify();
    return true;
  }

  g_pLog->ShowCreationWorking();
  const std::string ext = LowerExtension(job->file_path);
  bool stopped = false;
  {
    CCreationJobEnd end(g_pLog->AddJobRow(job->file_path));
    if (IsOfficeExtension(ext) && !host.IsOfficeCreationAllowed()) {
      FailOfficeDocument(*job, ext);
    } else {
      try {
        CreateDocument(job, ext, ownStop, stopped);
      } catch (...) {
        g_pLog->WriteLine("Creation thread: Exception");
      }
    }
  }
  if (stopped) {
    ReturnToQueue(std::move(job), key, held);
  } else {
    // Ended, whichever way: its row would bring it back after a crash.
    (void)DeleteWaitingListRowsOfJob(*job);
  }
  return true;
}
