#include "platform/spooler/CupsBackend.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/base/SystemDir.h"
#include "platform/base/UniqueFd.h"
#include "platform/spooler/CupsBridge.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/SpoolerHost.h"
#include "platform/spooler/Utf16.h"

namespace platform::spooler {

namespace {

constexpr size_t kTextLimit = 255;
constexpr size_t kBlockSize = 64 * 1024;

// One line to the scheduler's log: "ERROR: ..." or "INFO: ...", with
// control characters of outside text escaped so no line is split.
void Report(const char* level, std::string_view text) {
  std::string line = level;
  line += ": ";
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      line += hex;
    } else {
      line += c;
    }
  }
  line += '\n';
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

std::string Cut(std::string_view text) { return std::string(text.substr(0, kTextLimit)); }

// The value of one "name=value" item of the scheduler's option list.
std::string OptionValue(std::string_view options, std::string_view name) {
  for (size_t start = 0; start < options.size();) {
    size_t end = options.find(' ', start);
    if (end == std::string_view::npos) end = options.size();
    const std::string_view item = options.substr(start, end - start);
    if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=')
      return Cut(item.substr(name.size() + 1));
    start = end + 1;
  }
  return {};
}

std::optional<PrinterInfo2> PrinterOfQueue(std::string_view queue) {
  for (const auto& name : PrinterNames())
    if (CupsQueueName(name) == queue) return GetPrinter(name);
  return std::nullopt;
}

// The monitor that owns `port`, loaded; each monitor is tried in turn.
std::unique_ptr<SpoolerHost> LoadMonitorOfPort(const std::string& port) {
  std::vector<MonitorInfo2> monitors;
  EnumMonitors(monitors);
  const std::u16string wanted = Utf8ToUtf16(port);
  for (const auto& monitor : monitors) {
    const auto form = SpoolerHost::FormOf(SystemDir() / monitor.dllName);
    if (!form) continue;
    std::error_code ec;
    auto host = SpoolerHost::Load(SystemDir() / monitor.dllName, *form, MonitorRegistryRoot(monitor.name), ec);
    if (!host) continue;
    for (const auto& p : host->AllPorts())
      if (p.portName == wanted) return host;
  }
  return nullptr;
}

int ListDevice() {
  std::printf("file vexelport \"Unknown\" \"Brevane PDF\"\n");
  return kBackendOk;
}

}  // namespace

std::optional<BackendJob> ParseBackendArguments(const std::vector<std::string_view>& args) {
  if (args.size() != 6 && args.size() != 7) return std::nullopt;
  BackendJob job;
  const std::string_view id = args[1];
  const auto [end, err] = std::from_chars(id.data(), id.data() + id.size(), job.id);
  if (err != std::errc() || end != id.data() + id.size() || job.id == 0) return std::nullopt;
  job.user = Cut(args[2]);
  job.title = Cut(args[3]);
  job.machine = OptionValue(args[5], "job-originating-host-name");
  if (args.size() == 7) job.file = std::string(args[6]);
  return job;
}

int BackendExitCode(bool started, bool ended, int cancelCount, bool errorSet) {
  if (errorSet || (cancelCount > 0 && !(started && ended))) return kBackendCancel;
  return started && ended ? kBackendOk : kBackendFailed;
}

int RunCupsBackend(int argc, char** argv) {
  if (argc <= 1) return ListDevice();
  std::vector<std::string_view> args(argv, argv + argc);
  const auto job = ParseBackendArguments(args);
  if (!job) {
    Report("ERROR", "usage: vexelport job-id user title copies options [file]");
    return kBackendFailed;
  }
  const char* uri = std::getenv("DEVICE_URI");
  const char* queue = std::getenv("PRINTER");
  const std::string_view uriText = uri ? uri : "";
  const auto colon = uriText.find(':');
  const auto systemDir =
      colon == std::string_view::npos ? std::nullopt : SystemDirFromDeviceUri(uriText, uriText.substr(0, colon));
  if (!systemDir || !queue) {
    Report("ERROR", "the device URI names no system folder");
    return kBackendFailed;
  }
  // Every layer below (registry, monitor, job processor) finds the
  // installation through this variable.
  ::setenv("QUORBIS_SYSTEM_DIR", systemDir->c_str(), 1);

  const auto printer = PrinterOfQueue(queue);
  if (!printer) {
    Report("ERROR", std::string("no printer of the spooler has the queue ") + queue);
    return kBackendFailed;
  }
  auto host = LoadMonitorOfPort(printer->portName);
  if (!host) {
    Report("ERROR", "no port monitor serves the port " + printer->portName);
    return kBackendFailed;
  }
  UniqueFd file;
  if (!job->file.empty()) {
    file.Reset(::open(job->file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
      Report("ERROR", "cannot open the job file " + job->file);
      return kBackendFailed;
    }
  }
  const int input = file ? file.get() : STDIN_FILENO;
  const std::u16string printerName = Utf8ToUtf16(printer->printerName);
  host->AddPrinter(printerName, Utf8ToUtf16(printer->portName));
  host->AddJob(job->id, printerName, Utf8ToUtf16(job->user), Utf8ToUtf16(job->machine), Utf8ToUtf16(job->title));

  bool readFailed = false;
  const JobRun run = host->PrintJob(job->id, [input, &readFailed](std::string& block) {
    block.resize(kBlockSize);
    for (;;) {
      const ssize_t n = ::read(input, block.data(), block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) readFailed = true;
      block.resize(n > 0 ? static_cast<size_t>(n) : 0);
      return n > 0;
    }
  });
  const auto record = host->Job(job->id);
  const int code = BackendExitCode(run.started, run.ended && !readFailed, record ? record->cancelCount : 0,
                                   record && record->errorSet);
  if (!run.opened) Report("ERROR", "the port " + printer->portName + " did not open");
  else if (!run.started) Report("ERROR", "the port did not start the job (error " + std::to_string(run.startError) + ")");
  else if (readFailed) Report("ERROR", "the job could not be read");
  else if (code == kBackendCancel) Report("ERROR", "the job processor failed the job or ended it early");
  else Report("INFO", "the job went to " + printer->printerName);
  return code;
}

}  // namespace platform::spooler
