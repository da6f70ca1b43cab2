#pragma once
// The two checks a job thread makes before it starts a job: enough free disk
// on the result folder's file system, and enough free memory for one more
// engine. Both read the system through probes that tests replace.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Jobs whose result folder has less free space than this stay queued.
inline constexpr int kDiskSpaceFloorMB = 500;

// Free megabytes of the file system holding `folder` (its nearest existing
// ancestor when it does not exist yet), or nullopt when the system cannot tell.
using DiskSpaceProbe = std::function<std::optional<uint64_t>(const std::string& folder)>;
std::optional<uint64_t> SystemFreeDiskMB(const std::string& folder);
// nullptr restores the system probe.
void SetDiskSpaceProbe(DiskSpaceProbe probe);

// False when the result folder's file system has less than 500 MB free. The
// first such finding logs "Disk space is less than 500 MB" (and, unless the
// server is paused, that it will be paused) and raises g_bLowDisk. A system
// that cannot tell counts as enough.
bool CheckDiskSpace(const std::string& folder);

// Memory figures in kB as /proc/meminfo gives them.
struct MemoryStatus {
  uint64_t memTotal = 0;
  uint64_t memAvailable = 0;
  uint64_t swapTotal = 0;
  uint64_t swapFree = 0;
};
using MemoryProbe = std::function<std::optional<MemoryStatus>()>;
// Parses the text of /proc/meminfo; nullopt when MemTotal or MemAvailable is missing.
std::optional<MemoryStatus> ParseMemInfo(const std::string& text);
std::optional<MemoryStatus> SystemMemoryStatus();
void SetMemoryProbe(MemoryProbe probe);

// True when more than a fifth of memory and swap together is available:
// (MemAvailable + SwapFree) / (MemTotal + SwapTotal) > 0.2, so a machine
// without swap is judged by its memory alone. Unknown figures count as enough.
bool CheckPageFileSpace();
