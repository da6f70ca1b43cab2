#include "server/core/run/WaitingList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/SystemDir.h"
#include "platform/base/WholeFile.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/log/ServerLog.h"
#include "server/core/intake/WatchFolderHandler.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLoggedErrors = 10;

WaitingListRow RowOf(const _JOB_RECORD& job, uint32_t key) { return WaitingListRowOf(job, key); }

// Counts the failures of one save and writes the lines the operator sees.
class SaveErrors {
 public:
  void Failed(const WaitingListRow& row, const char* overflowLine) {
    ++m_nCount;
    if (m_nCount <= kLoggedErrors) {
      g_pErrorLog->WriteLine(DescribeWaitingListInsert(row));
    } else if (m_nCount == kLoggedErrors + 1) {
      g_pErrorLog->WriteLine(overflowLine);
    }
  }
  void Finish() const {
    if (m_nCount > kLoggedErrors)
      g_pErrorLog->WriteLine(std::to_string(m_nCount) + " errors occurs during Waiting List records editing ...");
  }
  [[nodiscard]] int Count() const { return m_nCount; }

 private:
  int m_nCount = 0;
};

// The row of a job that has not started takes the place of any row its file
// had (one the start read, one the e-mail intake wrote).
bool Insert(const WaitingListRow& row, CServerDatabase& database) {
  try {
    return ReplaceWaitingListRow(row, database);
  } catch (const std::exception&) {
    return false;
  }
}

void SaveQueue(CJobQueue& queue, CServerDatabase& database, SaveErrors& errors, const char* overflowLine) {
  std::vector<uint32_t> keys;
  keys.reserve(queue.Count());
  for (const auto& [key, job] : queue) keys.push_back(key);
  for (const uint32_t key : keys) {
    JobPtr job = queue.Take(key);
    const WaitingListRow row = RowOf(*job, key);
    if (!Insert(row, database)) {
      // The job stays queued: it is still done if the server goes on, and
      // the next save tries again.
      errors.Failed(row, overflowLine);
      (void)queue.Add(key, std::move(job));
    }
  }
}

// The files of one watch folder, by name; nothing when it cannot be listed.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code typeEc;
    if (it->is_directory(typeEc)) continue;
    files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The row of a ticket job. A per-job ticket the server wrote for a document
// is saved as that document's job with the filled ticket as its job ticket:
// the reload then holds the document, so no rescan makes a second job of
// it, and the dispatcher makes the ticket job again from the same ticket.
WaitingListRow TicketRowOf(const _JOB_RECORD& job, uint32_t key) {
  if (job.document_path.empty()) return RowOf(job, key);
  _JOB_RECORD document = job;
  document.file_path = job.document_path;
  document.jtfile = job.file_path;
  document.out_name = SplitJobPath(job.document_path).stem;
  return RowOf(document, key);
}

// Saves the jobs of `list` under keys that keep their order, never below
// `previous`: jobs waiting in a list have no key yet. A job whose row cannot
// be inserted stays in the list.
template <typename RowMaker>
void SaveJobList(std::deque<JobPtr>& list, CServerDatabase& database, SaveErrors& errors, uint32_t& previous,
                 RowMaker rowOf) {
  std::deque<JobPtr> kept;
  for (JobPtr& job : list) {
    if (!job) continue;
    WaitingListRow row;
    bool saved = false;
    try {
      uint32_t key = MakeJobKey(job.get());
      if (previous != 0 && key <= previous) key = previous + 1;
      previous = key;
      row = rowOf(*job, key);
      saved = Insert(row, database);
    } catch (const std::exception&) {
      row = rowOf(*job, 0);
    }
    if (!saved) {
      errors.Failed(row, "More than 10 errors while trying to edit information in the database...");
      kept.push_back(std::move(job));
    }
  }
  list = std::move(kept);
}

// The watch folder a reloaded file lies in, as a new file of it would have
// it; empty for any other folder.
std::string WatchFolderOf(const std::string& path) {
  const std::string folder = SplitJobPath(path).folder;
  for (const _WATCH_FOLDER& watched : g_watchFolders)
    if (watched.in == folder) return folder;
  return {};
}

// The sender folder a reloaded mailed file lies in, as the e-mail intake
// gave it: a mailed ticket may reach only the files of that folder.
std::string MailFolderOf(const std::string& path) {
  if (g_strEmailInFolder.empty()) return {};
  const std::string folder = SplitJobPath(path).folder;
  return SplitJobPath(folder).folder == platform::StripTrailingSeparators(g_strEmailInFolder) ? folder : std::string();
}

