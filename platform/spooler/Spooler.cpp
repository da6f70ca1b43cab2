/*
 * Keeps port monitors, printer drivers and printers as registry keys below one Print key, and ties
 * a printer to a CUPS queue and backend. No record is cached: lookups read the registry again, and
 * port lists come from the monitor libraries, each loaded into a temporary host. AddPrinter needs
 * the port and the driver to be there first, so monitors and drivers are installed before
 * printers. DeletePrinterDriver in turn refuses while a printer still names the driver. When
 * writing a record's values fails, the Add calls run a removal before they return that error.
 */
#include "platform/spooler/Spooler.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/base/SystemDir.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/CupsBridge.h"
#include "platform/spooler/SpoolerHost.h"
#include "platform/spooler/Utf16.h"

namespace platform::spooler {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrintKey = "SYSTEM\\CurrentControlSet\\Control\\Print";

// Lets the monitor interface's numbers travel as std::error_code values. A monitor's last error
// can be any number, so message() also answers for numbers outside its table: 1234 becomes
// "spooler error 1234".
class SpoolerErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "spooler"; }
  std::string message(int code) const override {
    static const std::map<int, const char*> kTexts = {
        {static_cast<int>(kErrorFileNotFound), "The system cannot find the file specified."},
        {static_cast<int>(kErrorAccessDenied), "Access is denied."},
        {static_cast<int>(kErrorInvalidHandle), "The handle is invalid."},
        {static_cast<int>(kErrorNotEnoughMemory), "Not enough memory resources are available."},
        {static_cast<int>(kErrorGenFailure), "The print scheduler refused the change."},
        {static_cast<int>(kErrorInvalidParameter), "The parameter is incorrect."},
        {static_cast<int>(kErrorModNotFound), "The specified module could not be found."},
        {static_cast<int>(kErrorAlreadyExists), "Cannot create a file when that file already exists."},
        {static_cast<int>(kErrorSchedulerUnavailable), "The print scheduler cannot be reached."},
        {static_cast<int>(kErrorDriverAlreadyInstalled), "The specified printer driver is already installed."},
        {static_cast<int>(kErrorUnknownPort), "The specified port is unknown."},
        {static_cast<int>(kErrorUnknownPrinterDriver), "The printer driver is unknown."},
        {static_cast<int>(kErrorInvalidPrinterName), "The printer name is invalid."},
        {static_cast<int>(kErrorPrinterAlreadyExists), "The printer already exists."},
        {static_cast<int>(kErrorUnknownPrintMonitor), "The specified print monitor is unknown."},
        {static_cast<int>(kErrorDriverInUse), "The specified printer driver is currently in use."},
        {static_cast<int>(kErrorMonitorAlreadyInstalled), "The specified print monitor has already been installed."},
    };
    const auto it = kTexts.find(code);
    return it != kTexts.end() ? it->second : "spooler error " + std::to_string(code);
  }
};

// The system folder as one absolute path without "." or ".." steps: it goes
// into driver records and device URIs, which other processes read from
// other working folders.
fs::path AbsoluteSystemDir() {
  // If no absolute path can be formed, the folder is used as given. Normalising "/srv/app/."
  // leaves "/srv/app/", which is unequal to "/srv/app" as a path, so the trailing separator goes
  // too; PurgePrinter and DeletePrinter compare this result with the folder in a queue's URI.
  std::error_code ec;
  const fs::path dir = fs::absolute(SystemDir(), ec);
  return fs::path(StripTrailingSeparators((ec ? SystemDir() : dir).lexically_normal().string()));
}

// Drops the error code: a missing key and one that cannot be opened both come back as no value,
// and callers treat both as "not there".
std::optional<RegistryKey> OpenKey(const std::string& path) {
  std::error_code ec;
  return RegistryKey::Open(RegRoot::kLocalMachine, path, ec);
}

// Builds a full key path below HKLM. An empty name leaves out the last separator, so
// Sub("Monitors", "") ends in "\Print\Monitors" and names the parent key, while the name "X" gives
// "\Print\Monitors\X". Nothing is checked here; a caller's name needs ValidName first.
std::string Sub(std::string_view below, std::string_view name) {
  std::string path(kPrintKey);
  path += '\\';
  path += below;
  if (!name.empty()) {
    path += '\\';
    path += name;
  }
  return path;
}

std::string DriversKey(std::string_view environment, Dword version) {
  return Sub("Environments\\" + std::string(environment) + "\\Drivers\\Version-" + std::to_string(version), "");
}

