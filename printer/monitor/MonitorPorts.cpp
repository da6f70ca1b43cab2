// The monitor's face to the spooler: its tables, the port list in the
// registry, adding and deleting the port, the Xcv channel and the port UI.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/spooler/PortPacking.h"
#include "platform/spooler/SpoolerApi.h"
#include "printer/monitor/SpoolerPrinter.h"
#include "platform/spooler/Utf16.h"
#include "printer/monitor/PortMonitor.h"
#include "printer/monitor/PortRegistry.h"

namespace vexelmon {
namespace sp = platform::spooler;

namespace {

using Port = sp::PortText<Tch>;

// The ports as EnumPortsImpl packs them, one per registry name. `opened` separates names that
// could not be read from a list that is merely empty, since both come back as an empty vector.
std::vector<Port> ListPorts(Handle monitor, bool& opened) {
  std::vector<Port> out;
  const auto names = ReadPortNames(monitor);
  opened = names.has_value();
  if (!names) return out;
  const TString monitorName = FromUtf8(kMonitorName.substr(0, 63));
  for (const std::string& name : *names) {
    auto description = ReadPortDescription(monitor, name);
    // An unreadable or overlong description becomes empty instead of dropping the port: 64 bytes
    // of UTF-8 already give none, while the monitor name above is cut at 63.
    if (!description || description->size() > 63) description = std::string();
    out.push_back({FromUtf8(name), monitorName, FromUtf8(*description)});
  }
  return out;
}

Bool EnumPortsImpl(Handle monitor, Dword level, uint8_t* buffer, Dword size, Dword* needed, Dword* returned) {
  // A bad level fails before the counts are touched; past this point both start at zero, so the
  // early return below still leaves them defined.
  if (level != 1 && level != 2) {
    sp::SetLastError(sp::kErrorInvalidLevel);
    return 0;
  }
  if (needed) *needed = 0;
  if (returned) *returned = 0;
  bool opened = false;
  const std::vector<Port> ports = ListPorts(monitor, opened);
  // A port list that cannot be read counts as success with zero ports, not as an error.
  if (!opened) return 1;
#ifdef VEXELMON_9X
  return sp::PackPorts<Tch, sp::PortInfo1A, sp::PortInfo2A>(ports, level, buffer, size, needed, returned);
#else
  return sp::PackPorts<Tch, sp::PortInfo1W, sp::PortInfo2W>(ports, level, buffer, size, needed, returned);
#endif
}

// Whether the spooler knows a port of this name (of any monitor).
bool PortExists(std::string_view name) {
#ifdef VEXELMON_9X
  // This build compares against the names in the registry; the other one asks the spooler.
  const auto names = ReadPortNames(nullptr);
  return names && std::find(names->begin(), names->end(), name) != names->end();
#else
  // A 4096-byte guess comes first. Only when the spooler reports that as too small does a second
  // call follow, with the size it asked for plus 4 spare bytes; other failures answer false.
  std::vector<uint8_t> block(4096);
  Dword needed = 0, count = 0;
  if (!sp::EnumPorts(nullptr, 2, block.data(), static_cast<Dword>(block.size()), &needed, &count)) {
    if (sp::GetLastError() != sp::kErrorInsufficientBuffer) return false;
    block.assign(static_cast<size_t>(needed) + 4, 0);
    if (!sp::EnumPorts(nullptr, 2, block.data(), static_cast<Dword>(block.size()), &needed, &count)) return false;
  }
  const std::u16string wanted = sp::Utf8ToUtf16(name);
  // The block starts with `count` records in a row. Names must match exactly, case included, and a
  // record without a name is skipped.
  for (Dword i = 0; i < count; ++i) {
    const auto* r = reinterpret_cast<const sp::PortInfo2W*>(block.data()) + i;
    if (r->pPortName && wanted == r->pPortName) return true;
  }
  return false;
#endif
}

// 1 when the port key was made; 0 when the port exists or the key cannot be made.
int CreatePortKey(Handle monitor, std::string_view name) {
  if (PortExists(name)) return 0;
  return CreatePortKeyIn(monitor, name) ? 1 : 0;
}

// Adds the one fixed port, kPortName, with default settings, and only on the local machine: a
// server name is refused. The key is made first because SetPortConfig stores its values in it, and
// the final result is that of the store.
Bool AddPortImpl(Handle monitor, const Tch* server) {
  if (server) {
    sp::SetLastError(sp::kErrorAccessDenied);
    return 0;
  }
  PORT_CONFIG config;
  InitPortConfig(config);
  const TString name = FromUtf8(kPortName);
  // InitPortConfig zeroed the field, so the copied name needs no terminator of its own.
  // SetPortConfig picks the port's key by this name.
  std::copy(name.begin(), name.end(), config.portName);
  // An existing port is a failure the caller can tell apart.
  if (PortExists(kPortName)) {
    sp::SetLastError(sp::kErrorAlreadyExists);
    return 0;
  }
  if (!CreatePortKey(monitor, kPortName)) return 0;
  return SetPortConfig(monitor, config);
}

Bool DeletePortImpl(Handle monitor, const Tch* server, const Tch* portName) {
  if (server) return 0;
  // The name passes the same check as in OpenPortImpl, so one holding a backslash, for example,
  // ends as an invalid parameter and does not reach the registry.
  const auto name = CheckPortName(sp::Bounded(portName, 256));
  if (!name) {
    sp::SetLastError(sp::kErrorInvalidParameter);
    return 0;
  }
  return DeletePortKeyIn(monitor, *name) ? 1 : 0;
}

// Legacy (no monitor handle) forms of the table.
Bool LegacyEnumPorts(Tch* server, Dword level, uint8_t* buffer, Dword size, Dword* needed, Dword* returned) {
  if (server) return 0;
  // The spooler passes no monitor handle to these forms; the registry root was given to
  // SetRegistryRoot by the initialize call that handed out the table.
  return EnumPortsImpl(nullptr, level, buffer, size, needed, returned);
}
Bool LegacyOpenPort(Tch* name, Handle* port) { return OpenPortImpl(nullptr, name, port); }
Bool LegacyAddPort(Tch* server, Handle, Tch*) { return AddPortImpl(nullptr, server); }
Bool LegacyDeletePort(Tch* server, Handle, Tch* portName) { return DeletePortImpl(nullptr, server, portName); }
// The 9x table has no slot for this one, hence the attribute.
[[maybe_unused]] Bool NoAddPortEx(Tch*, Dword, uint8_t*, Tch*) { return 0; }
Bool NoConfigurePort(Tch*, Handle, Tch*) { return 0; }

}  // namespace

#ifndef VEXELMON_9X
namespace {

// Marks a live Xcv record: XcvOpenPort stores it in `size` and ValidXcv tests for it. It is a
// fixed number, not sizeof(XCV_HANDLE), so both places must keep using this constant.
constexpr Dword kXcvTag = 524;

// One open Xcv channel. `monitor` selects the registry the commands work on, and `grantedAccess`,
// fixed at opening, decides whether they may change anything.
struct XCV_HANDLE {
  Dword size;
  Handle monitor;
  char16_t objectName[256];
  Dword grantedAccess;
};

Bool EnumPorts2(Handle monitor, char16_t*, Dword level, uint8_t* buffer, Dword size, Dword* needed, Dword* returned) {
  return EnumPortsImpl(monitor, level, buffer, size, needed, returned);
}
Bool OpenPort2(Handle monitor, char16_t* name, Handle* port) { return OpenPortImpl(monitor, name, port); }

Bool XcvOpenPort(Handle monitor, const char16_t* object, Dword granted, Handle* xcv) {
  if (!xcv) return 0;
  // make_unique zeroes the record, so a name of up to 255 units stays terminated in its 256-unit
  // field. The spooler holds the record as a bare handle until XcvClosePort takes it back.
  auto record = std::make_unique<XCV_HANDLE>();
  record->size = kXcvTag;
  record->monitor = monitor;
  const auto name = sp::Bounded(object, 255);
  std::copy(name.begin(), name.end(), record->objectName);
  record->grantedAccess = granted;
  *xcv = record.release();
  return 1;
}

// Null for a null handle or a record without the tag; XcvDataPort and XcvClosePort both go through
// here before using a handle.
XCV_HANDLE* ValidXcv(Handle xcv) {
  auto* record = static_cast<XCV_HANDLE*>(xcv);
  return record && record->size == kXcvTag ? record : nullptr;
}

// dladdr on a function of this library yields the library's own path, which MonitorUI reports
// because the port UI lives in the same module. Empty when the lookup fails.
std::u16string ModulePath() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&XcvOpenPort), &info) || !info.dli_fname) return {};
  std::u16string path = sp::Utf8ToUtf16(info.dli_fname);
  if (path.size() > 255) path.resize(255);
  return path;
}

