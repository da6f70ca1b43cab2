#pragma once
// A private world for the Office library's tests: system folder (win.ini
// with an announced PDF, the registry), temporary folder for the pdfmark
// files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "office/VexelOA.h"
#include "pdfsettings/RegistrySettings.h"
#include "pdfsettings/tests/PdfSettingsTestSupport.h"
#include "platform/base/MessageBox.h"
#include "platform/office/FakeOffice.h"
#include "platform/profile/Profile.h"
#include "testsupport/TestSupport.h"

namespace vexeloa::testing {

using pdfsettings::testing::ScopedEnv;
// The scripted Office every test of the library talks to.
using platform::office::CallKind;
using platform::office::CallResult;
using platform::office::FakeAutomation;
using platform::office::FakeObject;
using platform::office::kEFail;
using platform::office::kSOk;
using platform::office::ObjectPtr;
using platform::office::Value;

class OfficeTest : public ::testing::Test {
 protected:
  OfficeTest() {
    std::filesystem::create_directories(temp_ / "tmp");
    std::filesystem::create_directories(temp_ / "system");
    (void)platform::WinIniWriteString("Quorbis", "ZODUzidari", Pdf());
    (void)platform::WinIniWriteString("Quorbis", "CreatorStatus", "-1");
  }
  ~OfficeTest() override {
    SetOfficeAutomation(nullptr);
  }

  std::string Pdf() const { return (temp_ / "out" / "harbour.pdf").string(); }
  static std::string CreatorStatus() { return platform::WinIniGetString("Quorbis", "CreatorStatus"); }
  // The pdfmark file announced last; empty when none was.
  static std::string Announced() {
    std::string path;
    (void)pdfsettings::GetSettingFromRegistry(path, "HBCTempFileName");
    return path;
  }
  // The files left in the temporary folder.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(temp_ / "tmp")) names.push_back(e.path().string());
    return names;
  }

  testsupport::TempDir temp_{"office"};
  ScopedEnv system_{"QUORBIS_SYSTEM_DIR", (temp_ / "system").string()};
  ScopedEnv tmp_{"TMPDIR", (temp_ / "tmp").string()};
  ScopedEnv home_{"HOME", (temp_ / "home").string()};
  // The boxes the library showed while `run` ran: it has no desktop here,
  // so each is answered unattended and written to standard error.
  static int BoxesShown(const std::function<void()>& run) {
    ::testing::internal::CaptureStderr();
    run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    int n = 0;
    const std::string line = std::string(kErrorBoxCaption) + ": " + kErrorBoxText;
    for (std::size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++n;
    return n;
  }
};

// Makes `collection` answer Count and Item(1..n) with `items`.
inline platform::office::ObjectPtr Items(const std::shared_ptr<platform::office::FakeObject>& collection,
                                         std::vector<platform::office::ObjectPtr> items) {
  using platform::office::CallKind;
  using platform::office::CallResult;
  using platform::office::Value;
  collection->Property("Count", static_cast<int>(items.size()));
  collection->On("Item", [items](CallKind, const std::vector<Value>& args) {
    return CallResult{platform::office::kSOk, Value(items.at(static_cast<std::size_t>(args.at(0).AsInt() - 1)))};
  });
  return collection;
}

// Lines joined with the file's line end: each line a producer builds ends
// "\n\r", stored as CR LF CR.
inline std::string OnDisk(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n\r";
  return out;
}

}  // namespace vexeloa::testing
