#include "server/core/conversion/ConverterCommandLine.h"

#include "platform/base/SystemDir.h"
#include "server/core/conversion/ConversionState.h"
#include "server/core/config/ServerConfig.h"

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

ConverterCommandLine BuildConverterCommandLine(const _JOB_RECORD& job, const std::string& logPath) {
  const JobSettings settings = CurrentJobSettings();
  ConverterCommandLine line;
  line.program = ConverterProgramPath().string();
  line.items = {
      job.file_path,
      job.out_path,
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
  return platform::Process::Start(start, ec);
}

int ReadConverterExitCode(platform::Process& process) {
  if (!process) return 0;
  while (!process.WaitFor(g_conversionTiming.poll)) {
  }
  const std::optional<int> code = process.ExitCode();
  return process.TermSignal() || !code ? 0 : *code;
}