// Runs one named command and returns its error code directly, 0 for success, without setting the
// last error itself. The three commands that change the registry need administer access; the
// queries do not.
Dword XcvDataPort(Handle xcv, const char16_t* command, uint8_t* input, Dword inputSize, uint8_t* output,
                  Dword outputSize, Dword* needed) {
  const XCV_HANDLE* record = ValidXcv(xcv);
  if (!record || !command) return sp::kErrorInvalidParameter;
  const std::u16string_view cmd = sp::Bounded(command, 64);
  const bool admin = record->grantedAccess & sp::kServerAccessAdminister;
  if (cmd == u"AddPort" || cmd == u"DeletePort" || cmd == u"SetConfig") {
    if (!admin) return sp::kErrorAccessDenied;
    if (cmd == u"SetConfig") {
      // The port is named inside the config block here, whereas AddPort and DeletePort take a bare
      // name as input.
      const auto config = ConfigFromXcvInput(input, inputSize);
      return config && SetPortConfig(record->monitor, *config) ? 0 : sp::kErrorInvalidParameter;
    }
    const auto name = PortNameFromXcvInput(input, inputSize);
    if (!name) return sp::kErrorInvalidParameter;
    const bool done =
        cmd == u"AddPort" ? CreatePortKey(record->monitor, *name) == 1 : DeletePortKeyIn(record->monitor, *name);
    return done ? 0 : sp::kErrorInvalidParameter;
  }
  if (cmd == u"MonitorUI") {
    if (!output) return sp::kErrorInsufficientBuffer;
    const std::u16string path = ModulePath();
    const Dword bytes = static_cast<Dword>((path.size() + 1) * 2);
    // The size goes out before the buffer is judged, so a caller whose buffer is too short learns
    // what to bring: a 20-unit path needs (20 + 1) * 2 = 42 bytes.
    if (needed) *needed = bytes;
    if (outputSize < bytes) return sp::kErrorInsufficientBuffer;
    std::memcpy(output, path.c_str(), bytes);
    return 0;
  }
  if (cmd == u"PortExists") {
    const auto name = PortNameFromXcvInput(input, inputSize);
    // The answer is inverted compared with the other commands: an error code means the port is
    // there, and 0 means it was not found. AddPortUI relies on this.
    return name && PortExists(*name) ? sp::kErrorPrinterAlreadyExists : 0;
  }
  if (cmd == u"GetConfig") {
    if (needed) *needed = sizeof(PORT_CONFIG);
    if (!output || outputSize < sizeof(PORT_CONFIG)) return sp::kErrorInsufficientBuffer;
    const auto name = PortNameFromXcvInput(input, inputSize);
    PORT_CONFIG config;
    if (!name || !GetPortConfig(record->monitor, *name, config)) return sp::kErrorInvalidParameter;
    std::memcpy(output, &config, sizeof config);
    return 0;
  }
  return sp::kErrorInvalidParameter;
}

