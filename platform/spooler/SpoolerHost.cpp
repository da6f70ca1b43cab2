/*
 * Runs a port monitor inside this process and mediates between it and the in-memory printers and
 * jobs. Load opens the library, claims the single host slot, installs the service and only then
 * calls the monitor's initialiser, because that code may already call back. PrintJob copies names
 * under mutex_ and drives the port table unlocked, since GetJob, SetJob and XcvData re-enter the
 * same object and lock mutex_ themselves. Registry callbacks work on path handles and answer with
 * Win32 codes, while the spooler calls return false and set a last error.
 */
#include "platform/spooler/SpoolerHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/registry/Registry.h"
#include "platform/spooler/Utf16.h"

namespace platform::spooler {

// The handle is null when dlopen failed. With RTLD_NODELETE, dlclose drops the reference but
// leaves the code mapped.
SpoolerHost::Library::~Library() {
  if (handle) ::dlclose(handle);
}

// Yields null for a missing export, so callers test the result before calling it. The handle must
// be loaded first: on glibc a null handle makes dlsym search the default scope instead of this
// library.
template <class Fn>
Fn SpoolerHost::Library::Symbol(const char* name) const {
  return reinterpret_cast<Fn>(::dlsym(handle, name));
}

namespace {

// Claimed by compare-exchange in Load and released in the destructor, which is what limits the
// process to one live host.
std::atomic<SpoolerHost*> g_host{nullptr};

// A key handle of the registry callbacks: the key's path below HKLM.
struct RegHandle {
  // No registry key stays open behind a handle. The callbacks reopen the key by path, so a key
  // deleted meanwhile shows up as an error from the next call that uses it.
  std::string path;
};

// A null or empty subKey yields the base itself. Base "A" with subKey "B" gives "A\B", and an
// empty base adds no leading separator.
std::string Join(const std::string& base, const char16_t* subKey) {
  const std::string sub = Utf16ToUtf8(Bounded(subKey, 4096));
  if (sub.empty()) return base;
  return base.empty() ? sub : base + "\\" + sub;
}

// Win32 codes: 2 is file not found and 5 is access denied. Any failure other than a missing entry
// is reported as 5.
int32_t ToWin32(const std::error_code& ec) {
  if (!ec) return 0;
  if (ec == std::errc::no_such_file_or_directory) return 2;
  return 5;
}

// Opens before creating, because the disposition must tell an existing key (2) from a new one (1).
// On failure neither *disposition nor *result is written.
int32_t RegCreateKey(Handle parent, const char16_t* subKey, Dword, Dword, void*, Handle* result, Dword* disposition,
                     Handle) {
  if (!parent || !result) return static_cast<int32_t>(kErrorInvalidParameter);
  const std::string path = Join(static_cast<RegHandle*>(parent)->path, subKey);
  std::error_code ec;
  const bool existed = RegistryKey::Open(RegRoot::kLocalMachine, path, ec).has_value();
  if (!RegistryKey::Create(RegRoot::kLocalMachine, path, ec)) return ToWin32(ec);
  if (disposition) *disposition = existed ? 2 : 1;
  *result = new RegHandle{path};  // owned by the monitor until RegCloseKey  NOLINT
  return 0;
}

// Unlike RegCreateKey, a missing key is an error here (2). The opened key serves only as an
// existence check; the monitor receives just the path.
int32_t RegOpenKey(Handle parent, const char16_t* subKey, Dword, Handle* result, Handle) {
  if (!parent || !result) return static_cast<int32_t>(kErrorInvalidParameter);
  const std::string path = Join(static_cast<RegHandle*>(parent)->path, subKey);
  std::error_code ec;
  if (!RegistryKey::Open(RegRoot::kLocalMachine, path, ec)) return ToWin32(ec);
  *result = new RegHandle{path};  // NOLINT: freed by RegCloseKey, the callback contract
  return 0;
}

// Takes ownership back and frees the handle; null is harmless. The root handle in init_ belongs to
// the host, whose destructor deletes it, so it must not be closed through here.
int32_t RegCloseKey(Handle key, Handle) {
  std::unique_ptr<RegHandle> owned(static_cast<RegHandle*>(key));
  return 0;
}

// The parent is opened and asked to delete the child by name. Handles still held on the child
// remain allocated and need their own RegCloseKey.
int32_t RegDeleteKey(Handle parent, const char16_t* subKey, Handle) {
  if (!parent) return static_cast<int32_t>(kErrorInvalidParameter);
  std::error_code ec;
  auto key = RegistryKey::Open(RegRoot::kLocalMachine, static_cast<RegHandle*>(parent)->path, ec);
  if (!key) return ToWin32(ec);
  return ToWin32(key->DeleteSubKey(Utf16ToUtf8(Bounded(subKey, 4096))));
}

// The subkey list is read anew on each call, so adding or deleting keys between calls can shift
// what an index refers to. A monitor walks the index up from 0 until it gets 259.
int32_t RegEnumKey(Handle key, Dword index, char16_t* name, Dword* nameChars, void*, Handle) {
  if (!key || !name || !nameChars) return static_cast<int32_t>(kErrorInvalidParameter);
  std::error_code ec;
  auto k = RegistryKey::Open(RegRoot::kLocalMachine, static_cast<RegHandle*>(key)->path, ec);
  if (!k) return ToWin32(ec);
  const auto subKeys = k->SubKeys();
  if (index >= subKeys.size()) return 259;  // no more items
  const std::u16string text = Utf8ToUtf16(subKeys[index]);
  // The capacity counts the terminator, but the length returned on success does not. For "LPT1" a
  // capacity of 4 fails and reports 5, while a capacity of 5 succeeds and reports 4.
  if (text.size() + 1 > *nameChars) {
    *nameChars = static_cast<Dword>(text.size() + 1);
    return 234;  // more data
  }
  std::copy(text.begin(), text.end(), name);
  name[text.size()] = 0;
  *nameChars = static_cast<Dword>(text.size());
  return 0;
}

// Accepts just two shapes: a DWORD of exactly 4 bytes, and a string with an even byte count. Other
// types or sizes get invalid parameter and nothing is stored.
int32_t RegSetValue(Handle key, const char16_t* valueName, Dword type, const uint8_t* data, Dword size, Handle) {
  if (!key || (!data && size)) return static_cast<int32_t>(kErrorInvalidParameter);
  std::error_code ec;
  auto k = RegistryKey::Open(RegRoot::kLocalMachine, static_cast<RegHandle*>(key)->path, ec);
  if (!k) return ToWin32(ec);
  const std::string name = Utf16ToUtf8(Bounded(valueName, 4096));
  if (type == kRegDword && size == 4) {
    Dword v;
    // Copied bytewise because the monitor's buffer need not be aligned for a Dword.
    std::memcpy(&v, data, 4);
    return ToWin32(k->SetDword(name, v));
  }
  if (type == kRegSz && size % 2 == 0) {
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, size);
    // The text is cut at its first zero, so a terminator counted in size is not stored as part of
    // the value.
    return ToWin32(k->SetString(name, Utf16ToUtf8(Bounded(text.c_str(), text.size()))));
  }
  return static_cast<int32_t>(kErrorInvalidParameter);
}

// Sizes are in bytes. A null data pointer is a size query that returns 0 with *size set; a buffer
// that is too small returns 234 with the needed size and copies nothing.
int32_t RegQueryValue(Handle key, const char16_t* valueName, Dword* type, uint8_t* data, Dword* size, Handle) {
  if (!key || !size) return static_cast<int32_t>(kErrorInvalidParameter);
  std::error_code ec;
  auto k = RegistryKey::Open(RegRoot::kLocalMachine, static_cast<RegHandle*>(key)->path, ec);
  if (!k) return ToWin32(ec);
  const std::string name = Utf16ToUtf8(Bounded(valueName, 4096));
  std::string bytes;
  Dword kind;
  if (auto s = k->GetString(name)) {
    // The terminator is counted in the returned size: "AB" becomes 3 units, so *size is 6.
    const std::u16string text = Utf8ToUtf16(*s) + u'\0';
    bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    kind = kRegSz;
  } else if (auto d = k->GetDword(name)) {
    bytes.assign(reinterpret_cast<const char*>(&*d), 4);
    kind = kRegDword;
  } else {
    return 2;
  }
  if (type) *type = kind;
  // The caller's capacity has to be saved first, because the next line overwrites *size with the
  // needed size.
  const Dword room = *size;
  *size = static_cast<Dword>(bytes.size());
  if (!data) return 0;
  if (room < bytes.size()) return 234;
  std::memcpy(data, bytes.data(), bytes.size());
  return 0;
}

template <class Ch>
std::basic_string<Ch> Convert(const std::u16string& text) {
  if constexpr (std::is_same_v<Ch, char>)
    return Utf16ToUtf8(text);
  else
    return text;
}

}  // namespace

