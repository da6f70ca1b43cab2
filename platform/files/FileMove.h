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

#include <sys/types.h>

#include <optional>
#include <string>
#include <system_error>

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

// Moves `source` to the first free name in `folder`. The source is removed
// only once the file is safe at its new place; on any failure it stays.
std::error_code MoveToUniqueFile(const std::string& source, const std::string& folder, const std::string& stem,
                                 const std::string& ext, const UniqueNameStyle& style, std::string& finalPath);

// Replaces the contents of the existing or new file `path` by `bytes`
// (written to a temporary name beside it, synced, then renamed over it); an
// existing file keeps its mode, a new one is 0644.
std::error_code ReplaceFileContents(const std::string& path, const std::string& bytes);

// Reads a whole regular file of at most `maxBytes`; a pipe or device is
// refused rather than read (it could block or never end).
std::error_code ReadRegularFile(const std::string& path, std::string& bytes, std::size_t maxBytes = 64u << 20);

}  // namespace platform