// A name from a caller becomes one key: no "\", no control characters.
bool ValidName(std::string_view name) {
  // The limit counts bytes, not characters. The cast to unsigned char below matters where char is
  // signed: the bytes of a non-ASCII UTF-8 letter would be negative there, count as below 0x20 and
  // make the name invalid.
  if (name.empty() || name.size() > 220) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Deletes `sub` below `parentPath`, then every key on the way up that is
// left without subkeys and values, so a removal leaves the registry as the
// installation found it.
std::error_code DeleteKeyAndEmptyParents(const std::string& parentPath, std::string_view sub) {
  auto parent = OpenKey(parentPath);
  if (!parent) return std::make_error_code(std::errc::no_such_file_or_directory);
  // Only a failure of the requested deletion is reported. Clearing the parents is best effort:
  // whatever stops it, the function still returns success.
  if (auto ec = parent->DeleteSubKey(sub, true)) return ec;
  // Climbs one level per turn. With parentPath "A\B", an empty B is deleted from A and path
  // becomes "A"; an empty A is deleted from the root, opened by an empty path, and the empty path
  // ends the loop. The first key that still holds a subkey or value stops the climb.
  for (std::string path = parentPath; !path.empty();) {
    const auto key = OpenKey(path);
    if (!key || !key->SubKeys().empty() || !key->Values().empty()) break;
    const size_t cut = path.rfind('\\');
    const std::string up = cut == std::string::npos ? std::string() : path.substr(0, cut);
    const auto upKey = OpenKey(up);
    if (!upKey || upKey->DeleteSubKey(path.substr(cut == std::string::npos ? 0 : cut + 1))) break;
    path = up;
  }
  return {};
}

// The key alone makes a monitor exist; missing values fall back to this machine's environment and
// an empty library name. AddMonitor relies on this, as its clean-up must find a key whose values
// were only partly written.
std::optional<MonitorInfo2> ReadMonitor(const std::string& name) {
  const auto key = OpenKey(Sub("Monitors", name));
  if (!key) return std::nullopt;
  MonitorInfo2 m{name, key->GetString("Environment").value_or(CurrentEnvironment()), key->GetString("Driver").value_or("")};
  return m;
}

// The monitor loaded in a host of its own, for one operation.
std::unique_ptr<SpoolerHost> LoadMonitor(const MonitorInfo2& monitor, std::error_code& ec) {
  const fs::path library = SystemDir() / monitor.dllName;
  const auto form = monitor.dllName.empty() ? std::nullopt : SpoolerHost::FormOf(library);
  if (!form) {
    ec = SpoolerError(kErrorModNotFound);
    return nullptr;
  }
  auto host = SpoolerHost::Load(library, *form, MonitorRegistryRoot(monitor.name), ec);
  // Callers return ec when they get no host, and an unset code would read as success.
  if (!host && !ec) ec = SpoolerError(kErrorModNotFound);
  return host;
}

// A zero code would make an error_code that tests as success, so a monitor that failed without
// setting its last error is reported as kErrorGenFailure.
std::error_code MonitorFailure() {
  const Dword code = GetLastError();
  return SpoolerError(code ? code : kErrorGenFailure);
}

std::string JoinLines(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += item + "\n";
  return out;
}

// A trailing newline adds no empty item: "a\nb\n" gives "a" and "b", because start then reaches 4,
// the size of the text. An empty text gives an empty list, while an empty line in the middle is
// kept as an empty item.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> out;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Only a missing key gives no value; missing entries are read as empty text. The version comes
// from the key path searched, not from the stored "Version" value.
std::optional<DriverInfo3> ReadDriver(std::string_view environment, Dword version, std::string_view name) {
  const auto key = OpenKey(DriversKey(environment, version) + "\\" + std::string(name));
  if (!key) return std::nullopt;
  DriverInfo3 d;
  d.version = version;
  d.name = name;
  d.environment = environment;
  d.driverPath = key->GetString("Driver").value_or("");
  d.dataFile = key->GetString("Data File").value_or("");
  d.configFile = key->GetString("Configuration File").value_or("");
  d.helpFile = key->GetString("Help File").value_or("");
  d.dependentFiles = SplitLines(key->GetString("Dependent Files").value_or(""));
  d.monitorName = key->GetString("Monitor").value_or("");
  d.defaultDataType = key->GetString("Datatype").value_or("");
  return d;
}

// Driver versions a name may be installed under, newest first.
constexpr Dword kDriverVersions[] = {3, 2, 1, 0};

std::optional<DriverInfo3> FindDriver(std::string_view environment, std::string_view name) {
  for (const Dword v : kDriverVersions)
    if (auto d = ReadDriver(environment, v, name)) return d;
  return std::nullopt;
}

// Tells whether a backend must stay because another printer's driver program has the same file
// name, which is what the scheme is. `except` leaves out the printer being added or removed, whose
// own record may still be in the registry. Printers whose driver record is gone do not count.
bool BackendUsedByOthers(const std::string& scheme, std::string_view except) {
  for (const auto& name : PrinterNames()) {
    if (name == except) continue;
    const auto p = GetPrinter(name);
    const auto d = p ? FindDriver(CurrentEnvironment(), p->driverName) : std::nullopt;
    if (d && d->driverPath.filename() == scheme) return true;
  }
  return false;
}

}  // namespace

