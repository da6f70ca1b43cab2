#pragma once
// The handlers of the watch folders: each new file becomes a job record on
// the incoming list, with its own copy of the folder's job ticket and the
// folder's result folder; a file that goes away before the dispatcher took it
// takes its record and ticket copy with it.
//
// A file renamed inside a watch folder to its final name (the way copy tools
// deliver: "x.tmp" -> "x.pdf") is a new file; the record of its old name is
// dropped.
//
// The handlers run on the main thread (the watchers deliver there) and hold
// g_csIncoming only to touch the list, never while copying a ticket.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "server/core/intake/DirectoryWatcher.h"
#include "server/core/jobs/JobRecord.h"

// The change mask of a watch folder: file names, attributes, size, last
// write, last access and creation; folder names are not watched.
inline constexpr unsigned kWatchFolderChangeMask = 0x7D;

class CWatchFolderHandler : public CChangeSink {
 public:
  explicit CWatchFolderHandler(int folderPriority = 0) : priority(folderPriority) {}
  ~CWatchFolderHandler() override { StopWatches(); }
  CWatchFolderHandler(const CWatchFolderHandler&) = delete;
  CWatchFolderHandler& operator=(const CWatchFolderHandler&) = delete;

  void OnFileAdded(const std::string& path) override;
  void OnFileRemoved(const std::string& path) override;
  void OnFileRenamed(const std::string& oldPath, const std::string& newPath) override;
  // The kernel lost the folder's notices for a while: every file in it that
  // no job holds yet (listed, queued or in progress) is taken as new, so nothing dropped in that
  // time is lost.
  void OnWatchOverflow(const std::string& folder) override;
  // The folder went away (deleted, moved, unmounted) and is no longer
  // watched: said at once in both logs. CFolderWatchers::RewatchLostFolders
  // watches it again once it is back.
  void OnWatchError(unsigned code, const std::string& folder) override;
  // Makes a job of every file in `folder` that no job holds yet (listed,
  // queued or in progress), as the start does; a watcher's late notice of
  // such a file is passed over.
  void TakeUnheldFiles(const std::string& folder);

  int priority;  // the Priority of its watch folder

 private:
  // The job of a new file, without looking at what the start listed.
  void AddFile(const std::string& path);
};

// The parts of a file name: the extension is the text after the last "."
// when that "." is not the first character, else there is none.
struct _FILE_NAME_PARTS {
  std::string folder;  // before the last "/", trailing "/" removed
  std::string name;    // after it
  std::string stem;    // name without "." and extension
  std::string ext;     // as written, without the "."
};
[[nodiscard]] _FILE_NAME_PARTS SplitJobPath(const std::string& path);

// The record a new file of a watch folder becomes (nothing is copied yet):
// type 0, the folder's priority, tickets by extension, result folder. The
// job ticket is the folder's ticket itself; MakeTicketCopy replaces it by the
// job's own copy.
[[nodiscard]] JobPtr MakeWatchFolderJob(const std::string& path, int priority);

// The name a job's ticket copy starts from: the ticket's path lower-cased, cut
// at its first ".tik", every ":", "\" and "/" made "_", followed by the
// document's file name with its extension and "_use.tik". A name taken by
// another job's copy gets a number before "_use.tik".
// The result is cut (the ticket's part first) to at most `maxName` bytes less
// room for the number and the suffix.
[[nodiscard]] std::string TicketCopyBaseName(const std::string& ticketPath, const std::string& fileName,
                                             std::size_t maxName = 255);

// A file of a watch folder that cannot become a job (a path longer than a
// record holds, no extension): it cannot run, so it is refused like any such
// job. It goes to the failed folder's "WatchFolder" under a name that fits
// (cut from its own), and an error note saying `reason` under such a name
// goes to its result folder. Without a failed folder it stays where it is.
// One the failed folder cannot take gets its note too, and waits in its
// folder among the unarchived sources (UnarchivedSources.h): refused again
// (a restart's listing), it is only tried again, with no second note.
void RefuseWatchFolderJob(const _JOB_RECORD& job, const std::string& reason = "The path of the file is too long");

// Copies the folder's job ticket of `job` into the temporary ticket folder
// under a name no other job holds, and makes the copy the job's job ticket
// and ticket copy. When the copy fails, the reason is logged and the job
// carries no job ticket and no copy, so it takes the defaults.
void MakeTicketCopy(_JOB_RECORD& job);

// Deletes the job's own ticket copy: never the job's input itself (a ticket
// dropped into a folder is its own job's ticket copy). Every road that drops
// a job comes here, so the settings files written for it go as well.
void DeleteOwnTicketCopy(const _JOB_RECORD& job);

// Removes every record of the incoming list whose input is `path` (exact
// comparison) and deletes its ticket copy. Returns how many went.
int DropIncomingJobs(const std::string& path);

// Files the start found by listing the watch folders, whose watchers already
// run: a watcher's notice of such a file may come only after the listed job
// was filed, and is then passed over, once, for a while after the start. A
// file that goes away is forgotten, so when it comes back it is a new job.
void NoteListedAtStart(const std::string& path);
void ForgetListedAtStart();

// True when `folder` is an existing folder that can be listed.
[[nodiscard]] bool FolderExists(const char* folder);

// The main window's watchers and handlers, one each per watch folder.
class CFolderWatchers {
 public:
  CFolderWatchers() = default;
  ~CFolderWatchers() { DeleteFolderWatchers(); }
  CFolderWatchers(const CFolderWatchers&) = delete;
  CFolderWatchers& operator=(const CFolderWatchers&) = delete;

  // Watches every folder of g_watchFolders with the priority at the same
  // position of `priorities` (0 where there is none), all through one
  // watcher: the kernel allows a user only a few watcher instances, but many
  // watches in one. A folder that cannot be watched is logged with the reason
  // and skipped (the next start tries it again); the others are watched. deliverThroughWindow: handler
  // calls run on the main thread's event loop (the server), else on the
  // watchers' delivery thread. Returns true.
  bool StartFolderWatchers(const std::deque<int>& priorities, bool deliverThroughWindow = true);
  // Stops the watchers, then deletes the handlers.
  void DeleteFolderWatchers();
  // Watches again every folder whose watch was lost (deleted, moved away,
  // unmounted) or could not start, once it is there again, and takes the
  // files in it as the start does. Returns how many folders are watched again.
  int RewatchLostFolders();

  std::vector<std::unique_ptr<CWatchFolderHandler>> pChangeHandler;
  std::unique_ptr<CDirectoryWatcher> pWatcher;

 private:
  std::vector<std::string> m_folders;  // the folder of each handler
};
