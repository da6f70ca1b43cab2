#include "server/core/intake/Dispatcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <mutex>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/SystemDir.h"
#include "platform/base/UniqueFd.h"
#include "platform/files/FileBeneath.h"
#include "platform/files/FileMove.h"
#include "platform/files/SafePathComponent.h"
#include "server/core/conversion/ErrorReport.h"
#include "server/core/conversion/UnarchivedSources.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/config/JobSource.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/log/ServerLog.h"
#include "server/core/intake/WatchFolderHandler.h"
#include "server/core/tickets/JobPdfSettings.h"
#include "server/core/tickets/TicketDocuments.h"

namespace {

// A mailed document was saved whole by the server itself (under a temporary
// name, then renamed): there is no writer to wait for, and nothing of a
// watch folder's settling applies to it.
platform::FileProbeResult LookAtSavedFile(const std::string& path) {
  struct stat st {};
  platform::FileReadiness state = platform::FileReadiness::Ready;
  const platform::UniqueFd fd = platform::OpenForLook(path, st, state);
  if (!fd) return {state, 0};
  return {platform::FileReadiness::Ready, static_cast<std::uint64_t>(st.st_size)};
}

// Entries looked at under one hold of g_csIncoming, so a large drop does not
// keep the watch-folder handlers waiting for long.
constexpr std::size_t kEntriesPerHold = 256;

// Output names tried before a document is given up as having none.
constexpr int kOutputNameTries = 100000;
// Per-job tickets and failed documents keep an earlier file of their name.
const platform::UniqueNameStyle kPerJobTicketStyle{"_%d", 1};
const platform::UniqueNameStyle kFailedCopyStyle{"_copy%d", 1};
// Passes in which an entry may fail to be filed before it is given up.
constexpr int kFilingAttempts = 3;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool CanRead(const std::string& path) {
  if (path.empty()) return false;
  return static_cast<bool>(platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)));
}

bool CanReadWrite(const std::string& path) {
  return static_cast<bool>(platform::UniqueFd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)));
}

// The output name a schedule row's document gets: its file name, lower-cased,
// without the extension.
std::string ScheduledOutName(const std::string& path) {
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return Lower(name);
}

// Writes a per-job ticket under a name no other job holds. A failed write is
// not reported: the job still names a file that is no other job's, and the
// ticket thread drops a job whose ticket it cannot read.
void WritePerJobTicket(const std::string& folder, const std::string& stem, const std::string& suffix,
                       const std::string& text, std::string& path) {
  // The ticket may carry the PDF's passwords: it is the server's alone.
  if (!platform::WriteUniqueFile(folder, stem, suffix, kPerJobTicketStyle, text, path, 0600)) return;
  path = platform::JoinPath(folder, platform::FirstFreeStem(folder, stem, suffix, kPerJobTicketStyle) + suffix);
}

// The output names in `folder` held by the jobs waiting in the incoming list
// or the creator queue, gathered once for all the names a job tries.
std::set<std::string> QueuedOutputNames(const std::string& folder) {
  std::set<std::string> names;
  const auto add = [&](const _JOB_RECORD* job) {
    if (job && platform::StripTrailingSeparators(job->out_path) == folder) names.insert(job->out_name);
  };
  std::lock_guard queues(g_csQueues);
  std::lock_guard incoming(g_csIncoming);
  for (const JobPtr& job : g_incomingJobs) add(job.get());
  for (const auto& [key, job] : g_creatorQueue) add(job.get());
  return names;
}

// The failed-job line of a document that can be no job, in both logs.
void LogFailedJob(const std::string& document, const std::string& reason) {
  const std::string line = "Error: Filename=\"" + document + "\", " + reason;
  g_pLog->WriteLine(line);
  g_pErrorLog->WriteLine(line);
}

// Deletes the ticket files made for `job` alone: its own ticket copy and,
// once it was made a job of its own ticket, that ticket. Never a ticket a
// folder, mailbox or schedule shares, nor the job's input.
void DeletePerJobTickets(const _JOB_RECORD& job) {
  if (!job.document_path.empty()) ::unlink(job.file_path.c_str());
  DeleteOwnTicketCopy(job);
}

}  // namespace

