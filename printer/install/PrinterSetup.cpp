#include "printer/install/PrinterSetup.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/base/MessageBox.h"
#include "platform/base/SystemDir.h"
#include "platform/instance/InstanceLock.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/CupsBridge.h"
#include "printer/jobproc/PrintJob.h"

namespace prinstal {
namespace fs = std::filesystem;
namespace sp = platform::spooler;

namespace {

constexpr const char* kMonitorFile = "libVEXELMONxp.so";
constexpr const char* kDesktopToolInstance = "vexelPDFClass";
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kUserSettingsKey = "Software\\Corvanti Inc.\\Brevane PDF";
// What an outside set-up package leaves for the printer's own removal: its
// removal program in the system folder and its entry, named after the
// printer, in the list of removable programs.
constexpr const char* kRemovalProgram = "uninvexel";
constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

void ShowMessage(const std::string& text) {
  platform::ShowMessageBox(text, kMessageCaption, platform::kMbOk | platform::kMbIconWarning);
}

// The message, and the failure's code and text when there is one.
void ShowLastErrorMessage(const std::string& text, const std::error_code& ec) {
  if (!ec) {
    ShowMessage(text);
    return;
  }
  ShowMessage(text + "\n\n" + std::to_string(ec.value()) + " -- " + ec.message());
}

struct InstallPaths {
  fs::path source, target;
};

std::error_code RemoveFile(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  return ec;
}

fs::path DefaultMergeFolder() {
  std::error_code ec;
  return fs::absolute(platform::SystemDir(), ec).lexically_normal() / "merge";
}

// Deletes `names` from our driver folder, then the folder and the driver
// folders above it that are left empty, up to the system folder.
void DeleteDriverFiles(const fs::path& folder, const std::vector<std::string>& names) {
  for (const auto& name : names) RemoveFile(folder / name);
  std::error_code ec;
  const fs::path system(
      platform::StripTrailingSeparators(fs::absolute(platform::SystemDir(), ec).lexically_normal().string()));
  const fs::path inside = folder.lexically_normal().lexically_relative(system);
  if (inside.empty() || *inside.begin() == "..") return;
  for (fs::path dir = system / inside; dir != system; dir = dir.parent_path())
    if (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec) || !fs::remove(dir, ec)) break;
}

bool CopyFileOver(const fs::path& from, const fs::path& to, std::error_code& ec) {
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

// Failures of the steps from the monitor on: the step's message and its code.
struct StepFailure {
  std::string message;
  std::error_code ec;
};
using StepResult = std::optional<StepFailure>;

StepResult InstallMonitor(const InstallPaths& paths, const PLATFORM_INFO& info) {
  const int found = FindMonitor(info.monitor.name);
  if (found == 2) return StepFailure{"Failed to get monitor information.", {}};
  if (found == 1) return std::nullopt;
  std::error_code ec;
  const fs::path installed = paths.target / info.monitor.dllName;
  if (!CopyFileOver(paths.source / info.monitor.dllName, installed, ec))
    return StepFailure{"Failed to copy monitor files.", ec};
  if ((ec = sp::AddMonitor(info.monitor))) {
    RemoveFile(installed);
    return StepFailure{"Failed to Add monitor.", ec};
  }
  return std::nullopt;
}

StepResult InstallPort(const PLATFORM_INFO& info) {
  const int found = FindPort(info.monitor.name, kPortName);
  if (found == 2) return StepFailure{"Failed to get port information.", {}};
  if (found == 1) return std::nullopt;
  if (auto ec = sp::AddPort(info.monitor.name)) return StepFailure{"Failed to Add port.", ec};
  return std::nullopt;
}

sp::DriverInfo3 DriverRecord(const PLATFORM_INFO& info) {
  const auto files = SetDriverFileList(info.driverVersion);
  const fs::path folder = DriverFilesFolder(info.monitor.environment);
  sp::DriverInfo3 d;
  d.version = static_cast<sp::Dword>(info.driverVersion);
  d.name = kDriverName;
  d.environment = info.monitor.environment;
  d.dataFile = folder / files[0];
  d.driverPath = folder / files[1];
  d.defaultDataType = "RAW";
  return d;
}

StepResult InstallPrinterDriver(const InstallPaths& paths, const PLATFORM_INFO& info) {
  std::error_code ec;
  const fs::path folder = DriverFilesFolder(info.monitor.environment);
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return StepFailure{"Failed to get driver directory.", ec};
  if ((ec = CopyDriverFiles(paths.source, info))) return StepFailure{"Failed to copy driver files.", ec};
  if ((ec = sp::AddPrinterDriver(DriverRecord(info)))) return StepFailure{"Failed to Add driver.", ec};
  return std::nullopt;
}

StepResult AddVirtualPrinter() {
  sp::PrinterInfo2 p;
  p.printerName = kPrinterName;
  p.portName = kPortName;
  p.driverName = kDriverName;
  p.comment = kPrinterName;
  p.printProcessor = "winprint";
  p.datatype = "RAW";
  p.attributes = 0x40;  // local
  if (auto ec = sp::AddPrinter(p)) return StepFailure{"Failed to Add Brevane PDF.", ec};
  return std::nullopt;
}

StepResult CopyJobProcessor(const InstallPaths& paths, const PLATFORM_INFO& info) {
  std::error_code ec;
  if (info.jobProcessorSource.empty() ||
      !CopyFileOver(paths.source / info.jobProcessorSource, paths.target / kJobProcessorName, ec))
    return StepFailure{"Failed to copy printer file.", ec};
  return std::nullopt;
}

// A scheduler that runs the backend as root gets the monitor and the job
// processor in root's own folder beside the backend, where nothing the
// installation's account can change is ever loaded or started from.
StepResult InstallTrustedFiles(const InstallPaths& paths, const PLATFORM_INFO& info) {
  if (::geteuid() != 0) return std::nullopt;
  if (auto ec = sp::InstallTrustedPrinterFiles(info.monitor.name, paths.source / info.monitor.dllName,
                                               paths.source / info.jobProcessorSource))
    return StepFailure{"Failed to copy printer file.", ec};
  return std::nullopt;
}

// The printer, its driver and its monitor, each removed whatever the others did.
void RemoveSpoolerEntries(const PLATFORM_INFO& info) {
  if (sp::GetPrinter(kPrinterName)) {
    sp::PurgePrinter(kPrinterName);
    sp::DeletePrinter(kPrinterName);
  }
  sp::DeletePrinterDriver(info.monitor.environment, kDriverName);
  sp::DeleteMonitor(kMonitorName);
  DeleteDriverFiles(DriverFilesFolder(info.monitor.environment), SetDriverFileList(info.driverVersion));
}

// The default merge folder and its registry value go while they are as the
// set-up made them: a list an operator changed, or a folder that holds
// files, stays.
void RemoveDefaultMergeFolder() {
  std::error_code ec;
  const fs::path folder = DefaultMergeFolder();
  const auto key = platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, jobproc::kJobSettingsKey, ec);
  if (!key || key->GetString(jobproc::kMergeFoldersValue) != folder.string()) return;
  key->DeleteValue(jobproc::kMergeFoldersValue);
  if (fs::is_directory(folder, ec) && fs::is_empty(folder, ec)) fs::remove(folder, ec);
}

void RemoveProgramFiles(const PLATFORM_INFO& info) {
  std::error_code ec;
  const fs::path system = platform::SystemDir();
  if (!fs::is_directory(system, ec)) return;
  RemoveFile(system / info.monitor.dllName);
  RemoveFile(system / kJobProcessorName);
  (void)sp::RemoveTrustedPrinterFiles();
  RemoveDefaultMergeFolder();
}

// Only the removal takes these away: a set-up run clears an earlier
// installation first, and the package that ran it still names them.
void RemoveRemovalRegistration() {
  std::error_code ec;
  const fs::path system = platform::SystemDir();
  if (fs::is_directory(system, ec)) RemoveFile(system / kRemovalProgram);
  if (const auto key = platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, kUninstallKey, ec))
    key->DeleteSubKey(kPrinterName, true);
}

}  // namespace

