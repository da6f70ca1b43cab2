/*
 * Gathers helpers for temporary files, command lines, paths, user folders, unit conversion and
 * bounded numbers. They keep no state of their own between calls except IsFileInUsed, whose probe
 * is shared by the whole process behind a mutex. Several build on one another: the user folder
 * lookup goes through HomeFolder, which falls back to the password database, and folder creation
 * takes its answer from IfDirExist. Some functions change the string passed to them in place, so a
 * caller that needs the old value has to copy it first.
 */
#include "pdfsettings/FileHelpers.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/base/UniqueFd.h"
#include "platform/files/FileInUse.h"

namespace fs = std::filesystem;

namespace pdfsettings {
namespace {

bool IsSeparatorBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An empty folder stays empty, because adding the slash would turn it into the root folder.
std::string WithTrailingSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Whether anything, even a dangling link, already has this name.
bool NameTaken(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

UniqueFile CreateUniqueTempFile(std::string_view prefix, std::string& path, std::string_view mode) {
  path.clear();
  if (prefix.find('/') != std::string_view::npos) return nullptr;
  // TEMP, as the port monitor guarantees it; not TMPDIR, which a scheduler
  // may point at a folder of its own that the printing user cannot write.
  std::string folder = "/tmp";
  // The first variable that is set and not empty wins: an empty TEMP with TMP=/var/tmp gives
  // /var/tmp.
  for (const char* variable : {"TEMP", "TMP"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      folder = value;
      break;
    }
  }
  std::string name = WithTrailingSlash(folder);
  name.append(prefix).append("XXXXXX");
  // mkstemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  platform::UniqueFd fd(::mkstemp(buffer.data()));
  if (!fd) return nullptr;
  path.assign(buffer.data());
  // No text mode here: "wt" is "w".
  std::string openMode;
  for (char c : mode)
    if (c != 't') openMode += c;
  if (openMode.empty()) openMode = "w";
  // The descriptor stays with fd until fdopen has succeeded, since a failing fdopen does not close
  // it.
  UniqueFile file(::fdopen(fd.get(), openMode.c_str()));
  if (file) {
    (void)fd.release();  // the stream owns it now
  } else {
    fd.Reset();
    ::unlink(path.c_str());
    path.clear();
  }
  return file;
}

platform::Process LaunchProgram(const std::string& program, const std::vector<std::string>& args, std::error_code& ec) {
  return platform::Process::Start(platform::ProcessStart(program, args), ec);
}

int IsFileInUsed(const std::string& path) {
  // One probe for the process: where no lease can be taken, the probe needs
  // two looks at a file to call it complete, so a caller asking again about
  // the same file gets its answer from the second call on.
  static std::mutex mutex;
  static platform::FileInUseProbe probe;
  const std::lock_guard lock(mutex);
  if (probe.Probe(path).state == platform::FileReadiness::InUse) return 1;
  probe.Forget(path);
  return 0;
}

// A quote only switches the state and never ends an argument, so a "b c"d "" gives three of them:
// a, then b cd, then an empty one. A quote left open runs to the end of the line.
std::vector<std::string> CommandLineToArgvA(std::string_view commandLine) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = commandLine.size();
  while (true) {
    while (i < n && IsSeparatorBlank(commandLine[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    for (; i < n; ++i) {
      const char c = commandLine[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && IsSeparatorBlank(c)) {
        break;
      } else {
        arg += c;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

void GetFileNameNoEXTNoPath(std::string& path) {
  for (char& c : path) {
    // Unsigned, so that the bytes of UTF-8 letters above 0x7f are not taken for negative values
    // below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\') {
      c = '/';
    } else if (c == '"' || c == '\'' || c == '?' || c == '*' || c == ':' || c == '<' || c == '>' || u < 0x20 ||
               u == 0x7f) {
      c = '_';
    }
  }
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) path.erase(0, slash + 1);
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos) path.erase(dot);
  // Tested after the extension is cut, as the cut can leave a dot name: "..." has become ".."
  // here.
  if (path == "." || path == "..") path.clear();
}

std::string GetEXEFilePathByItself(const void* addressInModule) {
  std::string module;
  if (addressInModule) {
    Dl_info info{};
    if (::dladdr(addressInModule, &info) == 0 || !info.dli_fname) return {};
    module = info.dli_fname;
  } else {
    std::error_code ec;
    module = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) return {};
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(module, ec);
  if (ec) return {};
  return WithTrailingSlash(absolute.parent_path().string());
}

std::string GetModulePath(std::string_view fileName) {
  std::string path = GetEXEFilePathByItself();
  path.append(fileName);
  return path;
}

void GetFilePathFromString(std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) path.erase(slash);
}

bool GetAutoFileName(std::string& pdfPath) {
  if (!NameTaken(pdfPath)) return true;
  std::string base = pdfPath;
  const size_t slash = base.find_last_of('/');
  const size_t dot = base.find_last_of('.');
  // A dot counts only in the last component: /out.d/report keeps its folder whole and gives
  // /out.d/report1.pdf.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
  for (int n = 1; n < INT_MAX; ++n) {
    std::string candidate = base + std::to_string(n) + ".pdf";
    if (!NameTaken(candidate)) {
      pdfPath = std::move(candidate);
      return true;
    }
  }
  return false;
}

bool IfDirExist(const std::string& path) {
  if (path.empty()) return false;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  ::closedir(dir);
  return true;
}

int CreateDirRecursively(const std::string& path) {
  if (path.empty() || path.front() != '/') return 0;
  std::error_code ec;
  // The error code is left aside because the check below decides: an existing folder counts as
  // success, and a plain file of that name gives 0.
  fs::create_directories(path, ec);
  return IfDirExist(path) ? 1 : 0;
}

namespace {

// One field of this user's entry in the password database.
std::string UserEntryField(char* passwd::*field) {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !(found->*field))
    return {};
  // The fields of entry point into buffer, which ends with this function, so the value leaves as a
  // std::string copy.
  return found->*field;
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return home;
  std::string dir = UserEntryField(&passwd::pw_dir);
  return dir.starts_with('/') ? dir : std::string();
}

std::string CurrentUserName() { return UserEntryField(&passwd::pw_name); }

int MySHGetFolderPath(int folderId, std::string& path) {
  path.clear();
  if (folderId == CSIDL_APPDATA) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') {
      path = config;
      return 0;
    }
    const std::string home = HomeFolder();
    if (home.empty()) return 1;
    path = home + "/.config";
    return 0;
  }
  if (folderId == CSIDL_PERSONAL) {
    const std::string home = HomeFolder();
    if (home.empty()) return 1;
    const std::string documents = home + "/Documents";
    path = IfDirExist(documents) ? documents : home;
    return 0;
  }
  return 1;
}

void ConvertUnits(int unitFrom, int unitTo, double* width, double* height) {
  // factor[from][to]
  static constexpr double kFactor[3][3] = {{1.0, 25.4, 72.0},
                                           {0.03937007874015748, 1.0, 2.8346456692913384},
                                           {0.013888888888888888, 0.35277777777777775, 1.0}};
  if (unitFrom == unitTo || unitFrom < 0 || unitFrom > 2 || unitTo < 0 || unitTo > 2) return;
  // The row is the source unit and the column the target: 210 mm to points is 210 * 2.8346 =
  // 595.28.
  const double factor = kFactor[unitFrom][unitTo];
  if (width) *width *= factor;
  if (height) *height *= factor;
}

// The upper bound is applied last and wins if the bounds cross: 5 with upper 3 and lower 10 goes
// to 10, then to 3.
void ClampInt(int* value, int upper, int lower) {
  if (!value) return;
  if (*value < lower) *value = lower;
  if (*value > upper) *value = upper;
}

// Reading stops at the first character that is no digit: "-12pt" is read as -12 and, with bounds 0
// to 100, comes back as "0".
std::string ClampEditNumber(std::string_view text, int upper, int lower) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Saturates instead of overflowing: a long run of digits is just "large".
  long long number = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (number < INT_MAX) number = number * 10 + (text[i] - '0');
  if (negative) number = -number;
  // The digit loop stops growing number once it reaches INT_MAX, so it stays below 2.2e10 and fits
  // a long long; here it is brought into the range of int.
  int value = number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : static_cast<int>(number);
  ClampInt(&value, upper, lower);
  return std::to_string(value);
}

}  // namespace pdfsettings
