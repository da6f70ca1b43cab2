#include "server/core/intake/IntakeSettle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/SystemDir.h"
#include "platform/base/UniqueFd.h"
#include "platform/dirwatch/Inotify.h"
#include "server/core/intake/WatchFolderHandler.h"
#include "server/core/log/ServerLog.h"

namespace {

using Fd = platform::UniqueFd;
using Dir = std::unique_ptr<DIR, int (*)(DIR*)>;

// Bytes at the end of a PDF searched for its last "%%EOF": the marker and a
// generous run of white space after it.
constexpr std::size_t kPdfTailBytes = 1024;
// Notices taken in one pass, files and folders followed: a flood of notices
// or names must not take the dispatcher's time or memory without end.
constexpr std::size_t kMaxNoticesPerPass = 65536;
constexpr std::size_t kMaxNoticedFiles = 65536;
constexpr std::size_t kMaxFollowedFolders = 4096;
// What one fdinfo file of /proc needs to tell the descriptor's flags.
constexpr std::size_t kFdInfoBytes = 512;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool AllDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

// The path under which the notices of a file are kept: its folder as the
// dispatcher names it and its name.
std::string NoticeKey(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// The access mode of a descriptor from its fdinfo text ("flags:\t0100002").
bool OpenForWriting(const std::string& fdinfo) {
  const auto at = fdinfo.find("flags:");
  if (at == std::string::npos) return false;
  const unsigned long flags = std::strtoul(fdinfo.c_str() + at + 6, nullptr, 8);
  return (flags & O_ACCMODE) != O_RDONLY;
}

std::string ReadSmallFile(const std::string& path, std::size_t limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return {};
  std::string text(limit, '\0');
  const ssize_t n = ::read(fd.get(), text.data(), text.size());
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

std::string ReadTail(int fd, std::uint64_t size) {
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, kPdfTailBytes));
  std::string tail(count, '\0');
  const ssize_t n = ::pread(fd, tail.data(), count, static_cast<off_t>(size - count));
  tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return tail;
}

}  // namespace

bool IsUploadName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.rfind("~$", 0) == 0) return true;
  const std::string lower = Lower(name);
  for (const char* suffix : {".part", ".filepart", ".crdownload", ".tmp"}) {
    const std::string end(suffix);
    if (lower.size() > end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0) return true;
  }
  return false;
}

bool EndsWithEofMarker(const std::string& tail) {
  std::size_t end = tail.size();
  // PDF white space: NUL, tab, line feed, form feed, carriage return, space.
  while (end > 0 && std::string_view("\0\t\n\f\r ", 6).find(tail[end - 1]) != std::string_view::npos) --end;
  constexpr std::string_view kMarker = "%%EOF";
  return end >= kMarker.size() && std::string_view(tail).substr(end - kMarker.size(), kMarker.size()) == kMarker;
}