CJobLock g_csCreationNames("g_csCreationNames", 0);

void FailJobWithoutDocument(const _JOB_RECORD& job, platform::FileReadiness state) {
  // The walk every later step would take says why; a file back in its place
  // by now takes the reason the intake saw.
  platform::FileBeneath held;
  std::error_code ec = OpenJobSource(job.file_path, held);
  if (!ec) {
    ec = std::make_error_code(state == platform::FileReadiness::Missing ? std::errc::no_such_file_or_directory
                                                                        : std::errc::invalid_argument);
  }
  const std::string reason = JobSourceProblem(ec);
  g_pLog->IncrementCounter(1);
  LogFailedJob(job.file_path, reason);
  (void)WriteErrorReport(nullptr, &job, reason, "Quorbis Error");
  // The job's ticket is the naming ticket's, which its other jobs share.
  if (job.settings_files) DeleteJobSettingsFiles(job);
}

std::string UniqueCreationOutputName(const std::string& outPath, const std::string& base) {
  const std::string folder = platform::StripTrailingSeparators(outPath);
  const std::set<std::string> queued = QueuedOutputNames(folder);
  const std::set<std::string> split = SplitResultNames(folder);
  std::string name = base;
  for (int n = 0; n <= kOutputNameTries; ++n) {
    if (queued.count(name) == 0 && !OutputNameInProgress(folder, name) && !OutputNameTaken(folder, name, split))
      return name;
    name = base + "_" + std::to_string(n);
  }
  return {};
}

std::string DefaultCreationTicketText(const std::string& inFilePath) {
  return BuildCreationTicketText(DefaultCreationTicketSettings(), inFilePath, true);
}

CDispatcher::CDispatcher(CDispatcherHost& host, CServerDatabase* database, SettleChecks checks)
    : m_host(host), m_pDatabase(database ? database : &g_database), m_settle(checks) {
  // The writers of files dropped from now on are seen from their first
  // byte; other folders are followed when their first file is looked at.
  for (const _WATCH_FOLDER& folder : g_watchFolders) m_settle.Follow(folder.in);
}

void CDispatcher::RunPass() {
  TakeIncomingEntries();
  // Files that are still being written stay on the list; they must not keep
  // the schedule from running, so it is consulted after every pass.
  ConsultSchedule();
}

