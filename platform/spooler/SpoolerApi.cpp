/*
 * Forwards spooler calls to whichever service was last installed, and keeps a separate last error
 * for each thread. The forwarding calls fetch the service through Service(), which sets
 * kErrorInvalidHandle when none is installed, and they then return false. InstallSpoolerService
 * therefore has to come first, and the service must outlive the calls, since just its pointer is
 * kept.
 */
#include "platform/spooler/SpoolerApi.h"

#include <atomic>

namespace platform::spooler {
namespace {

std::atomic<SpoolerService*> g_service{nullptr};
thread_local Dword t_lastError = 0;

SpoolerService* Service() {
  // Pairs with the release store in InstallSpoolerService, so a thread that sees the pointer also
  // sees what was written to the object before it was installed.
  SpoolerService* s = g_service.load(std::memory_order_acquire);
  if (!s) SetLastError(kErrorInvalidHandle);
  return s;
}

}  // namespace

void InstallSpoolerService(SpoolerService* service) { g_service.store(service, std::memory_order_release); }

Dword GetLastError() { return t_lastError; }
void SetLastError(Dword code) { t_lastError = code; }

bool OpenPrinter(const std::u16string& name, Dword desiredAccess, Handle* printer) {
  SpoolerService* s = Service();
  return s && s->OpenPrinter(name, desiredAccess, printer);
}
bool ClosePrinter(Handle printer) {
  SpoolerService* s = Service();
  return s && s->ClosePrinter(printer);
}
bool GetJob(Handle printer, Dword jobId, JobInfo& info) {
  SpoolerService* s = Service();
  return s && s->GetJob(printer, jobId, info);
}
bool SetJob(Handle printer, Dword jobId, Dword level, const JobInfo* info, Dword command) {
  SpoolerService* s = Service();
  return s && s->SetJob(printer, jobId, level, info, command);
}
bool EnumPorts(const char16_t* server, Dword level, uint8_t* buffer, Dword size, Dword* needed, Dword* returned) {
  SpoolerService* s = Service();
  return s && s->EnumPorts(server, level, buffer, size, needed, returned);
}
bool XcvData(Handle xcv, const char16_t* command, const uint8_t* input, Dword inputSize, uint8_t* output,
             Dword outputSize, Dword* needed, Dword* status) {
  SpoolerService* s = Service();
  return s && s->XcvData(xcv, command, input, inputSize, output, outputSize, needed, status);
}

}  // namespace platform::spooler
