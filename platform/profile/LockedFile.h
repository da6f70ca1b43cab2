#pragma once
// Shared text files that several processes read and rewrite (win.ini, INI
// files, the registry store). Readers never lock: a file is only ever
// replaced whole by rename, so a reader sees either the old or the new
// content. Writers serialise their read-modify-write with flock on the file
// itself and re-check after locking that the path still names the file they
// locked, because the previous writer may have renamed a new file over it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

// The whole file. A missing file gives nullopt with ec = no_such_file_or_directory.
std::optional<std::string> ReadFileContents(const std::filesystem::path& file, std::error_code& ec);

// Gets the current content ("" for a missing or new file) and returns the new
// content, or nullopt to leave the file untouched.
using FileEdit = std::function<std::optional<std::string>(const std::string& current)>;

enum class MissingFile { kCreate, kSkip };

// Runs `edit` under an exclusive lock and replaces the file atomically with
// its result (temporary file in the same folder, fsync, rename). With
// MissingFile::kSkip a missing file is left missing and `edit` is not called.
std::error_code UpdateFileLocked(const std::filesystem::path& file, const FileEdit& edit,
                                 MissingFile missing = MissingFile::kCreate);

}  // namespace platform
