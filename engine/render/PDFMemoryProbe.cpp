#include "engine/render/PDFMemoryProbe.h"

#include "platform/base/UniqueFd.h"
#include "platform/base/WholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

namespace {

// Above this a cgroup limit means "no limit" (cgroup v1 writes a page-rounded
// maximum of the 64-bit range).
constexpr uint64_t kNoLimit = uint64_t{1} << 60;

// /proc and cgroup files are a few kilobytes; nothing larger is read whole.
constexpr size_t kMaxStatusBytes = 1u << 20;

// The text of a status file, read with plain system calls: the check runs
// after every page, where a stream per file would cost more than the reading.
std::optional<std::string> ReadText(const std::string& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    return std::nullopt;
  }
  return platform::ReadToEnd(fd.get(), kMaxStatusBytes);
}

std::optional<uint64_t> ParseNumber(std::string_view text) {
  const auto start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    return std::nullopt;
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (ec != std::errc()) {
    return std::nullopt;
  }
  (void)end;
  return value;
}

// The number after "key" at the start of a line of a "key value" listing
// (meminfo puts a colon after the key).
std::optional<uint64_t> FieldOf(std::string_view listing, std::string_view key) {
  size_t pos = 0;
  while (pos < listing.size()) {
    size_t end = listing.find('\n', pos);
    if (end == std::string_view::npos) {
      end = listing.size();
    }
    std::string_view line = listing.substr(pos, end - pos);
    if (line.size() > key.size() && line.substr(0, key.size()) == key &&
        (line[key.size()] == ':' || line[key.size()] == ' ')) {
      return ParseNumber(line.substr(key.size() + 1));
    }
    pos = end + 1;
  }
  return std::nullopt;
}

struct S_CgroupFiles {
  const char* limit;
  const char* usage;
  const char* inactiveFileKey;
};
constexpr S_CgroupFiles kCgroupV1 = {"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};
constexpr S_CgroupFiles kCgroupV2 = {"memory.max", "memory.current", "inactive_file"};

// The highest load over the cgroup at path and its ancestors below base.
unsigned CgroupLoad(const std::string& base, std::string path, const S_CgroupFiles& files) {
  unsigned load = 0;
  for (;;) {
    const std::string folder = base + (path == "/" ? std::string() : path) + "/";
    const std::optional<std::string> limitText = ReadText(folder + files.limit);
    const std::optional<uint64_t> limit = limitText ? ParseNumber(*limitText) : std::nullopt;
    if (limit && *limit > 0 && *limit < kNoLimit) {
      const std::optional<std::string> usageText = ReadText(folder + files.usage);
      const std::optional<uint64_t> usage = usageText ? ParseNumber(*usageText) : std::nullopt;
      if (usage) {
        // Inactive file cache is given back under pressure: it is not load.
        const std::optional<std::string> stat = ReadText(folder + "memory.stat");
        const uint64_t inactive = stat ? FieldOf(*stat, files.inactiveFileKey).value_or(0) : 0;
        load = std::max(load, LoadPercent(*usage > inactive ? *usage - inactive : 0, *limit));
      }
    }
    if (path.empty() || path == "/") {
      return load;
    }
    const size_t slash = path.rfind('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
}

// The memory cgroups of the process from /proc/self/cgroup ("id:controllers:path").
unsigned CgroupsLoad(const std::string& root) {
  const std::optional<std::string> listing = ReadText(root + "/proc/self/cgroup");
  if (!listing) {
    return 0;
  }
  unsigned load = 0;
  const std::string_view text = *listing;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? std::string_view::npos : line.find(':', first + 1);
    if (second == std::string_view::npos) {
      continue;
    }
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string path(line.substr(second + 1));
    if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) {
      continue;
    }
    if (controllers.empty()) {
      // The unified hierarchy: mounted at /sys/fs/cgroup, or beside the
      // version 1 controllers at /sys/fs/cgroup/unified.
      load = std::max(load, CgroupLoad(root + "/sys/fs/cgroup", path, kCgroupV2));
      load = std::max(load, CgroupLoad(root + "/sys/fs/cgroup/unified", path, kCgroupV2));
      continue;
    }
    size_t at = 0;
    while (at <= controllers.size()) {
      size_t comma = controllers.find(',', at);
      if (comma == std::string_view::npos) {
        comma = controllers.size();
      }
      if (controllers.substr(at, comma - at) == "memory") {
        load = std::max(load, CgroupLoad(root + "/sys/fs/cgroup/memory", path, kCgroupV1));
      }
      at = comma + 1;
    }
  }
  return load;
}

}  // namespace

unsigned LoadPercent(uint64_t used, uint64_t limit) {
  if (limit == 0) {
    return 0;
  }
  const unsigned __int128 percent = static_cast<unsigned __int128>(used) * 100 / limit;
  return percent > 100 ? 100u : static_cast<unsigned>(percent);
}

unsigned MemoryLoadFromMeminfo(std::string_view meminfo) {
  const std::optional<uint64_t> total = FieldOf(meminfo, "MemTotal");
  const std::optional<uint64_t> available = FieldOf(meminfo, "MemAvailable");
  if (!total || !available) {
    return 0;
  }
  return LoadPercent(*total > *available ? *total - *available : 0, *total);
}

C_PDF_MemoryProbe::C_PDF_MemoryProbe(std::string root) : m_root(std::move(root)) {}

C_PDF_MemoryProbe::~C_PDF_MemoryProbe() = default;

void C_PDF_MemoryProbe::Refresh() {
  const std::optional<std::string> meminfo = ReadText(m_root + "/proc/meminfo");
  const unsigned machine = meminfo ? MemoryLoadFromMeminfo(*meminfo) : 0;
  m_memoryLoad = std::max(machine, CgroupsLoad(m_root));
}