std::size_t CDispatcher::TakeIncomingEntries() {
  // Entries found in use in this pass; they keep their places on the list.
  std::unordered_set<const _JOB_RECORD*> waiting;
  std::size_t taken = 0;
  m_settle.BeginPass();
  for (;;) {
    // Entries in hand stay held as jobs until they are filed, so a rescan of
    // their folder in between makes no second job of them.
    std::vector<std::pair<JobPtr, CJobInProgress>> ready;
    std::vector<JobPtr> dropped;
    std::vector<std::pair<JobPtr, platform::FileReadiness>> unreachable;
    std::size_t looked = 0;
    {
      std::lock_guard lock(g_csIncoming);
      for (auto it = g_incomingJobs.begin(); it != g_incomingJobs.end() && looked < kEntriesPerHold;) {
        if (!*it) {
          it = g_incomingJobs.erase(it);
          continue;
        }
        if (waiting.count(it->get()) != 0) {
          ++it;
          continue;
        }
        ++looked;
        if ((*it)->type == 0 && IsUploadName(SplitJobPath((*it)->file_path).name)) {
          // Still being uploaded, or hidden: the file stays for its writer,
          // whose rename makes it a job of its final name.
          m_settle.Forget((*it)->file_path);
          dropped.push_back(std::move(*it));
          it = g_incomingJobs.erase(it);
          continue;
        }
        try {
          const platform::FileProbeResult probe =
              (*it)->type == 1 ? LookAtSavedFile((*it)->file_path) : m_settle.Probe((*it)->file_path);
          switch (probe.state) {
            case platform::FileReadiness::InUse:
              waiting.insert(it->get());
              ++it;
              continue;
            case platform::FileReadiness::Ready:
              // A file of 4 GB or more keeps the largest size a record
              // holds, so it is still filed as the large file it is.
              (*it)->file_size = static_cast<uint32_t>(std::min<std::uint64_t>(probe.size, UINT32_MAX));
              {
                // A ticket thread's job keeps the output name it was given
                // while in hand, off the lists where a choice would see it.
                CJobInProgress held =
                    (*it)->settings_files ? CJobInProgress(**it) : CJobInProgress((*it)->file_path);
                ready.emplace_back(std::move(*it), std::move(held));
              }
              break;
            case platform::FileReadiness::Missing:
            case platform::FileReadiness::NotRegular:
              if ((*it)->ticket_chain) {
                unreachable.emplace_back(std::move(*it), probe.state);
              } else {
                dropped.push_back(std::move(*it));
              }
              break;
          }
        } catch (const std::exception&) {
          // The entry that made the trouble goes, with its ticket copy; the
          // others stay.
          m_settle.Forget((*it)->file_path);
          dropped.push_back(std::move(*it));
        }
        it = g_incomingJobs.erase(it);
      }
    }
    if (looked == 0) break;
    taken += ready.size() + dropped.size() + unreachable.size();
    for (const JobPtr& job : dropped) DeleteOwnTicketCopy(*job);
    for (const auto& [job, state] : unreachable) FailJobWithoutDocument(*job, state);
    for (auto& [job, held] : ready) {
      const std::string path = job->file_path;
      try {
        FileJob(std::move(job));
        m_filingFailures.erase(path);
      } catch (const std::exception& e) {
        // The filing step took nothing: the job is still ours to keep.
        if (job) KeepUnfiledJob(std::move(job), path, e.what(), waiting);
      }
      // Filed (a list or queue holds it now), back on the list, or gone.
      held.Leave();
    }
  }
  if (m_settle.WatchedCount() > 0) {
    // Entries the watch-folder handlers removed meanwhile are not looked at
    // again: the probe forgets them.
    std::unordered_set<std::string> listed;
    {
      std::lock_guard lock(g_csIncoming);
      for (const JobPtr& job : g_incomingJobs) {
        if (job) listed.insert(job->file_path);
      }
    }
    m_settle.ForgetAllExcept(listed);
  }
  return taken;
}

void CDispatcher::KeepUnfiledJob(JobPtr job, const std::string& entryPath, const std::string& reason,
                                 std::unordered_set<const _JOB_RECORD*>& waiting) {
  const std::string document = job->document_path.empty() ? job->file_path : job->document_path;
  if (++m_filingFailures[entryPath] < kFilingAttempts) {
    // Tried again in the next pass, in its place at the end of the list. The
    // job has no outcome yet, so the line is no failed-job line: the log view
    // counts those as failed jobs.
    const std::string line = "Cannot file the job of \"" + document + "\" (" + reason + "); it is tried again";
    g_pLog->WriteLine(line);
    g_pErrorLog->WriteLine(line);
    std::lock_guard lock(g_csIncoming);
    waiting.insert(job.get());
    g_incomingJobs.push_back(std::move(job));
    return;
  }
  // It cannot be filed at all: the document goes to the failed folder (or
  // stays where it is without one), with a note in its result folder.
  const std::string line = "Error: Filename=\"" + document + "\", Cannot file the job (" + reason + ")";
  g_pLog->WriteLine(line);
  g_pErrorLog->WriteLine(line);
  m_filingFailures.erase(entryPath);
  g_pLog->IncrementCounter(1);
  const _FILE_NAME_PARTS parts = SplitJobPath(document);
  MoveToFailedFolder(document, job->out_name.empty() ? parts.stem : job->out_name, parts.ext);
  WriteErrorReport(nullptr, job.get(), "The server could not file the job for the file", "Quorbis Error");
  DeletePerJobTickets(*job);
}

