/*
 * Reads descriptors into strings under a byte limit and tests whether a path can be read as a
 * regular file. The two readers retry a read that a signal interrupted, but differ at the limit:
 * one refuses the whole file, the other keeps what fits.
 */
#include "platform/base/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/UniqueFd.h"

namespace platform {

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::size_t maxBytes, std::error_code& ec) {
  ec.clear();
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    ec = ErrnoCode();
    return std::nullopt;
  }
  std::string bytes;
  // Room for the whole file at once: growing by doubling would keep up to
  // twice its size for as long as the bytes are kept (fonts for a whole job).
  struct stat st {};
  // The size only sets the reservation; the loop still checks each read, as the file may grow or
  // report no size.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), maxBytes));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = ErrnoCode();
      break;
    }
    if (n == 0) break;
    // bytes.size() stays within maxBytes, so the subtraction cannot wrap. With a limit of 70000, a
    // first read of 65536 leaves 4464, and a second of 65536 is refused.
    if (static_cast<std::size_t>(n) > maxBytes - bytes.size()) {
      ec = std::make_error_code(std::errc::file_too_large);
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (ec) return std::nullopt;
  return bytes;
}

std::string ReadToEnd(int fd, std::size_t maxBytes) {
  std::string text;
  char buffer[4096];
  while (text.size() < maxBytes) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

bool IsReadableRegularFile(const std::string& path) {
  // Testing the opened descriptor, not the path again, keeps the answer about one file.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return false;
  struct stat st {};
  return ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
