#pragma once
// Moving and copying users' files without ever losing or overwriting one.
//
// - A move is a rename where the file system allows it, else a copy that is
//   synced and compared with its source before the source is deleted.
// - A name already taken at the target is never overwritten: the file gets
//   the first free name of the form stem + suffix(n) + ext, and a name is
//   claimed atomically (rename without replace, exclusive create), so two
//   programs putting the same name into one folder both keep their file.
// - "Taken" means that something exists under the name, whether or not any
//   program holds it open.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/base/UniqueFd.h"

namespace platform {

// How duplicates are named: stem, then stem + format(first), format(first+1), ...
// `format` holds one %d.
struct UniqueNameStyle {
  const char* format = "_%d";
  int first = 0;
};

// Something exists at `path` (file, folder, dangling link), open or not.
[[nodiscard]] bool PathExists(const std::string& path);

// `folder` and `name` joined by exactly one "/".
[[nodiscard]] std::string JoinPath(const std::string& folder, const std::string& name);

// Candidate `n` of a name: n < 0 is stem + ext, else stem + format(first + n) + ext.
[[nodiscard]] std::string CandidateName(const std::string& stem, const std::string& ext, const UniqueNameStyle& style,
                                        int n);

// The first candidate stem (without `ext`) under which nothing exists in
// `folder`. This only looks: a program that writes the file later may find
// the name taken by then. Empty when every candidate up to the limit is taken.
[[nodiscard]] std::string FirstFreeStem(const std::string& folder, const std::string& stem, const std::string& ext,
                                        const UniqueNameStyle& style);

// Creates a new file under the first free name and writes `bytes` into it.
// `finalPath` receives its path. `mode` as narrowed by the umask (0600 for a
// file that holds secrets).
std::error_code WriteUniqueFile(const std::string& folder, const std::string& stem, const std::string& ext,
                                const UniqueNameStyle& style, const std::string& bytes, std::string& finalPath,
                                mode_t mode = 0644);

// Whether a copy reads through a symbolic link named as its source.
enum class SourceLinks { Follow, Refuse };

// Copies `source` to a new file under the first free name; the copy is
// synced and compared with the source. A failed copy leaves nothing behind.
// With SourceLinks::Refuse a link named as the source fails the copy (ELOOP)
// instead of copying whatever the link points at. The copy's mode is `mode`,
// else the source's within 0644 (a private file's copy stays private).
std::error_code CopyToUniqueFile(const std::string& source, const std::string& folder, const std::string& stem,
                                 const std::string& ext, const UniqueNameStyle& style, std::string& finalPath,
                                 SourceLinks links = SourceLinks::Follow, std::optional<mode_t> mode = std::nullopt);

// As CopyToUniqueFile, reading the open regular file `source` from its start.
std::error_code CopyDescriptorToUniqueFile(int source, const std::string& folder, const std::string& stem,
                                           const std::string& ext, const UniqueNameStyle& style,
                                           std::string& finalPath, std::optional<mode_t> mode = std::nullopt);

// Moves `source` to the first free name in `folder`. The source is removed
// only once the file is safe at its new place; on any failure it stays.
std::error_code MoveToUniqueFile(const std::string& source, const std::string& folder, const std::string& stem,
                                 const std::string& ext, const UniqueNameStyle& style, std::string& finalPath);

// As MoveToUniqueFile for the name `sourceName` in the folder open as
// `sourceFolder` (AT_FDCWD: a path). A copy reads `sourceFile` when it is an
// open descriptor of the file, else the name opened without following a link.
std::error_code MoveAtToUniqueFile(int sourceFolder, const std::string& sourceName, int sourceFile,
                                   const std::string& folder, const std::string& stem, const std::string& ext,
                                   const UniqueNameStyle& style, std::string& finalPath);

// A file that appears under its name only when it is whole. It is written
// under a temporary name in the same folder (".name.XXXXXX", created
// exclusively and without following links, so nothing planted in a shared
// folder is written through), synced, and renamed onto its name by Commit.
// Readers of the folder see the old file or the whole new one, never a
// part. A link at the final name is replaced as a name: its target is never
// touched. Whatever is not committed (a failed write, an exception, a
// process that gives up) is removed when the object goes.
class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile() { Discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the temporary file beside `finalPath`, with exactly `mode`.
  std::error_code Open(const std::string& finalPath, mode_t mode = 0644);
  // As Open for the file `name` in the folder held open as `folder` (a
  // descriptor of its own is kept): the temporary file is made, renamed and
  // linked in that folder whatever becomes of its path meanwhile.
  std::error_code OpenIn(int folder, const std::string& name, mode_t mode = 0644);
  // The temporary file's descriptor, for writers that write by themselves.
  [[nodiscard]] int Fd() const { return fd_.get(); }
  // The temporary file's name: a path after Open, a name in Folder() after OpenIn.
  [[nodiscard]] const std::string& TempPath() const { return temp_; }
  // The folder TempPath() is relative to (AT_FDCWD after Open).
  [[nodiscard]] int Folder() const { return folder_ ? folder_.get() : AT_FDCWD; }
  // Appends `bytes`; the first failure is kept and returned by Commit too.
  std::error_code Write(std::string_view bytes);
  // Syncs and closes the file and renames it onto the final name, replacing
  // what is there. On failure nothing is left of the temporary file.
  std::error_code Commit();
  // As Commit, but never replaces: the file takes the first free name of
  // `folder`/stem + suffix(n) + ext (the final name is not used), and
  // `finalPath` receives it.
  std::error_code CommitUnique(const std::string& folder, const std::string& stem, const std::string& ext,
                               const UniqueNameStyle& style, std::string& finalPath);
  // As CommitUnique in the held folder of OpenIn; `finalName` receives the name taken.
  std::error_code CommitUniqueIn(const std::string& stem, const std::string& ext, const UniqueNameStyle& style,
                                 std::string& finalName);
  // Drops the temporary file (nothing when committed or never opened).
  void Discard() noexcept;

