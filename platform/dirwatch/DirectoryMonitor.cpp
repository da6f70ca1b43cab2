/*
 * Turns inotify events into change reports for watched folders, handed to each folder's sink. One
 * thread waits for events or a wake-up, takes them in batches and looks up in byWd_ which folders
 * and relative paths a watch descriptor stands for. byWd_ and each folder's wds mirror one
 * another, so a change to one must be carried into the other. One mutex covers these tables and is
 * held while sinks run. The first half of a move waits in pending_ for its partner.
 */
#include "platform/dirwatch/DirectoryMonitor.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace platform {

namespace {

constexpr int kMaxTreeDepth = 128;

// Translates the caller's interests into kernel flags. A subtree watch needs the create and move
// events even when names are not reported, because they show which sub-folders to add or drop.
// IN_ONLYDIR makes the kernel refuse a path that is not a folder.
uint32_t InotifyMask(unsigned mask, bool subtree) {
  uint32_t m = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if ((mask & (kWatchFileName | kWatchDirName)) != 0 || subtree) {
    m |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  }
  if ((mask & (kWatchSize | kWatchLastWrite)) != 0) m |= IN_MODIFY;
  if ((mask & (kWatchAttributes | kWatchLastWrite | kWatchLastAccess | kWatchCreation | kWatchSecurity)) != 0) {
    m |= IN_ATTRIB;
  }
  return m;
}

// The slash test keeps siblings apart: "a/b" lies in "a", but "ab" does not.
bool StartsWithDir(const std::string& rel, const std::string& dir) {
  return rel == dir || (rel.size() > dir.size() && rel.compare(0, dir.size(), dir) == 0 && rel[dir.size()] == '/');
}

std::string Join(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

}  // namespace

DirectoryMonitor::DirectoryMonitor(Hooks hooks) : hooks_(std::move(hooks)) {
  // A throw below closes whatever was opened already: the members own it.
  wakeFd_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wakeFd_) throw std::system_error(ErrnoCode(), "eventfd");
  epollFd_.Reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!epollFd_) throw std::system_error(ErrnoCode(), "epoll_create1");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = inotify_.Fd();
  ::epoll_ctl(epollFd_.get(), EPOLL_CTL_ADD, inotify_.Fd(), &ev);
  ev.data.fd = wakeFd_.get();
  ::epoll_ctl(epollFd_.get(), EPOLL_CTL_ADD, wakeFd_.get(), &ev);
  // Started last, because the thread uses the descriptors set up above at once.
  thread_ = std::thread([this] { Run(); });
}

DirectoryMonitor::~DirectoryMonitor() {
  // The flag must be set before the wake-up, or the loop could wake, find it false and wait again.
  stop_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_.get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

// Sinks run on the monitor thread with mutex_ held, so a Watch or Unwatch from inside one would
// lock it a second time. The throw leaves the sink unless caught there and then ends in Fail.
void DirectoryMonitor::CheckNotMonitorThread(const char* what) const {
  if (std::this_thread::get_id() == thread_.get_id()) {
    throw std::logic_error(std::string("DirectoryMonitor::") + what + " called from a change sink");
  }
}

std::error_code DirectoryMonitor::Watch(const std::string& folder, unsigned mask, bool subtree, Sink sink, int& id) {
  CheckNotMonitorThread("Watch");
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty() || !sink) return std::make_error_code(std::errc::invalid_argument);

  std::lock_guard lock(mutex_);
  const int newId = nextId_++;
  Folder& f = folders_[newId];
  f.root = root;
  f.mask = mask;
  f.subtree = subtree;
  f.sink = std::move(sink);
  // Only a failure on the folder itself comes back here; sub-folders that cannot be watched are
  // skipped. Contents are not reported, so no sink runs on the caller's thread.
  if (std::error_code ec = AddTree(newId, "", false, 0)) {
    RemoveFolder(newId);
    return ec;
  }
  id = newId;
  return {};
}

// Sinks run under the same mutex, so once this returns the folder's sink is not called again.
bool DirectoryMonitor::Unwatch(int id) {
  CheckNotMonitorThread("Unwatch");
  std::lock_guard lock(mutex_);
  if (folders_.count(id) == 0) return false;
  RemoveFolder(id);
  return true;
}

std::size_t DirectoryMonitor::WatchCount() const {
  std::lock_guard lock(mutex_);
  return folders_.size();
}

