#include "server/core/intake/WatchFolderHandler.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <chrono>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_set>

#include "platform/files/FileMove.h"
#include "server/core/conversion/ErrorReport.h"
#include "server/core/conversion/UnarchivedSources.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/log/ServerLog.h"
#include "server/core/tickets/JobPdfSettings.h"

namespace {

// Copies of one ticket for documents of one name are told apart by a number
// before "_use.tik".
const platform::UniqueNameStyle kTicketCopyStyle{"_%d", 1};
constexpr char kTicketCopySuffix[] = "_use.tik";
// The longest file name the file systems take.
constexpr std::size_t kNameMax = 255;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Room kept in a refused file's name for a copy number.
const platform::UniqueNameStyle kRefusedCopyStyle{"_copy%d", 1};
constexpr std::size_t kCopyNumberRoom = 16;

// The first `size` bytes of `text`, never ending inside a UTF-8 character.
std::string CutText(const std::string& text, std::size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

std::string Lookup(const std::map<std::string, std::string>& map, const std::string& folder) {
  const auto it = map.find(folder);
  return it == map.end() ? std::string() : it->second;
}

// Drops bytes from the front of `text` until it is at most `size` long,
// without leaving half a UTF-8 character at its start.
std::string KeepTail(const std::string& text, std::size_t size) {
  if (text.size() <= size) return text;
  std::size_t start = text.size() - size;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

// What the start listed, and until when a late notice of it is looked for:
// notices are delivered within moments, this only bounds a file that goes
// without a notice.
constexpr std::chrono::seconds kLateNoticeWindow{60};
std::mutex g_listedMutex;
std::unordered_set<std::string> g_listedAtStart;
std::chrono::steady_clock::time_point g_listedUntil;

// True once for a file the start listed: its job is there already.
bool TakeListedAtStart(const std::string& path) {
  std::lock_guard lock(g_listedMutex);
  if (g_listedAtStart.empty()) return false;
  if (std::chrono::steady_clock::now() > g_listedUntil) {
    g_listedAtStart.clear();
    return false;
  }
  return g_listedAtStart.erase(path) != 0;
}

void ForgetListed(const std::string& path) {
  std::lock_guard lock(g_listedMutex);
  g_listedAtStart.erase(path);
}

}  // namespace

void NoteListedAtStart(const std::string& path) {
  std::lock_guard lock(g_listedMutex);
  g_listedAtStart.insert(path);
  g_listedUntil = std::chrono::steady_clock::now() + kLateNoticeWindow;
}

void ForgetListedAtStart() {
  std::lock_guard lock(g_listedMutex);
  g_listedAtStart.clear();
}

_FILE_NAME_PARTS SplitJobPath(const std::string& path) {
  _FILE_NAME_PARTS parts;
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    parts.name = path;
  } else {
    parts.folder = path.substr(0, slash);
    while (parts.folder.size() > 1 && parts.folder.back() == '/') parts.folder.pop_back();
    parts.name = path.substr(slash + 1);
  }
  const auto dot = parts.name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    parts.stem = parts.name.substr(0, dot);
    parts.ext = parts.name.substr(dot + 1);
  } else {
    parts.stem = parts.name;
  }
  return parts;
}

JobPtr MakeWatchFolderJob(const std::string& path, int priority) {
  const _FILE_NAME_PARTS parts = SplitJobPath(path);
  auto job = std::make_unique<_JOB_RECORD>();
  job->type = 0;
  job->priority = priority;
  job->file_path = path;
  job->out_name = parts.stem;
  job->source_folder = parts.folder;

  const std::string ext = Lower(parts.ext);
  if (ext == "tik") {
    // A dropped ticket is its own job ticket; it gets no copy.
    job->jtfile = path;
    job->ticket_copy = path;
  } else if (ext == "pdf") {
    job->jtfile = Lookup(g_convTicketPaths, parts.folder);
    job->lmtfile = Lookup(g_convLimitPaths, parts.folder);
  } else {
    job->jtfile = Lookup(g_creationTicketPaths, parts.folder);
    job->lmtfile = Lookup(g_creationLimitPaths, parts.folder);
  }

  job->out_path = g_defaultResultFolder;
  for (const _WATCH_FOLDER& folder : g_watchFolders) {
    if (folder.in == parts.folder) {
      job->out_path = folder.out;
      break;
    }
  }
  return job;
}

std::string TicketCopyBaseName(const std::string& ticketPath, const std::string& fileName, std::size_t maxName) {
  std::string prefix = Lower(ticketPath);
  const auto tik = prefix.find(".tik");
  if (tik != std::string::npos && tik > 0) prefix.resize(tik);
  std::replace_if(
      prefix.begin(), prefix.end(), [](char c) { return c == ':' || c == '\\' || c == '/'; }, '_');
  // Room for the document's name, a number and the suffix: the ticket's part
  // gives way first (its tail, the ticket's own name, is kept).
  const std::size_t reserved = (sizeof kTicketCopySuffix - 1) + 8;
  const std::size_t room = std::min(maxName, kNameMax) > reserved ? std::min(maxName, kNameMax) - reserved : 1;
  const std::string name = KeepTail(fileName, room);
  return KeepTail(prefix, room - name.size()) + name;
}

