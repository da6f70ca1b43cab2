/*
 * Finds the folder that holds the program's system data and offers small helpers for path text.
 * The environment variable wins, then a path recorded in a file beside the program, then a folder
 * relative to the program, and last the current directory. The other fixed locations are built on
 * that result. Failures come back as empty values, not as errors.
 */
#include "platform/base/SystemDir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include "platform/base/UniqueFd.h"

namespace platform {

namespace {

// A record is one path; anything longer is not ours.
constexpr std::size_t kRecordMax = 4096;

// The folder of the running program itself, links resolved (the
// installation links its programs from the system folder to the build).
std::filesystem::path ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::string ReadPathRecord(const std::filesystem::path& record) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The type check then uses
  // the open descriptor, so it covers the very file that is read.
  UniqueFd fd(::open(record.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // The extra byte reveals an overlong file: 4097 bytes are rejected instead of being cut to a
  // plausible path of 4096. It also leaves room for every read, so a result of 0 can only mean end
  // of file.
  std::string text(kRecordMax + 1, '\0');
  std::size_t size = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), text.data() + size, text.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
    if (size > kRecordMax) return {};
  }
  text.resize(size);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // The explicit length 2 is needed because the searched set starts with a NUL, which would
  // otherwise end the literal.
  if (text.empty() || text.front() != '/' || text.find_first_of(std::string_view("\0\n", 2)) != std::string::npos)
    return {};
  return text;
}

std::filesystem::path InstalledSystemDir(const std::filesystem::path& programFolder) {
  if (programFolder.empty()) return {};
  const std::string recorded = ReadPathRecord(programFolder / kSystemFolderRecord);
  if (!recorded.empty()) return std::filesystem::path(recorded).lexically_normal();
  // A program in /opt/app/bin gets /opt/app/var/system; the ".." is resolved in the text alone,
  // without looking at links.
  return (std::filesystem::absolute(programFolder) / ".." / "var" / "system").lexically_normal();
}

std::filesystem::path SystemDir() {
  // Read on every call, so a change takes effect at once, unlike the installed folder, which is
  // worked out once.
  const char* env = std::getenv("QUORBIS_SYSTEM_DIR");
  if (env && *env) return std::filesystem::absolute(std::filesystem::path(env)).lexically_normal();
  // The program and its record do not move while it runs.
  static const std::filesystem::path installed = InstalledSystemDir(ProgramFolder());
  if (!installed.empty()) return installed;
  // Only without /proc: nothing better is known.
  return (std::filesystem::current_path() / "var" / "system").lexically_normal();
}

std::filesystem::path QuorbisDir() { return SystemDir() / "TarnwellQuorbis"; }

std::filesystem::path WinIniPath() { return SystemDir() / "win.ini"; }

std::string UserCacheFile(std::string_view name) {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // A relative or unset cache folder is skipped in favour of HOME; if that is not absolute either,
  // the result is empty and callers must check for it.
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

// Stops at one character so that the root "/" survives.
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
  // A dot before the last slash belongs to a folder, so "/a.d/file" has no extension. The result
  // includes its dot, and HasExtension therefore needs ".pdf", not "pdf".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

bool HasExtension(const std::string& fileName, const std::string& ext) {
  return EqualsNoCase(ExtensionOf(fileName), ext);
}

}  // namespace platform
