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
// EINVAL when it names no regular file; EPERM when a user the walk is made
// for could not reach the file; otherwise the system's own.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/base/UniqueFd.h"
#include "platform/files/FileMove.h"

namespace platform {

struct FileBeneath {
  UniqueFd folder;   // the file's folder (an O_PATH descriptor)
  std::string name;  // the file's name in that folder
  UniqueFd file;     // the file itself, open for reading
  std::string path;  // the path it was reached by, for messages
};

// A user a file is reached for, who must be able to reach it themselves.
struct FileReader {
  uid_t uid = 0;
  std::vector<gid_t> groups;  // every group the user belongs to
};

// The user `uid` with the groups the system gives them; a user without an
// entry in the user database belongs to no group.
[[nodiscard]] FileReader ReaderOfUser(uid_t uid);

// Whether `reader` may read (`want` R_OK) or search (X_OK) what `st`
// describes, judged by its mode as the kernel does: the owner's bits for its
// owner alone, else the group's for a member, else the others'. Root may
// always.
[[nodiscard]] bool ReaderMay(const FileReader& reader, const struct stat& st, int want);

// Walks from `root` (its own path is trusted and followed as it is) down to
// `path`, an absolute path that lies in `root`'s tree as text. Each of
// `readers` must be able to search every folder below `root` on the way and
// to read the file, judged on the descriptors the walk holds.
std::error_code OpenBeneath(const std::string& root, const std::string& path, FileBeneath& out,
                            std::span<const FileReader> readers = {});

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