const std::error_category& SpoolerCategory() {
  static const SpoolerErrorCategory category;
  return category;
}

std::error_code SpoolerError(Dword code) { return {static_cast<int>(code), SpoolerCategory()}; }

std::string CurrentEnvironment() {
  utsname names{};
  return ::uname(&names) == 0 ? std::string("Linux ") + names.machine : std::string("Linux");
}

std::string MonitorRegistryRoot(std::string_view monitorName) { return Sub("Monitors", monitorName); }

// No Monitors key means nothing is installed yet, which is an empty list and not an error. A key
// that vanishes between listing and reading is skipped.
std::error_code EnumMonitors(std::vector<MonitorInfo2>& monitors) {
  monitors.clear();
  const auto key = OpenKey(Sub("Monitors", ""));
  if (!key) return {};
  for (const auto& name : key->SubKeys())
    if (auto m = ReadMonitor(name)) monitors.push_back(std::move(*m));
  return {};
}

std::error_code AddMonitor(const MonitorInfo2& monitor) {
  if (!ValidName(monitor.name) || monitor.dllName.empty() || fs::path(monitor.dllName).filename() != monitor.dllName)
    return SpoolerError(kErrorInvalidParameter);
  if (ReadMonitor(monitor.name)) return SpoolerError(kErrorMonitorAlreadyInstalled);
  if (!SpoolerHost::FormOf(SystemDir() / monitor.dllName)) return SpoolerError(kErrorModNotFound);
  std::error_code ec;
  const auto key = RegistryKey::Create(RegRoot::kLocalMachine, Sub("Monitors", monitor.name), ec);
  if (!key) return ec;
  if (!(ec = key->SetString("Driver", monitor.dllName)))
    ec = key->SetString("Environment", monitor.environment.empty() ? CurrentEnvironment() : monitor.environment);
  // Takes the half-written key away again; the result of that is ignored so that the caller sees
  // the write error that caused it.
  if (ec) DeleteMonitor(monitor.name);
  return ec;
}

std::error_code DeleteMonitor(std::string_view name) {
  if (!ValidName(name)) return SpoolerError(kErrorInvalidParameter);
  if (!ReadMonitor(std::string(name))) return SpoolerError(kErrorUnknownPrintMonitor);
  return DeleteKeyAndEmptyParents(Sub("Monitors", ""), name);
}

std::error_code EnumPorts(std::vector<PortInfo>& ports) {
  ports.clear();
  std::vector<MonitorInfo2> monitors;
  if (auto ec = EnumMonitors(monitors)) return ec;
  for (const auto& monitor : monitors) {
    std::error_code ec;
    // The host lives for one turn of the loop, so one monitor is loaded at a time; the port texts
    // are converted to separate strings before it goes.
    auto host = LoadMonitor(monitor, ec);
    if (!host) continue;  // a broken monitor has no ports to offer
    for (const auto& p : host->AllPorts())
      ports.push_back({Utf16ToUtf8(p.portName), Utf16ToUtf8(p.monitorName), Utf16ToUtf8(p.description)});
  }
  return {};
}