// Takes ownership back from the handle; the record is freed when this returns. A handle that fails
// the check gives 0 and frees nothing.
Bool XcvClosePort(Handle xcv) {
  std::unique_ptr<XCV_HANDLE> record(ValidXcv(xcv));
  return record ? 1 : 0;
}

// InitializePrintMonitor2 allocates nothing for the monitor handle, so there is nothing to
// release.
void Shutdown(Handle) {}

// Port UI: the monitor is its own user-interface library.
bool BuildXcvName(std::u16string& out, const char16_t* server, std::u16string_view kind, const char16_t* object) {
  const auto s = sp::Bounded(server, 256), o = sp::Bounded(object, 256);
  // The 6 covers the backslash, comma, space and terminator with two to spare. With XcvMonitor (10
  // units), server and object may share 240.
  if (s.size() + kind.size() + o.size() + 6 > 256) return false;
  out.clear();
  // Server \\srv and object Mon give "\\srv\,XcvMonitor Mon"; without a server the name starts at
  // the comma.
  if (server) out.append(s).append(u"\\");
  out.append(u",").append(kind).append(u" ").append(o);
  return true;
}

// Sends one Xcv command; false when the call itself failed, else `status`.
bool CallXcvData(Handle printer, const char16_t* command, const void* input, Dword inputSize, Dword& status) {
  Dword needed = 0;
  // No output buffer is passed, so this fits only commands whose whole answer is the status;
  // MonitorUI and GetConfig would answer kErrorInsufficientBuffer.
  return sp::XcvData(printer, command, static_cast<const uint8_t*>(input), inputSize, nullptr, 0, &needed, &status);
}

