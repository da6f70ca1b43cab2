#pragma once
// Tells whether a file that another program puts into a folder is complete.
//
// A file counts as in use while any other process has it open. The test takes
// a write lease on it for a moment: the kernel grants one only when no other
// descriptor of the file is open. Where leases are not allowed (file system
// without them, a file of another owner without the right to lease it, leases
// switched off) the probe falls back to watching the file: it counts as ready
// once its size and times stayed the same from one look to the next, so such a
// file is ready at the second look at the earliest.
//
// Nothing here blocks: a file held open is reported and looked at again later.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/UniqueFd.h"

namespace platform {

enum class FileReadiness {
  Ready,       // complete and readable; `size` is its length
  InUse,       // exists but another process has it open (or it cannot be read yet)
  Missing,     // no such file (any more)
  NotRegular,  // a folder, pipe, socket or device: never a document
};

struct FileProbeResult {
  FileReadiness state = FileReadiness::Missing;
  std::uint64_t size = 0;
};

// What tells one look at a file from the next: the file itself, its size and
// its times.
struct FileLook {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  bool operator==(const FileLook&) const = default;
};

// Opens `path` for a look at it, never blocking and never through a link,
// and fills `st`. When that cannot be done, or it is no regular file, the
// descriptor is empty and `state` says why (Missing, NotRegular, or InUse for
// a file that cannot be opened for now).
UniqueFd OpenForLook(const std::string& path, struct stat& st, FileReadiness& state);
[[nodiscard]] FileLook LookOf(const struct stat& st);

class FileInUseProbe {
 public:
  enum class Mode {
    Auto,        // leases where allowed, else the stable-look fallback
    StableOnly,  // the fallback only (file systems known to lack leases; tests)
  };

  explicit FileInUseProbe(Mode mode = Mode::Auto) : mode_(mode) {}

  // One look at `path`. Remembers what the fallback needs for the next look;
  // call Forget when the caller is done with the file.
  FileProbeResult Probe(const std::string& path);
  void Forget(const std::string& path) { seen_.erase(path); }
  // Forgets every file not in `paths` (files the caller gave up on).
  void ForgetAllExcept(const std::unordered_set<std::string>& paths);
  // Files the fallback is watching.
  [[nodiscard]] std::size_t WatchedCount() const { return seen_.size(); }

 private:
  using Look = FileLook;

  FileProbeResult StableLook(const std::string& path, const Look& now);

  Mode mode_;
  std::unordered_map<std::string, Look> seen_;
};

}  // namespace platform
