#include "server/core/conversion/ResourceChecks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/base/SystemDir.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/conversion/ConversionState.h"
#include "server/core/conversion/ConversionSupervision.h"
#include "server/core/log/ServerLog.h"

namespace {

std::mutex g_probeMutex;
DiskSpaceProbe g_diskProbe;
MemoryProbe g_memoryProbe;

// Folders found short of space and not found with enough since.
std::mutex g_shortMutex;
std::set<std::string> g_shortFolders;

// Folders that cannot be written, with the reason last logged for each.
std::mutex g_heldMutex;
std::map<std::string, std::string> g_heldFolders;

void LogBoth(const std::string& line) {
  g_pLog->WriteLine(line);
  g_pErrorLog->WriteLine(line);
}

// Logs a folder's outage when it begins or its reason changes, and its end;
// true when the folder can be written.
bool NoteFolderState(const std::string& folder, const char* role, const std::string& problem) {
  std::string line;
  {
    std::lock_guard lock(g_heldMutex);
    const auto held = g_heldFolders.find(folder);
    if (problem.empty()) {
      if (held == g_heldFolders.end()) return true;
      g_heldFolders.erase(held);
      line = std::string("The ") + role + " \"" + folder + "\" can be written again: its jobs go on";
    } else {
      if (held != g_heldFolders.end() && held->second == problem) return false;
      g_heldFolders[folder] = problem;
      line = std::string("Error: the ") + role + " \"" + folder + "\" cannot be written (" + problem +
             "): its jobs wait until it can";
    }
  }
  LogBoth(line);
  return problem.empty();
}

// Whether today's sub-folder for failed sources of `failedFolder` can take
// them, its outages logged as the folder's own. The sub-folder is made by
// the first failure of the day; until then the folder it is made in (made
// again, quietly, as part of the failed folder) must take it.
bool TodaysFailedFolderWritable(const std::string& failedFolder) {
  const std::string today = TodaysFailedFolder(failedFolder);
  std::error_code ec;
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(today, ec));
  const std::string looked = exists ? today : std::filesystem::path(today).parent_path().string();
  return NoteFolderState(today, "failed folder", FolderWriteProblem(looked, true));
}

DiskSpaceProbe CurrentDiskProbe() {
  std::lock_guard lock(g_probeMutex);
  return g_diskProbe ? g_diskProbe : DiskSpaceProbe(SystemFreeDiskMB);
}

MemoryProbe CurrentMemoryProbe() {
  std::lock_guard lock(g_probeMutex);
  return g_memoryProbe ? g_memoryProbe : MemoryProbe(SystemMemoryStatus);
}

}  // namespace

std::optional<uint64_t> SystemFreeDiskMB(const std::string& folder) {
  if (folder.empty()) return std::nullopt;
  // A result folder made later lies on the file system of its nearest
  // existing ancestor.
  std::filesystem::path path = std::filesystem::absolute(folder);
  std::error_code ec;
  while (!std::filesystem::exists(path, ec) && path.has_relative_path()) path = path.parent_path();
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return std::nullopt;
  const unsigned __int128 bytes = static_cast<unsigned __int128>(fs.f_bavail) * fs.f_frsize;
  return static_cast<uint64_t>(bytes / (1024 * 1024));
}

void SetDiskSpaceProbe(DiskSpaceProbe probe) {
  std::lock_guard lock(g_probeMutex);
  g_diskProbe = std::move(probe);
}

bool CheckDiskSpace(const std::string& folder) {
  const std::optional<uint64_t> freeMB = CurrentDiskProbe()(folder);
  if (!freeMB || *freeMB >= static_cast<uint64_t>(kDiskSpaceFloorMB)) return true;
  {
    // Remembered for the supervisor, which lifts its own pause once every
    // folder found short has room again.
    std::lock_guard lock(g_shortMutex);
    g_shortFolders.insert(folder);
  }
  // Both launchers check outside the queue lock: the one that raises the
  // flag writes the lines, so they are written once.
  if (!g_bLowDisk.exchange(true)) {
    g_pLog->WriteLine("Disk space is less than " + std::to_string(kDiskSpaceFloorMB) + " MB");
    if (!g_bPaused.load()) g_pLog->WriteLine("Quorbis will be paused within a minute");
  }
  return false;
}