// Adds the port over the Xcv channel instead of touching the registry here, so it also serves a
// remote server. The order is PortExists, AddPort, then SetConfig, which writes into the key
// AddPort made.
Bool AddPortUI(const char16_t* server, Handle, const char16_t* monitorName, char16_t** portNameOut) {
  std::u16string name;
  if (!BuildXcvName(name, server, u"XcvMonitor", monitorName)) return 0;
  SpoolerPrinter printer(name, sp::kServerAccessAdminister);
  if (!printer) return 0;
  PORT_CONFIG config;
  InitPortConfig(config);
  const std::u16string port = sp::Utf8ToUtf16(kPortName);
  std::copy(port.begin(), port.end(), config.portName);
  // Xcv sizes are in bytes and include the terminator: a 5-unit name is sent as 12.
  const Dword portBytes = static_cast<Dword>((port.size() + 1) * 2);
  Dword status = 0;
  // The monitor's answers count: an existing port is reported, not added again.
  if (!CallXcvData(printer.get(), u"PortExists", port.c_str(), portBytes, status)) return 0;
  if (status == sp::kErrorPrinterAlreadyExists) {
    sp::SetLastError(sp::kErrorAlreadyExists);
    return 0;
  }
  if (!CallXcvData(printer.get(), u"AddPort", port.c_str(), portBytes, status) || status != 0) {
    // A nonzero status is the monitor's own refusal and becomes the last error; with a zero status
    // the call itself failed, and the last error is left as it stands.
    if (status) sp::SetLastError(status);
    return 0;
  }
  if (!CallXcvData(printer.get(), u"SetConfig", &config, sizeof config, status) || status != 0) {
    if (status) sp::SetLastError(status);
    return 0;
  }
  if (portNameOut) {
    // calloc zeroes all 256 units, which leaves the copied name terminated.
    auto* out = static_cast<char16_t*>(std::calloc(256, sizeof(char16_t)));  // the caller frees it
    if (!out) {
      sp::SetLastError(sp::kErrorNotEnoughMemory);
      return 0;
    }
    std::copy(port.begin(), port.end(), out);
    *portNameOut = out;
  }
  return 1;
}

Bool ConfigurePortUI(const char16_t* server, Handle, const char16_t* portName) {
  std::u16string name;
  if (!BuildXcvName(name, server, u"XcvPort", portName)) return 0;
  SpoolerPrinter printer(name, sp::kServerAccessAdminister);
  return 0;  // the port has no settings dialog
}

Bool DeletePortUI(const char16_t* server, Handle, const char16_t* portName) {
  std::u16string name;
  if (!BuildXcvName(name, server, u"XcvPort", portName)) return 0;
  SpoolerPrinter printer(name, sp::kServerAccessAdminister);
  if (!printer) return 0;
  const auto port = sp::Bounded(portName, 256);
  // The bounded view need not end in a terminator, and the byte count sent below includes one, so
  // the name is copied into a string first.
  const std::u16string input(port);
  // Success only when the monitor really deleted the port.
  Dword status = sp::kErrorInvalidParameter;
  if (!CallXcvData(printer.get(), u"DeletePort", input.c_str(), static_cast<Dword>((input.size() + 1) * 2), status))
    return 0;
  if (status) sp::SetLastError(status);
  return status == 0 ? 1 : 0;
}

