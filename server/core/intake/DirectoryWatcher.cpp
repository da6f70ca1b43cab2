/*
 * Turns file changes reported by a monitor thread into handler calls on a delivery loop. Each
 * watch has a sink that copies a change into a notice and posts it; on the loop, the sink filters
 * the notice and calls the handler. Stopping a watch ends its monitoring first, then sends a stop
 * notice through the same queue and waits for it, so earlier notices are dealt with before the
 * stop returns. Watch lists and handler bookkeeping are shared between threads under one mutex per
 * watcher and one per handler. Where both are held, the watcher's is taken first.
 */
#include "server/core/intake/DirectoryWatcher.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/dirwatch/DirectoryMonitor.h"
#include "platform/eventloop/EventLoop.h"
#include "server/core/log/ServerLog.h"

namespace {

constexpr auto kWaitStep = std::chrono::seconds(5);

std::mutex g_logSinkMutex;
std::function<void(const std::string&)> g_logSink;

void WatcherLog(const std::string& text) {
  std::function<void(const std::string&)> sink;
  {
    // The sink is copied out and called without the lock, so a sink that itself calls
    // SetWatcherLogSink does not deadlock.
    std::lock_guard lock(g_logSinkMutex);
    sink = g_logSink;
  }
  if (sink) {
    sink(text);
  } else {
    g_pErrorLog->WriteLine(text);
  }
}

// Gives a folder one spelling, since watches are found again by comparing strings: "/in//" becomes
// "/in". The size test keeps "/" from becoming empty.
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Empty items are dropped, so ";;*.pdf;" gives one pattern and a null or empty list gives none.
// Spaces are kept: in "*.pdf; *.tif" the second pattern begins with a space.
std::vector<std::string> SplitPatterns(const char* list) {
  std::vector<std::string> out;
  if (list == nullptr) return out;
  std::string item;
  for (const char* p = list;; ++p) {
    // The terminator is handled like a separator, so the last item is stored before the loop ends.
    if (*p == ';' || *p == '\0') {
      if (!item.empty()) out.push_back(item);
      item.clear();
      if (*p == '\0') break;
    } else {
      item += *p;
    }
  }
  return out;
}

}  // namespace

