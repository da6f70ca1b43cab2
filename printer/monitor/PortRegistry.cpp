/*
 * Reads and writes the port keys along one of two paths, and the monitor handle decides which. A
 * handle that is not null is taken as the MonitorInit record, and its registry callbacks work
 * below hckRegistryRoot. A null handle goes straight to HKLM, below the root that SetRegistryRoot
 * stored, so that call must come before the first direct access. The root is the one state kept
 * between calls, and a mutex guards it. Keys are opened anew in each call and closed again when it
 * returns.
 */
#include "printer/monitor/PortRegistry.h"

#include <cstring>
#include <mutex>

#include "platform/registry/Registry.h"
#include "platform/spooler/Utf16.h"

namespace vexelmon {
namespace {

using platform::RegistryKey;
using platform::RegRoot;
using platform::spooler::MonitorInit;
using platform::spooler::Utf16ToUtf8;
using platform::spooler::Utf8ToUtf16;

std::mutex g_rootMutex;
std::string g_root;

// Returns a copy, so the caller builds its path after the lock is released.
std::string Root() {
  std::lock_guard lock(g_rootMutex);
  return g_root;
}

// A key opened through the spooler's callbacks, closed on every path.
class CallbackKey {
 public:
  CallbackKey(const MonitorInit* init, Handle key) : init_(init), key_(key) {}
  ~CallbackKey() {
    if (key_) init_->pMonitorReg->fpCloseKey(key_, init_->hSpooler);
  }
  // A copy would close the same handle twice. With no copy or move, Open and Create have to build
  // the object inside the optional with std::in_place.
  CallbackKey(const CallbackKey&) = delete;
  CallbackKey& operator=(const CallbackKey&) = delete;
  [[nodiscard]] Handle get() const { return key_; }

  static std::optional<CallbackKey> Open(const MonitorInit* init, Handle parent, std::string_view sub, Dword access) {
    Handle key = nullptr;
    const std::u16string name = Utf8ToUtf16(sub);
    if (init->pMonitorReg->fpOpenKey(parent, name.c_str(), access, &key, init->hSpooler) != 0 || !key)
      return std::nullopt;
    return std::optional<CallbackKey>(std::in_place, init, key);
  }
  static std::optional<CallbackKey> Create(const MonitorInit* init, Handle parent, std::string_view sub) {
    Handle key = nullptr;
    Dword disposition = 0;
    const std::u16string name = Utf8ToUtf16(sub);
    // The disposition is not passed on, so a caller cannot tell a new key from one that was there
    // before.
    if (init->pMonitorReg->fpCreateKey(parent, name.c_str(), 0, platform::spooler::kKeyAllAccess, nullptr, &key,
                                       &disposition, init->hSpooler) != 0 ||
        !key)
      return std::nullopt;
    return std::optional<CallbackKey>(std::in_place, init, key);
  }