// The entries are positional and must follow the order of Monitor2. The null slots after ClosePort
// include adding and deleting a port, which this table serves through XcvDataPort instead.
sp::Monitor2 g_monitor2{sizeof(sp::Monitor2), EnumPorts2,  OpenPort2,   nullptr,      StartDocPort, WritePort, ReadPort,
                        EndDocPort,           ClosePort,   nullptr,     nullptr,      nullptr,      nullptr,   nullptr,
                        SetPortTimeOuts,      XcvOpenPort, XcvDataPort, XcvClosePort, Shutdown};

// The size is that of the inner MonitorNt, not of this wrapper; the other two tables give their
// own full size.
sp::MonitorEx g_monitorEx{sizeof(sp::MonitorNt),
                          sp::MonitorNt{{LegacyEnumPorts, LegacyOpenPort, nullptr, StartDocPort, WritePort, ReadPort,
                                         EndDocPort, ClosePort, LegacyAddPort},
                                        NoAddPortEx,
                                        NoConfigurePort,
                                        LegacyDeletePort,
                                        nullptr,
                                        SetPortTimeOuts}};

sp::MonitorUi g_monitorUi{sizeof(sp::MonitorUi), AddPortUI, ConfigurePortUI, DeletePortUI};

}  // namespace
#endif

}  // namespace vexelmon

#define VEXELMON_EXPORT extern "C" __attribute__((visibility("default")))

VEXELMON_EXPORT platform::spooler::Bool DllEntryPoint(void*, platform::spooler::Dword, void*) { return 1; }
VEXELMON_EXPORT platform::spooler::Bool DllMain(void* module, platform::spooler::Dword reason, void* reserved) {
  return DllEntryPoint(module, reason, reserved);
}

#ifndef VEXELMON_9X
VEXELMON_EXPORT platform::spooler::Monitor2* InitializePrintMonitor2(platform::spooler::MonitorInit* init,
                                                                     platform::spooler::Handle* monitor) {
  // The init block itself serves as the monitor handle, so it comes back as `monitor` in each
  // later call and has to stay valid that long.
  if (!init || !monitor || !init->pMonitorReg) return nullptr;
  *monitor = init;
  return &vexelmon::g_monitor2;
}

VEXELMON_EXPORT platform::spooler::MonitorEx* InitializePrintMonitor(const char16_t* registryRoot) {
  // Reading up to 257 units lets an overlong root show itself: one of 300 arrives longer than 255
  // and is refused, not silently cut to a different key.
  const auto root = platform::spooler::Bounded(registryRoot, 257);
  if (root.size() > 255 || !vexelmon::SetRegistryRoot(vexelmon::ToUtf8(root))) return nullptr;
  return &vexelmon::g_monitorEx;
}

VEXELMON_EXPORT platform::spooler::MonitorUi* InitializePrintMonitorUI() { return &vexelmon::g_monitorUi; }
#else
// The caller supplies the table here. It is filled only after the root was accepted, so a failure
// leaves it untouched.
VEXELMON_EXPORT platform::spooler::Bool InitializeMonitorEx(const char* registryRoot,
                                                            platform::spooler::Monitor9x* table) {
  using namespace vexelmon;
  const auto root = platform::spooler::Bounded(registryRoot, 257);
  if (!table || root.size() > 255 || !SetRegistryRoot(root)) return 0;
  *table = platform::spooler::Monitor9x{{LegacyEnumPorts, LegacyOpenPort, nullptr, StartDocPort, WritePort, ReadPort,
                                         EndDocPort, ClosePort, LegacyAddPort},
                                        NoConfigurePort,
                                        LegacyDeletePort,
                                        nullptr,
                                        SetPortTimeOuts};
  return 1;
}
#endif