// A reloaded job whose job ticket is the server's own copy in the temporary
// ticket folder keeps it as its copy, so it is reused, not copied again.
bool IsOwnTicketCopy(const std::string& ticket) {
  if (ticket.empty() || g_tempTicketFolder.empty()) return false;
  return SplitJobPath(ticket).folder == platform::StripTrailingSeparators(g_tempTicketFolder);
}

}  // namespace

int SaveWaitingList(CServerDatabase& database) {
  SaveErrors errors;
  std::lock_guard queues(g_csQueues);
  std::lock_guard incoming(g_csIncoming);

  // The incoming list first, then the ticket jobs, so the reload keeps
  // their arrival order.
  uint32_t previous = 0;
  SaveJobList(g_incomingJobs, database, errors, previous, RowOf);
  SaveJobList(g_ticketJobs, database, errors, previous, TicketRowOf);

  SaveQueue(g_largeQueue, database, errors, "More than 10 errors during Waiting List records editing ...");
  SaveQueue(g_smallQueue, database, errors, "More than 10 errors during Waiting List records editing ...");
  SaveQueue(g_creatorQueue, database, errors, "More than 10 errors during inserting records into Waiting List  ...");
  errors.Finish();
  return errors.Count();
}

int SaveWaitingList() { return SaveWaitingList(g_database); }

int LoadWaitingList(const std::deque<int>& priorities, CServerDatabase& database) {
  ForgetListedAtStart();
  int appended = 0;
  std::set<std::string> known = PathsHeldByJobs();

  std::vector<WaitingListRow> rows;
  if (!ReadWaitingList(rows, database)) rows.clear();  // a failed query counts as an empty table
  // The rows stay: each keeps its job until the job ends, so a server ended
  // without its stop finds them again. Only a row that can never run goes.
  std::set<std::string> dead;
  for (const WaitingListRow& row : rows) {
    if (known.count(row.file_path) != 0) continue;  // a running job's, or the same file's again
    if (!platform::IsReadableRegularFile(row.file_path)) {
      dead.insert(row.file_path);
      continue;
    }
    auto job = std::make_unique<_JOB_RECORD>();
    job->file_path = row.file_path;
    job->email = row.email;
    job->out_path = row.out_path;
    job->out_name = row.out_name;
    job->file_size = static_cast<uint32_t>(row.file_size);
    job->priority = static_cast<int32_t>(row.priority);
    job->type = static_cast<int32_t>(row.type);
    job->jtfile = row.jtfile;
    job->lmtfile = row.lmtfile;
    job->source_folder = job->type == 1 ? MailFolderOf(row.file_path) : WatchFolderOf(row.file_path);
    if (IsOwnTicketCopy(row.jtfile)) job->ticket_copy = row.jtfile;
    if (!AppendIncomingJob(std::move(job))) {
      dead.insert(row.file_path);
      continue;
    }
    known.insert(row.file_path);
    ++appended;
  }
  for (const std::string& path : dead)
    if (known.count(path) == 0) (void)DropLostWaitingListRowsOf(path, database);

  // The watchers report only what changes while they run: what arrived
  // while the server was down is found by listing the folders. A file a
  // watcher has reported since it started is held by a job already.
  known.merge(PathsHeldByJobs());
  for (std::size_t i = 0; i < g_watchFolders.size(); ++i) {
    const _WATCH_FOLDER& folder = g_watchFolders[i];
    const int priority = i < priorities.size() ? priorities[i] : 0;
    for (const std::string& path : FilesIn(folder.in)) {
      if (known.count(path) != 0) continue;
      // The same job a watcher makes of a new file.
      JobPtr job = MakeWatchFolderJob(path, priority);
      if (job->ticket_copy.empty()) MakeTicketCopy(*job);
      if (!AppendIncomingJob(std::move(job))) {
        // Refused with a log line; the record is still ours. The file
        // cannot run: it leaves the folder, so no start finds it again.
        DeleteOwnTicketCopy(*job);
        RefuseWatchFolderJob(*job);
        continue;
      }
      known.insert(path);
      NoteListedAtStart(path);
      ++appended;
    }
  }
  return appended;
}

int LoadWaitingList(const std::deque<int>& priorities) { return LoadWaitingList(priorities, g_database); }
