#pragma once
// The port monitor of the virtual printer, built twice from this source:
// VEXELMONxp (UTF-16 text, MONITOR2 with Xcv, the port UI, the job processor
// started as the printing user) and VEXELMON9x (8-bit text, the 13-entry
// table, the job processor started as the spooler's own user).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler/MonitorTables.h"

namespace vexelmon {

using platform::spooler::Bool;
using platform::spooler::Dword;
using platform::spooler::Handle;

#ifdef VEXELMON_9X
using Tch = char;
#else
using Tch = char16_t;
#endif
using TString = std::basic_string<Tch>;
using TStringView = std::basic_string_view<Tch>;

inline constexpr std::string_view kPortName = "VEXELPORT:";
inline constexpr std::string_view kMonitorName = "Corvanti Monitor";  // string resource 103
inline constexpr Dword kConfigVersion = 100;
inline constexpr Dword kDefaultTimeOut = 300;
inline constexpr Dword kShortestTimeOut = 15;
// Port names are keys below "Ports" and travel in 64-character fields.
inline constexpr size_t kPortNameChars = 63;

struct PORT_CONFIG {
  Dword size;
  Dword version;
  Tch portName[256];
  Tch description[512];
  Dword showState;
  Dword timeOut;
};

TString FromUtf8(std::string_view text);
std::string ToUtf8(TStringView text);

// A port name from outside (a spooler call or Xcv data) as UTF-8; nullopt
// for an empty name, one longer than kPortNameChars, or one with "\", "/"
// or a control character, which would reach other registry keys.
std::optional<std::string> CheckPortName(TStringView name);
// Xcv input carrying a port name: UTF-16, ended by its zero or the size.
std::optional<std::string> PortNameFromXcvInput(const uint8_t* input, Dword size);
// Xcv input carrying a PORT_CONFIG: exactly one record of this build's size
// and version, with a port name that passes CheckPortName.
std::optional<PORT_CONFIG> ConfigFromXcvInput(const uint8_t* input, Dword size);

void InitPortConfig(PORT_CONFIG& config);
Bool GetPortConfig(Handle monitor, std::string_view portName, PORT_CONFIG& config);
Bool SetPortConfig(Handle monitor, const PORT_CONFIG& config);

// The job pipeline's port operations (filled into every table).
Bool OpenPortImpl(Handle monitor, const Tch* name, Handle* port);
Bool StartDocPort(Handle port, Tch* printerName, Dword jobId, Dword level, uint8_t* docInfo);
Bool WritePort(Handle port, uint8_t* buffer, Dword count, Dword* written);
Bool ReadPort(Handle port, uint8_t* buffer, Dword size, Dword* read);
Bool EndDocPort(Handle port);
Bool ClosePort(Handle port);
Bool SetPortTimeOuts(Handle port, void* timeouts, Dword reserved);

}  // namespace vexelmon
