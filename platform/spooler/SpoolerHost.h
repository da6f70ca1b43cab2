#pragma once
// An in-project print spooler: loads a port monitor library, initialises it
// in one of its three forms (MONITOR2 with Xcv and the port UI table, the
// older NT MONITOREX, the 9x 13-entry table), gives it registry callbacks
// over platform/registry, keeps printers and jobs, answers the monitor's
// calls back (SpoolerApi) and drives ports and jobs from any thread.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/spooler/MonitorTables.h"
#include "platform/spooler/PortPacking.h"
#include "platform/spooler/SpoolerApi.h"

namespace platform::spooler {

enum class MonitorForm { kMonitor2, kMonitorEx, kMonitor9x };

using PortEntry = PortText<char16_t>;

// What happened to one job driven through a port.
struct JobRun {
  bool opened = false;
  bool started = false;
  Dword startError = 0;
  std::vector<Dword> written;  // bytes reported by each WritePort
  bool ended = false;
  bool closed = false;
};

struct JobRecord {
  JobInfo info;
  int cancelCount = 0;  // SetJob with the cancel command
  bool errorSet = false;
};

class SpoolerHost final : public SpoolerService {
 public:
  // Loads `library` and initialises it in `form`; the monitor keeps its
  // ports below HKLM\`registryRoot`. One host at a time serves the calls back.
  static std::unique_ptr<SpoolerHost> Load(const std::filesystem::path& library, MonitorForm form,
                                           const std::string& registryRoot, std::error_code& ec);
  // The form a monitor library offers by its initialisation exports (the
  // newest first); nullopt when it cannot be loaded or offers none.
  static std::optional<MonitorForm> FormOf(const std::filesystem::path& library);
  ~SpoolerHost() override;
  SpoolerHost(const SpoolerHost&) = delete;
  SpoolerHost& operator=(const SpoolerHost&) = delete;

  [[nodiscard]] MonitorForm Form() const { return form_; }
  [[nodiscard]] const MonitorUi* Ui() const { return ui_; }
  [[nodiscard]] Handle MonitorHandle() const { return monitorHandle_; }
  [[nodiscard]] const Monitor2* Table2() const { return table2_; }

  // Printers and jobs the spooler knows.
  void AddPrinter(const std::u16string& printerName, const std::u16string& portName);
  Dword SubmitJob(const std::u16string& printerName, const std::u16string& user, const std::u16string& machine,
                  const std::u16string& document);
  // A job whose id another spooler gave it (a CUPS job handed over by the
  // bridge); false when the id is taken.
  bool AddJob(Dword jobId, const std::u16string& printerName, const std::u16string& user,
              const std::u16string& machine, const std::u16string& document);
  [[nodiscard]] std::optional<JobRecord> Job(Dword jobId) const;
  // Ports of other monitors, listed beside the loaded monitor's own.
  void AddForeignPort(const PortEntry& port);
  // Whether callers of OpenPrinter hold the administer right.
  void SetCallerIsAdministrator(bool administrator) { administrator_ = administrator; }

  // Drives one job through its printer's port: open, start document (level
  // 1 with the job's document name), a write per block (repeated while the
  // monitor takes part of a block), end document, close.
  JobRun PrintJob(Dword jobId, const std::vector<std::string>& blocks);
  // The same with blocks as they come: `nextBlock` fills its argument and
  // returns false at the end of the job.
  using BlockSource = std::function<bool(std::string& block)>;
  JobRun PrintJob(Dword jobId, const BlockSource& nextBlock);

  // The monitor's operations, whatever its form (last error in GetLastError()).
  bool MonitorEnumPorts(Dword level, uint8_t* buffer, Dword size, Dword* needed, Dword* returned);
  bool MonitorAddPort();
  bool MonitorDeletePort(const std::u16string& portName);
  // Every port the spooler knows (the monitor's and the foreign ones).
  std::vector<PortEntry> AllPorts();

  // SpoolerService
  bool OpenPrinter(const std::u16string& name, Dword desiredAccess, Handle* printer) override;
  bool ClosePrinter(Handle printer) override;
  bool GetJob(Handle printer, Dword jobId, JobInfo& info) override;
  bool SetJob(Handle printer, Dword jobId, Dword level, const JobInfo* info, Dword command) override;
  bool EnumPorts(const char16_t* server, Dword level, uint8_t* buffer, Dword size, Dword* needed,
                 Dword* returned) override;
  bool XcvData(Handle xcv, const char16_t* command, const uint8_t* input, Dword inputSize, uint8_t* output,
               Dword outputSize, Dword* needed, Dword* status) override;

 private:
  // The loaded library, closed last.
  struct Library {
    void* handle = nullptr;
    Library() = default;
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    template <class Fn>
    Fn Symbol(const char* name) const;
  };
  struct PrinterHandle {
    std::u16string printerName;  // empty for an Xcv handle
    Handle xcv = nullptr;
  };
  explicit SpoolerHost(MonitorForm form) : form_(form) {}
  bool Initialise(const std::string& registryRoot, std::error_code& ec);
  std::vector<PortEntry> MonitorPorts();

  MonitorForm form_;
  std::unique_ptr<Library> library_;
  std::string registryRoot_;
  MonitorInit init_{};
  MonitorReg reg_{};
  Handle monitorHandle_ = nullptr;
  const Monitor2* table2_ = nullptr;
  const MonitorEx* tableEx_ = nullptr;
  Monitor9x table9x_{};
  const MonitorUi* ui_ = nullptr;
  bool administrator_ = true;

  mutable std::mutex mutex_;
  std::map<std::u16string, std::u16string> printers_;  // printer -> port
  std::map<Dword, JobRecord> jobs_;
  Dword nextJob_ = 1;
  std::vector<PortEntry> foreignPorts_;
  std::map<Handle, std::unique_ptr<PrinterHandle>> handles_;
};

}  // namespace platform::spooler
