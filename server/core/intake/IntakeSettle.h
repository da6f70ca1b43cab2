#pragma once
// Tells when a file that another program puts into a watch folder is
// finished, so the dispatcher never takes one its writer is still writing.
// A file is finished when
// - it stayed the same (size, times, inode, and no change notice) for a
//   settle time: at least kMinSettle, longer for a file seen written over a
//   long stretch or with long pauses between its writes (a writer that
//   paused once may pause again), at most kMaxSettle;
// - no process holds it open for writing. A read lease says so for certain,
//   but the kernel grants one only to the file's owner or a process with the
//   right to lease; the server runs as its own account and most files belong
//   to the people who drop them. So the folder's change notices are followed
//   as well (a file created or written to since its writer last closed it is
//   still being written; that needs no rights over the file), and the open
//   files of the processes the server may look at are read from /proc;
// - a PDF ends with its last "%%EOF" (white space after it aside). A file
//   that never does (damaged, cut off) is taken once it stayed the same for
//   kUnfinishedPdfWait, so the engine can say what is wrong with it.
// A server that starts (again) saw none of the writers of the files it
// finds, and a writer of another account stays hidden from it: so no file
// counts as quiet from before the start. Its quiet begins when it is first
// looked at; and one changed less than kWriterSilence before the start may
// have a writer pausing with it open, so unless the server can tell for
// itself that nobody holds it (a lease), or sees its writer close it, it
// waits kWriterSilence from that first look.
//
// Names that upload tools give a file while they write it (IsUploadName)
// are the handler's and dispatcher's business: such a file is left alone
// until it is renamed.
//
// Times come from the process clock (platform::Clock), so tests move them;
// only a file changed after the time that clock gives (a file server's clock
// ahead of ours, a clock a test holds still) has its quiet read against the
// system clock that stamped the change as well.
// Nothing here blocks: a file that is not finished is looked at again later.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/files/FileInUse.h"

// Which ways of seeing a file's writers the server uses.
enum class SettleChecks {
  All,           // leases where granted, /proc, change notices
  Unprivileged,  // change notices only: what the server sees of a file of another account without any right to it
};

// True for names that upload and copy tools give a file while they write it
// (x.part, x.filepart, x.crdownload, x.tmp, names beginning with "." or "~$").
[[nodiscard]] bool IsUploadName(const std::string& name);

// True when the last "%%EOF" of the `tail` of a PDF ends it, but for white
// space after it.
[[nodiscard]] bool EndsWithEofMarker(const std::string& tail);

// The regular files that processes hold open for writing, as far as /proc
// shows them to this process (its own account's processes; all with the
// right to trace them). At most `budget` processes and descriptors are
// looked at; `complete` tells whether that was all of them.
struct OpenWriters {
  std::set<std::pair<dev_t, ino_t>> files;
  bool complete = true;
};
[[nodiscard]] OpenWriters ScanOpenWriters(std::size_t budget, const std::string& procRoot = "/proc");

class CIntakeSettle {
 public:
  static constexpr std::chrono::seconds kMinSettle{5};
  static constexpr std::chrono::seconds kMaxSettle{60};
  static constexpr std::chrono::seconds kUnfinishedPdfWait{120};
  // How long an idle writer is trusted. A file created or written to whose
  // writer has not closed it counts as held for this long after its last
  // write; a file changed this long before the start, whose writer the server
  // cannot see, waits this long from its first look. Programs pause with a
  // file open for minutes at a time (one waiting for its user, a query, a
  // scanner being fed pages, a network copy that stalls), so the bound is
  // well beyond such a pause; yet a file made by a link or cut by truncate(),
  // which has no close to wait for, is still taken within the half hour.
  static constexpr std::chrono::minutes kWriterSilence{30};
  // Processes and descriptors one /proc scan looks at.
  static constexpr std::size_t kProcScanBudget = 65536;

  explicit CIntakeSettle(SettleChecks checks = SettleChecks::All);
  ~CIntakeSettle();
  CIntakeSettle(const CIntakeSettle&) = delete;
  CIntakeSettle& operator=(const CIntakeSettle&) = delete;

  // Follows the writers of the files in `folder` from now on (a file's
  // folder is followed when it is first looked at anyway).
  void Follow(const std::string& folder);
  // Reads the time the files of this pass are judged by, takes the change
  // notices that came since the last pass; the next file that needs /proc
  // scans it afresh.
  void BeginPass();
  // One look at `path`. Remembers what the next look needs; call Forget
  // when done with the file.
  platform::FileProbeResult Probe(const std::string& path);
  void Forget(const std::string& path) { seen_.erase(path); }
  // Forgets every file not in `paths` (files the caller gave up on).
  void ForgetAllExcept(const std::unordered_set<std::string>& paths);
  // Files being looked at.
  [[nodiscard]] std::size_t WatchedCount() const { return seen_.size(); }

 private:
  using TimePoint = std::chrono::system_clock::time_point;
  using Look = platform::FileLook;
  struct Record {
    Look look;
    TimePoint firstSeen;
    TimePoint quietSince;  // the last change seen
    std::chrono::system_clock::duration longestPause{};
    bool changed = false;  // seen changing at least once
    // Changed shortly before the start by a writer the server cannot see.
    bool unseenWriter = false;
  };
  // What a read lease says of a file's writers.
  enum class LeaseAnswer { NoWriter, Writer, Unknown };
  class WriterNotices;

  [[nodiscard]] std::chrono::system_clock::duration SettleTime(const Record& record) const;
  // True when a process holds the file open for writing, as far as the server
  // can tell.
  bool HeldForWriting(int fd, const std::string& path, const Look& look);
  LeaseAnswer AskLease(int fd) const;
  // What the folder's notices since the start say of the file's writer.
  enum class NoticedWriter { Nothing, Writing, Closed };
  [[nodiscard]] NoticedWriter NoticesOf(const std::string& path) const;

  SettleChecks checks_;
  std::unique_ptr<WriterNotices> notices_;
  std::unordered_map<std::string, Record> seen_;
  TimePoint start_;  // when this server began following writers
  TimePoint passTime_;
  std::unique_ptr<OpenWriters> openWriters_;  // this pass's /proc scan, once made
};