// On each failure after construction the unique_ptr destroys the host, so the destructor has to
// cope with a partly built object.
std::unique_ptr<SpoolerHost> SpoolerHost::Load(const std::filesystem::path& library, MonitorForm form,
                                               const std::string& registryRoot, std::error_code& ec) {
  ec.clear();
  std::unique_ptr<SpoolerHost> host(new SpoolerHost(form));
  host->library_ = std::make_unique<Library>();
  // A monitor's threads may outlive the host (the reaper of a job processor
  // that runs on after its time-out), so its code is never unmapped.
  host->library_->handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!host->library_->handle) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return nullptr;
  }
  SpoolerHost* expected = nullptr;
  // Only one host can own the callbacks. The loser returns busy before touching the installed
  // service.
  if (!g_host.compare_exchange_strong(expected, host.get())) {
    ec = std::make_error_code(std::errc::device_or_resource_busy);
    return nullptr;
  }
  // Must come before Initialise, so that a monitor calling the spooler during its own
  // initialisation finds a service.
  InstallSpoolerService(host.get());
  if (!host->Initialise(registryRoot, ec)) return nullptr;
  return host;
}

// A library exporting several initialisers is classed by the first match, so the order of the
// tests matters. Probing really loads the library: its static constructors run and it stays mapped
// afterwards.
std::optional<MonitorForm> SpoolerHost::FormOf(const std::filesystem::path& library) {
  Library lib;
  lib.handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib.handle) return std::nullopt;
  if (lib.Symbol<void*>("InitializePrintMonitor2")) return MonitorForm::kMonitor2;
  if (lib.Symbol<void*>("InitializePrintMonitor")) return MonitorForm::kMonitorEx;
  if (lib.Symbol<void*>("InitializeMonitorEx")) return MonitorForm::kMonitor9x;
  return std::nullopt;
}

