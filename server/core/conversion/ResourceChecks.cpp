#include "server/core/conversion/ResourceChecks.h"

#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "server/core/conversion/ConversionState.h"
#include "server/core/log/ServerLog.h"

namespace {

std::mutex g_probeMutex;
DiskSpaceProbe g_diskProbe;
MemoryProbe g_memoryProbe;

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
  // Both launchers check outside the queue lock: the one that raises the
  // flag writes the lines, so they are written once.
  if (!g_bLowDisk.exchange(true)) {
    g_pLog->WriteLine("Disk space is less than " + std::to_string(kDiskSpaceFloorMB) + " MB");
    if (!g_bPaused.load()) g_pLog->WriteLine("Quorbis will be paused within a minute");
  }
  return false;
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