PLATFORM_INFO GetPlatformInfo() {
  PLATFORM_INFO info;
  utsname names{};
  if (::uname(&names) != 0) return info;
  info.monitor = {kMonitorName, sp::CurrentEnvironment(), kMonitorFile};
  info.driverVersion = 3;
  info.jobProcessorSource = kJobProcessorName;
  return info;
}

std::vector<std::string> SetDriverFileList(int) { return {"VEXELPDF.ppd", "vexelport"}; }

fs::path DriverFilesFolder(const std::string& environment) {
  return sp::GetPrinterDriverDirectory(environment) / kDriverFolder;
}

void ShutdownDesktopTool() {
  if (const auto pid = platform::InstanceLockHolder(kDesktopToolInstance)) {
    if (::kill(*pid, SIGTERM) == 0) {
      // Up to 5 seconds for it to let go of its instance lock.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (platform::InstanceLockHolder(kDesktopToolInstance) == pid && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::error_code ec;
  if (const auto run = platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, kRunKey, ec))
    run->DeleteValue("VexelPDF");
}

void RemovePrinterInstallation(const PLATFORM_INFO& info) {
  RemoveSpoolerEntries(info);
  RemoveProgramFiles(info);
}

void SetDefaultUserSettings() {
  static const std::pair<const char*, const char*> kDefaults[] = {
      {"PromptFilename", "1"}, {"ViewWhenDown", "1"}, {"Uselastfilename", "0"}};
  for (const auto& [name, value] : kDefaults) {
    std::error_code ec;
    const auto existing = platform::RegistryKey::Open(platform::RegRoot::kCurrentUser, kUserSettingsKey, ec);
    if (existing && existing->GetString(name)) continue;
    if (const auto key = platform::RegistryKey::Create(platform::RegRoot::kCurrentUser, kUserSettingsKey, ec))
      key->SetString(name, value);
  }
}

// The folders merge lists may name start as the installation's own "merge"
// folder, made here; an operator's list is kept as it is.
void SetDefaultMergeFolders() {
  std::error_code ec;
  const auto existing =
      platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, jobproc::kJobSettingsKey, ec);
  if (existing && existing->GetString(jobproc::kMergeFoldersValue)) return;
  const fs::path folder = DefaultMergeFolder();
  fs::create_directories(folder, ec);
  if (const auto key = platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, jobproc::kJobSettingsKey, ec))
    key->SetString(jobproc::kMergeFoldersValue, folder.string());
}

