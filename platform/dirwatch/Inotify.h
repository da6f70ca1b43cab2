#pragma once
// One inotify instance: its descriptor, its watches and the raw events read
// from it. No thread; DirectoryMonitor drives it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "platform/base/UniqueFd.h"

namespace platform {

struct InotifyEvent {
  int wd = -1;  // -1 for IN_Q_OVERFLOW
  uint32_t mask = 0;
  uint32_t cookie = 0;  // pairs the two halves of a rename
  std::string name;     // entry name inside the watched folder, "" for events of the folder itself
};

class Inotify {
 public:
  Inotify();  // throws std::system_error when the kernel refuses an instance
  Inotify(const Inotify&) = delete;
  Inotify& operator=(const Inotify&) = delete;

  [[nodiscard]] int Fd() const { return fd_.get(); }
  // Adds (or widens, IN_MASK_ADD) the watch of a folder; `wd` receives its descriptor.
  std::error_code AddWatch(const std::string& folder, uint32_t mask, int& wd);
  void RemoveWatch(int wd);
  // Appends every event queued now to `out` without blocking, reading no
  // more once `out` holds `limit` events (the rest stay queued); returns
  // false when nothing was queued. Read errors other than "nothing there" throw.
  bool ReadAvailable(std::vector<InotifyEvent>& out, std::size_t limit = SIZE_MAX);

 private:
  UniqueFd fd_;
  std::vector<char> buffer_;
};

}  // namespace platform
