#pragma once
// A private world for the library's tests: system folder (win.ini, registry,
// machine key), home and application-data folder in a temporary folder, and
// the process-wide records reset to their defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "pdfsettings/PdfOptions.h"
#include "testsupport/TestSupport.h"

namespace pdfsettings::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class PdfSettingsTest : public ::testing::Test {
 protected:
  PdfSettingsTest() {
    std::filesystem::create_directories(home());
    InitializeCommonGlobals();
    InitializePDFOptions();
  }
  ~PdfSettingsTest() override { FreePDFOtherSettings(); }

  [[nodiscard]] std::filesystem::path home() const { return temp_ / "home"; }
  [[nodiscard]] std::string File(const std::string& name) const { return (temp_ / name).string(); }

  testsupport::TempDir temp_{"pdfsettings"};
  ScopedEnv system_{"QUORBIS_SYSTEM_DIR", (temp_ / "system").string()};
  ScopedEnv home_{"HOME", (temp_ / "home").string()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (temp_ / "home" / ".config").string()};
};

}  // namespace pdfsettings::testing