 private:
  std::error_code Seal();
  std::error_code Create(const std::string& prefix, const std::string& name, mode_t mode);
  std::error_code ClaimUnique(int targetFolder, const std::string& folderText, const std::string& stem,
                              const std::string& ext, const UniqueNameStyle& style, std::string& finalPath);
  UniqueFd folder_;
  UniqueFd fd_;
  std::string temp_;
  std::string final_;
  std::error_code error_;
};

// Writes `bytes` as the whole content of the existing or new file `path`
// through a PendingFile: the old content or the whole new one, never a part.
// An existing file keeps its mode, a new one is 0644.
std::error_code ReplaceFileContents(const std::string& path, std::string_view bytes);

// As ReplaceFileContents for `name` in the folder held open as `folder`.
// Anything there but a regular file (a link, a FIFO) is left alone: EEXIST.
std::error_code ReplaceFileContentsIn(int folder, const std::string& name, std::string_view bytes);

// As WriteUniqueFile in the folder held open as `folder`; `finalName`
// receives the name taken.
std::error_code WriteUniqueFileIn(int folder, const std::string& stem, const std::string& ext,
                                  const UniqueNameStyle& style, std::string_view bytes, std::string& finalName,
                                  mode_t mode = 0644);

// Reads a whole regular file of at most `maxBytes`; a pipe or device is
// refused rather than read (it could block or never end).
std::error_code ReadRegularFile(const std::string& path, std::string& bytes, std::size_t maxBytes = 64u << 20);
// As ReadRegularFile for a file already open as `fd` (read from where it
// stands); `status` gets what fstat says of it, which tells the file apart
// from any other name for it.
std::error_code ReadRegularDescriptor(int fd, std::string& bytes, struct stat& status,
                                      std::size_t maxBytes = 64u << 20);

// Makes `path` (and what is missing above it) a folder only this process's
// user can enter: made 0700, an existing one of ours narrowed to 0700. A link
// in its place, or a folder of another user, is refused.
std::error_code MakePrivateFolder(const std::string& path);

}  // namespace platform