// Also runs for hosts that failed in Load, hence the null tests on the table.
SpoolerHost::~SpoolerHost() {
  if (table2_ && table2_->pfnShutdown) table2_->pfnShutdown(monitorHandle_);
  {
    std::lock_guard lock(mutex_);
    for (auto& [h, p] : handles_)
      if (p->xcv && table2_) table2_->pfnXcvClosePort(p->xcv);
    handles_.clear();
  }
  library_.reset();
  delete static_cast<RegHandle*>(init_.hckRegistryRoot);  // NOLINT: created in Initialise
  SpoolerHost* self = this;
  // A host that lost the claim in Load gets here too. Its exchange fails, which leaves the running
  // host's service installed.
  if (g_host.compare_exchange_strong(self, nullptr)) InstallSpoolerService(nullptr);
}

// Looks up the initialiser for the chosen form and lets it deliver the function table. A missing
// export and a refusing monitor both end in invalid_argument.
bool SpoolerHost::Initialise(const std::string& registryRoot, std::error_code& ec) {
  registryRoot_ = registryRoot;
  switch (form_) {
    case MonitorForm::kMonitor2: {
      auto init2 = library_->Symbol<InitializePrintMonitor2Fn>("InitializePrintMonitor2");
      auto initUi = library_->Symbol<InitializePrintMonitorUIFn>("InitializePrintMonitorUI");
      if (!init2) break;
      std::error_code regError;
      // Creates the root ahead of the monitor's first access. A failure is not reported here; it
      // surfaces through the monitor's own registry calls.
      RegistryKey::Create(RegRoot::kLocalMachine, registryRoot, regError);
      reg_ = MonitorReg{sizeof(MonitorReg), RegCreateKey, RegOpenKey,  RegCloseKey,
                        RegDeleteKey,       RegEnumKey,   RegSetValue, RegQueryValue};
      // init_ and reg_ are members, so pointers the monitor keeps to them stay valid as long as
      // the host lives.
      init_ = MonitorInit{sizeof(MonitorInit), this, new RegHandle{registryRoot}, &reg_, 1, nullptr};  // NOLINT
      table2_ = init2(&init_, &monitorHandle_);
      // The UI table is optional: without the export ui_ stays null and loading still succeeds.
      if (initUi) ui_ = initUi();
      if (table2_) return true;
      break;
    }
    case MonitorForm::kMonitorEx: {
      auto init = library_->Symbol<InitializePrintMonitorFn>("InitializePrintMonitor");
      if (!init) break;
      // This text lives only for the duration of the call, so the monitor has to copy it if it
      // needs it later.
      const std::u16string root = Utf8ToUtf16(registryRoot);
      tableEx_ = init(root.c_str());
      if (tableEx_) return true;
      break;
    }
    case MonitorForm::kMonitor9x: {
      auto init = library_->Symbol<InitializeMonitorExFn>("InitializeMonitorEx");
      // This form fills a table owned by the host instead of returning a pointer to its own.
      if (init && init(registryRoot.c_str(), &table9x_)) return true;
      break;
    }
  }
  ec = std::make_error_code(std::errc::invalid_argument);
  return false;
}

