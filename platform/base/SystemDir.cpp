#include "platform/base/SystemDir.h"

#include <cstdlib>
#include <strings.h>

namespace platform {

std::filesystem::path SystemDir() {
  const char* env = std::getenv("QUORBIS_SYSTEM_DIR");
  std::filesystem::path dir =
      (env && *env) ? std::filesystem::path(env) : std::filesystem::current_path() / "var" / "system";
  return std::filesystem::absolute(dir).lexically_normal();
}

std::filesystem::path QuorbisDir() { return SystemDir() / "TarnwellQuorbis"; }

std::filesystem::path WinIniPath() { return SystemDir() / "win.ini"; }

std::string UserCacheFile(std::string_view name) {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && *cache == '/') return std::string(cache) + "/quorbis/" + std::string(name);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') return std::string(home) + "/.cache/quorbis/" + std::string(name);
  return {};
}

std::string ToNativeSeparators(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string StripTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string ExtensionOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

bool HasExtension(const std::string& fileName, const std::string& ext) {
  return EqualsNoCase(ExtensionOf(fileName), ext);
}

}  // namespace platform
