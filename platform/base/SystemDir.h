#pragma once
// The folder that stands in for the Windows system directory. It holds
// TarnwellQuorbis, win.ini, the registry store and the machine key that seals
// saved passwords, so every program of an installation must find the same
// one whatever folder it was started from:
//   1. the environment variable QUORBIS_SYSTEM_DIR, when set;
//   2. else the folder the installation recorded beside its programs: the
//      file "system-folder" in the running program's own folder, holding one
//      absolute path;
//   3. else "var/system" in the folder above the program's own (the build
//      folder of a program in <build>/bin).
// The current folder plays no part.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The name of the installation's record in its programs' folder.
inline constexpr std::string_view kSystemFolderRecord = "system-folder";

// The one absolute path a record file holds (a regular file of at most
// 4096 bytes, its trailing line end and blanks dropped), as written; empty
// when the file is missing, longer, or holds no absolute path on one line.
std::string ReadPathRecord(const std::filesystem::path& record);

std::filesystem::path SystemDir();
// The system folder for programs that live in `programFolder` (steps 2 and
// 3 above); empty only when `programFolder` is empty.
std::filesystem::path InstalledSystemDir(const std::filesystem::path& programFolder);
// The program folder "TarnwellQuorbis" inside the system folder.
std::filesystem::path QuorbisDir();
// win.ini in the system folder.
std::filesystem::path WinIniPath();
// What a program keeps between runs for its user: name in the folder
// "quorbis" of $XDG_CACHE_HOME, else of ~/.cache; empty when neither is an
// absolute path.
std::string UserCacheFile(std::string_view name);

// Converts a Windows-style path format to ours: every "\" becomes "/".
std::string ToNativeSeparators(std::string path);
// Removes trailing "/" (but keeps a lone root "/").
std::string StripTrailingSeparators(std::string path);
// Extension comparison ignores case: ".PDF" is a PDF. `ext` includes the dot.
bool HasExtension(const std::string& fileName, const std::string& ext);
// The extension of the last path component including its dot, or "" (never
// taken from a folder name).
std::string ExtensionOf(const std::string& path);
bool EqualsNoCase(const std::string& a, const std::string& b);

}  // namespace platform