// Adding a known name replaces its port. A job already printing keeps the port it copied at its
// start.
void SpoolerHost::AddPrinter(const std::u16string& printerName, const std::u16string& portName) {
  std::lock_guard lock(mutex_);
  printers_[printerName] = portName;
}

// The printer name is not checked here; an unknown one makes PrintJob return an unopened run.
Dword SpoolerHost::SubmitJob(const std::u16string& printerName, const std::u16string& user,
                             const std::u16string& machine, const std::u16string& document) {
  std::lock_guard lock(mutex_);
  const Dword id = nextJob_++;
  jobs_[id].info = JobInfo{printerName, machine, user, document, 0};
  return id;
}

bool SpoolerHost::AddJob(Dword jobId, const std::u16string& printerName, const std::u16string& user,
                         const std::u16string& machine, const std::u16string& document) {
  std::lock_guard lock(mutex_);
  if (jobs_.contains(jobId)) return false;
  jobs_[jobId].info = JobInfo{printerName, machine, user, document, 0};
  // Keeps SubmitJob clear of foreign ids. With nextJob_ at 3, adding job 40 moves it to 41; adding
  // job 7 afterwards leaves it at 41.
  nextJob_ = std::max(nextJob_, jobId + 1);
  return true;
}

// Returns a copy, so the caller can read it while the monitor goes on changing the job.
std::optional<JobRecord> SpoolerHost::Job(Dword jobId) const {
  std::lock_guard lock(mutex_);
  const auto it = jobs_.find(jobId);
  if (it == jobs_.end()) return std::nullopt;
  return it->second;
}

void SpoolerHost::AddForeignPort(const PortEntry& port) {
  std::lock_guard lock(mutex_);
  foreignPorts_.push_back(port);
}

