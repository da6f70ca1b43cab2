#include "platform/spooler/CupsBackend.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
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

struct ProcessAccount {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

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

// The monitor that owns `port`, loaded; each monitor is tried in turn. With
// `trusted` (a backend that ran as root) only the libraries of root's own
// registry are loaded, and a monitor the installation's registry ties to
// another library refuses the job (`refusal` says why).
std::unique_ptr<SpoolerHost> LoadMonitorOfPort(const std::string& port,
                                               const std::optional<std::map<std::string, std::filesystem::path>>& trusted,
                                               std::string& refusal) {
  std::vector<MonitorInfo2> monitors;
  EnumMonitors(monitors);
  const std::u16string wanted = Utf8ToUtf16(port);
  for (const auto& monitor : monitors) {
    std::filesystem::path library = SystemDir() / monitor.dllName;
    if (trusted) {
      const auto it = trusted->find(monitor.name);
      if (it == trusted->end()) continue;
      if (monitor.dllName != it->second.filename().string()) {
        refusal = "the installation's registry names the library \"" + monitor.dllName + "\" for the monitor \"" +
                  monitor.name + "\", not the one installed for root";
        return nullptr;
      }
      library = it->second;
    }
    const auto form = SpoolerHost::FormOf(library);
    if (!form) continue;
    std::error_code ec;
    auto host = SpoolerHost::Load(library, *form, MonitorRegistryRoot(monitor.name), ec);
    if (!host) continue;
    for (const auto& p : host->AllPorts())
      if (p.portName == wanted) return host;
  }
  return nullptr;
}

// The account a root backend runs the job as: the job's user, never root,
// and only one this machine knows (the name is whatever the client sent).
std::optional<ProcessAccount> JobAccount(const std::string& user, std::string& why) {
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (user.empty() || ::getpwnam_r(user.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) {
    why = "the job's user \"" + user + "\" has no account here";
    return std::nullopt;
  }
  if (pw.pw_uid == 0) {
    why = "the job's user is root, and the job processor never runs as root";
    return std::nullopt;
  }
  ProcessAccount account{pw.pw_uid, pw.pw_gid, {}};
  int count = 64;
  account.groups.resize(static_cast<size_t>(count));
  if (::getgrouplist(pw.pw_name, pw.pw_gid, account.groups.data(), &count) < 0) {
    account.groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, account.groups.data(), &count) < 0) {
      why = "the groups of \"" + user + "\" cannot be read";
      return std::nullopt;
    }
  }
  account.groups.resize(static_cast<size_t>(count));
  return account;
}

// Gives up root for good before anything of the installation is read.
bool BecomeAccount(const ProcessAccount& account) {
  if (::setgroups(account.groups.size(), account.groups.data()) != 0 || ::setgid(account.gid) != 0 ||
      ::setuid(account.uid) != 0)
    return false;
  return ::setuid(0) != 0 && ::geteuid() == account.uid;
}

// The installation this backend serves, read beside the program itself (the
// folder the scheduler runs it from), and the queue's device URI checked
// against it; nullopt after reporting why not.
std::optional<std::filesystem::path> ServedSystemDir(std::filesystem::path& backendDir) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !self.has_parent_path()) {
    Report("ERROR", "the backend cannot find its own folder");
    return std::nullopt;
  }
  backendDir = self.parent_path();
  std::string why;
  const auto installed = ReadBackendInstallation(backendDir, why);
  if (!installed) {
    Report("ERROR", "the backend serves no installation: " + why);
    return std::nullopt;
  }
  const char* uri = std::getenv("DEVICE_URI");
  const std::string_view uriText = uri ? uri : "";
  const auto colon = uriText.find(':');
  const auto named =
      colon == std::string_view::npos ? std::nullopt : SystemDirFromDeviceUri(uriText, uriText.substr(0, colon));
  if (!named) {
    Report("ERROR", "the device URI names no system folder");
    return std::nullopt;
  }
  if (named->lexically_normal() != installed->lexically_normal()) {
    Report("ERROR", "the device URI names the folder " + named->string() + ", not " + installed->string() +
                        ", the installation this backend serves");
    return std::nullopt;
  }
  return installed;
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
  // Only this program picks the job processor (root's own copy, below).
  ::unsetenv("QUORBIS_JOB_PROCESSOR");
  std::filesystem::path backendDir;
  const auto systemDir = ServedSystemDir(backendDir);
  if (!systemDir) return kBackendFailed;
  const char* queue = std::getenv("PRINTER");
  if (!queue) {
    Report("ERROR", "the scheduler named no queue");
    return kBackendFailed;
  }
  // Every layer below (registry, monitor, job processor) finds the
  // installation through this variable.
  ::setenv("QUORBIS_SYSTEM_DIR", systemDir->c_str(), 1);

  const std::string jobText = "job " + std::to_string(job->id) + " refused: ";
  UniqueFd file;
  // As root (the machine's scheduler runs a backend that only root may
  // change as root): check root's own folder, open the job, and become the
  // job's user before anything the installation's account writes is read.
  std::optional<std::map<std::string, std::filesystem::path>> trusted;
  if (::geteuid() == 0) {
    const std::filesystem::path folder = TrustedPrinterFolder(backendDir);
    std::string why;
    trusted = ReadTrustedMonitors(folder, why);
    const std::filesystem::path jobProcessor = folder / "vexelPrn";
    if (trusted && (why = CheckRootOnly(jobProcessor)).empty()) {
      const auto account = JobAccount(job->user, why);
      if (account && !job->file.empty()) {
        file.Reset(::open(job->file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file) why = "cannot open the job file " + job->file;
      }
      if (account && why.empty() && !BecomeAccount(*account)) why = "the job's user cannot be taken on";
      if (why.empty()) ::setenv("QUORBIS_JOB_PROCESSOR", jobProcessor.c_str(), 1);
    }
    if (!why.empty()) {
      Report("ERROR", jobText + why);
      return kBackendCancel;
    }
  }

  const auto printer = PrinterOfQueue(queue);
  if (!printer) {
    Report("ERROR", std::string("no printer of the spooler has the queue ") + queue);
    return kBackendFailed;
  }
  std::string refusal;
  auto host = LoadMonitorOfPort(printer->portName, trusted, refusal);
  if (!refusal.empty()) {
    Report("ERROR", jobText + refusal);
    return kBackendCancel;
  }
  if (!host) {
    Report("ERROR", "no port monitor serves the port " + printer->portName);
    return kBackendFailed;
  }
  if (!file && !job->file.empty()) {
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
