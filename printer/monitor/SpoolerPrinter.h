#pragma once
// A printer (or Xcv) handle of the spooler, closed on every path.
#include <string>

#include "platform/spooler/SpoolerApi.h"

namespace vexelmon {

class SpoolerPrinter {
 public:
  SpoolerPrinter(const std::u16string& name, platform::spooler::Dword access) {
    if (!platform::spooler::OpenPrinter(name, access, &handle_)) handle_ = nullptr;
  }
  ~SpoolerPrinter() {
    if (handle_) platform::spooler::ClosePrinter(handle_);
  }
  SpoolerPrinter(const SpoolerPrinter&) = delete;
  SpoolerPrinter& operator=(const SpoolerPrinter&) = delete;
  explicit operator bool() const { return handle_ != nullptr; }
  [[nodiscard]] platform::spooler::Handle get() const { return handle_; }

 private:
  platform::spooler::Handle handle_ = nullptr;
};

}  // namespace vexelmon
