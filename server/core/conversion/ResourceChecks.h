#pragma once
// The checks a job thread makes before it starts a job: every folder the job
// writes to can take files and has enough free disk, and there is enough free
// memory for one more engine. Free space and memory are read through probes
// that tests replace.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The folders a job with the result folder `outPath` writes to under the
// running configuration: the result folder, the processed folder when
// sources are archived there, the failed folder with today's sub-folder for
// failed sources, and the folder of the temporary copies. Each once, empty
// ones left out.
std::vector<std::string> JobWrittenFolders(const std::string& outPath);

// Whether the job with the result folder `outPath` may start now: its result
// folder, the failed folder and today's sub-folder of it for failed sources
// can be written (a missing one is made again where it may be), and every
// folder it writes to has enough free disk. A
// folder that cannot be written holds its jobs: the first finding logs why,
// and the first look that finds it writable again logs that its jobs go on.
// A job is never failed for its folders; it waits in its queue.
bool CheckJobFolders(const std::string& outPath);

// Why `folder` cannot take new files (missing and not to be made, not a
// folder, not writable), or an empty text when it can. A missing folder is
// made when `make` is set; `made` then tells whether it was.
std::string FolderWriteProblem(const std::string& folder, bool make, bool* made = nullptr);

// The folders that CheckDiskSpace found short are looked at again: true when
// every one of them has enough free disk now (those that have are
// forgotten). True when none was short.
bool ShortFoldersHaveSpaceAgain();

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
