#pragma once
// What every page of the "PDF Options" sheet shares (SettingsSheet.h): the
// steps a page fills in and the order the sheet runs them in.
//
//   first shown      Load, then RefreshFromRecord
//   control used     Command (true: a change), RefreshFromControls, Apply enabled on a change
//   made active      g_nLastPageNo = the page's index, RefreshFromControls
//   left (also OK)   Validate; false keeps the page up and OK does nothing
//   OK or Apply      Save: the controls into the record and its INI file
//
// Internal to the library.

#include <memory>
#include <string>
#include <string_view>

#include "pdfsettings/PdfOptions.h"
#include "pdfsettings/SettingsFolder.h"
#include "platform/ui/PropertySheet.h"

namespace pdfsettings {

class SettingsSheet;

class SheetPage : public platform::ui::PropertyPage {
 public:
  explicit SheetPage(const platform::ui::DialogTemplate& pageTemplate);
  void AttachToSheet(SettingsSheet* sheet, int index) {
    sheet_ = sheet;
    index_ = index;
  }

  bool OnSetActive() override;
  bool OnKillActive() override { return Validate(); }
  bool OnApply() override;
  void OnOK() override { (void)OnApply(); }

 protected:
  bool OnInitDialog() override;

  virtual void Load() {}
  virtual void RefreshFromRecord() {}
  virtual bool Command(int /*id*/) { return true; }
  virtual void RefreshFromControls() {}
  virtual bool Validate() { return true; }
  virtual void Save() {}

  // Runs a control's command as a user's change would (the steps above).
  void HandleCommand(int id);

  // The text of an edit, at most 255 characters.
  [[nodiscard]] std::string EditText(int id) const;
  // The integer in an edit (0 when none), and "%d" into one.
  [[nodiscard]] int EditInt(int id) const;
  void SetEditInt(int id, int value);
  // Arrows `upDownId` beside the number edit `editId`; a step is a change.
  void AddUpDown(int upDownId, int editId, int lower, int upper);
  // Clamps an edit's number to lower..upper in place.
  void ClampEdit(int id, int lower, int upper);
  void SetCheck(int id, int value) { SetChecked(id, value != 0); }
  [[nodiscard]] int Check(int id) const { return IsChecked(id) ? 1 : 0; }

 private:
  SettingsSheet* sheet_ = nullptr;
  int index_ = 0;
};

// Writes a record's INI file in the current profile's settings folder with
// `write(path)`; nothing when the folder cannot be had. False when the file
// was not written whole.
template <typename Write>
bool WriteProfileFile(std::string_view fileName, Write write) {
  std::string path;
  return GetIniFilePath(fileName, path, g_nIniDirID) && !path.empty() && write(path);
}

// The pages (one function per page; the sheet owns what they return).
std::unique_ptr<SheetPage> MakeGeneralPage();
std::unique_ptr<SheetPage> MakeSecurityPage();
std::unique_ptr<SheetPage> MakeOutputPage();
std::unique_ptr<SheetPage> MakePageSetupPage();
std::unique_ptr<SheetPage> MakeCompressionPage();
std::unique_ptr<SheetPage> MakeFontsColorsPage();
std::unique_ptr<SheetPage> MakeDisplayPage();
std::unique_ptr<SheetPage> MakeWatermarkPage();
std::unique_ptr<SheetPage> MakeMergeSplitPage();
std::unique_ptr<SheetPage> MakeWordExcelPage();

// Sets the enabled states of the security controls of a page on the
// security template (the sheet's page and the exported page alike).
struct SecurityEnables;
void ShowSecurityEnables(platform::ui::Dialog& page, const SecurityEnables& enables);
// Shows the problem's message, focuses its control; false when there is one.
bool ValidateSecurityControls(platform::ui::Dialog& page);
// The security and general controls to and from the records (no files).
void LoadSecurityControls(platform::ui::Dialog& page);
void SaveSecurityControls(platform::ui::Dialog& page);
void LoadGeneralControls(platform::ui::Dialog& page);
void SaveGeneralControls(platform::ui::Dialog& page);
// At most 255 characters of a control's text.
std::string LimitedText(const platform::ui::Dialog& page, int id);

}  // namespace pdfsettings
