#pragma once
// The spooler functions a port monitor calls back: open a printer (or an Xcv
// name ",XcvMonitor NAME" / ",XcvPort NAME"), read and set a job, enumerate
// ports, send Xcv data, and the thread's last error. A monitor library links
// this shared library; the spooler host that loaded it installs the service
// behind the calls. Without a service every call fails with invalid handle.
#include <cstdint>
#include <string>

#include "platform/spooler/MonitorTables.h"

namespace platform::spooler {

struct JobInfo {
  std::u16string printerName;
  std::u16string machineName;
  std::u16string userName;
  std::u16string document;
  Dword status = 0;
};

class SpoolerService {
 public:
  virtual ~SpoolerService() = default;
  virtual bool OpenPrinter(const std::u16string& name, Dword desiredAccess, Handle* printer) = 0;
  virtual bool ClosePrinter(Handle printer) = 0;
  virtual bool GetJob(Handle printer, Dword jobId, JobInfo& info) = 0;
  // Level 0 carries no record; level 1 sets the status from `info`.
  virtual bool SetJob(Handle printer, Dword jobId, Dword level, const JobInfo* info, Dword command) = 0;
  virtual bool EnumPorts(const char16_t* server, Dword level, uint8_t* buffer, Dword size, Dword* needed,
                         Dword* returned) = 0;
  virtual bool XcvData(Handle xcv, const char16_t* command, const uint8_t* input, Dword inputSize, uint8_t* output,
                       Dword outputSize, Dword* needed, Dword* status) = 0;
};

// The host installs its service before it initialises a monitor and removes
// it (nullptr) after the monitor is unloaded.
void InstallSpoolerService(SpoolerService* service);

Dword GetLastError();
void SetLastError(Dword code);

bool OpenPrinter(const std::u16string& name, Dword desiredAccess, Handle* printer);
bool ClosePrinter(Handle printer);
bool GetJob(Handle printer, Dword jobId, JobInfo& info);
bool SetJob(Handle printer, Dword jobId, Dword level, const JobInfo* info, Dword command);
bool EnumPorts(const char16_t* server, Dword level, uint8_t* buffer, Dword size, Dword* needed, Dword* returned);
bool XcvData(Handle xcv, const char16_t* command, const uint8_t* input, Dword inputSize, uint8_t* output,
             Dword outputSize, Dword* needed, Dword* status);

}  // namespace platform::spooler