void SetDefaultResultMode() {
  std::error_code ec;
  const auto key = platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, jobproc::kJobSettingsKey, ec);
  if (!key || key->GetDword(jobproc::kResultModeValue)) return;
  // The umask the installation runs under, read by setting it back at once.
  const mode_t mask = ::umask(077);
  ::umask(mask);
  key->SetDword(jobproc::kResultModeValue, 0666U & ~static_cast<uint32_t>(mask));
}

int FindMonitor(const std::string& name) {
  std::vector<sp::MonitorInfo2> monitors;
  if (sp::EnumMonitors(monitors)) return 2;
  for (const auto& m : monitors)
    if (m.name == name) return 1;
  return 0;
}

int FindPort(const std::string& monitorName, const std::string& portName) {
  std::vector<sp::PortInfo> ports;
  if (sp::EnumPorts(ports)) return 2;
  for (const auto& p : ports)
    if (p.portName == portName && p.monitorName == monitorName) return 1;
  return 0;
}

std::error_code CopyDriverFiles(const fs::path& source, const PLATFORM_INFO& info) {
  const fs::path folder = DriverFilesFolder(info.monitor.environment);
  std::error_code ec;
  const auto files = SetDriverFileList(info.driverVersion);
  for (size_t i = 0; i < files.size(); ++i) {
    if (!CopyFileOver(source / files[i], folder / files[i], ec)) {
      if (!ec) ec = std::make_error_code(std::errc::io_error);
      // Every file of the list copied so far, the failed one's name included.
      DeleteDriverFiles(folder, std::vector<std::string>(files.begin(), files.begin() + static_cast<long>(i) + 1));
      return ec;
    }
  }
  return {};
}

int InstallPrinter() {
  ShutdownDesktopTool();
  const PLATFORM_INFO info = GetPlatformInfo();
  if (info.driverVersion == -1) {
    ShowMessage("Failed to get Windows version.");
    return 1;
  }
  RemovePrinterInstallation(info);
  SetDefaultUserSettings();

  InstallPaths paths;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !self.has_parent_path()) {
    ShowLastErrorMessage("Failed to get current path.", ec);
    return 1;
  }
  paths.source = self.parent_path();
  paths.target = fs::absolute(platform::SystemDir(), ec);
  if (ec || !fs::is_directory(paths.target, ec)) {
    ShowLastErrorMessage("Failed to get system directory.", ec);
    return 1;
  }
  SetDefaultMergeFolders();
  SetDefaultResultMode();

  StepResult failure = InstallMonitor(paths, info);
  if (!failure) failure = InstallPort(info);
  if (!failure) failure = InstallPrinterDriver(paths, info);
  if (!failure) failure = AddVirtualPrinter();
  if (!failure) failure = CopyJobProcessor(paths, info);
  if (!failure) failure = InstallTrustedFiles(paths, info);
  if (!failure) return 0;
  ShowLastErrorMessage(failure->message, failure->ec);
  RemovePrinterInstallation(info);
  return 1;
}

int UninstallPrinter() {
  ShutdownDesktopTool();
  const PLATFORM_INFO info = GetPlatformInfo();
  if (info.driverVersion == -1) {
    ShowMessage("Failed to get Windows version.");
    return 0;
  }
  RemovePrinterInstallation(info);
  RemoveRemovalRegistration();
  return 0;
}

}  // namespace prinstal
