#pragma once
// The binary face between a spooler and a port monitor library: the records
// and function tables the monitor's initialisation exports hand over, the
// registry callbacks the spooler gives it, and the port records EnumPorts
// fills. Both sides are built here, so record sizes are `sizeof` on this
// machine; UTF-16 text is char16_t, the 9x form's text is 8-bit.
#include <cstdint>

namespace platform::spooler {

using Handle = void*;
using Bool = int32_t;
using Dword = uint32_t;

// The error codes of the monitor interface (Win32 numbering, as the monitor
// reports them through its last error or an Xcv status).
inline constexpr Dword kErrorSuccess = 0;
inline constexpr Dword kErrorAccessDenied = 5;
inline constexpr Dword kErrorInvalidHandle = 6;
inline constexpr Dword kErrorNotEnoughMemory = 8;
inline constexpr Dword kErrorInvalidParameter = 87;
inline constexpr Dword kErrorInsufficientBuffer = 122;
inline constexpr Dword kErrorInvalidLevel = 124;
inline constexpr Dword kErrorAlreadyExists = 183;
inline constexpr Dword kErrorPrinterAlreadyExists = 1802;
inline constexpr Dword kErrorPortConfigUnreadable = 0x80040152u;

constexpr Dword kServerAccessAdminister = 0x1;
constexpr Dword kPortTypeWrite = 1;
constexpr Dword kJobStatusError = 2;
constexpr Dword kJobControlCancel = 3;

// Registry access wanted by a monitor (only the difference read/write/all matters here).
inline constexpr Dword kKeyRead = 0x20019;
inline constexpr Dword kKeyWrite = 0x20006;
inline constexpr Dword kKeyAllAccess = 0xF003F;
inline constexpr Dword kRegSz = 1;
inline constexpr Dword kRegDword = 4;

struct PortInfo1W {
  char16_t* pName;
};
struct PortInfo2W {
  char16_t* pPortName;
  char16_t* pMonitorName;
  char16_t* pDescription;
  Dword fPortType;
  Dword reserved;
};
struct PortInfo1A {
  char* pName;
};
struct PortInfo2A {
  char* pPortName;
  char* pMonitorName;
  char* pDescription;
  Dword fPortType;
  Dword reserved;
};

// The document information of StartDocPort at level 1 (levels 2 and 3 begin the same way).
template <class Ch>
struct DocInfo1 {
  Ch* pDocName;
  Ch* pOutputFile;
  Ch* pDatatype;
};

// Registry callbacks of the MONITOR2 form: keys are opaque handles of the
// spooler's; every call carries the spooler handle; results are Win32 codes.
struct MonitorReg {
  Dword cbSize;
  int32_t (*fpCreateKey)(Handle hcKey, const char16_t* subKey, Dword options, Dword desired, void* security,
                         Handle* result, Dword* disposition, Handle spooler);
  int32_t (*fpOpenKey)(Handle hcKey, const char16_t* subKey, Dword desired, Handle* result, Handle spooler);
  int32_t (*fpCloseKey)(Handle hcKey, Handle spooler);
  int32_t (*fpDeleteKey)(Handle hcKey, const char16_t* subKey, Handle spooler);
  int32_t (*fpEnumKey)(Handle hcKey, Dword index, char16_t* name, Dword* nameChars, void* lastWrite, Handle spooler);
  int32_t (*fpSetValue)(Handle hcKey, const char16_t* valueName, Dword type, const uint8_t* data, Dword size,
                        Handle spooler);
  int32_t (*fpQueryValue)(Handle hcKey, const char16_t* valueName, Dword* type, uint8_t* data, Dword* size,
                          Handle spooler);
};

struct MonitorInit {
  Dword cbSize;
  Handle hSpooler;
  Handle hckRegistryRoot;
  const MonitorReg* pMonitorReg;
  Bool bLocal;
  const char16_t* pszServerName;
};

// Port operations shared by the forms, in text type Ch.
template <class Ch>
struct PortOps {
  using StartDoc = Bool (*)(Handle port, Ch* printerName, Dword jobId, Dword level, uint8_t* docInfo);
  using Write = Bool (*)(Handle port, uint8_t* buffer, Dword count, Dword* written);
  using Read = Bool (*)(Handle port, uint8_t* buffer, Dword size, Dword* read);
  using PortOnly = Bool (*)(Handle port);
  using SetTimeOuts = Bool (*)(Handle port, void* timeouts, Dword reserved);
};

// The MONITOR2 table (with Xcv), handed out by InitializePrintMonitor2.
struct Monitor2 {
  Dword cbSize;
  Bool (*pfnEnumPorts)(Handle monitor, char16_t* server, Dword level, uint8_t* ports, Dword size, Dword* needed,
                       Dword* returned);
  Bool (*pfnOpenPort)(Handle monitor, char16_t* name, Handle* port);
  void* pfnOpenPortEx;
  PortOps<char16_t>::StartDoc pfnStartDocPort;
  PortOps<char16_t>::Write pfnWritePort;
  PortOps<char16_t>::Read pfnReadPort;
  PortOps<char16_t>::PortOnly pfnEndDocPort;
  PortOps<char16_t>::PortOnly pfnClosePort;
  void* pfnAddPort;
  void* pfnAddPortEx;
  void* pfnConfigurePort;
  void* pfnDeletePort;
  void* pfnGetPrinterDataFromPort;
  PortOps<char16_t>::SetTimeOuts pfnSetPortTimeOuts;
  Bool (*pfnXcvOpenPort)(Handle monitor, const char16_t* object, Dword granted, Handle* xcv);
  Dword (*pfnXcvDataPort)(Handle xcv, const char16_t* command, uint8_t* input, Dword inputSize, uint8_t* output,
                          Dword outputSize, Dword* needed);
  Bool (*pfnXcvClosePort)(Handle xcv);
  void (*pfnShutdown)(Handle monitor);
};

// The older NT table (inside MONITOREX) and the 9x 13-entry table share this
// shape; Ch is char16_t for the first, char for the second.
template <class Ch>
struct MonitorLegacy {
  Bool (*pfnEnumPorts)(Ch* server, Dword level, uint8_t* ports, Dword size, Dword* needed, Dword* returned);
  Bool (*pfnOpenPort)(Ch* name, Handle* port);
  void* pfnOpenPortEx;
  typename PortOps<Ch>::StartDoc pfnStartDocPort;
  typename PortOps<Ch>::Write pfnWritePort;
  typename PortOps<Ch>::Read pfnReadPort;
  typename PortOps<Ch>::PortOnly pfnEndDocPort;
  typename PortOps<Ch>::PortOnly pfnClosePort;
  Bool (*pfnAddPort)(Ch* server, Handle window, Ch* monitorName);
};

struct MonitorNt : MonitorLegacy<char16_t> {
  Bool (*pfnAddPortEx)(char16_t* server, Dword level, uint8_t* buffer, char16_t* monitorName);
  Bool (*pfnConfigurePort)(char16_t* server, Handle window, char16_t* portName);
  Bool (*pfnDeletePort)(char16_t* server, Handle window, char16_t* portName);
  void* pfnGetPrinterDataFromPort;
  PortOps<char16_t>::SetTimeOuts pfnSetPortTimeOuts;
};

struct MonitorEx {
  Dword dwMonitorSize;
  MonitorNt Monitor;
};

// The Windows 9x table: 13 entries, no AddPortEx slot.
struct Monitor9x : MonitorLegacy<char> {
  Bool (*pfnConfigurePort)(char* server, Handle window, char* portName);
  Bool (*pfnDeletePort)(char* server, Handle window, char* portName);
  void* pfnGetPrinterDataFromPort;
  PortOps<char>::SetTimeOuts pfnSetPortTimeOuts;
};
static_assert(sizeof(Monitor9x) == 13 * sizeof(void*));

struct MonitorUi {
  Dword dwMonitorUISize;
  Bool (*pfnAddPortUI)(const char16_t* server, Handle window, const char16_t* monitorName, char16_t** portName);
  Bool (*pfnConfigurePortUI)(const char16_t* server, Handle window, const char16_t* portName);
  Bool (*pfnDeletePortUI)(const char16_t* server, Handle window, const char16_t* portName);
};

// The initialisation exports, by name.
using InitializePrintMonitor2Fn = Monitor2* (*)(MonitorInit* init, Handle* monitor);
using InitializePrintMonitorFn = MonitorEx* (*)(const char16_t* registryRoot);
using InitializePrintMonitorUIFn = MonitorUi* (*)();
using InitializeMonitorExFn = Bool (*)(const char* registryRoot, Monitor9x* table);

}  // namespace platform::spooler
