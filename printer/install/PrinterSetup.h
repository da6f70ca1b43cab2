#pragma once
// Putting the virtual PDF printer on the machine and taking it off again:
// the port monitor "Corvanti Monitor", its port "VEXELPORT:", the PostScript
// driver "Brevane PDF" (our PPD, with the CUPS backend as its program), the
// printer "Brevane PDF" with its CUPS queue, and the job processor vexelPrn
// in the system folder. Everything installed comes from the folder of the
// running program.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/spooler/Spooler.h"

namespace prinstal {

inline constexpr const char* kMonitorName = "Corvanti Monitor";
inline constexpr const char* kPortName = "VEXELPORT:";
inline constexpr const char* kPrinterName = "Brevane PDF";
inline constexpr const char* kDriverName = "Brevane PDF";
inline constexpr const char* kJobProcessorName = "vexelPrn";
inline constexpr const char* kMessageCaption = "Corvanti";
// Our driver files live in a folder of their own inside the shared driver
// folder, so no other driver's files are ever overwritten or deleted.
inline constexpr const char* kDriverFolder = "Brevane PDF";

struct PLATFORM_INFO {
  platform::spooler::MonitorInfo2 monitor;
  int driverVersion = -1;
  std::string jobProcessorSource;  // file name in the source folder
};

// The monitor record and driver version of this machine; driverVersion -1
// when the system's version cannot be read.
PLATFORM_INFO GetPlatformInfo();

// The driver's files in copy order; the first is the data file (the PPD),
// the second the program its queue hands jobs to.
std::vector<std::string> SetDriverFileList(int driverVersion);

// Our own folder inside the driver folder of `environment`.
std::filesystem::path DriverFilesFolder(const std::string& environment);

// Asks a running desktop front-end of the printer to close (waiting at most
// 5 seconds) and removes its autostart value.
void ShutdownDesktopTool();

// Removes every trace of an installation; each step runs whatever the one
// before did. The removal program and its registration, which an outside
// set-up package may have left, are left alone: UninstallPrinter takes them.
void RemovePrinterInstallation(const PLATFORM_INFO& info);

void SetDefaultUserSettings();
// The job processor's merge folders (HKLM) when none are set: the system
// folder's "merge", made if missing. The removal takes both away again
// while they are as made here.
void SetDefaultMergeFolders();
// The mode of the job processor's results (HKLM) when none is set: what a
// file gets under the set-up's own umask.
void SetDefaultResultMode();

// 0 not found, 1 found, 2 error.
int FindMonitor(const std::string& name);
int FindPort(const std::string& monitorName, const std::string& portName);

// The driver's files copied from `source` into our driver folder (which
// exists); on a failed copy every file of the list copied so far is deleted
// again, with the folders left empty.
std::error_code CopyDriverFiles(const std::filesystem::path& source, const PLATFORM_INFO& info);

// The set-up program: 0 after a complete installation, 1 after any failure
// (everything it may have installed is removed again).
int InstallPrinter();
// The removal program: the printer's installation, then the removal
// program and its registration. 0 in every case: no caller acts on the
// outcome, and each step runs whatever the one before did.
int UninstallPrinter();

}  // namespace prinstal