// A ticket may hold the PDF's passwords: its copies are the server's alone,
// and stay so when archived with the source.
constexpr mode_t kPrivateFileMode = 0600;

void MakeTicketCopy(_JOB_RECORD& job) {
  const std::string ticket = job.jtfile;
  if (ticket.empty()) return;
  // The copy's path must fit a record's path field as well.
  const std::size_t folderSize = platform::JoinPath(g_tempTicketFolder, "").size();
  const std::size_t maxName = kJobPathMax > folderSize ? kJobPathMax - folderSize : 0;
  const std::string base = TicketCopyBaseName(ticket, SplitJobPath(job.file_path).name, maxName);
  std::string copy;
  if (const std::error_code ec =
          platform::CopyToUniqueFile(ticket, g_tempTicketFolder, base, kTicketCopySuffix, kTicketCopyStyle, copy,
                                     platform::SourceLinks::Follow, kPrivateFileMode)) {
    // The job names no copy: a free name it did not claim could become a
    // later job's copy, which this job's clean-up would then delete. Without
    // a ticket the job takes the defaults, as with a ticket that is missing.
    // The job goes on, so this is no failed-job line ("Error: Filename="),
    // which the log view would count as a failed job.
    const std::string line = "Error: Cannot copy the job ticket \"" + ticket + "\" for \"" + job.file_path + "\" (" +
                             ec.message() + "); the job takes the default settings";
    g_pLog->WriteLine(line);
    g_pErrorLog->WriteLine(line);
    copy.clear();
  }
  job.jtfile = copy;
  job.ticket_copy = copy;
}

void DeleteOwnTicketCopy(const _JOB_RECORD& job) {
  if (job.settings_files) DeleteJobSettingsFiles(job);
  if (job.ticket_copy.empty() || job.ticket_copy == job.file_path) return;
  ::unlink(job.ticket_copy.c_str());
}