void DirectoryMonitor::Run() {
  try {
    if (hooks_.threadStart) hooks_.threadStart();
    RunLoop();
    if (hooks_.threadExit) hooks_.threadExit();
  } catch (const std::exception& e) {
    Fail(e.what());
  } catch (...) {
    Fail("unknown exception");
  }
}

// An exception on the monitor thread ends the whole process, after the fatal hook has had its
// chance to record the reason.
void DirectoryMonitor::Fail(const std::string& what) {
  if (hooks_.fatal) hooks_.fatal(what);
  std::fprintf(stderr, "Directory monitor stopped: %s\n", what.c_str());
  std::terminate();
}

void DirectoryMonitor::RunLoop() {
  std::vector<InotifyEvent> events;
  for (;;) {
    int timeout = -1;
    {
      std::lock_guard lock(mutex_);
      if (!pending_.empty()) {
        const auto due = pending_.front().seen + kRenameGrace;
        // Rounded up, since rounding down would turn the last fraction of a millisecond into a
        // busy loop of zero waits: 3.2 ms left waits 4 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::max<int64_t>(left.count(), 0));
      }
    }
    epoll_event ready[2];
    const int n = ::epoll_wait(epollFd_.get(), ready, 2, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(ErrnoCode(), "epoll_wait");
    }
    // Checked before reading, so events still queued at shutdown are not delivered.
    if (stop_) return;
    events.clear();
    inotify_.ReadAvailable(events);
    std::lock_guard lock(mutex_);
    for (const InotifyEvent& event : events) Process(event);
    lastModified_.clear();
    // Runs after the batch, so a second half that has just arrived is paired before its first half
    // can expire.
    FlushPending(std::chrono::steady_clock::now() - kRenameGrace);
  }
}

void DirectoryMonitor::Process(const InotifyEvent& event) {
  // Must come before the lookup, as an overflow event belongs to no watch descriptor.
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    Overflowed();
    return;
  }
  auto it = byWd_.find(event.wd);
  if (it == byWd_.end()) return;  // a watch removed a moment ago
  // A copy, because RemoveFolder below can erase this very entry. There are several nodes when
  // more than one watched folder covers the same directory.
  const std::vector<Node> nodes = it->second;

  if ((event.mask & IN_IGNORED) != 0) {
    // The kernel dropped the watch: the folder is gone.
    for (const Node& node : nodes) {
      if (node.rel.empty() && folders_.count(node.id) != 0) {
        Emit(node.id, DirChangeKind::WatchLost, "");
        RemoveFolder(node.id);
      }
    }
    byWd_.erase(event.wd);
    for (auto& [id, folder] : folders_) std::erase(folder.wds, event.wd);
    return;
  }
  if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
    // A sub-folder's own move or deletion is reported by its parent; only the
    // watched folder itself going away ends a watch.
    for (const Node& node : nodes) {
      // Removing the folder here also takes away its node, so the IN_IGNORED that follows does not
      // report the loss twice.
      if (node.rel.empty() && folders_.count(node.id) != 0) {
        Emit(node.id, DirChangeKind::WatchLost, "");
        RemoveFolder(node.id);
      }
    }
    return;
  }
  // An event without a name concerns the watched directory itself, not an entry in it.
  if (event.name.empty()) return;
  for (const Node& node : nodes) {
    if (folders_.count(node.id) != 0) ProcessNamed(node, event);
  }
}

bool DirectoryMonitor::ReportsNames(const Folder& folder, bool isDir) const {
  return (folder.mask & (isDir ? kWatchDirName : kWatchFileName)) != 0;
}

std::string DirectoryMonitor::FullPath(const Folder& folder, const std::string& rel) const {
  if (rel.empty()) return folder.root;
  return folder.root == "/" ? "/" + rel : folder.root + "/" + rel;
}

