/*
 * Reads whole files and performs locked read-modify-write updates. An update opens and locks the
 * file, confirms the path still leads to it, hands the content to the callback, and writes the
 * result to a temporary file that is renamed over the path. The descriptor holds the lock, so each
 * return or retry releases it by closing.
 */
#include "platform/profile/LockedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/TemporaryName.h"
#include "platform/base/UniqueFd.h"

namespace platform {
namespace {

std::error_code LastError() { return ErrnoCode(); }
using Fd = UniqueFd;

std::error_code ReadAll(int fd, std::string& out) {
  out.clear();
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    // pread takes its own offset, so the result does not depend on the descriptor's position.
    // Short reads just go round again until 0 marks the end.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) return {};
    out.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
}

std::error_code WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

std::error_code ReplaceFile(const std::filesystem::path& file, const std::string& content, mode_t mode) {
  const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
  // The same folder keeps both names on one file system, which rename needs. mkostemp writes the
  // chosen name into `pattern`, used again below.
  std::string pattern = (dir / (TemporaryStem(file.filename().string(), 6) + "XXXXXX")).string();
  Fd tmp(::mkostemp(pattern.data(), O_CLOEXEC));
  if (tmp.get() < 0) return LastError();
  std::error_code ec = WriteAll(tmp.get(), content);
  // mkostemp creates the file with mode 0600, so the old file's mode must be put back.
  if (!ec && ::fchmod(tmp.get(), mode) != 0) ec = LastError();
  // Data goes to disk before the rename, so the name does not point to unwritten content after a
  // crash.
  if (!ec && ::fsync(tmp.get()) != 0) ec = LastError();
  if (!ec && !tmp.Close()) ec = LastError();
  if (!ec && ::rename(pattern.c_str(), file.c_str()) != 0) ec = LastError();
  if (ec) ::unlink(pattern.c_str());
  return ec;
}

}  // namespace

std::optional<std::string> ReadFileContents(const std::filesystem::path& file, std::error_code& ec) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    ec = LastError();
    return std::nullopt;
  }
  std::string content;
  ec = ReadAll(fd.get(), content);
  if (ec) return std::nullopt;
  return content;
}

std::error_code UpdateFileLocked(const std::filesystem::path& file, const FileEdit& edit, MissingFile missing) {
  for (;;) {
    const int flags = O_RDONLY | O_CLOEXEC | (missing == MissingFile::kCreate ? O_CREAT : 0);
    Fd fd(::open(file.c_str(), flags, 0644));
    if (fd.get() < 0) {
      if (errno == ENOENT && missing == MissingFile::kSkip) return {};
      return LastError();
    }
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return LastError();
    }
    struct stat locked {};
    struct stat current {};
    if (::fstat(fd.get(), &locked) != 0) return LastError();
    if (::stat(file.c_str(), &current) != 0) {
      if (errno != ENOENT) return LastError();
      if (missing == MissingFile::kSkip) return {};
      continue;  // deleted while we waited: start over on a new file
    }
    // Say A and B both open inode 10. A locks it and renames inode 11 over the path; B then gets
    // the lock on 10, sees 11 here and starts over, or it would overwrite A's change.
    if (current.st_ino != locked.st_ino || current.st_dev != locked.st_dev) continue;  // replaced meanwhile

    std::string content;
    if (std::error_code ec = ReadAll(fd.get(), content)) return ec;
    const std::optional<std::string> replacement = edit(content);
    if (!replacement) return {};
    return ReplaceFile(file, *replacement, locked.st_mode & 07777);
    // The lock goes with the descriptor, after the new file is in place.
  }
}

}  // namespace platform