int DropIncomingJobs(const std::string& path) {
  std::vector<JobPtr> gone;
  {
    std::lock_guard lock(g_csIncoming);
    for (auto it = g_incomingJobs.begin(); it != g_incomingJobs.end();) {
      if (*it && (*it)->file_path == path) {
        gone.push_back(std::move(*it));
        it = g_incomingJobs.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const JobPtr& job : gone) DeleteOwnTicketCopy(*job);
  return static_cast<int>(gone.size());
}

void CWatchFolderHandler::OnFileAdded(const std::string& path) {
  // A notice that comes after the start's listing made the file's job.
  if (TakeListedAtStart(path)) return;
  AddFile(path);
}

void RefuseWatchFolderJob(const _JOB_RECORD& job, const std::string& reason) {
  const std::string failedFolder = CurrentJobSettings().failedFolder;
  if (failedFolder.empty()) return;
  // Refused before, and only its move is left: no second note.
  if (RetryIfUnarchivedSource(job.file_path)) return;
  const _FILE_NAME_PARTS parts = SplitJobPath(job.file_path);
  const std::string ext = parts.ext.empty() ? std::string() : "." + parts.ext;
  const std::string folder = platform::JoinPath(failedFolder, "WatchFolder");
  // One name for the failed copy and the note: it fits a record's path in
  // the failed folder and a file name beside the note's suffix.
  constexpr std::size_t kNoteSuffix = sizeof "_error.txt" - 1;
  const std::size_t used = folder.size() + 1 + ext.size() + kCopyNumberRoom;
  std::size_t room = kJobPathMax > used ? kJobPathMax - used : 0;
  room = std::min({room, kNameMax - std::min(kNameMax, ext.size() + kCopyNumberRoom), kNameMax - kNoteSuffix});
  std::string stem = CutText(job.out_name.empty() ? parts.stem : job.out_name, room);
  if (stem.empty()) stem = "document";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string moved;
  if (const std::error_code error =
          platform::MoveToUniqueFile(job.file_path, folder, stem, ext, kRefusedCopyStyle, moved)) {
    // The job's failed-job line is the refusal's. The file waits in its
    // folder, never taken again, and is moved once the folder takes it; the
    // note is written now, and only now.
    RememberUnarchivedSource(job.file_path, folder, stem, ext, SourceEnd::Failed, error.message());
  }
  g_pLog->IncrementCounter(1);
  _JOB_RECORD note = job;
  note.out_name = stem;
  (void)WriteErrorReport(nullptr, &note, reason, "Quorbis Error");
}

void CWatchFolderHandler::AddFile(const std::string& path) {
  JobPtr job = MakeWatchFolderJob(path, priority);
  if (job->ticket_copy.empty()) MakeTicketCopy(*job);
  // A path longer than a record holds is refused with a log line; the copy
  // made for it goes again, and the file is refused like a job that cannot run.
  const std::string copy = job->ticket_copy != path ? job->ticket_copy : std::string();
  if (AppendIncomingJob(std::move(job))) return;
  if (!copy.empty()) ::unlink(copy.c_str());
  RefuseWatchFolderJob(*job);
}

void CWatchFolderHandler::OnFileRemoved(const std::string& path) {
  ForgetListed(path);
  DropIncomingJobs(path);
}

void CWatchFolderHandler::OnFileRenamed(const std::string& oldPath, const std::string& newPath) {
  ForgetListed(oldPath);
  DropIncomingJobs(oldPath);
  // The start listed the file under its new name: that job is the file's.
  if (TakeListedAtStart(newPath)) return;
  // A rename onto an existing name replaced that file: its record goes too.
  DropIncomingJobs(newPath);
  AddFile(newPath);
}

void CWatchFolderHandler::OnWatchOverflow(const std::string& folder) {
  // Notices were lost, removals too: what the start listed no longer tells
  // which files have a job. The lists, queues and jobs in progress do.
  ForgetListedAtStart();
  TakeUnheldFiles(folder);
}

void CWatchFolderHandler::TakeUnheldFiles(const std::string& folder) {
  const std::set<std::string> known = PathsHeldByJobs();
  std::vector<std::string> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string path = platform::JoinPath(folder, it->path().filename().string());
    if (known.count(path) == 0) files.push_back(std::move(path));
  }
  // In name order, as the start lists them.
  std::sort(files.begin(), files.end());
  for (const std::string& path : files) {
    NoteListedAtStart(path);
    AddFile(path);
  }
}

void CWatchFolderHandler::OnWatchError(unsigned, const std::string& folder) {
  const std::string line = "Error: The watch folder \"" + folder +
                           "\" is no longer watched (deleted, moved or unmounted); it is watched again within a "
                           "minute of being back";
  if (const auto log = g_pLog.Get()) log->WriteLine(line);
  if (const auto log = g_pErrorLog.Get()) log->WriteLine(line);
}

bool FolderExists(const char* folder) {
  if (folder == nullptr || *folder == '\0') return false;
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return false;
  ::closedir(dir);
  return true;
}

namespace {

std::string WatchErrorText(unsigned error) {
  switch (error) {
    case kWatchErrorNoMemory:
      return "out of memory";
    case kWatchErrorInvalidParameter:
      return "invalid parameter";
    case kWatchErrorBadPathName:
      return "no such folder";
    case kWatchErrorNoThread:
      return "no watcher thread";
    default:
      return std::error_code(static_cast<int>(error), std::generic_category()).message();
  }
}

void LogUnwatchedFolder(const std::string& folder, const std::string& reason) {
  const std::string line = "Error: Cannot watch the folder \"" + folder + "\" (" + reason + ")";
  if (const auto log = g_pLog.Get()) log->WriteLine(line);
  if (const auto log = g_pErrorLog.Get()) log->WriteLine(line);
}

}  // namespace

bool CFolderWatchers::StartFolderWatchers(const std::deque<int>& priorities, bool deliverThroughWindow) {
  DeleteFolderWatchers();
  std::string watcherError;
  try {
    pWatcher = std::make_unique<CDirectoryWatcher>(deliverThroughWindow, kFilterFileName);
  } catch (const std::exception& e) {
    watcherError = e.what();
  }
  for (std::size_t i = 0; i < g_watchFolders.size(); ++i) {
    const int priority = i < priorities.size() ? priorities[i] : 0;
    pChangeHandler.push_back(std::make_unique<CWatchFolderHandler>(priority));
    const std::string& folder = g_watchFolders[i].in;
    m_folders.push_back(folder);
    if (!pWatcher) {
      LogUnwatchedFolder(folder, watcherError);
      continue;
    }
    const unsigned error =
        pWatcher->WatchDirectory(folder, kWatchFolderChangeMask, pChangeHandler.back().get(), false, nullptr, nullptr);
    if (error != 0) LogUnwatchedFolder(folder, WatchErrorText(error));
  }
  return true;
}

void CFolderWatchers::DeleteFolderWatchers() {
  pWatcher.reset();
  pChangeHandler.clear();
  m_folders.clear();
}

int CFolderWatchers::RewatchLostFolders() {
  if (!pWatcher) return 0;
  int watched = 0;
  for (std::size_t i = 0; i < pChangeHandler.size() && i < m_folders.size(); ++i) {
    CWatchFolderHandler& handler = *pChangeHandler[i];
    const std::string& folder = m_folders[i];
    if (handler.WatchCount() != 0 || !FolderExists(folder.c_str())) continue;
    // Failing again (the folder went again, no room for a watch) is said
    // once, at the loss or the start; the next re-check tries again.
    if (pWatcher->WatchDirectory(folder, kWatchFolderChangeMask, &handler, false, nullptr, nullptr) != 0) continue;
    if (const auto log = g_pLog.Get()) log->WriteLine("The watch folder \"" + folder + "\" is watched again");
    // Watched first, then listed: nothing dropped in between is missed.
    handler.TakeUnheldFiles(folder);
    ++watched;
  }
  return watched;
}