std::error_code AddPort(std::string_view monitorName) {
  const auto monitor = ValidName(monitorName) ? ReadMonitor(std::string(monitorName)) : std::nullopt;
  if (!monitor) return SpoolerError(kErrorUnknownPrintMonitor);
  // The ports of the other monitors, so this one sees every name taken.
  std::vector<PortEntry> foreign;
  std::vector<MonitorInfo2> monitors;
  EnumMonitors(monitors);
  // Each other monitor is loaded, asked and dropped before the target is loaded; one that will not
  // load adds no names and does not stop the call.
  for (const auto& other : monitors) {
    if (other.name == monitor->name) continue;
    std::error_code ec;
    if (auto host = LoadMonitor(other, ec))
      for (auto& p : host->AllPorts()) foreign.push_back(std::move(p));
  }
  std::error_code ec;
  auto host = LoadMonitor(*monitor, ec);
  if (!host) return ec;
  for (const auto& p : foreign) host->AddForeignPort(p);
  // Clears the last error after all the loading, so that MonitorFailure reports what the add call
  // set and not a leftover.
  SetLastError(0);
  // A MONITOR2 library adds ports through a separate UI table, which may be missing or lack the
  // entry; the older forms go through MonitorAddPort.
  if (host->Form() == MonitorForm::kMonitor2) {
    if (!host->Ui() || !host->Ui()->pfnAddPortUI) return SpoolerError(kErrorInvalidParameter);
    char16_t* added = nullptr;
    const std::u16string name = Utf8ToUtf16(monitor->name);
    const bool ok = host->Ui()->pfnAddPortUI(nullptr, nullptr, name.c_str(), &added);
    std::free(added);  // allocated by the monitor for the caller
    return ok ? std::error_code() : MonitorFailure();
  }
  return host->MonitorAddPort() ? std::error_code() : MonitorFailure();
}

fs::path GetPrinterDriverDirectory(std::string_view environment) {
  return AbsoluteSystemDir() / "spool" / "drivers" / std::string(environment);
}

std::error_code AddPrinterDriver(const DriverInfo3& driver) {
  // Versions stop at 3 because FindDriver tries 3 down to 0; a record under a higher one could not
  // be found again.
  if (!ValidName(driver.name) || !ValidName(driver.environment) || driver.version > 3)
    return SpoolerError(kErrorInvalidParameter);
  std::error_code ec;
  if (!fs::is_regular_file(driver.driverPath, ec) || !fs::is_regular_file(driver.dataFile, ec))
    return SpoolerError(kErrorFileNotFound);
  if (FindDriver(driver.environment, driver.name)) return SpoolerError(kErrorDriverAlreadyInstalled);
  const std::string path = DriversKey(driver.environment, driver.version) + "\\" + driver.name;
  const auto key = RegistryKey::Create(RegRoot::kLocalMachine, path, ec);
  if (!key) return ec;
  const std::pair<const char*, std::string> values[] = {
      {"Driver", driver.driverPath.string()},     {"Data File", driver.dataFile.string()},
      {"Configuration File", driver.configFile.string()}, {"Help File", driver.helpFile.string()},
      {"Dependent Files", JoinLines(driver.dependentFiles)}, {"Monitor", driver.monitorName},
      {"Datatype", driver.defaultDataType}};
  for (const auto& [name, value] : values)
    if (!ec) ec = key->SetString(name, value);
  if (!ec) ec = key->SetDword("Version", driver.version);
  if (ec) DeleteKeyAndEmptyParents(DriversKey(driver.environment, driver.version), driver.name);
  return ec;
}

std::optional<DriverInfo3> GetPrinterDriver(std::string_view environment, std::string_view name) {
  if (!ValidName(environment) || !ValidName(name)) return std::nullopt;
  return FindDriver(environment, name);
}

std::error_code DeletePrinterDriver(std::string_view environment, std::string_view name) {
  const auto driver = GetPrinterDriver(environment, name);
  if (!driver) return SpoolerError(kErrorUnknownPrinterDriver);
  for (const auto& printer : PrinterNames()) {
    const auto p = GetPrinter(printer);
    if (p && p->driverName == name) return SpoolerError(kErrorDriverInUse);
  }
  return DeleteKeyAndEmptyParents(DriversKey(environment, driver->version), name);
}

