#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How loaded memory is, as a percentage of memory in use (0 to 100). The
// resource manager rebuilds its caches when a refresh reads a high load. The
// load is the higher of the machine's (from /proc/meminfo: memory in use
// beside MemAvailable) and that of every memory-limited cgroup the process
// lies in (usage without inactive file cache, against the limit), so an
// engine in a container feels its own limit rather than the host's memory.
class C_PDF_MemoryProbe {
 public:
  // root: the folder below which /proc and /sys/fs/cgroup are read; empty
  // for the running system (tests point it at a prepared tree).
  explicit C_PDF_MemoryProbe(std::string root = {});
  virtual ~C_PDF_MemoryProbe();

  // Reads the memory status again. Figures that cannot be read count as no load.
  void Refresh();

  // The load the last refresh read; 0 before the first.
  [[nodiscard]] unsigned MemoryLoad() const { return m_memoryLoad; }

 private:
  std::string m_root;
  unsigned m_memoryLoad = 0;
};

// The machine's load from the text of /proc/meminfo: (MemTotal - MemAvailable)
// x 100 / MemTotal, rounded down; 0 when either figure is missing.
[[nodiscard]] unsigned MemoryLoadFromMeminfo(std::string_view meminfo);
// used x 100 / limit, rounded down and capped at 100; 0 for no limit.
[[nodiscard]] unsigned LoadPercent(uint64_t used, uint64_t limit);