OpenWriters ScanOpenWriters(std::size_t budget, const std::string& procRoot) {
  OpenWriters writers;
  Dir proc(::opendir(procRoot.c_str()), ::closedir);
  if (!proc) {
    writers.complete = false;
    return writers;
  }
  while (const dirent* process = ::readdir(proc.get())) {
    if (!AllDigits(process->d_name)) continue;
    if (budget == 0) {
      writers.complete = false;
      break;
    }
    --budget;
    const std::string base = procRoot + "/" + process->d_name;
    // Other accounts' descriptors are closed to us without the right to
    // trace their processes; what we cannot see the other checks cover.
    Dir fds(::opendir((base + "/fd").c_str()), ::closedir);
    if (!fds) continue;
    while (const dirent* fd = ::readdir(fds.get())) {
      if (!AllDigits(fd->d_name)) continue;
      if (budget == 0) {
        writers.complete = false;
        return writers;
      }
      --budget;
      struct stat st {};
      if (::stat((base + "/fd/" + fd->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (OpenForWriting(ReadSmallFile(base + "/fdinfo/" + fd->d_name, kFdInfoBytes)))
        writers.files.emplace(st.st_dev, st.st_ino);
    }
  }
  return writers;
}

// The folders' change notices: which files were created or written to and
// not closed by their writer since, and when each last changed.
class CIntakeSettle::WriterNotices {
 public:
  struct State {
    bool writing = false;
    TimePoint last;
  };

  bool Follow(const std::string& folder) {
    if (followed_.count(folder) != 0) return true;
    if (followed_.size() >= kMaxFollowedFolders) return false;
    int wd = -1;
    if (inotify_.AddWatch(folder,
                          IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                              IN_MOVE_SELF | IN_ONLYDIR,
                          wd))
      return false;
    folders_[wd] = folder;
    followed_.insert(folder);
    lost_.erase(folder);
    return true;
  }

  // Follows again the folders that went away (deleted, moved, unmounted)
  // once a folder of their name is back: the writers of a folder made again
  // are seen from as early as can be, not only once its first file is
  // looked at.
  void FollowLostAgain() {
    for (auto it = lost_.begin(); it != lost_.end();) {
      const std::string folder = *it++;
      (void)Follow(folder);
    }
  }

  void Read(TimePoint at) {
    std::vector<platform::InotifyEvent> events;
    try {
      (void)inotify_.ReadAvailable(events, kMaxNoticesPerPass);
    } catch (const std::exception&) {
      // What was read before the failure still counts; the next pass reads on.
    }
    for (const platform::InotifyEvent& event : events) {
      if (event.wd < 0 || (event.mask & IN_Q_OVERFLOW) != 0) {
        // Notices were lost: no file's state can be trusted any more.
        files_.clear();
        continue;
      }
      const auto folder = folders_.find(event.wd);
      if (folder == folders_.end()) continue;
      if ((event.mask & (IN_IGNORED | IN_MOVE_SELF)) != 0) {
        // A folder moved away keeps its watch under the old name: drop it.
        if ((event.mask & IN_MOVE_SELF) != 0) inotify_.RemoveWatch(event.wd);
        followed_.erase(folder->second);
        lost_.insert(folder->second);
        folders_.erase(folder);
        continue;
      }
      if ((event.mask & IN_ISDIR) != 0 || event.name.empty()) continue;
      const std::string key = NoticeKey(folder->second, event.name);
      if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
        files_.erase(key);
      } else if ((event.mask & (IN_CREATE | IN_MODIFY)) != 0) {
        files_[key] = {true, at};
      } else if ((event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
        files_[key] = {false, at};
      }
    }
    if (files_.size() > kMaxNoticedFiles) files_.clear();
  }

  [[nodiscard]] const State* Find(const std::string& key) const {
    const auto it = files_.find(key);
    return it == files_.end() ? nullptr : &it->second;
  }
  void Forget(const std::string& key) { files_.erase(key); }

 private:
  platform::Inotify inotify_;
  std::unordered_map<int, std::string> folders_;
  std::unordered_set<std::string> followed_;
  std::unordered_set<std::string> lost_;  // at most kMaxFollowedFolders: each was followed
  std::unordered_map<std::string, State> files_;
};

CIntakeSettle::CIntakeSettle(SettleChecks checks)
    : checks_(checks), start_(platform::Clock().Now()), passTime_(start_) {
  try {
    notices_ = std::make_unique<WriterNotices>();
  } catch (const std::exception& e) {
    const std::string line = std::string("Error: Cannot follow the writers of dropped files (") + e.what() +
                             "); files are taken when they stayed the same for a while";
    if (const auto log = g_pErrorLog.Get()) log->WriteLine(line);
  }
}

CIntakeSettle::~CIntakeSettle() = default;

void CIntakeSettle::Follow(const std::string& folder) {
  if (notices_) (void)notices_->Follow(platform::StripTrailingSeparators(folder));
}

void CIntakeSettle::BeginPass() {
  passTime_ = platform::Clock().Now();
  openWriters_.reset();
  if (notices_) {
    notices_->Read(passTime_);
    notices_->FollowLostAgain();
  }
}

void CIntakeSettle::ForgetAllExcept(const std::unordered_set<std::string>& paths) {
  std::erase_if(seen_, [&](const auto& entry) { return paths.count(entry.first) == 0; });
}

std::chrono::system_clock::duration CIntakeSettle::SettleTime(const Record& record) const {
  if (record.unseenWriter) return kWriterSilence;
  std::chrono::system_clock::duration settle = kMinSettle;
  if (record.changed) {
    // A writer that paused may pause as long again; one that has been
    // writing for a long time is a slow one.
    settle = std::max({settle, 2 * record.longestPause, (record.quietSince - record.firstSeen) / 4});
  }
  return std::min<std::chrono::system_clock::duration>(settle, kMaxSettle);
}

CIntakeSettle::LeaseAnswer CIntakeSettle::AskLease(int fd) const {
  if (checks_ != SettleChecks::All) return LeaseAnswer::Unknown;
  // Should a writer open the file in the moment the lease is held, the
  // kernel signals the holder: SIGURG is ignored unless someone asks for it
  // (the default SIGIO would end the process).
  ::fcntl(fd, F_SETSIG, SIGURG);
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return LeaseAnswer::NoWriter;
  }
  // Refused for want of rights (another account's file) or on a file system
  // without leases, it says nothing.
  return errno == EAGAIN || errno == EWOULDBLOCK ? LeaseAnswer::Writer : LeaseAnswer::Unknown;
}

CIntakeSettle::NoticedWriter CIntakeSettle::NoticesOf(const std::string& path) const {
  if (!notices_) return NoticedWriter::Nothing;
  const _FILE_NAME_PARTS parts = SplitJobPath(path);
  const WriterNotices::State* state = notices_->Find(NoticeKey(parts.folder, parts.name));
  if (state == nullptr) return NoticedWriter::Nothing;
  if (!state->writing) return NoticedWriter::Closed;
  return passTime_ - state->last < kWriterSilence ? NoticedWriter::Writing : NoticedWriter::Nothing;
}

bool CIntakeSettle::HeldForWriting(int fd, const std::string& path, const Look& look) {
  switch (AskLease(fd)) {
    case LeaseAnswer::NoWriter:
      return false;
    case LeaseAnswer::Writer:
      return true;
    case LeaseAnswer::Unknown:
      break;
  }
  if (NoticesOf(path) == NoticedWriter::Writing) return true;
  if (checks_ == SettleChecks::All) {
    if (!openWriters_) openWriters_ = std::make_unique<OpenWriters>(ScanOpenWriters(kProcScanBudget));
    if (openWriters_->files.count({static_cast<dev_t>(look.device), static_cast<ino_t>(look.inode)}) != 0) return true;
  }
  return false;
}

platform::FileProbeResult CIntakeSettle::Probe(const std::string& path) {
  using platform::FileReadiness;
  struct stat st {};
  FileReadiness state = FileReadiness::Missing;
  const Fd fd = platform::OpenForLook(path, st, state);
  if (!fd) {
    if (state != FileReadiness::InUse) Forget(path);
    return {state, 0};
  }
  const _FILE_NAME_PARTS parts = SplitJobPath(path);
  Follow(parts.folder);

  const Look look = platform::LookOf(st);
  const TimePoint now = passTime_;
  auto [it, first] = seen_.try_emplace(path);
  Record& record = it->second;
  // The file's last change (ctime: no writer can set it back).
  const TimePoint changed{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(look.ctimeNs))};
  if (first) {
    record.look = look;
    if (changed >= start_) {
      // Changed while its folder's writers were followed: as quiet as its
      // last change says.
      record.quietSince = std::min(changed, now);
    } else {
      // Changed before the start: nothing says since when its writer has
      // been done, so its quiet begins now. One changed shortly before may
      // have a writer pausing with it open.
      record.quietSince = now;
      record.unseenWriter = start_ - changed < kWriterSilence && AskLease(fd.get()) == LeaseAnswer::Unknown;
    }
    record.firstSeen = record.quietSince;
  } else if (!(record.look == look)) {
    record.longestPause = std::max(record.longestPause, now - record.quietSince);
    record.look = look;
    record.quietSince = now;
    record.changed = true;
  }
  // Its writer closed it since the start: a writer is there no more.
  if (record.unseenWriter && NoticesOf(path) == NoticedWriter::Closed) record.unseenWriter = false;
  auto quiet = now - record.quietSince;
  if (changed > now) {
    // The process clock is behind the file's last change (a file server's
    // clock out of step, or a clock a test holds still): the clock that
    // stamped the change says how long ago it was.
    quiet = std::max(quiet, std::chrono::system_clock::now() - changed);
  }
  if (quiet < SettleTime(record) || HeldForWriting(fd.get(), path, look)) return {FileReadiness::InUse, look.size};
  if (Lower(parts.ext) == "pdf" && quiet < kUnfinishedPdfWait && !EndsWithEofMarker(ReadTail(fd.get(), look.size)))
    return {FileReadiness::InUse, look.size};
  seen_.erase(it);
  if (notices_) notices_->Forget(NoticeKey(parts.folder, parts.name));
  return {FileReadiness::Ready, look.size};
}
