#pragma once
// The folder that stands in for the Windows system directory. Every program
// finds it the same way: the environment variable QUORBIS_SYSTEM_DIR, else
// ./var/system below the current folder. It holds TarnwellQuorbis, win.ini
// and the registry store.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

std::filesystem::path SystemDir();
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
