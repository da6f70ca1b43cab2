#pragma once
// A file reached from a folder the caller trusts, at every step without
// following a link. Users may rename and replace anything below a shared
// folder at any moment; walking down one component at a time with
// O_NOFOLLOW, from descriptor to descriptor, means a folder swapped for a
// link fails the walk instead of leading somewhere else, and whatever is done
// later with the file (read, move, remove) goes through the descriptors the
// walk gave, never through the path again.
//
// Errors: ELOOP when the file or a folder on the way is a symbolic link;
// ENOTDIR when a file stands where a folder should;
// EACCES when the path does not lie below the folder (or climbs with "..");
// EINVAL when it names no regular file; otherwise the system's own.

#include <sys/types.h>

#include <optional>
#include <string>
#include <system_error>

#include "platform/base/UniqueFd.h"
#include "platform/files/FileMove.h"

namespace platform {

struct FileBeneath {
  UniqueFd folder;   // the file's folder (an O_PATH descriptor)
  std::string name;  // the file's name in that folder
  UniqueFd file;     // the file itself, open for reading
  std::string path;  // the path it was reached by, for messages
};

// Walks from `root` (its own path is trusted and followed as it is) down to
// `path`, an absolute path that lies in `root`'s tree as text.
std::error_code OpenBeneath(const std::string& root, const std::string& path, FileBeneath& out);

// Copies the held file into `folder` under the first free name, as
// CopyToUniqueFile does, reading the held descriptor.
std::error_code CopyBeneathToUniqueFile(const FileBeneath& held, const std::string& folder, const std::string& stem,
                                        const std::string& ext, const UniqueNameStyle& style, std::string& finalPath,
                                        std::optional<mode_t> mode = std::nullopt);

// Moves the held file into `folder` under the first free name: a rename out
// of the held folder, else (another file system) a copy of the held
// descriptor, after which its name is removed. ENOENT when the name no longer
// stands for the file that was held (it was replaced meanwhile); then nothing
// is moved.
std::error_code MoveBeneathToUniqueFile(const FileBeneath& held, const std::string& folder, const std::string& stem,
                                        const std::string& ext, const UniqueNameStyle& style, std::string& finalPath);

// Removes the held file's name from its folder; ENOENT as for a move.
std::error_code RemoveBeneath(const FileBeneath& held);

// Whether a walk to a folder makes the parts of it that are missing.
enum class MissingFolders { kRefuse, kMake };

// Opens the folder `path` from `root` as OpenBeneath does: `root` as it is
// named, every part below it with no link followed, each missing part made
// (mkdirat, 0777 within the umask) when asked, then opened without following
// a link, so a part swapped for a link between its making and its opening
// fails the walk too. `path` may be `root` itself. `out` is an O_PATH
// descriptor: files are made in it with the *at calls (PendingFile::OpenIn).
// ENOTDIR when a part is no folder.
std::error_code OpenFolderBeneath(const std::string& root, const std::string& path, MissingFolders missing,
                                  UniqueFd& out);

// The same folder still stands at `path` below `root` (reached again with no
// link followed): ENOENT when it was moved or replaced, ELOOP when a link
// stands on its way now.
std::error_code FolderStillBeneath(const std::string& root, const std::string& path, const UniqueFd& held);

// Why the walk could not open `name` in `folder` as a folder on its way
// (`openError`, the errno of that open): ELOOP when a link stood there at the
// open, also when a folder is back in its place by the time of this look;
// ENOTDIR only for a file standing where a folder should.
[[nodiscard]] std::error_code FolderStepProblem(int folder, const std::string& name, int openError);

// Why a walk failed, as the end of a sentence for a log ("a folder on its
// path or the file itself is a link, which is never followed").
[[nodiscard]] std::string BeneathProblem(const std::error_code& ec);

}  // namespace platform
