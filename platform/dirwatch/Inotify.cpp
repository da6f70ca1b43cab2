/*
 * Turns the kernel's inotify queue into a vector of events that own their names. Adding a watch
 * hands out the descriptor that its later events carry, and a non-blocking read loop then drains
 * the queue through one reused 64 KiB buffer. A refused watch comes back as an error code, while a
 * refused instance or a failed read throws.
 */
#include "platform/dirwatch/Inotify.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

Inotify::Inotify() : buffer_(64 * 1024) {
  fd_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd_) throw std::system_error(ErrnoCode(), "inotify_init1");
}

std::error_code Inotify::AddWatch(const std::string& folder, uint32_t mask, int& wd) {
  // The kernel gives one descriptor per folder and instance, so without IN_MASK_ADD a second watch
  // of the same folder would replace the first one's mask.
  wd = ::inotify_add_watch(fd_.get(), folder.c_str(), mask | IN_MASK_ADD);
  if (wd < 0) return ErrnoCode();
  return {};
}

void Inotify::RemoveWatch(int wd) { ::inotify_rm_watch(fd_.get(), wd); }

bool Inotify::ReadAvailable(std::vector<InotifyEvent>& out, std::size_t limit) {
  bool any = false;
  // The limit is checked between reads only, so the last read may carry `out` past it.
  while (out.size() < limit) {
    const ssize_t n = ::read(fd_.get(), buffer_.data(), buffer_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return any;
      throw std::system_error(ErrnoCode(), "read inotify");
    }
    if (n == 0) return any;
    any = true;
    // The kernel hands out whole records; still, never trust a length to
    // reach past what was read.
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= static_cast<std::size_t>(n)) {
      inotify_event header;
      std::memcpy(&header, buffer_.data() + offset, sizeof header);
      const std::size_t nameStart = offset + sizeof header;
      if (nameStart + header.len > static_cast<std::size_t>(n)) break;
      InotifyEvent event;
      event.wd = header.wd;
      event.mask = header.mask;
      event.cookie = header.cookie;
      if (header.len > 0) {
        const char* name = buffer_.data() + nameStart;
        // The kernel pads names with zero bytes; strnlen drops them, while the offset below still
        // advances by the padded length.
        event.name.assign(name, ::strnlen(name, header.len));
      }
      out.push_back(std::move(event));
      offset = nameStart + header.len;
    }
  }
  return any;
}

}  // namespace platform