void CDispatcher::MoveToFailedFolder(const std::string& document, const std::string& name, const std::string& ext) {
  // The document leaves its watch folder only once it is safe in the failed
  // folder; an earlier failed document of the same name stays. Without a
  // failed folder it stays where it is.
  if (g_failedFolder.empty()) return;
  const std::string folder = platform::JoinPath(g_failedFolder, "WatchFolder");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Reached as every step reaches a job's document (JobSource.h): one below
  // a folder that became a link stays, and nothing behind the link moves.
  platform::FileBeneath held;
  if (OpenJobSource(document, held)) return;
  std::string moved;
  (void)platform::MoveBeneathToUniqueFile(held, folder, name, ext.empty() ? std::string() : "." + ext,
                                          kFailedCopyStyle, moved);
}

void CDispatcher::FileJob(JobPtr&& job) {
  const _FILE_NAME_PARTS parts = SplitJobPath(job->file_path);
  if (!parts.name.empty() && parts.name[0] == '.') {
    // A mailed document has a sender waiting for an answer.
    if (job->type == 1) {
      RefuseMailedDocument(std::move(job), "The file name begins with a dot, so the file is hidden");
      return;
    }
    // Hidden: the file stays where it is, only the job's own copy goes.
    DeleteOwnTicketCopy(*job);
    return;
  }
  const std::string ext = Lower(parts.ext);
  if (ext.empty()) {
    const std::string reason = "The file has no extension, so its type cannot be told";
    if (job->type == 1) {
      RefuseMailedDocument(std::move(job), reason);
      return;
    }
    // Left in its folder it would wait there for ever unnoticed: it is
    // refused like a document that cannot be converted. One refused before
    // that only waits for the failed folder is not refused twice.
    DeleteOwnTicketCopy(*job);
    if (RetryIfUnarchivedSource(job->file_path)) return;
    LogFailedJob(job->file_path, reason);
    RefuseWatchFolderJob(*job, reason);
    return;
  }
  if (ext == "pdf") {
    FileInQueue(std::move(job));
  } else if (ext == "tik") {
    FileTicketJob(std::move(job));
  } else {
    FileOtherDocument(std::move(job), ext);
  }
}

void CDispatcher::RefuseMailedDocument(JobPtr&& job, const std::string& reason) {
  g_pLog->IncrementCounter(1);
  LogFailedJob(job->file_path, reason);
  // The sender learns why; the document joins the sender's failed mailed
  // files, where the operator finds those the engine could not convert.
  WriteErrorReport(nullptr, job.get(), reason, "Quorbis Failed");
  const _FILE_NAME_PARTS parts = SplitJobPath(job->file_path);
  // A document below a folder that became a link stays, and so does what
  // the link leads to.
  platform::FileBeneath held;
  const bool reached = !OpenJobSource(job->file_path, held);
  if (reached && g_failedFolder.empty()) {
    (void)platform::RemoveBeneath(held);
  } else if (reached) {
    const std::string folder =
        platform::JoinPath(platform::JoinPath(g_failedFolder, "Email"), platform::SenderFolderName(job->email));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string moved;
    (void)platform::MoveBeneathToUniqueFile(held, folder, parts.stem,
                                            parts.ext.empty() ? std::string() : "." + parts.ext, kFailedCopyStyle,
                                            moved);
  }
  DeletePerJobTickets(*job);
}

void CDispatcher::FileInQueue(JobPtr&& job) {
  std::lock_guard lock(g_csQueues);
  const uint32_t key = MakeJobKey(job.get());
  // The queue MakeJobKey made the key free in.
  (void)SelectJobQueue(*job).Add(key, std::move(job));
}

void CDispatcher::FileTicketJob(JobPtr&& job) {
  {
    std::lock_guard queues(g_csQueues);
    std::lock_guard incoming(g_csIncoming);
    g_ticketJobs.push_back(std::move(job));
  }
  g_ticketJobsChanged.Notify();
}

