/*
 * Puts files under their final names whole, either replacing what is there or taking the first
 * free name. New content goes through PendingFile: a temporary file is created beside the target,
 * written, synced, closed and only then renamed, so the final name never shows half a file. The
 * first write error is kept and returned by the commit, which is why callers drop the result of
 * Write. Moves try an exclusive rename first and fall back to a copy that is compared with its
 * source before the source name goes.
 */
#include "platform/files/FileMove.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/base/TemporaryName.h"
#include "platform/base/UniqueFd.h"

namespace platform {

namespace {

// Enough for any folder a person keeps; a folder with more duplicates of one
// name than this is refused rather than searched for ever.
constexpr int kMaxCandidates = 100000;

// Reads errno, so it must run right after the failing call, before any cleanup can overwrite it.
std::error_code LastError() { return ErrnoCode(); }
using Fd = UniqueFd;

// write() may take only part of the data: if 40960 of 65536 bytes go out, the loop carries on with
// the other 24576. On failure errno is left for the caller's LastError().
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to `size` bytes, fewer only at the end of the file; -1 on error.
ssize_t ReadFull(int fd, char* data, std::size_t size) {
  // CompareContents depends on full blocks: with short reads passed on, two equal files could
  // arrive in pieces of different length and count as different.
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Copies everything of `in` into `out` and syncs `out`.
std::error_code CopyContents(int in, int out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ReadFull(in, buffer.data(), buffer.size());
    if (n < 0) return LastError();
    if (n == 0) break;
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) return LastError();
  }
  // Synced here so that a disk error shows up before the copy is compared and named.
  if (::fsync(out) != 0) return LastError();
  return {};
}

// Reads both files from the start and compares them byte for byte.
std::error_code CompareContents(int a, int b) {
  // The source stands at its end after copying, so both offsets go back to the start.
  if (::lseek(a, 0, SEEK_SET) < 0 || ::lseek(b, 0, SEEK_SET) < 0) return LastError();
  std::vector<char> x(1 << 16), y(1 << 16);
  for (;;) {
    const ssize_t n = ReadFull(a, x.data(), x.size());
    const ssize_t m = ReadFull(b, y.data(), y.size());
    if (n < 0 || m < 0) return LastError();
    // The lengths are compared first, so memcmp stays within what both reads filled. A difference
    // is reported as an I/O error.
    if (n != m || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0) {
      return std::make_error_code(std::errc::io_error);
    }
    // Both files ended at the same point with every block equal.
    if (n == 0) return {};
  }
}

}  // namespace

// lstat looks at the name itself, so a link whose target is gone still counts as existing. Any
// failure of lstat gives false, not just a missing name.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// An empty folder leaves the name relative to the current directory, and "/" with "a" gives "/a",
// not "//a".
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// A negative `n` gives the plain name; numbering starts at n = 0 with style.first. With a format
// of "-%d" and first = 2, "scan" and ".pdf" give scan.pdf, scan-2.pdf, scan-3.pdf. A suffix longer
// than 63 characters is cut.
std::string CandidateName(const std::string& stem, const std::string& ext, const UniqueNameStyle& style, int n) {
  if (n < 0) return stem + ext;
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, style.format, style.first + n);
  return stem + suffix + ext;
}

// The extension takes part in the test but not in the result. Nothing is reserved: another process
// can take the name before the caller uses it. Empty when all candidates are taken.
std::string FirstFreeStem(const std::string& folder, const std::string& stem, const std::string& ext,
                          const UniqueNameStyle& style) {
  for (int n = -1; n < kMaxCandidates; ++n) {
    const std::string name = CandidateName(stem, "", style, n);
    if (!PathExists(JoinPath(folder, name + ext))) return name;
  }
  return {};
}