 private:
  const MonitorInit* init_;
  Handle key_;
};

const MonitorInit* Init(Handle monitor) { return static_cast<const MonitorInit*>(monitor); }

// Joins without a stray separator: root "A" and sub "Ports" give "A\Ports", an empty root gives
// "Ports", and an empty sub gives the root alone.
std::string DirectPath(std::string_view sub) {
  std::string root = Root();
  if (sub.empty()) return root;
  return root.empty() ? std::string(sub) : root + "\\" + std::string(sub);
}

std::optional<RegistryKey> DirectOpen(std::string_view sub) {
  std::error_code ec;
  return RegistryKey::Open(RegRoot::kLocalMachine, DirectPath(sub), ec);
}

std::string PortPath(std::string_view port) { return "Ports\\" + std::string(port); }

// Asks twice: first without a buffer for type and size, then for the data. The size counts bytes,
// so an odd one cannot be UTF-16 and is refused; 34 bytes become 17 units. The limit of 4096 bytes
// keeps a stored value from dictating a huge allocation.
std::optional<std::u16string> QueryString(const MonitorInit* init, Handle key, const char16_t* name) {
  Dword type = 0, size = 0;
  if (init->pMonitorReg->fpQueryValue(key, name, &type, nullptr, &size, init->hSpooler) != 0 ||
      type != platform::spooler::kRegSz || size % 2 || size > 4096)
    return std::nullopt;
  std::u16string text(size / 2, u'\0');
  if (init->pMonitorReg->fpQueryValue(key, name, &type, reinterpret_cast<uint8_t*>(text.data()), &size,
                                      init->hSpooler) != 0)
    return std::nullopt;
  return std::u16string(platform::spooler::Bounded(text.c_str(), text.size()));
}

// A value of another type or size counts as absent, so the caller never takes foreign bytes for a
// number.
std::optional<Dword> QueryDword(const MonitorInit* init, Handle key, const char16_t* name) {
  Dword type = 0, size = 4, value = 0;
  if (init->pMonitorReg->fpQueryValue(key, name, &type, reinterpret_cast<uint8_t*>(&value), &size, init->hSpooler) !=
          0 ||
      type != platform::spooler::kRegDword || size != 4)
    return std::nullopt;
  return value;
}

}  // namespace

// 255 characters pass. At 256 the call returns before it takes the lock, and the earlier root
// stays in force.
bool SetRegistryRoot(std::string_view root) {
  if (root.size() > 255) return false;
  std::lock_guard lock(g_rootMutex);
  g_root = root;
  return true;
}

// An empty list means that "Ports" opened but has no keys below it, which differs from nullopt.
std::optional<std::vector<std::string>> ReadPortNames(Handle monitor) {
  if (!monitor) {
    auto ports = DirectOpen("Ports");
    if (!ports) return std::nullopt;
    return ports->SubKeys();
  }
  const MonitorInit* init = Init(monitor);
  auto ports = CallbackKey::Open(init, init->hckRegistryRoot, "Ports", platform::spooler::kKeyRead);
  if (!ports) return std::nullopt;
  std::vector<std::string> names;
  for (Dword i = 0;; ++i) {
    char16_t name[256];
    // Reset in each round, because the callback overwrites it with the length of the name it
    // returned.
    Dword chars = 256;
    if (init->pMonitorReg->fpEnumKey(ports->get(), i, name, &chars, nullptr, init->hSpooler) != 0) break;
    names.push_back(Utf16ToUtf8(platform::spooler::Bounded(name, std::min<Dword>(chars, 255))));
  }
  return names;
}

std::optional<std::string> ReadPortDescription(Handle monitor, std::string_view port) {
  if (!monitor) {
    auto key = DirectOpen(PortPath(port));
    if (!key) return std::nullopt;
    return key->GetString("Description");
  }
  const MonitorInit* init = Init(monitor);
  auto key = CallbackKey::Open(init, init->hckRegistryRoot, PortPath(port), platform::spooler::kKeyRead);
  if (!key) return std::nullopt;
  auto text = QueryString(init, key->get(), u"Description");
  if (!text) return std::nullopt;
  return Utf16ToUtf8(*text);
}

bool PortKeyOpens(Handle monitor, std::string_view port) {
  if (!monitor) return DirectOpen(PortPath(port)).has_value();
  const MonitorInit* init = Init(monitor);
  return CallbackKey::Open(init, init->hckRegistryRoot, PortPath(port), platform::spooler::kKeyRead).has_value();
}

// The callback path creates "Ports" first and keeps it open as the parent of the port's key; the
// direct path hands over the whole path at once.
bool CreatePortKeyIn(Handle monitor, std::string_view port) {
  if (!monitor) {
    std::error_code ec;
    return RegistryKey::Create(RegRoot::kLocalMachine, DirectPath(PortPath(port)), ec).has_value();
  }
  const MonitorInit* init = Init(monitor);
  auto ports = CallbackKey::Create(init, init->hckRegistryRoot, "Ports");
  return ports && CallbackKey::Create(init, ports->get(), port).has_value();
}

bool DeletePortKeyIn(Handle monitor, std::string_view port) {
  if (!monitor) {
    auto ports = DirectOpen("Ports");
    return ports && !ports->DeleteSubKey(port, true);
  }
  const MonitorInit* init = Init(monitor);
  auto ports = CallbackKey::Open(init, init->hckRegistryRoot, "Ports", platform::spooler::kKeyAllAccess);
  if (!ports) return false;
  const std::u16string name = Utf8ToUtf16(port);
  return init->pMonitorReg->fpDeleteKey(ports->get(), name.c_str(), init->hSpooler) == 0;
}

// Opens the key but does not create it, so the port must exist. ShowState goes first, and if it
// fails TimeOut is not attempted.
bool WritePortSettings(Handle monitor, std::string_view port, Dword showState, Dword timeOut) {
  if (!monitor) {
    auto key = DirectOpen(PortPath(port));
    // SetDword returns an error value, so "not" means success here.
    return key && !key->SetDword("ShowState", showState) && !key->SetDword("TimeOut", timeOut);
  }
  const MonitorInit* init = Init(monitor);
  auto key = CallbackKey::Open(init, init->hckRegistryRoot, PortPath(port), platform::spooler::kKeyWrite);
  if (!key) return false;
  auto set = [&](const char16_t* name, Dword value) {
    return init->pMonitorReg->fpSetValue(key->get(), name, platform::spooler::kRegDword,
                                         reinterpret_cast<const uint8_t*>(&value), 4, init->hSpooler) == 0;
  };
  return set(u"ShowState", showState) && set(u"TimeOut", timeOut);
}

// The outer nullopt says that the port's key did not open; an inner one says that only this value
// is missing or unusable, so the caller can apply a default to each separately.
std::optional<std::pair<std::optional<Dword>, std::optional<Dword>>> ReadPortSettings(Handle monitor,
                                                                                      std::string_view port) {
  if (!monitor) {
    auto key = DirectOpen(PortPath(port));
    if (!key) return std::nullopt;
    return std::make_pair(key->GetDword("ShowState"), key->GetDword("TimeOut"));
  }
  const MonitorInit* init = Init(monitor);
  auto key = CallbackKey::Open(init, init->hckRegistryRoot, PortPath(port), platform::spooler::kKeyRead);
  if (!key) return std::nullopt;
  return std::make_pair(QueryDword(init, key->get(), u"ShowState"), QueryDword(init, key->get(), u"TimeOut"));
}

}  // namespace vexelmon
