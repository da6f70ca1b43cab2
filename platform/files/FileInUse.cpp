#include "platform/files/FileInUse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/base/UniqueFd.h"

namespace platform {

namespace {

using Fd = UniqueFd;

std::int64_t Nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

}  // namespace

UniqueFd OpenForLook(const std::string& path, struct stat& st, FileReadiness& state) {
  // O_NONBLOCK: a pipe must not block the open, and a file another process
  // holds a lease on fails at once instead of waiting for the lease to break.
  // O_NOFOLLOW: a link dropped into a watch folder would otherwise let anyone
  // who can write there have the server read, convert and archive any file it
  // can read; links are refused like every other entry that is not a file.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  if (fd.get() < 0) {
    const int error = errno;
    // Locked, unreadable for now, or an interrupted open: look again later.
    state = error == ENOENT || error == ENOTDIR ? FileReadiness::Missing
            : error == ELOOP                   ? FileReadiness::NotRegular
                                               : FileReadiness::InUse;
    return fd;
  }
  if (::fstat(fd.get(), &st) != 0) {
    state = FileReadiness::InUse;
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    state = FileReadiness::NotRegular;
    return {};
  }
  state = FileReadiness::Ready;
  return fd;
}

FileLook LookOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

FileProbeResult FileInUseProbe::Probe(const std::string& path) {
  struct stat st {};
  FileReadiness state = FileReadiness::Missing;
  Fd fd = OpenForLook(path, st, state);
  if (!fd) {
    if (state != FileReadiness::InUse) Forget(path);
    return {state, 0};
  }
  const Look now = LookOf(st);

  if (mode_ == Mode::Auto) {
    // Should another process open the file during the moment the lease is
    // held, the kernel signals the holder. The default signal (SIGIO) would
    // end the process; SIGURG is ignored unless someone asks for it.
    ::fcntl(fd.get(), F_SETSIG, SIGURG);
    if (::fcntl(fd.get(), F_SETLEASE, F_WRLCK) == 0) {
      ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
      Forget(path);
      return {FileReadiness::Ready, now.size};
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      Forget(path);
      return {FileReadiness::InUse, now.size};
    }
    // Leases are not allowed here: watch the file instead.
  }
  return StableLook(path, now);
}

void FileInUseProbe::ForgetAllExcept(const std::unordered_set<std::string>& paths) {
  std::erase_if(seen_, [&](const auto& entry) { return paths.count(entry.first) == 0; });
}

FileProbeResult FileInUseProbe::StableLook(const std::string& path, const Look& now) {
  auto [it, first] = seen_.try_emplace(path, now);
  if (first || !(it->second == now)) {
    it->second = now;
    return {FileReadiness::InUse, now.size};
  }
  seen_.erase(it);
  return {FileReadiness::Ready, now.size};
}

}  // namespace platform