namespace {

// One routine serves the three forms: Ch picks wide or narrow text and Table the function table. A
// failed open returns at once with nothing to close; a failed start skips writing and ending but
// still closes the port.
template <class Ch, class Table>
JobRun RunOnPort(const Table& table, Handle monitor, bool withMonitor, const std::basic_string<Ch>& port,
                 const std::basic_string<Ch>& printer, Dword jobId, const std::basic_string<Ch>& document,
                 const SpoolerHost::BlockSource& nextBlock) {
  JobRun run;
  Handle handle = nullptr;
  // Local copies, because the table's functions take mutable text pointers.
  std::basic_string<Ch> portName = port;
  if constexpr (std::is_same_v<Table, Monitor2>)
    run.opened = withMonitor && table.pfnOpenPort(monitor, portName.data(), &handle);
  else
    run.opened = table.pfnOpenPort(portName.data(), &handle);
  if (!run.opened) return run;
  std::basic_string<Ch> printerName = printer, docName = document;
  DocInfo1<Ch> doc{docName.data(), nullptr, nullptr};
  run.started = table.pfnStartDocPort(handle, printerName.data(), jobId, 1, reinterpret_cast<uint8_t*>(&doc));
  // Read at once, before ClosePort can overwrite the thread's last error.
  if (!run.started) run.startError = GetLastError();
  if (run.started) {
    // An empty block causes no write. A port that takes nothing loses the rest of that block only;
    // the next block is still fetched and offered.
    for (std::string rest; nextBlock(rest);) {
      size_t offset = 0;
      // A spooler repeats the rest of a block the monitor took in part, and
      // gives up on a port that takes nothing.
      while (offset < rest.size()) {
        Dword written = 0;
        table.pfnWritePort(handle, reinterpret_cast<uint8_t*>(rest.data() + offset),
                           static_cast<Dword>(rest.size() - offset), &written);
        // Progress is judged by this count, not by WritePort's return value. If 6 of 10 bytes are
        // taken, the next call offers the remaining 4, and the list holds 6 and 4.
        run.written.push_back(written);
        if (written == 0) break;
        // The clamp keeps offset within the block even if a monitor reports more bytes than it was
        // offered.
        offset += std::min<size_t>(written, rest.size() - offset);
      }
    }
    run.ended = table.pfnEndDocPort(handle);
  }
  run.closed = table.pfnClosePort(handle);
  return run;
}

}  // namespace

JobRun SpoolerHost::PrintJob(Dword jobId, const std::vector<std::string>& blocks) {
  size_t next = 0;
  // Capturing locals by reference works because the other overload finishes the job before it
  // returns.
  return PrintJob(jobId, [&blocks, &next](std::string& block) {
    if (next == blocks.size()) return false;
    block = blocks[next++];
    return true;
  });
}

// An unknown job or printer gives a default JobRun with opened false.
JobRun SpoolerHost::PrintJob(Dword jobId, const BlockSource& nextBlock) {
  std::u16string printer, port, document;
  {
    // The lock ends with this block. Holding it while driving the port would deadlock as soon as
    // the monitor called GetJob or SetJob, since mutex_ is not recursive.
    std::lock_guard lock(mutex_);
    const auto job = jobs_.find(jobId);
    if (job == jobs_.end()) return {};
    printer = job->second.info.printerName;
    document = job->second.info.document;
    const auto p = printers_.find(printer);
    if (p == printers_.end()) return {};
    port = p->second;
  }
  switch (form_) {
    case MonitorForm::kMonitor2:
      return RunOnPort<char16_t>(*table2_, monitorHandle_, true, port, printer, jobId, document, nextBlock);
    case MonitorForm::kMonitorEx:
      return RunOnPort<char16_t>(tableEx_->Monitor, nullptr, false, port, printer, jobId, document, nextBlock);
    case MonitorForm::kMonitor9x:
      return RunOnPort<char>(table9x_, nullptr, false, Utf16ToUtf8(port), Utf16ToUtf8(printer), jobId,
                             Utf16ToUtf8(document), nextBlock);
  }
  return {};
}

bool SpoolerHost::MonitorEnumPorts(Dword level, uint8_t* buffer, Dword size, Dword* needed, Dword* returned) {
  switch (form_) {
    case MonitorForm::kMonitor2:
      return table2_->pfnEnumPorts(monitorHandle_, nullptr, level, buffer, size, needed, returned);
    case MonitorForm::kMonitorEx:
      return tableEx_->Monitor.pfnEnumPorts(nullptr, level, buffer, size, needed, returned);
    case MonitorForm::kMonitor9x:
      return table9x_.pfnEnumPorts(nullptr, level, buffer, size, needed, returned);
  }
  return false;
}

