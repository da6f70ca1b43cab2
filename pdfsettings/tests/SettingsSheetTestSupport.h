#pragma once
// Running the library's sheets, wizard and dialogs under scripts: a private
// world (PdfSettingsTest) plus the toolkit application, with every script,
// picker answer and message-box answer removed again after each test.
#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

#include "pdfsettings/SettingsFolder.h"
#include "pdfsettings/SettingsTemplates.h"
#include "pdfsettings/WindowHooks.h"
#include "pdfsettings/tests/PdfSettingsTestSupport.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace pdfsettings::testing {

// Sheet page indices of the full sheet.
enum FullSheetPage { kGeneral, kSecurity, kOutput, kPageSetup, kCompression, kFontsColors, kDisplay, kWatermark,
                     kMergeSplit, kWordExcel };

class SettingsSheetTest : public PdfSettingsTest {
 protected:
  SettingsSheetTest() {
    uitest::TestApplication();
    g_nIniDirID = 3;
    SetLibraryMessageBoxResponder([this](const platform::MessageBoxRequest& box) {
      boxes_.push_back(box.text);
      return platform::kIdOk;
    });
  }
  ~SettingsSheetTest() override {
    ClearLibraryModalScripts();
    SetLibraryPickerScript(nullptr);
    SetLibraryColourScript(nullptr);
    SetLibraryMessageBoxResponder(nullptr);
  }

  using SheetScript = std::function<void(platform::ui::PropertySheet& sheet)>;
  // Runs a sheet entry point with `script` inside it; the entry point's result.
  static int RunSheet(int (*entry)(QWidget*), SheetScript script) {
    SetLibraryModalScript(kIddSettingsSheet, [script](platform::ui::Dialog& d) {
      script(static_cast<platform::ui::PropertySheet&>(d));
    });
    const int result = entry(nullptr);
    SetLibraryModalScript(kIddSettingsSheet, nullptr);
    return result;
  }
  // The page `index`, made active first.
  static platform::ui::Dialog& Page(platform::ui::PropertySheet& sheet, int index) {
    EXPECT_TRUE(sheet.SetActivePage(index)) << index;
    return *sheet.GetPage(index);
  }
  // A list entry picked as a user picks it.
  static void Pick(platform::ui::Dialog& page, int id, int index) {
    auto* combo = page.ControlAs<QComboBox>(id);
    ASSERT_NE(combo, nullptr) << id;
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }
  // Checks a box or radio as a user clicks it (a click toggles a check box).
  static void Click(platform::ui::Dialog& page, int id) { EXPECT_TRUE(page.ClickButton(id)) << id; }
  static void SetCheckedByUser(platform::ui::Dialog& page, int id, bool checked) {
    if (page.IsChecked(id) != checked) Click(page, id);
  }

  // The profile's settings folder.
  std::string ProfileFolder(int profile = 3) const {
    std::string folder;
    EXPECT_NE(GetIniDirectory(profile, folder), 0);
    return folder;
  }
  std::vector<std::string> ProfileFiles(int profile = 3) const;

  std::vector<std::string> boxes_;
};

inline std::vector<std::string> SettingsSheetTest::ProfileFiles(int profile) const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(ProfileFolder(profile)))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pdfsettings::testing
