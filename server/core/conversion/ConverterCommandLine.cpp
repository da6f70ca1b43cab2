#include "server/core/conversion/ConverterCommandLine.h"

#include "platform/base/SystemDir.h"
#include "server/core/conversion/ConversionState.h"
#include "server/core/config/JobSource.h"
#include "server/core/config/ResultFolder.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/log/ServerState.h"

#include <unistd.h>

#include <algorithm>

const char* SourceFolderItem(int sourceFolder) {
  switch (sourceFolder) {
    case 1:
      return "processed";
    case 2:
      return "delete";
    default:
      return "out";
  }
}

std::filesystem::path ConverterProgramPath() { return platform::QuorbisDir() / kConverterProgramName; }

std::string EngineInputPath(const std::string& filePath) {
  // The engine walks to its input from "/" without following a link
  // (platform/files/FileBeneath.h), so its folder of the configuration is
  // given resolved: a link the operator chose stays usable, one a user put
  // below it does not.
  const std::string root = JobSourceRoot(filePath);
  // A document outside every folder of the configuration is walked to from "/" as named.
  if (root.empty() || root == "/") return filePath;
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::canonical(root, ec);
  if (ec || resolved.empty()) return filePath;
  const std::string rest = filePath.substr(std::min(filePath.size(), root.size()));
  return platform::StripTrailingSeparators(resolved.string()) + rest;
}

ConverterCommandLine BuildConverterCommandLine(const _JOB_RECORD& job, const std::string& logPath) {
  const JobSettings settings = CurrentJobSettings();
  ConverterCommandLine line;
  line.program = ConverterProgramPath().string();
  line.items = {
      EngineInputPath(job.file_path),
      // The engine walks to it from "/" with no link followed, as to its input.
      ResultPathForPeers(job.out_path),
      job.out_name,
      job.email,
      std::to_string(job.type),
      platform::StripTrailingSeparators(logPath),
      settings.failedFolder,
      settings.smtpServer,
      settings.smtpCcTo,
      settings.smtpReturnAddress,
      settings.smtpSubject,
      settings.processedFolder,
      job.jtfile,
      job.lmtfile,
      SourceFolderItem(settings.sourceFolder),
      settings.smtpUser,
      std::string(),
      std::to_string(settings.smtpPort),
  };
  line.smtpPassword = settings.smtpPassword;
  return line;
}

platform::Process StartConverter(const ConverterCommandLine& line, const std::string& password, std::error_code& ec) {
  platform::ProcessStart start(line.program, line.items);
  start.stdinData = password;
  // The engine takes the limit on itself before it reads anything.
  if (const auto limit = EngineMemoryLimitBytes(PhysicalMemoryBytes())) {
    start.environment.push_back(std::string(kEngineMemoryLimitVariable) + "=" + std::to_string(*limit));
  }
  return platform::Process::Start(start, ec);
}

std::uint64_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
}

std::optional<std::uint64_t> EngineMemoryLimitBytes(std::uint64_t physicalBytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  if (g_nEngineMemoryLimit < 0) {
    return std::nullopt;
  }
  if (g_nEngineMemoryLimit > 0) {
    return static_cast<std::uint64_t>(g_nEngineMemoryLimit) * kMiB;
  }
  // Every engine that may run at once gets an equal share, so together they
  // stay out of swap; the large-file engine runs beside NumOfThread - 1 others.
  const auto engines = static_cast<std::uint64_t>(std::max(1, g_nNumOfThread.load()));
  return std::max(physicalBytes / 4 * 3 / engines, static_cast<std::uint64_t>(kMinEngineMemoryMB) * kMiB);
}

int ReadConverterExitCode(platform::Process& process) {
  if (!process) return 0;
  while (!process.WaitFor(g_conversionTiming.poll)) {
  }
  const std::optional<int> code = process.ExitCode();
  return process.TermSignal() || !code ? 0 : *code;
}