bool SpoolerHost::MonitorAddPort() {
  switch (form_) {
    case MonitorForm::kMonitor2:
      return false;  // added through Xcv in this form
    case MonitorForm::kMonitorEx:
      return tableEx_->Monitor.pfnAddPort(nullptr, nullptr, nullptr);
    case MonitorForm::kMonitor9x:
      return table9x_.pfnAddPort(nullptr, nullptr, nullptr);
  }
  return false;
}

// The name is copied because the monitor takes a mutable pointer. The MONITOR2 form returns false
// without calling the monitor.
bool SpoolerHost::MonitorDeletePort(const std::u16string& portName) {
  switch (form_) {
    case MonitorForm::kMonitor2:
      return false;
    case MonitorForm::kMonitorEx: {
      std::u16string name = portName;
      return tableEx_->Monitor.pfnDeletePort(nullptr, nullptr, name.data());
    }
    case MonitorForm::kMonitor9x: {
      std::string name = Utf16ToUtf8(portName);
      return table9x_.pfnDeletePort(nullptr, nullptr, name.data());
    }
  }
  return false;
}

// Asks for the size first, then for the data. If the second call fails, for instance because a
// port was added in between, the list is empty rather than partial.
std::vector<PortEntry> SpoolerHost::MonitorPorts() {
  Dword needed = 0, count = 0;
  MonitorEnumPorts(2, nullptr, 0, &needed, &count);
  // At least one byte, so that the second call gets a real buffer even when no space is needed.
  std::vector<uint8_t> buffer(needed ? needed : 1);
  std::vector<PortEntry> out;
  if (!MonitorEnumPorts(2, buffer.data(), static_cast<Dword>(buffer.size()), &needed, &count)) return out;
  for (Dword i = 0; i < count; ++i) {
    // The 9x form returns narrow records, so both the record type and the text conversion differ.
    // The strings are copied into entries before the buffer is freed.
    if (form_ == MonitorForm::kMonitor9x) {
      const auto* r = reinterpret_cast<const PortInfo2A*>(buffer.data()) + i;
      out.push_back({Utf8ToUtf16(r->pPortName), Utf8ToUtf16(r->pMonitorName), Utf8ToUtf16(r->pDescription)});
    } else {
      const auto* r = reinterpret_cast<const PortInfo2W*>(buffer.data()) + i;
      out.push_back({r->pPortName, r->pMonitorName, r->pDescription});
    }
  }
  return out;
}

std::vector<PortEntry> SpoolerHost::AllPorts() {
  std::vector<PortEntry> ports;
  {
    // Released before MonitorPorts runs, since the monitor may call back into the host. Foreign
    // ports come first in the result.
    std::lock_guard lock(mutex_);
    ports = foreignPorts_;
  }
  for (auto& p : MonitorPorts()) ports.push_back(std::move(p));
  return ports;
}

// Serves the local machine only, so a server name is refused. It asks the loaded monitor for its
// ports, so a monitor calling this from its own EnumPorts would recurse.
bool SpoolerHost::EnumPorts(const char16_t* server, Dword level, uint8_t* buffer, Dword size, Dword* needed,
                            Dword* returned) {
  if (server) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  return PackPorts<char16_t, PortInfo1W, PortInfo2W>(AllPorts(), level, buffer, size, needed, returned);
}