void DirectoryMonitor::ProcessNamed(const Node& node, const InotifyEvent& event) {
  const Folder& folder = folders_.at(node.id);
  const std::string rel = Join(node.rel, event.name);
  const bool isDir = (event.mask & IN_ISDIR) != 0;

  if ((event.mask & IN_CREATE) != 0) {
    if (ReportsNames(folder, isDir)) Emit(node.id, DirChangeKind::Added, rel);
    // The new folder may already hold entries, so its contents are reported as added too.
    if (isDir && folder.subtree) AddTree(node.id, rel, true, 1);
  }
  if ((event.mask & IN_DELETE) != 0) {
    if (ReportsNames(folder, isDir)) Emit(node.id, DirChangeKind::Removed, rel);
  }
  if ((event.mask & IN_MOVED_FROM) != 0) {
    // Whether this is a rename or a departure is not known yet. A partner with the same cookie
    // makes it a rename; without one, it is reported as Removed after kRenameGrace.
    pending_.push_back({node.id, event.cookie, rel, isDir, std::chrono::steady_clock::now()});
  }
  if ((event.mask & IN_MOVED_TO) != 0) ProcessMovedTo(node.id, rel, isDir, event.cookie);

  const bool modified =
      ((event.mask & IN_MODIFY) != 0 && (folder.mask & (kWatchSize | kWatchLastWrite)) != 0) ||
      ((event.mask & IN_ATTRIB) != 0 &&
       (folder.mask & (kWatchAttributes | kWatchLastWrite | kWatchLastAccess | kWatchCreation | kWatchSecurity)) != 0);
  if (modified) {
    const std::string full = FullPath(folder, rel);
    // Repeated changes to one path in a row within a batch give one report: three writes to a file
    // read together make one Modified. A report of another kind in between clears the memory, so
    // the next write counts again.
    if (full != lastModified_) {
      Emit(node.id, DirChangeKind::Modified, rel);
      lastModified_ = full;
    }
  }
}

// Ends a move in one of three ways. A waiting half from the same watched folder makes it Renamed;
// one from another watched folder is reported as Removed there and Added here; with no waiting
// half, the entry came from outside and is just Added.
void DirectoryMonitor::ProcessMovedTo(int id, const std::string& rel, bool isDir, uint32_t cookie) {
  auto match = std::find_if(pending_.begin(), pending_.end(),
                            [&](const PendingMove& m) { return m.cookie == cookie && m.id == id; });
  if (match != pending_.end()) {
    const PendingMove move = *match;
    pending_.erase(match);
    const Folder& folder = folders_.at(id);
    // The kernel's watches follow a renamed directory, so only the stored paths need changing.
    // Doing it before the report keeps later events below it on the new path.
    if (isDir && folder.subtree) RetargetTree(id, move.rel, rel);
    if (ReportsNames(folder, isDir)) Emit(id, DirChangeKind::Renamed, move.rel, rel);
    return;
  }
  // Moved over from another folder of this monitor: gone there, new here.
  for (auto other = pending_.begin(); other != pending_.end();) {
    if (other->cookie == cookie) {
      const PendingMove move = *other;
      other = pending_.erase(other);
      FinishMoveOut(move);
    } else {
      ++other;
    }
  }
  if (folders_.count(id) == 0) return;
  const Folder& folder = folders_.at(id);
  if (ReportsNames(folder, isDir)) Emit(id, DirChangeKind::Added, rel);
  if (isDir && folder.subtree) AddTree(id, rel, true, 1);
}

// Closes a move whose target lies outside the watched folder. The watches of a moved directory
// must go, because they would keep reporting from its new place under the old path.
void DirectoryMonitor::FinishMoveOut(const PendingMove& move) {
  auto it = folders_.find(move.id);
  if (it == folders_.end()) return;
  if (move.isDir && it->second.subtree) RemoveTree(move.id, move.rel);
  if (ReportsNames(it->second, move.isDir)) Emit(move.id, DirChangeKind::Removed, move.rel);
}

void DirectoryMonitor::FlushPending(std::chrono::steady_clock::time_point olderThan) {
  // Moves are queued in order of arrival, so the front is the oldest and the loop can stop at the
  // first one still within its time.
  while (!pending_.empty() && pending_.front().seen <= olderThan) {
    const PendingMove move = pending_.front();
    pending_.pop_front();
    FinishMoveOut(move);
  }
}

void DirectoryMonitor::Overflowed() {
  // Whatever half-renames are waiting lost their partners with the queue.
  FlushPending(std::chrono::steady_clock::time_point::max());
  std::vector<int> ids;
  for (const auto& [id, folder] : folders_) ids.push_back(id);
  for (int id : ids) {
    auto it = folders_.find(id);
    if (it == folders_.end()) continue;
    // Sub-folders made while events were lost have no watch yet.
    if (it->second.subtree) AddTree(id, "", false, 0);
    Emit(id, DirChangeKind::Overflow, "");
  }
}

