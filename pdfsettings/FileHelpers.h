#pragma once
// Small file, path, process and unit helpers that the library, the print job
// processor, the Office library and the front-ends share. Paths use "/";
// results follow the library's style (nonzero success, 0 failure) unless a
// function says otherwise.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/process/Process.h"

namespace pdfsettings {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// A new file "<prefix>XXXXXX" in the temporary folder (TMPDIR, else /tmp),
// made by mkstemp (mode 0600, never a name picked first and opened later),
// opened as a stream with `mode` ("w", "wb", "wt": there is no text mode, so
// a writer that needs CR LF writes it). The path goes to `path`; null when
// the file cannot be made (path then empty) or `prefix` holds a "/".
UniqueFile CreateUniqueTempFile(std::string_view prefix, std::string& path, std::string_view mode);

// Starts a program with its arguments as separate argv items.
platform::Process LaunchProgram(const std::string& program, const std::vector<std::string>& args, std::error_code& ec);

// 1 when the file exists and another process has it open, else 0. Where the
// file cannot be leased (another owner, a file system without leases) the
// first call about a file answers 1 and later calls tell once its size and
// times stayed the same between two calls.
int IsFileInUsed(const std::string& path);

// Splits a command line into its arguments: blanks, tabs, CR and LF separate
// them outside double quotes; a quoted stretch is copied up to the next
// quote, which ends the stretch but not the argument; quotes are never
// copied and backslashes are ordinary characters.
std::vector<std::string> CommandLineToArgvA(std::string_view commandLine);

// The bare file name of a path: every "\" taken as a folder separator, the
// characters file names cannot hold ( " ' ? * : < > and control characters)
// made "_", the folders and the last extension taken off. "." and ".." give
// "" so the result is never a folder reference.
void GetFileNameNoEXTNoPath(std::string& path);

// The folder of the module holding `addressInModule` (the running program
// when null), with a trailing "/"; "" when it cannot be had.
std::string GetEXEFilePathByItself(const void* addressInModule = nullptr);
// The running program's folder with a trailing "/", followed by `fileName`.
std::string GetModulePath(std::string_view fileName);
// Cuts a path at its last "/" (the "/" removed); a path without one is kept.
void GetFilePathFromString(std::string& path);

// Makes `pdfPath` name a file that does not exist: when it exists, the path
// without its last extension followed by 1, 2, ... and ".pdf". False (path
// unchanged) when no free name turns up.
bool GetAutoFileName(std::string& pdfPath);

// True when the folder exists and can be listed.
bool IfDirExist(const std::string& path);
// Creates every missing folder of an absolute path. 1 when the folder exists
// afterwards; 0 for a relative path (nothing created) or a folder that could
// not be made.
int CreateDirRecursively(const std::string& path);

// Folder ids of MySHGetFolderPath.
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_APPDATA = 0x001a;
// The default location of a user folder: CSIDL_APPDATA is XDG_CONFIG_HOME
// (when absolute) or ~/.config, CSIDL_PERSONAL is ~/Documents when it exists,
// else the home folder. 0 on success, 1 on failure (the reversed sense the
// callers expect); `path` is empty on failure.
int MySHGetFolderPath(int folderId, std::string& path);
// The user's home folder (HOME, else the password database); "" when none.
std::string HomeFolder();
// The name of the user running this process, "" when it cannot be had.
std::string CurrentUserName();

// Multiplies both values by the factor from one unit to another (0 inch,
// 1 millimetre, 2 point); the same unit or one outside 0..2 changes nothing.
void ConvertUnits(int unitFrom, int unitTo, double* width, double* height);
// Below `lower` becomes `lower`, then above `upper` becomes `upper`.
void ClampInt(int* value, int upper, int lower);
// An edit control's text clamped the same way: its integer value (0 for no
// number) kept within the bounds and given back in "%d" form. The settings
// pages write the result back into the control.
std::string ClampEditNumber(std::string_view text, int upper, int lower);

}  // namespace pdfsettings