// The shared delivery thread of watchers that do not deliver on the main loop.
class CThreadPoster {
 public:
  // The thread captures its own reference to the state and not the poster, so it can go on after
  // the poster is destroyed.
  CThreadPoster() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] {
      state->loop.AdoptCurrentThread();
      while (!state->stop) state->loop.RunUntil([&] { return state->stop.load(); }, std::chrono::hours(1));
    });
  }
  ~CThreadPoster() {
    // Stopping goes through the loop so that a waiting RunUntil wakes up. The raw pointer is
    // enough because the thread's own reference keeps the state alive while the loop runs.
    state_->loop.Post([state = state_.get()] { state->stop = true; });
    // A handler may drop the last watcher from the delivery thread itself:
    // that thread then finishes on its own and keeps its state alive.
    if (thread_.get_id() == std::this_thread::get_id()) {
      // A thread cannot join itself, and destroying a joinable std::thread would end the process.
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  platform::EventLoop& Loop() { return state_->loop; }

  static std::shared_ptr<CThreadPoster> Shared() {
    static std::mutex mutex;
    // A weak reference lets the thread end with its last watcher; the next watcher then starts a
    // new one. The mutex keeps two watchers created at once from starting two threads.
    static std::weak_ptr<CThreadPoster> shared;
    std::lock_guard lock(mutex);
    std::shared_ptr<CThreadPoster> poster = shared.lock();
    if (!poster) {
      poster = std::make_shared<CThreadPoster>();
      shared = poster;
    }
    return poster;
  }

 private:
  struct State {
    platform::EventLoop loop;
    std::atomic<bool> stop{false};
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
};

namespace {

struct _CHANGE_NOTICE {
  int kind = 0;
  std::string path;
  std::string newPath;  // kChangeRenamed
  unsigned code = 0;    // kChangeWatchError, kChangeWatchStarted
};

}  // namespace

struct CDirectoryWatcher::_WATCH_ENTRY {
  std::shared_ptr<CDeferredChangeSink> sink;
};

// Stands between the monitor thread and one folder's handler: turns changes
// into notices, posts them to the delivery loop, and there filters them and
// calls the handler.
class CDeferredChangeSink final : public std::enable_shared_from_this<CDeferredChangeSink> {
 public:
  CDeferredChangeSink(CChangeSink* handler, CDirectoryWatcher* watcher, std::string folder, int flags,
                      const char* include, const char* exclude, platform::EventLoop* loop)
      : m_pHandler(handler),
        m_pWatcher(watcher),
        m_strFolder(std::move(folder)),
        m_nFlags(flags),
        m_include(SplitPatterns(include)),
        m_exclude(SplitPatterns(exclude)),
        m_pLoop(loop) {
    // Length of the prefix to cut for relative paths, including the slash: "/data/in" gives 9,
    // while "/" already is its own slash and gives 1.
    m_nRootLength = m_strFolder == "/" ? 1 : m_strFolder.size() + 1;
  }

  // The first notice of a watch. Posted by whoever comes first, the watch's
  // start or its first change, so that no change can overtake it.
  void PostStarted() {
    // A second caller blocks in call_once until the first has posted, so a change arriving at the
    // same moment still queues behind the start notice.
    std::call_once(m_startedOnce, [this] {
      _CHANGE_NOTICE started;
      started.kind = kChangeWatchStarted;
      started.path = m_strFolder;
      Post(std::move(started));
    });
  }

  // On the monitor thread.
  void OnChange(const platform::DirChange& change) {
    PostStarted();
    {
      // LastFolder may be read from other threads, so the handler's mutex covers this write.
      std::lock_guard lock(m_pHandler->m_cs);
      m_pHandler->m_strLastFolder = m_strFolder;
    }
    _CHANGE_NOTICE notice;
    notice.path = change.path;
    switch (change.kind) {
      case platform::DirChangeKind::Added:
        notice.kind = kChangeAdded;
        break;
      case platform::DirChangeKind::Removed:
        notice.kind = kChangeRemoved;
        break;
      case platform::DirChangeKind::Modified:
        notice.kind = kChangeModified;
        break;
      case platform::DirChangeKind::Renamed:
        notice.kind = kChangeRenamed;
        notice.newPath = change.newPath;
        break;
      case platform::DirChangeKind::Overflow:
        WatcherLog("Directory watcher: changes of \"" + m_strFolder +
                   "\" were lost (change queue overflow); the folder is scanned again");
        notice.kind = kChangeOverflow;
        break;
      case platform::DirChangeKind::WatchLost:
        notice.kind = kChangeWatchError;
        notice.code = ENOENT;
        // Set before the notice is posted, so that Deliver sees it when it handles the watch
        // error.
        m_bLost = true;
        break;
    }
    Post(std::move(notice));
  }

  void Post(_CHANGE_NOTICE notice) {
    // The queued task holds a reference to the sink, which therefore survives until its last
    // notice has run, even after the watcher erased the entry.
    m_pLoop->Post([self = shared_from_this(), notice = std::move(notice)] { self->Deliver(notice); });
  }

  void PostStopped() {
    {
      std::lock_guard lock(m_stopMutex);
      // Cleared before posting; clearing it afterwards could wipe out a delivery that had already
      // happened.
      m_bStopDelivered = false;
    }
    _CHANGE_NOTICE notice;
    notice.kind = kChangeWatchStopped;
    notice.path = m_strFolder;
    Post(std::move(notice));
  }

  // Waits until the watch-stopped notice has been handled, delivering the
  // notices queued before it when this thread is the delivery thread.
  void WaitStopped() {
    auto delivered = [this] {
      std::lock_guard lock(m_stopMutex);
      return m_bStopDelivered;
    };
    // On the delivery thread nobody else would run the queue, so blocking on the condition
    // variable would wait for ever. The loop is run from here instead, and handlers can be called
    // inside this wait.
    if (m_pLoop->IsOwnerThread()) {
      while (!m_pLoop->RunUntil(delivered, kWaitStep)) {
      }
      return;
    }
    std::unique_lock lock(m_stopMutex);
    // The time step only makes the wait look again; it does not give up. The predicate reads the
    // flag directly because the lock is already held, and calling the lambda above would lock the
    // mutex twice.
    while (!m_stopCv.wait_for(lock, kWaitStep, [this] { return m_bStopDelivered; })) {
    }
  }

  void MarkDetached() { m_bDetached = true; }
  [[nodiscard]] int MonitorId() const { return m_nMonitorId; }
  void SetMonitorId(int id) { m_nMonitorId = id; }
  [[nodiscard]] const std::string& Folder() const { return m_strFolder; }
  [[nodiscard]] CChangeSink* Handler() const { return m_pHandler; }

 private:
  void Deliver(const _CHANGE_NOTICE& notice) {
    if (!m_bDetached) {
      // The filter runs inside the try as well, since AcceptChange is handler code. An exception
      // costs this one notice and does not reach the loop.
      try {
        if (Passes(notice)) Call(notice);
      } catch (const std::exception& e) {
        WatcherLog(std::string("Directory watcher: a change handler failed: ") + e.what());
      } catch (...) {
        WatcherLog("Directory watcher: a change handler failed");
      }
    }
    // Done even when the sink is detached or the handler threw; otherwise WaitStopped would never
    // return.
    if (notice.kind == kChangeWatchStopped) {
      std::lock_guard lock(m_stopMutex);
      m_bStopDelivered = true;
      m_stopCv.notify_all();
    }
    // Comes after the handler has had its OnWatchError call, because forgetting the watch detaches
    // the sink.
    if (notice.kind == kChangeWatchError && m_bLost) ForgetLostWatch();
  }

  // The folder went away: the monitor already dropped it, so only the
  // watcher's entry is left to clear.
  void ForgetLostWatch() {
    // The exchange lets the clean-up run once and silences notices still queued for this sink.
    if (m_bDetached.exchange(true)) return;
    CDirectoryWatcher* watcher = m_pWatcher;
    const auto self = shared_from_this();
    // Held across Detach, which takes the handler's mutex. Code that holds a handler's mutex must
    // therefore not ask for the watcher's.
    std::lock_guard lock(watcher->m_cs);
    const auto erased = std::erase_if(watcher->m_entries, [&](const auto& e) { return e->sink == self; });
    // When an Unwatch call took the entry first, it finishes the entry itself.
    if (erased != 0) CDirectoryWatcher::Detach(m_pHandler, watcher);
  }

  [[nodiscard]] bool MatchesLists(const std::string& path) const {
    std::string name = path;
    // The file name flag wins when both are set. With neither, the full path is matched; that
    // includes a watcher built with kFilterNoStarted alone, as only a flags value of 0 is replaced
    // by the default.
    if ((m_nFlags & kFilterFileName) != 0) {
      const auto slash = path.rfind('/');
      if (slash != std::string::npos) name = path.substr(slash + 1);
    } else if ((m_nFlags & kFilterRelativePath) != 0 && path.size() >= m_nRootLength) {
      name = path.substr(m_nRootLength);
    }
    // An empty include list admits every name; an exclude match then overrides an include match.
    if (!m_include.empty()) {
      bool included = false;
      for (const std::string& p : m_include) included = included || MatchWildcard(name.c_str(), p.c_str());
      if (!included) return false;
    }
    for (const std::string& p : m_exclude) {
      if (MatchWildcard(name.c_str(), p.c_str())) return false;
    }
    return true;
  }

  [[nodiscard]] bool Passes(const _CHANGE_NOTICE& n) const {
    // Kinds from 5 up concern the watch itself, overflow (8) included, and bypass the filters. New
    // kinds of file change must be numbered below kChangeWatchError to be filtered.
    if (n.kind >= kChangeWatchError) return true;
    const bool noLists = (m_nFlags & kFilterNoLists) != 0;
    const bool neverAccept = (m_nFlags & kFilterNeverAccept) != 0;
    const bool acceptFirst = (m_nFlags & kFilterAcceptFirst) != 0;
    if (noLists && neverAccept) return true;
    // With kFilterAcceptFirst the handler is asked about changes the lists may still reject;
    // without it, it sees only those that passed them.
    if (acceptFirst && !neverAccept && !m_pHandler->AcceptChange(n.kind, n.path, n.newPath)) return false;
    if (!noLists && !MatchesLists(n.path)) {
      // A rename passes if either name does: with "*.pdf" included, "a.tmp" renamed to "a.pdf" is
      // reported although the old name fails.
      if (n.kind != kChangeRenamed || !MatchesLists(n.newPath)) return false;
    }
    if (!acceptFirst && !neverAccept) return m_pHandler->AcceptChange(n.kind, n.path, n.newPath);
    return true;
  }

  void Call(const _CHANGE_NOTICE& n) {
    switch (n.kind) {
      case kChangeAdded:
        m_pHandler->OnFileAdded(n.path);
        break;
      case kChangeRemoved:
        m_pHandler->OnFileRemoved(n.path);
        break;
      case kChangeModified:
        m_pHandler->OnFileModified(n.path);
        break;
      case kChangeRenamed:
        m_pHandler->OnFileRenamed(n.path, n.newPath);
        break;
      case kChangeWatchError:
        m_pHandler->OnWatchError(n.code, m_strFolder);
        break;
      case kChangeWatchStarted:
        if ((m_nFlags & kFilterNoStarted) == 0) m_pHandler->OnWatchStarted(n.code, m_strFolder);
        break;
      case kChangeWatchStopped:
        // The flag suppresses only the handler call. The notice still travels through the queue,
        // because WaitStopped depends on it.
        if ((m_nFlags & kFilterNoStopped) == 0) m_pHandler->OnWatchStopped(m_strFolder);
        break;
      case kChangeOverflow:
        m_pHandler->OnWatchOverflow(m_strFolder);
        break;
      default:
        break;
    }
  }

  CChangeSink* m_pHandler;
  CDirectoryWatcher* m_pWatcher;
  std::string m_strFolder;
  int m_nFlags;
  std::vector<std::string> m_include;
  std::vector<std::string> m_exclude;
  platform::EventLoop* m_pLoop;
  std::size_t m_nRootLength = 0;
  int m_nMonitorId = 0;
  // Once true, no further handler call is started for this watch.
  std::atomic<bool> m_bDetached{false};
  std::atomic<bool> m_bLost{false};
  std::once_flag m_startedOnce;
  std::mutex m_stopMutex;
  std::condition_variable m_stopCv;
  // Guarded by m_stopMutex.
  bool m_bStopDelivered = false;
};

// ---- CChangeSink ----

CChangeSink::~CChangeSink() { StopWatches(); }

void CChangeSink::StopWatches() {
  CDirectoryWatcher* watcher;
  {
    std::lock_guard lock(m_cs);
    // Only the pointer is read under the lock. UnwatchHandler ends in Detach, which locks this
    // same mutex.
    watcher = m_pWatcher;
  }
  if (watcher != nullptr) watcher->UnwatchHandler(this);
}

void CChangeSink::OnFileAdded(const std::string&) {}
void CChangeSink::OnFileRemoved(const std::string&) {}
void CChangeSink::OnFileRenamed(const std::string&, const std::string&) {}
void CChangeSink::OnFileModified(const std::string&) {}
void CChangeSink::OnWatchError(unsigned, const std::string&) {}
void CChangeSink::OnWatchStarted(unsigned, const std::string&) {}
void CChangeSink::OnWatchStopped(const std::string&) {}
bool CChangeSink::AcceptChange(int, const std::string&, const std::string&) { return true; }
void CChangeSink::OnWatchOverflow(const std::string&) {}

std::string CChangeSink::LastFolder() const {
  std::lock_guard lock(m_cs);
  return m_strLastFolder;
}

int CChangeSink::WatchCount() const {
  std::lock_guard lock(m_cs);
  return m_nWatchCount;
}

// ---- CDirectoryWatcher ----

CDirectoryWatcher::CDirectoryWatcher(bool deliverThroughWindow, int filterFlags)
    : m_nFilterFlags(filterFlags == 0 ? kFilterFileName : filterFlags) {
  if (deliverThroughWindow) {
    m_pLoop = &platform::MainEventLoop();  // the first watcher's thread owns the loop
  } else {
    m_pPoster = CThreadPoster::Shared();
    m_pLoop = &m_pPoster->Loop();
  }
}

CDirectoryWatcher::~CDirectoryWatcher() { UnwatchAll(); }

void CDirectoryWatcher::Detach(CChangeSink* handler, CDirectoryWatcher* watcher) {
  std::lock_guard lock(handler->m_cs);
  // The watcher is compared first, so a late call does not disturb a handler that now belongs to
  // another one. With two folders, the first Detach leaves the count at 1 and the pointer set; the
  // second clears it.
  if (handler->m_pWatcher == watcher && --handler->m_nWatchCount <= 0) {
    handler->m_nWatchCount = 0;
    handler->m_pWatcher = nullptr;
  }
}

unsigned CDirectoryWatcher::WatchDirectory(const std::string& folderText, unsigned changeMask, CChangeSink* handler,
                                           bool watchSubtree, const char* include, const char* exclude) {
  if (folderText.empty() || changeMask == 0 || handler == nullptr) return kWatchErrorInvalidParameter;
  const std::string folder = StripTrailingSlashes(folderText);
  struct stat st {};
  // stat follows links, so a link to a folder is accepted.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kWatchErrorBadPathName;

  // The old watch is stopped completely first, so its stop notice precedes the new start notice.
  // If a later step returns an error, the folder is left unwatched.
  UnwatchDirectory(folder);
  CDirectoryWatcher* other;
  {
    std::lock_guard lock(handler->m_cs);
    other = handler->m_pWatcher;
  }
  // A handler records a single watcher, so its watches on another one are stopped before it moves
  // here.
  if (other != nullptr && other != this) other->UnwatchHandler(handler);

  std::shared_ptr<CDeferredChangeSink> sink;
  try {
    sink = std::make_shared<CDeferredChangeSink>(handler, this, folder, m_nFilterFlags, include, exclude, m_pLoop);
  } catch (const std::bad_alloc&) {
    return kWatchErrorNoMemory;
  }

  {
    std::lock_guard lock(m_cs);
    // Created with the first watch, and again for a watch that follows UnwatchAll.
    if (!m_pMonitor) {
      platform::DirectoryMonitor::Hooks hooks;
      hooks.threadStart = [this] { OnThreadInitialize(); };
      hooks.threadExit = [this] { OnThreadExit(); };
      hooks.fatal = [](const std::string& what) {
        // Nothing is watched any more; end so the watchdog restarts the server,
        // with the cause on record first.
        WatcherLog("Directory watcher stopped: " + what);
        // Leaves without running destructors or exit handlers, so the log line has to be written
        // before it.
        std::_Exit(EXIT_FAILURE);
      };
      try {
        m_pMonitor = std::make_unique<platform::DirectoryMonitor>(std::move(hooks));
      } catch (const std::system_error& e) {
        return e.code().value() != 0 ? static_cast<unsigned>(e.code().value()) : kWatchErrorNoThread;
      }
    }
    int id = 0;
    // The callback keeps its own reference to the sink, independent of the entry list.
    const std::error_code ec = m_pMonitor->Watch(
        folder, changeMask, watchSubtree, [sink](const platform::DirChange& c) { sink->OnChange(c); }, id);
    if (ec) return static_cast<unsigned>(ec.value());
    // Set before the entry is listed, so StopEntry finds a valid id in any entry it is given.
    sink->SetMonitorId(id);
    auto entry = std::make_shared<_WATCH_ENTRY>();
    entry->sink = sink;
    m_entries.push_back(std::move(entry));
  }
  {
    std::lock_guard lock(handler->m_cs);
    handler->m_pWatcher = this;
    ++handler->m_nWatchCount;
  }
  sink->PostStarted();
  return 0;
}

// Must be called without m_cs held and with the entry already off the list: handlers may run
// during the wait, and they may call WatchCount or Unwatch methods that take the mutex.
void CDirectoryWatcher::StopEntry(const std::shared_ptr<_WATCH_ENTRY>& entry) {
  platform::DirectoryMonitor* monitor;
  {
    std::lock_guard lock(m_cs);
    monitor = m_pMonitor.get();
  }
  // After this no change of the folder is posted any more, so the stop notice
  // is the last one of this watch in the delivery queue.
  if (monitor != nullptr) monitor->Unwatch(entry->sink->MonitorId());
  entry->sink->PostStopped();
  entry->sink->WaitStopped();
  // Follows the wait, since marking earlier would suppress the OnWatchStopped call.
  entry->sink->MarkDetached();
  Detach(entry->sink->Handler(), this);
}

bool CDirectoryWatcher::UnwatchDirectory(const std::string& folderText) {
  const std::string folder = StripTrailingSlashes(folderText);
  std::vector<std::shared_ptr<_WATCH_ENTRY>> taken;
  {
    std::lock_guard lock(m_cs);
    // Matching entries are taken off the list under the lock, so two concurrent calls cannot both
    // stop the same one. The stopping itself happens after the lock is released.
    std::erase_if(m_entries, [&](const std::shared_ptr<_WATCH_ENTRY>& e) {
      if (e->sink->Folder() != folder) return false;
      taken.push_back(e);
      return true;
    });
  }
  for (const auto& e : taken) StopEntry(e);
  return !taken.empty();
}

bool CDirectoryWatcher::UnwatchHandler(CChangeSink* handler) {
  std::vector<std::shared_ptr<_WATCH_ENTRY>> taken;
  {
    std::lock_guard lock(m_cs);
    std::erase_if(m_entries, [&](const std::shared_ptr<_WATCH_ENTRY>& e) {
      if (e->sink->Handler() != handler) return false;
      taken.push_back(e);
      return true;
    });
  }
  for (const auto& e : taken) StopEntry(e);
  return !taken.empty();
}

bool CDirectoryWatcher::UnwatchAll() {
  std::vector<std::shared_ptr<_WATCH_ENTRY>> taken;
  {
    std::lock_guard lock(m_cs);
    taken.swap(m_entries);
  }
  for (const auto& e : taken) StopEntry(e);
  std::unique_ptr<platform::DirectoryMonitor> monitor;
  {
    std::lock_guard lock(m_cs);
    // The monitor is kept if a watch was added while the others were stopping. It is moved out so
    // that the join runs without the lock, which an OnThreadExit override may need for WatchCount.
    if (m_entries.empty()) monitor = std::move(m_pMonitor);
  }
  monitor.reset();  // joins the monitor thread
  return true;
}

std::size_t CDirectoryWatcher::WatchCount() const {
  std::lock_guard lock(m_cs);
  // Entries already taken by an Unwatch call are not counted, even while their stop notice is
  // pending.
  return m_entries.size();
}

// ---- MatchWildcard ----

bool MatchWildcard(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return false;
  const char* star = nullptr;  // the last "*" seen
  const char* resume = nullptr;
  while (*text != '\0') {
    if (*pattern == '*') {
      // The star first stands for nothing; its place and the current text position are kept for a
      // retry.
      star = pattern++;
      resume = text;
    } else if (*pattern != '\0' && (*pattern == '?' || *pattern == *text)) {
      ++pattern;
      ++text;
    } else if (star != nullptr) {
      // On a mismatch the last star takes one more character. For "aab" and "*ab", the first "a"
      // matches but "b" fails on the second "a"; the retry from there matches "ab". Going back to
      // the last star alone is enough.
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // Trailing stars may stand for nothing, so "a*" matches "a", while "a?" does not because its "?"
  // is left over.
  return *pattern == '\0';
}

void SetWatcherLogSink(std::function<void(const std::string&)> sink) {
  // A log call already under way may still use the previous sink after this returns, as it works
  // on a copy.
  std::lock_guard lock(g_logSinkMutex);
  g_logSink = std::move(sink);
}