bool ShortFoldersHaveSpaceAgain() {
  std::set<std::string> folders;
  {
    std::lock_guard lock(g_shortMutex);
    folders = g_shortFolders;
  }
  const DiskSpaceProbe probe = CurrentDiskProbe();
  bool all = true;
  for (const std::string& folder : folders) {
    const std::optional<uint64_t> freeMB = probe(folder);
    if (freeMB && *freeMB < static_cast<uint64_t>(kDiskSpaceFloorMB)) {
      all = false;
      continue;
    }
    std::lock_guard lock(g_shortMutex);
    g_shortFolders.erase(folder);
  }
  return all;
}

std::vector<std::string> JobWrittenFolders(const std::string& outPath) {
  const JobSettings settings = CurrentJobSettings();
  std::vector<std::string> folders;
  const auto add = [&folders](const std::string& folder) {
    if (folder.empty()) return;
    const std::string plain = platform::StripTrailingSeparators(folder);
    if (std::find(folders.begin(), folders.end(), plain) == folders.end()) folders.push_back(plain);
  };
  add(outPath);
  if (settings.sourceFolder == 1) add(settings.processedFolder);
  add(settings.failedFolder);
  if (!settings.failedFolder.empty()) add(TodaysFailedFolder(settings.failedFolder));
  add(settings.tempTicketFolder);
  return folders;
}

std::string FolderWriteProblem(const std::string& folder, bool make, bool* made) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    const int missing = errno;
    if ((missing != ENOENT && missing != ENOTDIR) || !make)
      return std::error_code(missing, std::generic_category()).message();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return "missing, and it cannot be made again: " + ec.message();
    if (made != nullptr) *made = true;
    if (::stat(folder.c_str(), &st) != 0) return std::error_code(errno, std::generic_category()).message();
  }
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  // Asked with the server's own rights, as its writers will use them.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return std::error_code(errno, std::generic_category()).message();
  return {};
}

bool CheckJobFolders(const std::string& outPath) {
  const std::string outFolder = platform::StripTrailingSeparators(outPath);
  const std::string failedFolder = platform::StripTrailingSeparators(CurrentJobSettings().failedFolder);
  const auto writable = [](const std::string& folder, const char* role) {
    bool made = false;
    const std::string problem = FolderWriteProblem(folder, true, &made);
    if (made) g_pLog->WriteLine("The " + std::string(role) + " \"" + folder + "\" was missing: it has been made");
    return NoteFolderState(folder, role, problem);
  };
  // Every folder is looked at, so each outage is logged as it begins and as
  // it ends, not only the first of them.
  bool canWrite = true;
  if (!outFolder.empty()) canWrite = writable(outFolder, "output folder") && canWrite;
  // A failed job's source goes to today's sub-folder: one that cannot take
  // it would leave the source in its watch folder.
  if (!failedFolder.empty()) {
    const bool failedWritable = failedFolder == outFolder ? canWrite : writable(failedFolder, "failed folder");
    canWrite = failedWritable && TodaysFailedFolderWritable(failedFolder) && canWrite;
  }
  if (!canWrite) return false;
  bool room = true;
  for (const std::string& folder : JobWrittenFolders(outPath)) room = CheckDiskSpace(folder) && room;
  return room;
}

std::optional<MemoryStatus> ParseMemInfo(const std::string& text) {
  MemoryStatus status;
  bool haveTotal = false;
  bool haveAvailable = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    uint64_t value = 0;
    std::istringstream number(line.substr(colon + 1));
    if (!(number >> value)) continue;
    if (name == "MemTotal") {
      status.memTotal = value;
      haveTotal = true;
    } else if (name == "MemAvailable") {
      status.memAvailable = value;
      haveAvailable = true;
    } else if (name == "SwapTotal") {
      status.swapTotal = value;
    } else if (name == "SwapFree") {
      status.swapFree = value;
    }
  }
  if (!haveTotal || !haveAvailable) return std::nullopt;
  return status;
}

std::optional<MemoryStatus> SystemMemoryStatus() {
  std::ifstream in("/proc/meminfo");
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return ParseMemInfo(text.str());
}

void SetMemoryProbe(MemoryProbe probe) {
  std::lock_guard lock(g_probeMutex);
  g_memoryProbe = std::move(probe);
}

bool CheckPageFileSpace() {
  const std::optional<MemoryStatus> m = CurrentMemoryProbe()();
  if (!m) return true;
  const unsigned __int128 total = static_cast<unsigned __int128>(m->memTotal) + m->swapTotal;
  if (total == 0) return true;
  const unsigned __int128 available = static_cast<unsigned __int128>(m->memAvailable) + m->swapFree;
  // available / total > 0.2, in whole numbers.
  return available * 5 > total;
}