void CDispatcher::FileOtherDocument(JobPtr&& job, const std::string& ext) {
  // Held while the job is filed, also when it keeps the name it came with: a
  // choice in the ticket thread would otherwise miss it as it passes from the
  // dispatcher's hands (in progress) to the queue.
  std::lock_guard names(g_csCreationNames);
  const std::string ticket = CanRead(job->jtfile) ? job->jtfile : std::string();
  std::string limit = CanRead(job->lmtfile) ? job->lmtfile : std::string();
  if (limit.empty()) {
    const auto it = g_creationLimitPaths.find(job->source_folder);
    if (it != g_creationLimitPaths.end()) limit = it->second;
  }

  // A result of an earlier job under the name stays, and so does the name of
  // a job still waiting to be made: this one gets the next free name. A job
  // whose settings files were written under its name keeps it: they are
  // found by that name alone.
  if (!job->out_path.empty() && !job->settings_files) {
    const std::string freeName = UniqueCreationOutputName(job->out_path, job->out_name);
    if (!freeName.empty()) job->out_name = freeName;
  }

  if (ticket.empty() && limit.empty()) {
    FileInQueue(std::move(job));
    return;
  }
  job->lmtfile = limit;

  if (ticket.empty()) {
    // Only a limitation ticket: the job gets the built-in creation ticket.
    const std::string text = DefaultCreationTicketText(job->file_path);
    std::string path;
    WritePerJobTicket(m_host.DispatcherSystemDir(), job->out_name, "_deftik.tik", text, path);
    job->jtfile.clear();
    job->out_name.clear();
    job->document_path = job->file_path;
    job->file_path = path;
    FileTicketJob(std::move(job));
    return;
  }

  std::string text;
  if (!CanReadWrite(ticket) || platform::ReadRegularFile(ticket, text)) {
    FileTicketJob(std::move(job));
    return;
  }
  const auto parameters = text.find("<Parameters>");
  if (parameters != std::string::npos && parameters > 0) {
    RefuseWrongTicket(std::move(job), ticket, ext);
    return;
  }

  text = FillPlaceholder(text, "%FilePath%", EscapeXmlText(job->file_path));
  std::string path = ticket;
  if (ticket == job->ticket_copy) {
    // The job's own copy is rewritten in place.
    (void)platform::ReplaceFileContents(ticket, text);
  } else {
    // A ticket the job shares with others (a schedule's, a mailbox's) is
    // never changed: the job's filled-in ticket is a file of its own.
    WritePerJobTicket(g_tempTicketFolder, job->out_name, "_use.tik", text, path);
  }
  job->jtfile.clear();
  job->out_name.clear();
  job->document_path = job->file_path;
  job->file_path = path;
  FileTicketJob(std::move(job));
}

void CDispatcher::RefuseWrongTicket(JobPtr&& job, const std::string& ticket, const std::string& ext) {
  g_pLog->IncrementCounter(1);
  g_pLog->WriteLine("Error: Filename=\"" + job->file_path + "\", Wrong Default Job Ticket");
  MoveToFailedFolder(job->file_path, job->out_name, ext);
  if (ticket == job->ticket_copy) ::unlink(ticket.c_str());
}

void CDispatcher::ConsultSchedule() {
  const platform::LocalTime now = platform::Clock().Local();
  if (now.minute == m_nLastMinute) return;
  m_nLastMinute = now.minute;

  std::vector<ScheduleRow> rows;
  if (!TakeDueScheduleRows(ScheduleDateTimeText(now), rows, *m_pDatabase)) return;
  for (const ScheduleRow& row : rows) {
    auto job = std::make_unique<_JOB_RECORD>();
    job->type = static_cast<int32_t>(row.type);
    job->priority = 0;
    job->file_path = row.file_path;
    job->out_name = ScheduledOutName(row.file_path);
    job->out_path = row.out_path;
    job->email = row.email;
    job->jtfile = row.jtfile;
    job->lmtfile = row.lmtfile;
    // A row with a path longer than a record holds is refused with a log line.
    (void)AppendIncomingJob(std::move(job));
  }
}