bool SpoolerHost::OpenPrinter(const std::u16string& name, Dword desiredAccess, Handle* printer) {
  if (!printer) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if ((desiredAccess & kServerAccessAdminister) && !administrator_) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  auto handle = std::make_unique<PrinterHandle>();
  static const std::u16string kXcvMonitor = u",XcvMonitor ", kXcvPort = u",XcvPort ";
  // The trailing space belongs to the prefix: ",XcvPort LPT1:" leaves the object name "LPT1:".
  const bool xcvMonitor = name.starts_with(kXcvMonitor), xcvPort = name.starts_with(kXcvPort);
  if (xcvMonitor || xcvPort) {
    if (!table2_) {
      SetLastError(kErrorInvalidParameter);
      return false;
    }
    const std::u16string object = name.substr((xcvMonitor ? kXcvMonitor : kXcvPort).size());
    // The access passed on follows the caller's administrator setting, not the access requested.
    const Dword granted = administrator_ ? kServerAccessAdminister : 0;
    // Called without the lock. On refusal the last error is whatever the monitor set.
    if (!table2_->pfnXcvOpenPort(monitorHandle_, object.c_str(), granted, &handle->xcv)) return false;
  } else {
    std::lock_guard lock(mutex_);
    if (!printers_.contains(name)) {
      SetLastError(1801);  // invalid printer name
      return false;
    }
    handle->printerName = name;
  }
  // The earlier lock was confined to its branch, so locking again here cannot deadlock. The
  // object's address is both the public handle and the map key, which lets later calls check a
  // handle without dereferencing it.
  std::lock_guard lock(mutex_);
  *printer = handle.get();
  handles_.emplace(handle.get(), std::move(handle));
  return true;
}

// The entry leaves the map under the lock, so of two threads closing one handle only one succeeds.
// The monitor is then called unlocked.
bool SpoolerHost::ClosePrinter(Handle printer) {
  std::unique_ptr<PrinterHandle> owned;
  {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(printer);
    if (it == handles_.end()) {
      SetLastError(kErrorInvalidHandle);
      return false;
    }
    owned = std::move(it->second);
    handles_.erase(it);
  }
  if (owned->xcv) table2_->pfnXcvClosePort(owned->xcv);
  return true;
}

bool SpoolerHost::GetJob(Handle printer, Dword jobId, JobInfo& info) {
  std::lock_guard lock(mutex_);
  const auto h = handles_.find(printer);
  const auto job = jobs_.find(jobId);
  // A printer handle reaches only the jobs of its own printer. Xcv handles carry an empty printer
  // name and so match no job on a named printer.
  if (h == handles_.end() || job == jobs_.end() || job->second.info.printerName != h->second->printerName) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  info = job->second.info;
  return true;
}

// Level 0 ignores info; level 1 takes only the status from it and leaves the names alone.
bool SpoolerHost::SetJob(Handle printer, Dword jobId, Dword level, const JobInfo* info, Dword command) {
  std::lock_guard lock(mutex_);
  const auto h = handles_.find(printer);
  const auto job = jobs_.find(jobId);
  if (h == handles_.end() || job == jobs_.end() || job->second.info.printerName != h->second->printerName ||
      (level == 1 && !info) || level > 1) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if (level == 1) {
    job->second.info.status = info->status;
    // Sticky: a later status without the error bit clears status but not errorSet, so the record
    // shows that an error once occurred.
    if (info->status & kJobStatusError) job->second.errorSet = true;
  }
  // Cancelling is only counted; the job stays listed and PrintJob keeps running. Other commands
  // succeed without effect.
  if (command == kJobControlCancel) ++job->second.cancelCount;
  return true;
}

// True means that the command reached the monitor; the command's own result is in *status. A plain
// printer handle has no Xcv part and is refused as invalid.
bool SpoolerHost::XcvData(Handle xcv, const char16_t* command, const uint8_t* input, Dword inputSize, uint8_t* output,
                          Dword outputSize, Dword* needed, Dword* status) {
  Handle monitorXcv = nullptr;
  {
    // Only the lookup is locked, so the monitor may call the spooler while it handles the command.
    std::lock_guard lock(mutex_);
    const auto h = handles_.find(xcv);
    if (h != handles_.end()) monitorXcv = h->second->xcv;
  }
  if (!monitorXcv || !table2_ || !status) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  Dword need = 0;
  *status =
      table2_->pfnXcvDataPort(monitorXcv, command, const_cast<uint8_t*>(input), inputSize, output, outputSize, &need);
  if (needed) *needed = need;
  return true;
}

}  // namespace platform::spooler
