#pragma once
// The local spooler's installed state and the calls that change it: port
// monitors, their ports, printer drivers and printers, kept in the registry
// of the system folder below HKLM "SYSTEM\CurrentControlSet\Control\Print".
// A monitor's library lies in the system folder and keeps its ports below its
// own key, where the spooler host points it. Adding a printer also makes its
// CUPS queue (CupsBridge.h), so real print jobs reach the printer's port;
// deleting it removes the queue again.
//
// Failures are error codes of SpoolerCategory(), numbered as the monitor
// interface numbers its errors, or of the generic category for file errors.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/spooler/MonitorTables.h"

namespace platform::spooler {

inline constexpr Dword kErrorFileNotFound = 2;
inline constexpr Dword kErrorGenFailure = 31;
inline constexpr Dword kErrorModNotFound = 126;
inline constexpr Dword kErrorSchedulerUnavailable = 1722;
inline constexpr Dword kErrorDriverAlreadyInstalled = 1795;
inline constexpr Dword kErrorUnknownPort = 1796;
inline constexpr Dword kErrorUnknownPrinterDriver = 1797;
inline constexpr Dword kErrorInvalidPrinterName = 1801;
inline constexpr Dword kErrorUnknownPrintMonitor = 3000;
inline constexpr Dword kErrorDriverInUse = 3001;
inline constexpr Dword kErrorMonitorAlreadyInstalled = 3006;

const std::error_category& SpoolerCategory();
std::error_code SpoolerError(Dword code);

// MONITOR_INFO_2: `dllName` is a file name in the system folder.
struct MonitorInfo2 {
  std::string name, environment, dllName;
};

// PORT_INFO_2, as the port's monitor reports it.
struct PortInfo {
  std::string portName, monitorName, description;
};

// DRIVER_INFO_3. `driverPath` is the program a print queue of this driver
// hands its jobs to (its file name becomes the queue's device scheme);
// `dataFile` is the driver's PPD.
struct DriverInfo3 {
  Dword version = 0;
  std::string name, environment;
  std::filesystem::path driverPath, dataFile, configFile, helpFile;
  std::vector<std::string> dependentFiles;
  std::string monitorName, defaultDataType;
};

// PRINTER_INFO_2, the fields this spooler keeps.
struct PrinterInfo2 {
  std::string printerName, shareName, portName, driverName, comment, location, printProcessor, datatype;
  Dword attributes = 0;
};

// The environment of this machine's drivers and monitors ("Linux x86_64").
std::string CurrentEnvironment();
// The registry key (below HKLM) where a monitor keeps its ports.
std::string MonitorRegistryRoot(std::string_view monitorName);

std::error_code EnumMonitors(std::vector<MonitorInfo2>& monitors);
// Loads the library once to see that it is a monitor; the library must already
// lie in the system folder.
std::error_code AddMonitor(const MonitorInfo2& monitor);
// Removes the monitor with its key (and its ports in it).
std::error_code DeleteMonitor(std::string_view name);

// Every port of every monitor, each monitor loaded in turn.
std::error_code EnumPorts(std::vector<PortInfo>& ports);
// Asks the monitor to add its port (the port UI of a MONITOR2 monitor, the
// AddPort of the older forms); the monitor's own last error on failure.
std::error_code AddPort(std::string_view monitorName);

// The folder this spooler keeps drivers of `environment` in, shared by all of them.
std::filesystem::path GetPrinterDriverDirectory(std::string_view environment);
std::error_code AddPrinterDriver(const DriverInfo3& driver);
std::optional<DriverInfo3> GetPrinterDriver(std::string_view environment, std::string_view name);
std::error_code DeletePrinterDriver(std::string_view environment, std::string_view name);

// Adds the printer and its CUPS queue, or nothing.
std::error_code AddPrinter(const PrinterInfo2& printer);
std::optional<PrinterInfo2> GetPrinter(std::string_view name);
std::vector<std::string> PrinterNames();
// Removes every job of the printer's queue.
std::error_code PurgePrinter(std::string_view name);
// Removes the printer and its CUPS queue.
std::error_code DeletePrinter(std::string_view name);

}  // namespace platform::spooler