std::error_code AddPrinter(const PrinterInfo2& printer) {
  if (!ValidName(printer.printerName)) return SpoolerError(kErrorInvalidPrinterName);
  if (GetPrinter(printer.printerName)) return SpoolerError(kErrorPrinterAlreadyExists);
  std::vector<PortInfo> ports;
  EnumPorts(ports);
  // The ports come from loading the monitors in turn, so a port whose monitor fails to load counts
  // as unknown and the printer is refused.
  if (std::none_of(ports.begin(), ports.end(), [&](const PortInfo& p) { return p.portName == printer.portName; }))
    return SpoolerError(kErrorUnknownPort);
  const auto driver = FindDriver(CurrentEnvironment(), printer.driverName);
  if (!driver) return SpoolerError(kErrorUnknownPrinterDriver);

  // The queue first: a printer no job can reach is not added.
  if (auto ec = CupsReachable()) return ec;
  std::error_code ec;
  const fs::path systemDir = AbsoluteSystemDir();
  const std::string queue = CupsQueueName(printer.printerName);
  const std::string scheme = driver->driverPath.filename().string();
  // The backend goes in before the queue, because the queue's device URI is built from its scheme.
  // If the queue then fails, the backend is removed again unless another printer's driver uses the
  // same scheme.
  if ((ec = InstallCupsBackend(driver->driverPath, systemDir))) return ec;
  if ((ec = AddCupsQueue(queue, printer.comment, CupsDeviceUri(scheme, systemDir), driver->dataFile))) {
    if (!BackendUsedByOthers(scheme, printer.printerName)) RemoveCupsBackend(scheme);
    return ec;
  }

  const auto key = RegistryKey::Create(RegRoot::kLocalMachine, Sub("Printers", printer.printerName), ec);
  const std::pair<const char*, std::string> values[] = {
      {"Name", printer.printerName},       {"Share Name", printer.shareName}, {"Port", printer.portName},
      {"Printer Driver", printer.driverName}, {"Description", printer.comment},  {"Location", printer.location},
      {"Print Processor", printer.printProcessor}, {"Datatype", printer.datatype}};
  for (const auto& [name, value] : values)
    if (key && !ec) ec = key->SetString(name, value);
  if (key && !ec) ec = key->SetDword("Attributes", printer.attributes);
  if (ec) DeletePrinter(printer.printerName);
  return ec;
}

std::optional<PrinterInfo2> GetPrinter(std::string_view name) {
  if (!ValidName(name)) return std::nullopt;
  const auto key = OpenKey(Sub("Printers", name));
  if (!key) return std::nullopt;
  PrinterInfo2 p;
  p.printerName = key->GetString("Name").value_or(std::string(name));
  p.shareName = key->GetString("Share Name").value_or("");
  p.portName = key->GetString("Port").value_or("");
  p.driverName = key->GetString("Printer Driver").value_or("");
  p.comment = key->GetString("Description").value_or("");
  p.location = key->GetString("Location").value_or("");
  p.printProcessor = key->GetString("Print Processor").value_or("");
  p.datatype = key->GetString("Datatype").value_or("");
  p.attributes = key->GetDword("Attributes").value_or(0);
  return p;
}

std::vector<std::string> PrinterNames() {
  const auto key = OpenKey(Sub("Printers", ""));
  return key ? key->SubKeys() : std::vector<std::string>();
}

std::error_code PurgePrinter(std::string_view name) {
  const auto printer = GetPrinter(name);
  if (!printer) return SpoolerError(kErrorInvalidPrinterName);
  // Without a driver record the scheme is unknown, and without a queue there is nothing to purge;
  // both end as success with no job touched, as does a queue whose URI points to another system
  // folder.
  const auto driver = FindDriver(CurrentEnvironment(), printer->driverName);
  const auto uri = CupsQueueDeviceUri(CupsQueueName(name));
  // Only this installation's jobs.
  if (!driver || !uri || SystemDirFromDeviceUri(*uri, driver->driverPath.filename().string()) != AbsoluteSystemDir())
    return {};
  return PurgeCupsQueue(CupsQueueName(name));
}

std::error_code DeletePrinter(std::string_view name) {
  const auto printer = GetPrinter(name);
  if (!printer) return SpoolerError(kErrorInvalidPrinterName);
  // The queue (and the backend with it) goes only while it serves this
  // installation: another system folder's set-up may have taken the queue
  // over since, and its printer must keep working. A queue that is already
  // gone (removed by hand) leaves nothing to keep.
  const std::string queue = CupsQueueName(name);
  const auto driver = FindDriver(CurrentEnvironment(), printer->driverName);
  const std::string scheme = driver ? driver->driverPath.filename().string() : std::string();
  const auto uri = CupsQueueDeviceUri(queue);
  const bool ours = uri && SystemDirFromDeviceUri(*uri, scheme) == AbsoluteSystemDir();
  if (ours) DeleteCupsQueue(queue);
  // Runs while the printer's key still exists, which is why its own name is passed as the
  // exception. With two printers on one scheme, deleting the first keeps the backend and deleting
  // the second takes it away.
  if ((ours || !uri) && !scheme.empty() && !BackendUsedByOthers(scheme, name)) RemoveCupsBackend(scheme);
  return DeleteKeyAndEmptyParents(Sub("Printers", ""), name);
}

}  // namespace platform::spooler
