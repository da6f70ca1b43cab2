#pragma once
// Reports changes of files in watched folders to handler objects.
//
// One CDirectoryWatcher watches any number of folders with one monitor thread.
// Changes are never handed to a handler on that thread: they are posted to a
// delivery loop (the main thread's event loop, or one shared delivery thread),
// filtered there and passed to the handler's virtual functions, one at a time
// and in the order they happened.
//
// When the kernel's change queue overflows, changes were lost: the watcher
// writes a log line and calls the handler's OnWatchOverflow for each of its
// folders so it can scan the folder again.
//
// A handler must outlive its watches: stop them (UnwatchHandler, or delete the
// watcher) before deleting it. After an Unwatch call returns the handler is
// never called again for those folders. Unwatching from the delivery thread
// keeps delivering the notices already queued while it waits, so it cannot
// deadlock against its own delivery.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
class DirectoryMonitor;
class EventLoop;
}  // namespace platform
class CDirectoryWatcher;
class CThreadPoster;

// Kinds of change notices.
enum : int {
  kChangeAdded = 1,
  kChangeRemoved = 2,
  kChangeModified = 3,
  kChangeRenamed = 4,
  kChangeWatchError = 5,
  kChangeWatchStarted = 6,
  kChangeWatchStopped = 7,
  kChangeOverflow = 8,  // changes were lost: scan the folder again
};

// Filter flags of a watcher.
enum : int {
  kFilterNoLists = 0x1,       // no include/exclude filtering
  kFilterRelativePath = 0x4,  // match the path below the watched folder
  kFilterFileName = 0x8,      // match only the file name (the default)
  kFilterAcceptFirst = 0x10,  // ask AcceptChange before the lists
  kFilterNeverAccept = 0x20,  // never ask AcceptChange
  kFilterNoStarted = 0x40,    // no watch-started notices
  kFilterNoStopped = 0x80,    // no watch-stopped notices
};

// Results of WatchDirectory besides 0 and the system's errno values.
inline constexpr unsigned kWatchErrorNoMemory = 14;
inline constexpr unsigned kWatchErrorInvalidParameter = 87;
inline constexpr unsigned kWatchErrorBadPathName = 161;
inline constexpr unsigned kWatchErrorNoThread = 164;

// Base class of every change handler. The base versions do nothing and
// AcceptChange accepts everything.
class CChangeSink {
 public:
  CChangeSink() = default;
  // Stops every watch still running for this handler.
  virtual ~CChangeSink();
  CChangeSink(const CChangeSink&) = delete;
  CChangeSink& operator=(const CChangeSink&) = delete;

  virtual void OnFileAdded(const std::string& path);
  virtual void OnFileRemoved(const std::string& path);
  virtual void OnFileRenamed(const std::string& oldPath, const std::string& newPath);
  virtual void OnFileModified(const std::string& path);
  virtual void OnWatchError(unsigned code, const std::string& folder);
  virtual void OnWatchStarted(unsigned code, const std::string& folder);
  virtual void OnWatchStopped(const std::string& folder);
  virtual bool AcceptChange(int kind, const std::string& path, const std::string& newPath);
  // The folder's changes of a stretch of time were lost; scan it again.
  virtual void OnWatchOverflow(const std::string& folder);

  // The folder of the latest changes read for this handler.
  [[nodiscard]] std::string LastFolder() const;
  // The number of folders watched for this handler.
  [[nodiscard]] int WatchCount() const;

 protected:
  // Stops every watch still running for this handler and waits for a call in
  // progress. A handler whose calls use its own members calls this from its
  // own destructor: by the time this base destructor runs they are gone.
  void StopWatches();

 private:
  friend class CDirectoryWatcher;
  friend class CDeferredChangeSink;

  mutable std::mutex m_cs;
  CDirectoryWatcher* m_pWatcher = nullptr;
  int m_nWatchCount = 0;
  std::string m_strLastFolder;
};

class CDeferredChangeSink;

class CDirectoryWatcher {
 public:
  // deliverThroughWindow: deliver on the main thread's event loop
  // (platform::MainEventLoop()); otherwise on a delivery thread shared by all
  // such watchers. filterFlags 0 means kFilterFileName.
  explicit CDirectoryWatcher(bool deliverThroughWindow = true, int filterFlags = kFilterFileName);
  // Stops every watch and the monitor thread.
  virtual ~CDirectoryWatcher();
  CDirectoryWatcher(const CDirectoryWatcher&) = delete;
  CDirectoryWatcher& operator=(const CDirectoryWatcher&) = delete;

  // Starts watching `folder` for the changes of `changeMask` (the notify
  // filter bits of platform::DirWatchMask) and reports them to `handler`.
  // include and exclude are lists of file-name patterns separated by ";"
  // (nullptr or "" for none). Watching a folder this watcher already watches
  // replaces that watch. Returns 0, kWatchErrorInvalidParameter (empty folder,
  // mask 0 or no handler), kWatchErrorBadPathName (no such folder),
  // kWatchErrorNoThread or the system's errno value.
  unsigned WatchDirectory(const std::string& folder, unsigned changeMask, CChangeSink* handler,
                          bool watchSubtree = false, const char* include = nullptr, const char* exclude = nullptr);
  bool UnwatchDirectory(const std::string& folder);
  bool UnwatchHandler(CChangeSink* handler);
  bool UnwatchAll();

  [[nodiscard]] std::size_t WatchCount() const;

 protected:
  // Called on the monitor thread at its start and its end.
  virtual void OnThreadInitialize() {}
  virtual void OnThreadExit() {}

 private:
  friend class CDeferredChangeSink;
  struct _WATCH_ENTRY;

  void StopEntry(const std::shared_ptr<_WATCH_ENTRY>& entry);
  static void Detach(CChangeSink* handler, CDirectoryWatcher* watcher);

  mutable std::mutex m_cs;
  std::vector<std::shared_ptr<_WATCH_ENTRY>> m_entries;
  std::unique_ptr<platform::DirectoryMonitor> m_pMonitor;
  std::shared_ptr<CThreadPoster> m_pPoster;  // set when not delivering on the main loop
  platform::EventLoop* m_pLoop = nullptr;
  int m_nFilterFlags;
};

// "*" any run of characters (also none), "?" any one character, anything
// else itself, case-sensitive.
bool MatchWildcard(const char* text, const char* pattern);

// Where the watchers write lines the operator must see (overflows, failed
// handlers, a monitor that stopped). By default they go to the server's error
// log; tests install their own. nullptr restores the default.
void SetWatcherLogSink(std::function<void(const std::string&)> sink);