std::error_code WriteUniqueFile(const std::string& folder, const std::string& stem, const std::string& ext,
                                const UniqueNameStyle& style, const std::string& bytes, std::string& finalPath,
                                mode_t mode) {
  PendingFile out;
  if (auto ec = out.Open(JoinPath(folder, stem + ext), mode)) return ec;
  (void)out.Write(bytes);
  // Also returns an error of the write above, which `out` has kept; nothing gets the final name in
  // that case.
  return out.CommitUnique(folder, stem, ext, style, finalPath);
}

std::error_code CopyToUniqueFile(const std::string& source, const std::string& folder, const std::string& stem,
                                 const std::string& ext, const UniqueNameStyle& style, std::string& finalPath,
                                 SourceLinks links, std::optional<mode_t> mode) {
  const int noFollow = links == SourceLinks::Refuse ? O_NOFOLLOW : 0;
  // O_NONBLOCK keeps the open from hanging on a pipe without a writer; the copy below then refuses
  // whatever is no regular file.
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow));
  if (in.get() < 0) return LastError();
  return CopyDescriptorToUniqueFile(in.get(), folder, stem, ext, style, finalPath, mode);
}

// Leaves the source open and in place. Without `mode`, the source's bits are masked with 0644: a
// 0600 source gives a 0600 copy, a 0755 one gives 0644.
std::error_code CopyDescriptorToUniqueFile(int source, const std::string& folder, const std::string& stem,
                                           const std::string& ext, const UniqueNameStyle& style,
                                           std::string& finalPath, std::optional<mode_t> mode) {
  struct stat st {};
  if (::fstat(source, &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  // The caller may have read from the descriptor already; the copy has to start at the first byte.
  if (::lseek(source, 0, SEEK_SET) < 0) return LastError();

  PendingFile out;
  // Without a mode asked for, the copy is no more open than its source.
  if (auto ec = out.Open(JoinPath(folder, stem + ext), mode.value_or(0644 & st.st_mode))) return ec;
  // The copy is read back through its own descriptor for the comparison.
  Fd check(::openat(out.Folder(), out.TempPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  std::error_code ec = !check ? LastError() : CopyContents(source, out.Fd());
  // Compared while the copy still has its temporary name, so a copy that differs never appears
  // under a final one.
  if (!ec) ec = CompareContents(source, check.get());
  if (ec) return ec;
  return out.CommitUnique(folder, stem, ext, style, finalPath);
}

std::error_code MoveToUniqueFile(const std::string& source, const std::string& folder, const std::string& stem,
                                 const std::string& ext, const UniqueNameStyle& style, std::string& finalPath) {
  // AT_FDCWD lets `source` be resolved as an ordinary path, and -1 says that no descriptor is
  // held, so one is opened only if a copy is needed.
  return MoveAtToUniqueFile(AT_FDCWD, source, -1, folder, stem, ext, style, finalPath);
}

std::error_code MoveAtToUniqueFile(int sourceFolder, const std::string& sourceName, int sourceFile,
                                   const std::string& folder, const std::string& stem, const std::string& ext,
                                   const UniqueNameStyle& style, std::string& finalPath) {
  for (int n = -1; n < kMaxCandidates; ++n) {
    const std::string path = JoinPath(folder, CandidateName(stem, ext, style, n));
    // RENAME_NOREPLACE tests and takes the name in one step; a separate existence check would
    // leave a gap in which another process's file could be overwritten.
    if (::renameat2(sourceFolder, sourceName.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      finalPath = path;
      return {};
    }
    if (errno == EEXIST) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS) return LastError();
    // Another file system, or one that cannot rename without replacing:
    // copy. A move takes a name along; a link under it is never copied as
    // the file it points at.
    Fd opened;
    if (sourceFile < 0) {
      opened.Reset(::openat(sourceFolder, sourceName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
      if (!opened) return LastError();
      sourceFile = opened.get();
    }
    std::string copy;
    // The copy does its own search from the plain name on, so the candidate reached in this loop
    // is not used. It reads the descriptor, not the name.
    if (auto ec = CopyDescriptorToUniqueFile(sourceFile, folder, stem, ext, style, copy)) return ec;
    // The source name goes last, once the copy is complete. If it cannot be removed, the copy is
    // taken away again so the file does not end up in both places; the error is saved before that
    // unlink can change errno.
    if (::unlinkat(sourceFolder, sourceName.c_str(), 0) != 0) {
      const std::error_code ec = LastError();
      ::unlink(copy.c_str());
      return ec;
    }
    finalPath = copy;
    return {};
  }
  return std::make_error_code(std::errc::file_exists);
}

std::error_code ReplaceFileContents(const std::string& path, std::string_view bytes) {
  // A file that exists keeps its mode (a private one stays private); a link's
  // target lends it nothing.
  struct stat existing {};
  // 07777 keeps the set-id and sticky bits along with the permissions. For a link the mode is
  // 0644, and the commit's rename replaces the link itself, not its target.
  const mode_t mode = ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) ? (existing.st_mode & 07777)
                                                                                          : 0644;
  PendingFile out;
  if (auto ec = out.Open(path, mode)) return ec;
  (void)out.Write(bytes);
  return out.Commit();
}

std::error_code ReplaceFileContentsIn(int folder, const std::string& name, std::string_view bytes) {
  struct stat existing {};
  mode_t mode = 0644;
  if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    // Unlike ReplaceFileContents, a link, folder or other non-regular entry under the name is
    // refused before anything is written.
    if (!S_ISREG(existing.st_mode)) return std::make_error_code(std::errc::file_exists);
    mode = existing.st_mode & 07777;
  }
  PendingFile out;
  if (auto ec = out.OpenIn(folder, name, mode)) return ec;
  (void)out.Write(bytes);
  return out.Commit();
}

std::error_code WriteUniqueFileIn(int folder, const std::string& stem, const std::string& ext,
                                  const UniqueNameStyle& style, std::string_view bytes, std::string& finalName,
                                  mode_t mode) {
  PendingFile out;
  if (auto ec = out.OpenIn(folder, stem + ext, mode)) return ec;
  (void)out.Write(bytes);
  // `finalName` receives the bare name within `folder`, not a path.
  return out.CommitUniqueIn(stem, ext, style, finalName);
}

namespace {

// Six letters for a temporary name; the exclusive create settles clashes.
std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No randomness at hand: the process and a counter still differ per try.
    static unsigned counter = 0;
    // Unsigned arithmetic wraps, and the shifts 0, 5, ... 25 stay within the 32 bits of `seed`, so
    // each byte takes a different, overlapping slice of it.
    const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u;
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::string suffix;
  // The -1 leaves out the string's closing zero, so the index runs over 62 characters: byte 63
  // gives index 1, "b".
  for (const unsigned char b : bytes) suffix.push_back(kLetters[b % (sizeof kLetters - 1)]);
  return suffix;
}

}  // namespace

std::error_code PendingFile::Open(const std::string& finalPath, mode_t mode) {
  // The earlier temporary file must go before folder_ is reset, because Discard removes it by a
  // name relative to Folder().
  Discard();
  folder_.Reset();
  error_ = {};
  const std::size_t slash = finalPath.find_last_of('/');
  // The slash stays with the folder so that it can be used as a prefix: "out/a.txt" splits into
  // "out/" and "a.txt", while "out/" leaves no name and is refused. The temporary file then lands
  // in the target's own folder, where a rename does not cross file systems.
  const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
  const std::string name = finalPath.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty()) return std::make_error_code(std::errc::is_a_directory);
  if (auto ec = Create(folder, name, mode)) return ec;
  final_ = finalPath;
  return {};
}

std::error_code PendingFile::OpenIn(int folder, const std::string& name, mode_t mode) {
  Discard();
  folder_.Reset();
  error_ = {};
  // Only a single component is allowed; a slash or ".." would let the file land outside `folder`.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return std::make_error_code(std::errc::invalid_argument);
  // A duplicate of its own, so the caller may close `folder` before the commit.
  folder_.Reset(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!folder_) return LastError();
  if (auto ec = Create({}, name, mode)) {
    folder_.Reset();
    return ec;
  }
  final_ = name;
  return {};
}

// The temporary file `prefix` + a temporary name of `name`, in Folder().
std::error_code PendingFile::Create(const std::string& prefix, const std::string& name, mode_t mode) {
  // Only a name clash leads to another try; any other error ends the loop at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = prefix + TemporaryStem(name, 6) + RandomSuffix();
    // O_EXCL makes the create fail on any existing entry, a link included, so a file that is
    // already there is never opened or truncated.
    const int handle = ::openat(Folder(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (handle < 0) {
      if (errno == EEXIST) continue;
      return LastError();
    }
    // Recorded before the mode is set, so that Discard can close and remove the file if fchmod
    // fails.
    fd_.Reset(handle);
    temp_ = std::move(temp);
    // The mode asked for, whatever the process's umask.
    if (::fchmod(handle, mode) != 0) {
      const std::error_code ec = LastError();
      Discard();
      return ec;
    }
    return {};
  }
  return std::make_error_code(std::errc::file_exists);
}

// After the first error later writes do nothing and return that same error, so a gap in the middle
// cannot be hidden by a write that succeeds afterwards.
std::error_code PendingFile::Write(std::string_view bytes) {
  if (!fd_) return error_ ? error_ : std::make_error_code(std::errc::bad_file_descriptor);
  if (!error_ && !WriteAll(fd_.get(), bytes.data(), bytes.size())) error_ = LastError();
  return error_;
}

// Ends writing, and must come before the final rename: a name given before the sync could survive
// a crash without its contents. On any error the temporary file is removed. A second commit fails
// here, as the descriptor is already closed.
std::error_code PendingFile::Seal() {
  if (!fd_) {
    if (!error_) error_ = std::make_error_code(std::errc::bad_file_descriptor);
  } else {
    if (!error_ && ::fsync(fd_.get()) != 0) error_ = LastError();
    // A failing close can be a write lost on the way to the disk.
    if (!fd_.Close() && !error_) error_ = LastError();
  }
  if (error_) Discard();
  return error_;
}

std::error_code PendingFile::Commit() {
  if (auto ec = Seal()) return ec;
  // Replaces an existing file in one step: whoever opens the name gets either the old file or the
  // new one.
  if (::renameat(Folder(), temp_.c_str(), Folder(), final_.c_str()) != 0) {
    error_ = LastError();
    Discard();
    return error_;
  }
  // The temporary name no longer exists; clearing it keeps a later Discard from unlinking whatever
  // may have taken that name since.
  temp_.clear();
  return {};
}

std::error_code PendingFile::CommitUnique(const std::string& folder, const std::string& stem, const std::string& ext,
                                          const UniqueNameStyle& style, std::string& finalPath) {
  // The candidates are paths joined to `folder`, so `finalPath` comes back as a path too.
  return ClaimUnique(AT_FDCWD, folder, stem, ext, style, finalPath);
}

std::error_code PendingFile::CommitUniqueIn(const std::string& stem, const std::string& ext,
                                            const UniqueNameStyle& style, std::string& finalName) {
  // Needs a preceding OpenIn: a file started with Open holds no folder descriptor.
  if (!folder_) return std::make_error_code(std::errc::bad_file_descriptor);
  return ClaimUnique(folder_.get(), {}, stem, ext, style, finalName);
}

// Renames the file onto the first free candidate in `targetFolder` (a
// descriptor, or AT_FDCWD with the candidates joined to `folderText`).
std::error_code PendingFile::ClaimUnique(int targetFolder, const std::string& folderText, const std::string& stem,
                                         const std::string& ext, const UniqueNameStyle& style,
                                         std::string& finalPath) {
  // Sealed once, ahead of the search, so a failed write or sync claims no name.
  if (auto ec = Seal()) return ec;
  for (int n = -1; n < kMaxCandidates; ++n) {
    const std::string name = CandidateName(stem, ext, style, n);
    const std::string path = targetFolder == AT_FDCWD ? JoinPath(folderText, name) : name;
    if (::renameat2(Folder(), temp_.c_str(), targetFolder, path.c_str(), RENAME_NOREPLACE) == 0) {
      temp_.clear();
      finalPath = path;
      return {};
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) break;
    // A file system that cannot rename without replacing: a hard link
    // claims the name just as exclusively.
    if (::linkat(Folder(), temp_.c_str(), targetFolder, path.c_str(), 0) == 0) {
      // After the link the file has two names; Discard removes the temporary one and the contents
      // stay under `path`.
      Discard();
      finalPath = path;
      return {};
    }
    if (errno != EEXIST) break;
  }
  // EEXIST here means the candidates ran out; any other code comes from the call that broke the
  // loop. It is read before Discard, whose close and unlink may change errno.
  error_ = errno == EEXIST ? std::make_error_code(std::errc::file_exists) : LastError();
  Discard();
  return error_;
}

// Can be called repeatedly: with no open descriptor and an empty temp_ nothing is left to do. It
// leaves error_ alone, so the reason of a failure can still be returned afterwards.
void PendingFile::Discard() noexcept {
  (void)fd_.Close();
  if (!temp_.empty()) {
    ::unlinkat(Folder(), temp_.c_str(), 0);
    temp_.clear();
  }
}

std::error_code ReadRegularFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
  bytes.clear();
  // Links are followed here, unlike in the copying functions' O_NOFOLLOW opens; O_NONBLOCK keeps a
  // pipe from blocking before the type check.
  Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return LastError();
  struct stat st {};
  return ReadRegularDescriptor(in.get(), bytes, st, maxBytes);
}

// Reads from the descriptor's current offset, without rewinding. `bytes` is to be used only when
// no error is returned.
std::error_code ReadRegularDescriptor(int fd, std::string& bytes, struct stat& status, std::size_t maxBytes) {
  bytes.clear();
  if (::fstat(fd, &status) != 0) return LastError();
  if (!S_ISREG(status.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  if (static_cast<std::uint64_t>(status.st_size) > maxBytes) return std::make_error_code(std::errc::file_too_large);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ReadFull(fd, buffer.data(), buffer.size());
    if (n < 0) return LastError();
    if (n == 0) return {};
    // The size checked above can be outdated if the file grows while it is read, so the limit is
    // applied to each block too. With maxBytes 100000, a second full block would make 131072 and
    // is refused; exactly maxBytes is accepted.
    if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
      bytes.clear();
      return std::make_error_code(std::errc::file_too_large);
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

std::error_code MakePrivateFolder(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).lexically_normal();
  // A trailing slash leaves the last component empty, so "/a/b/" needs two steps up to reach "/a"
  // where "/a/b" needs one. Otherwise create_directories would make the private folder itself,
  // with the default mode.
  const std::filesystem::path parent = folder.has_filename() ? folder.parent_path() : folder.parent_path().parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) return ec;
  // Made private from its first moment, so no one can open it between the
  // making and the narrowing.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return LastError();
  // Owner and mode are checked and changed through this one descriptor, so a folder swapped in
  // under the path meanwhile is not the one affected.
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return LastError();
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return LastError();
  // Someone else's folder cannot be made ours: what lies in it would be as
  // open as they keep it.
  if (st.st_uid != ::geteuid()) return std::make_error_code(std::errc::permission_denied);
  // Narrows a folder that existed already, for example from 0755 to 0700.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) return LastError();
  return {};
}

}  // namespace platform
