#pragma once
// The CUPS side of the local spooler: each spooler printer has a CUPS queue
// whose device is our backend program, which hosts the printer's port
// monitor for each job. The queue's device URI names the system folder of
// the spooler the printer belongs to ("SCHEME:/path/to/system"); the backend
// serves only the installation whose set-up put it into its folder, and
// refuses a queue whose URI names any other.
//
// The scheduler is reached the way every CUPS client reaches it (CUPS_SERVER,
// else the machine's); its programs folder is CUPS_SERVERBIN, else
// /usr/lib/cups. Changes go through CUPS's own administration programs.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::spooler {

// A queue name CUPS accepts: every character but letters, digits, "-" and
// "." becomes "_" ("Brevane PDF" -> "Brevane_PDF").
std::string CupsQueueName(std::string_view printerName);
std::filesystem::path CupsBackendDir();

std::string CupsDeviceUri(std::string_view scheme, const std::filesystem::path& systemDir);
// The system folder a device URI of `scheme` names: an absolute path without
// "." or ".." components, percent-decoded, without control characters.
std::optional<std::filesystem::path> SystemDirFromDeviceUri(std::string_view uri, std::string_view scheme);

// Fails with kErrorSchedulerUnavailable when no scheduler answers.
std::error_code CupsReachable();
// The queue, enabled and accepting jobs, printing to `deviceUri` with `ppd`.
std::error_code AddCupsQueue(const std::string& queue, const std::string& description, const std::string& deviceUri,
                             const std::filesystem::path& ppd);
std::error_code DeleteCupsQueue(const std::string& queue);
// The device URI of an existing queue; nullopt when the scheduler has no such
// queue (or cannot be reached).
std::optional<std::string> CupsQueueDeviceUri(const std::string& queue);
std::error_code PurgeCupsQueue(const std::string& queue);
// Copies the backend program into the backend folder under its own file name
// (private to root when we are root, so the scheduler runs it as root) and
// records `systemDir` as the installation it serves.
std::error_code InstallCupsBackend(const std::filesystem::path& program, const std::filesystem::path& systemDir);
// Removes the backend program and the record of its installation.
std::error_code RemoveCupsBackend(std::string_view scheme);

// A scheduler that runs the backend as root (the machine's) gets beside its
// backend folder a folder only root can change, "vexelport.d": copies of the
// monitor libraries and the job processor, and the backend's own registry
// of monitors, "monitors" (one "name=library file" a line). The backend as
// root loads and starts nothing else; the installation's registry, which its
// account writes, is never trusted for a file to load.
inline constexpr const char* kTrustedFolderName = "vexelport.d";
inline constexpr const char* kTrustedMonitorsFile = "monitors";
std::filesystem::path TrustedPrinterFolder(const std::filesystem::path& backendDir);
// Empty when `path` (a file or folder) and every folder above it belong to
// root and nobody else can change them (a sticky folder such as /tmp lets no
// one else replace root's entries); else why not.
std::string CheckRootOnly(const std::filesystem::path& path);
// Monitor name -> library path of the trusted folder, every file checked as
// above; nullopt with `why` when the folder or a file fails a check.
std::optional<std::map<std::string, std::filesystem::path>> ReadTrustedMonitors(const std::filesystem::path& folder,
                                                                               std::string& why);
// Puts the monitor library and the job processor into the trusted folder of
// the backend folder (root only) and registers the monitor there.
std::error_code InstallTrustedPrinterFiles(const std::string& monitorName, const std::filesystem::path& monitorLibrary,
                                           const std::filesystem::path& jobProcessor);
std::error_code RemoveTrustedPrinterFiles();

// The installation a backend serves: the file "installation" of the folder
// above (kTrustedFolderName beside the backend folder) holds its system
// folder, one absolute path, written by the set-up that installed the
// backend. Nothing a client sets (a queue's device URI, a job's options, the
// environment) chooses another.
inline constexpr const char* kInstallationFile = "installation";
// The system folder recorded for `backendDir`; nullopt with `why` when the
// record is missing, names no absolute folder, or could be changed by any
// account but the backend's own and root (root's backend: root alone).
std::optional<std::filesystem::path> ReadBackendInstallation(const std::filesystem::path& backendDir,
                                                             std::string& why);

}  // namespace platform::spooler