// Watches a directory and, for a subtree, those below it. The watch is set before the listing, so
// an entry made in between is seen by one or the other. Only a failed watch on the directory
// itself is returned.
std::error_code DirectoryMonitor::AddTree(int id, const std::string& rel, bool reportContents, int depth) {
  Folder& folder = folders_.at(id);
  const std::string dir = FullPath(folder, rel);
  uint32_t mask = InotifyMask(folder.mask, folder.subtree);
  // Below the root a link is not followed, even if it replaced a directory after the listing; the
  // root itself may be a link.
  if (!rel.empty()) mask |= IN_DONT_FOLLOW;
  int wd = -1;
  if (std::error_code ec = inotify_.AddWatch(dir, mask, wd)) return ec;
  std::vector<Node>& nodes = byWd_[wd];
  // The kernel gives the same descriptor for a directory it already watches, so a repeated call
  // must not add a second node for this folder.
  const bool known = std::any_of(nodes.begin(), nodes.end(), [&](const Node& n) { return n.id == id; });
  if (!known) {
    nodes.push_back({id, rel});
    folder.wds.push_back(wd);
  }
  if (!folder.subtree || depth >= kMaxTreeDepth) return {};

  std::error_code ec;
  // Collected first so that the directory is closed again before the recursion, which then holds
  // no open handle for each level.
  std::vector<std::pair<std::string, bool>> entries;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    // Links to directories count as plain entries, which keeps a link to a parent from causing
    // endless recursion.
    const bool isDir = !it->is_symlink(typeEc) && it->is_directory(typeEc);
    entries.emplace_back(it->path().filename().string(), isDir);
  }
  for (const auto& [name, isDir] : entries) {
    const std::string childRel = Join(rel, name);
    // Entries made before the new folder's watch existed would otherwise go unseen.
    if (reportContents && ReportsNames(folders_.at(id), isDir)) Emit(id, DirChangeKind::Added, childRel);
    if (isDir) AddTree(id, childRel, reportContents, depth + 1);
  }
  return {};
}

// Rewrites the stored paths below a renamed directory: from "a" to "b", the node "a/x" keeps its
// "/x" and becomes "b/x".
void DirectoryMonitor::RetargetTree(int id, const std::string& oldRel, const std::string& newRel) {
  for (auto& [wd, nodes] : byWd_) {
    for (Node& node : nodes) {
      if (node.id == id && StartsWithDir(node.rel, oldRel)) node.rel = newRel + node.rel.substr(oldRel.size());
    }
  }
}

// Takes one folder's nodes off a descriptor, either all of them or those below relPrefix. The
// kernel watch goes only with the last node, because another watched folder may share it. The
// caller must drop the descriptor from the folder's wds.
void DirectoryMonitor::DetachWd(int wd, int id, const std::string* relPrefix) {
  auto it = byWd_.find(wd);
  if (it == byWd_.end()) return;
  std::erase_if(it->second, [&](const Node& n) {
    return n.id == id && (relPrefix == nullptr || StartsWithDir(n.rel, *relPrefix));
  });
  if (it->second.empty()) {
    inotify_.RemoveWatch(wd);
    byWd_.erase(it);
  }
}

void DirectoryMonitor::RemoveTree(int id, const std::string& rel) {
  Folder& folder = folders_.at(id);
  // The list is rebuilt, not erased from while it is being walked; descriptors outside the subtree
  // carry over.
  std::vector<int> kept;
  for (int wd : folder.wds) {
    auto it = byWd_.find(wd);
    const bool inTree = it != byWd_.end() && std::any_of(it->second.begin(), it->second.end(), [&](const Node& n) {
                          return n.id == id && StartsWithDir(n.rel, rel);
                        });
    if (inTree) {
      DetachWd(wd, id, &rel);
    } else {
      kept.push_back(wd);
    }
  }
  folder.wds = std::move(kept);
}

void DirectoryMonitor::RemoveFolder(int id) {
  auto it = folders_.find(id);
  if (it == folders_.end()) return;
  for (int wd : it->second.wds) DetachWd(wd, id, nullptr);
  // Halves of moves still waiting are dropped without a Removed report, as their sink goes with
  // the folder.
  std::erase_if(pending_, [id](const PendingMove& m) { return m.id == id; });
  folders_.erase(it);
}

// Builds full paths from the folder's root and calls its sink on the monitor thread. An empty rel
// stands for the watched folder itself, as in WatchLost and Overflow reports.
void DirectoryMonitor::Emit(int id, DirChangeKind kind, const std::string& rel, const std::string& newRel) {
  auto it = folders_.find(id);
  if (it == folders_.end()) return;
  DirChange change;
  change.kind = kind;
  change.path = FullPath(it->second, rel);
  if (kind == DirChangeKind::Renamed) change.newPath = FullPath(it->second, newRel);
  if (kind != DirChangeKind::Modified) lastModified_.clear();
  it->second.sink(change);
}

}  // namespace platform
