#pragma once
// Watches folders for changes with one inotify instance and one monitor
// thread, and reports each change to the sink given with its folder.
//
// - The two halves of a rename are paired by their cookie, also when they
//   arrive in two separate reads. A name that moves out of every folder of
//   this monitor is reported as removed, one that moves in as added.
// - When the kernel's event queue overflows, changes were lost: every folder
//   gets an Overflow change so its owner can rescan it. Nothing is lost
//   without a report.
// - A folder that is deleted, moved away or unmounted gets WatchLost and is
//   no longer watched.
//
// Sinks run on the monitor thread, one change at a time, and must not call
// Watch or Unwatch (they hand the change on and return).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/UniqueFd.h"
#include "platform/dirwatch/Inotify.h"

namespace platform {

// Which changes a folder reports; the same bits as the system's notify filter.
enum DirWatchMask : unsigned {
  kWatchFileName = 0x1,    // files added, removed, renamed
  kWatchDirName = 0x2,     // folders added, removed, renamed
  kWatchAttributes = 0x4,  // the rest report "modified"
  kWatchSize = 0x8,
  kWatchLastWrite = 0x10,
  kWatchLastAccess = 0x20,  // explicit time changes only: reads do not count
  kWatchCreation = 0x40,
  kWatchSecurity = 0x100,
};

enum class DirChangeKind { Added = 1, Removed = 2, Modified = 3, Renamed = 4, Overflow = 5, WatchLost = 6 };

struct DirChange {
  DirChangeKind kind = DirChangeKind::Added;
  std::string path;     // full path of the entry; the watched folder for Overflow and WatchLost
  std::string newPath;  // Renamed: the entry's new full path
};

class DirectoryMonitor {
 public:
  using Sink = std::function<void(const DirChange&)>;
  struct Hooks {
    std::function<void()> threadStart;  // on the monitor thread, before it reads anything
    std::function<void()> threadExit;   // on the monitor thread, after its last read
    // An exception escaped the monitor loop: nothing is watched any more. The
    // hook records `what` and ends the process; without one the text goes to
    // standard error and the process terminates.
    std::function<void(const std::string& what)> fatal;
  };

  // Starts the monitor thread; throws std::system_error when the kernel
  // refuses the inotify instance, the wake-up descriptor or the thread.
  explicit DirectoryMonitor(Hooks hooks = {});
  ~DirectoryMonitor();
  DirectoryMonitor(const DirectoryMonitor&) = delete;
  DirectoryMonitor& operator=(const DirectoryMonitor&) = delete;

  // Starts watching `folder` (and its sub-folders with `subtree`); on success
  // `id` names the watch. Errors: ENOENT, ENOTDIR, EACCES, ENOSPC (watch
  // limit) and the like from the kernel.
  std::error_code Watch(const std::string& folder, unsigned mask, bool subtree, Sink sink, int& id);
  // Stops the watch. When it returns, its sink is not running and is never
  // called again. False when `id` is not watched (any more).
  bool Unwatch(int id);
  [[nodiscard]] std::size_t WatchCount() const;

  // How long the first half of a rename waits for its second half before it
  // counts as moved out.
  static constexpr std::chrono::milliseconds kRenameGrace{20};

 private:
  struct Node {
    int id;
    std::string rel;  // "" for the watched folder, "a/b" for a sub-folder
  };
  struct Folder {
    std::string root;
    unsigned mask = 0;
    bool subtree = false;
    Sink sink;
    std::vector<int> wds;
  };
  struct PendingMove {
    int id;
    uint32_t cookie;
    std::string rel;
    bool isDir;
    std::chrono::steady_clock::time_point seen;
  };

  void Run();
  void RunLoop();
  void Fail(const std::string& what);
  void CheckNotMonitorThread(const char* what) const;

  // Everything below runs with mutex_ held.
  void Process(const InotifyEvent& event);
  void ProcessNamed(const Node& node, const InotifyEvent& event);
  void ProcessMovedTo(int id, const std::string& rel, bool isDir, uint32_t cookie);
  void Overflowed();
  void FlushPending(std::chrono::steady_clock::time_point olderThan);
  void FinishMoveOut(const PendingMove& move);
  std::error_code AddTree(int id, const std::string& rel, bool reportContents, int depth);
  void RetargetTree(int id, const std::string& oldRel, const std::string& newRel);
  void RemoveTree(int id, const std::string& rel);
  void RemoveFolder(int id);
  void DetachWd(int wd, int id, const std::string* relPrefix);
  void Emit(int id, DirChangeKind kind, const std::string& rel, const std::string& newRel = {});
  [[nodiscard]] bool ReportsNames(const Folder& folder, bool isDir) const;
  [[nodiscard]] std::string FullPath(const Folder& folder, const std::string& rel) const;

  Hooks hooks_;
  Inotify inotify_;
  UniqueFd wakeFd_;
  UniqueFd epollFd_;
  std::atomic<bool> stop_{false};

  mutable std::mutex mutex_;
  int nextId_ = 1;
  std::map<int, Folder> folders_;
  std::map<int, std::vector<Node>> byWd_;
  std::deque<PendingMove> pending_;
  std::string lastModified_;  // collapses a run of writes to one file into one change

  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace platform
