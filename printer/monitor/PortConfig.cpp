/*
 * Converts port names and settings between spooler text, Xcv input blocks and the registry,
 * refusing what does not fit. Names from Xcv input and from a config to be stored pass
 * CheckPortName first. Reading starts from InitPortConfig's defaults and lays stored values over
 * them, so a config is complete even where little was stored.
 */
#include <algorithm>
#include <cstring>

#include "platform/spooler/Utf16.h"
#include "printer/monitor/PortMonitor.h"
#include "printer/monitor/PortRegistry.h"

namespace vexelmon {
namespace {

template <size_t N>
void CopyInto(Tch (&field)[N], TStringView text) {
  // Leaves room for the terminator: 300 units into a 256-unit field keep 255.
  const size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, field);
  field[n] = 0;
}

}  // namespace

TString FromUtf8(std::string_view text) {
#ifdef VEXELMON_9X
  return TString(text);
#else
  return platform::spooler::Utf8ToUtf16(text);
#endif
}

std::string ToUtf8(TStringView text) {
#ifdef VEXELMON_9X
  return std::string(text);
#else
  return platform::spooler::Utf16ToUtf8(text);
#endif
}

// The name becomes a registry key, so path separators and control characters are refused, as are
// empty and overlong names.
std::optional<std::string> CheckPortName(TStringView name) {
  if (name.empty() || name.size() > kPortNameChars) return std::nullopt;
  for (const Tch c : name)
    if (c == Tch('\\') || c == Tch('/') || static_cast<uint32_t>(c) < 0x20 || c == Tch(0x7F)) return std::nullopt;
  return ToUtf8(name);
}

std::optional<std::string> PortNameFromXcvInput(const uint8_t* input, Dword size) {
  if (!input || size < sizeof(Tch) || size % sizeof(Tch)) return std::nullopt;
  // The copy gives aligned text whatever the input's alignment. With 16-bit units, 12 bytes make 6
  // units, and the name ends at the first zero.
  TString text(size / sizeof(Tch), Tch(0));
  std::memcpy(text.data(), input, size);
  return CheckPortName(platform::spooler::Bounded(text.c_str(), text.size()));
}

std::optional<PORT_CONFIG> ConfigFromXcvInput(const uint8_t* input, Dword size) {
  PORT_CONFIG config;
  if (!input || size != sizeof config) return std::nullopt;
  std::memcpy(&config, input, sizeof config);
  // The block must also declare the size and version this build uses.
  if (config.size != sizeof config || config.version != kConfigVersion) return std::nullopt;
  if (!CheckPortName(platform::spooler::Bounded(config.portName, 255))) return std::nullopt;
  return config;
}

void InitPortConfig(PORT_CONFIG& config) {
  config = PORT_CONFIG{};
  config.size = sizeof(PORT_CONFIG);
  config.version = kConfigVersion;
  config.showState = 0;
  config.timeOut = kDefaultTimeOut;
  CopyInto(config.description, FromUtf8(kMonitorName));
}

// The port's stored settings over the defaults; false when its key does not open.
Bool GetPortConfig(Handle monitor, std::string_view portName, PORT_CONFIG& config) {
  InitPortConfig(config);
  CopyInto(config.portName, FromUtf8(portName));
  const auto settings = ReadPortSettings(monitor, portName);
  if (!settings) return 0;
  // A stored 7 is ignored and the default 0 stays; SetPortConfig refuses such a value outright.
  if (settings->first && *settings->first <= 2) config.showState = *settings->first;
  if (settings->second) config.timeOut = *settings->second;
  return 1;
}

// Stores show state and time-out in the port's key: a success is a stored
// setting, never a key that merely opened.
Bool SetPortConfig(Handle monitor, const PORT_CONFIG& config) {
  if (config.size != sizeof(PORT_CONFIG) || config.version != kConfigVersion) return 0;
  const auto name = CheckPortName(platform::spooler::Bounded(config.portName, 255));
  if (!name || config.showState > 2) return 0;
  return WritePortSettings(monitor, *name, config.showState, config.timeOut) ? 1 : 0;
}

}  // namespace vexelmon
