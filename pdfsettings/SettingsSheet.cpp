/*
 * Shows the PDF options as a modal sheet of tabs and moves their values between global records,
 * controls and the profile's files. Each entry point hands RunSheet a list of pages. A page fills
 * its controls from a record in Load, answers each control event through Command and then
 * RefreshFromControls, and on apply copies the controls back to the record and writes its file.
 * Pages also share globals: the version picked on the General page decides what the Security page
 * enables, and g_nLastPageNo carries the tab position from one sheet to the next. A separate small
 * dialog asks how to treat an existing file.
 */
#include "pdfsettings/SettingsSheet.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "pdfsettings/FileHelpers.h"
#include "pdfsettings/OptionIniFiles.h"
#include "pdfsettings/PdfOptions.h"
#include "pdfsettings/RegistrySettings.h"
#include "pdfsettings/SettingsRules.h"
#include "pdfsettings/SettingsTemplates.h"
#include "pdfsettings/SheetPage.h"
#include "pdfsettings/UpDown.h"
#include "pdfsettings/WindowHooks.h"
#include "platform/base/MessageBox.h"
#include "platform/ui/Pickers.h"
#include "platform/ui/Resources.h"

namespace pdfsettings {

// The sheet: remembers whether any page saved.
class SettingsSheet : public platform::ui::PropertySheet {
 public:
  SettingsSheet(QWidget* parent, int startPage)
      : PropertySheet(kIddSettingsSheet, "PDF Options", {.applyButton = true, .startPage = startPage}, parent) {
    setWindowIcon(platform::ui::LoadIcon(kIdiSettingsSheet));
  }
  // Tearing the tabs down must not activate pages (and move g_nLastPageNo).
  ~SettingsSheet() override {
    // With no signal or slot named, this drops every connection from the tab control to the sheet.
    // It has to happen here, before the base class destructor takes the tabs apart.
    if (QWidget* tabs = Control(platform::ui::kIdSheetTabs)) QObject::disconnect(tabs, nullptr, this, nullptr);
  }
  // The mark is never cleared, so a sheet that was applied and then cancelled still counts as
  // saved.
  void NoteSaved() { saved_ = true; }
  [[nodiscard]] bool Saved() const { return saved_; }

 private:
  bool saved_ = false;
};

// ---- the page protocol ----

SheetPage::SheetPage(const platform::ui::DialogTemplate& pageTemplate) : PropertyPage(pageTemplate) {}

bool SheetPage::OnInitDialog() {
  // The controls are filled and enabled before any handler is connected, so setting their first
  // values does not run HandleCommand and mark the page as modified.
  Load();
  RefreshFromRecord();
  for (const int id : ControlIds()) {
    OnCommand(id, [this, id] { HandleCommand(id); });
    // Typing is a change too (the layer reports buttons and lists only).
    if (auto* edit = ControlAs<QLineEdit>(id))
      QObject::connect(edit, &QLineEdit::textEdited, this, [this, id] { HandleCommand(id); });
  }
  return true;
}

void SheetPage::HandleCommand(int id) {
  // Command runs first because it may change other controls, as the Security page does with its
  // password ticks, and the refresh must see the result. The refresh runs even when Command
  // reports no change.
  const bool changed = Command(id);
  RefreshFromControls();
  if (changed) SetModified(true);
}

bool SheetPage::OnSetActive() {
  g_nLastPageNo = static_cast<unsigned>(index_);
  // Another page may have changed a shared value since this one was last shown, such as
  // g_nChosenPDFVersion, so the enabled states are worked out again on each activation.
  RefreshFromControls();
  return true;
}

bool SheetPage::OnApply() {
  // Save comes before the note that RunSheet turns into its return value. A page with no sheet
  // still saves.
  Save();
  if (sheet_) sheet_->NoteSaved();
  return true;
}

std::string LimitedText(const platform::ui::Dialog& page, int id) {
  std::string text = page.ControlText(id);
  // The limit counts bytes, not characters: a text of 300 bytes is stored as its first 255.
  if (text.size() > 255) text.resize(255);
  return text;
}

std::string SheetPage::EditText(int id) const { return LimitedText(*this, id); }

// The number is limited to the range of int first, because std::stoi throws on a value that does
// not fit. ClampEditNumber takes the upper bound before the lower.
int SheetPage::EditInt(int id) const { return std::stoi(ClampEditNumber(ControlText(id), INT_MAX, INT_MIN)); }

void SheetPage::SetEditInt(int id, int value) { SetControlText(id, std::to_string(value)); }

void SheetPage::AddUpDown(int upDownId, int editId, int lower, int upper) {
  // The callback passes the edit's id, so a step of the arrows is handled like typing in the edit.
  // textEdited alone would miss it, since Qt does not emit that signal for text set by the
  // program.
  AttachUpDown(*this, upDownId, editId, lower, upper, [this, editId] { HandleCommand(editId); });
}

void SheetPage::ClampEdit(int id, int lower, int upper) {
  // The bounds are swapped on purpose: this method takes lower then upper, ClampEditNumber upper
  // then lower.
  SetControlText(id, ClampEditNumber(ControlText(id), upper, lower));
}

// ---- General ----

void LoadGeneralControls(platform::ui::Dialog& page) {
  using namespace ids;
  // The list is filled before the selection is made, as a row can only be selected once it exists.
  page.SetItems(kPdfVersion, PdfVersionItems());
  // A version the list does not offer (PDF 1.6) shows no entry and stays as it is.
  page.SetSelection(kPdfVersion, g_pdfDocInfo.PDFVersion);
  // The working copy comes from the record and not from the list's selection, so a version without
  // an entry survives until the user picks another.
  g_nChosenPDFVersion = g_pdfDocInfo.PDFVersion;
  page.SetControlText(kTitle, g_pdfDocInfo.Title);
  page.SetControlText(kAuthor, g_pdfDocInfo.Author);
  page.SetControlText(kSubject, g_pdfDocInfo.Subject);
  page.SetControlText(kKeywords, g_pdfDocInfo.Keywords);
}

void SaveGeneralControls(platform::ui::Dialog& page) {
  using namespace ids;
  // Taking the version from the working copy keeps an unlisted one; reading the selection here
  // would replace it with the value for "nothing selected".
  g_pdfDocInfo.PDFVersion = g_nChosenPDFVersion;
  g_pdfDocInfo.Title = LimitedText(page, kTitle);
  g_pdfDocInfo.Author = LimitedText(page, kAuthor);
  g_pdfDocInfo.Subject = LimitedText(page, kSubject);
  g_pdfDocInfo.Keywords = LimitedText(page, kKeywords);
}

namespace {

class GeneralPage : public SheetPage {
 public:
  GeneralPage() : SheetPage(GeneralPageTemplate()) {}

 protected:
  void Load() override { LoadGeneralControls(*this); }
  bool Command(int id) override {
    if (id == ids::kPdfVersion) {
      const int chosen = Selection(id);
      // Picking the version already chosen returns false, so HandleCommand does not mark the page
      // as modified.
      if (chosen == g_nChosenPDFVersion) return false;
      // Only the working copy changes here. g_pdfDocInfo keeps its version until Save, while the
      // Security page already follows the new choice.
      g_nChosenPDFVersion = chosen;
    }
    return true;
  }
  void Save() override {
    SaveGeneralControls(*this);
    // The writer reads g_pdfDocInfo, so the controls must have been copied into it first.
    WriteProfileFile(kPDFGeneralIni, [](const std::string& path) { return WritePDFGeneralToINI(path, g_pdfDocInfo); });
  }
};

}  // namespace

// ---- Security ----

void ShowSecurityEnables(platform::ui::Dialog& page, const SecurityEnables& e) {
  using namespace ids;
  // Only the enabled state changes here. Ticks and texts stay as they are, and
  // SaveSecurityControls stores them for disabled controls too.
  for (const int id : {kLevel40, kPasswdOpen, kPasswdChange}) page.EnableControl(id, e.level40);
  page.EnableControl(kLevel128, e.level128);
  page.EnableControl(kPasswdOpenText, e.openEdit);
  page.EnableControl(kPasswdChangeText, e.changeEdit);
  for (const int id : {kAllowPrint, kAllowModify, kAllowCopy, kAllowComments}) page.EnableControl(id, e.permissions);
  for (const int id : {kAllowPrintLow, kAllowFill, kAllowScreen, kAllowAssembly})
    page.EnableControl(id, e.permissions128);
}

bool ValidateSecurityControls(platform::ui::Dialog& page) {
  using namespace ids;
  const SecurityProblem problem =
      CheckSecurityPasswords(page.IsChecked(kUseSecurity), page.IsChecked(kPasswdOpen), page.ControlText(kPasswdOpenText),
                             page.IsChecked(kPasswdChange), page.ControlText(kPasswdChangeText));
  if (problem == SecurityProblem::kNone) return true;
  platform::ShowMessageBox(std::string(SecurityProblemText(problem)), std::string(kSecurityMessageCaption),
                           platform::kMbOk | platform::kMbIconWarning);
  // Equal passwords send the user to the permissions password, as an empty permissions password
  // does.
  page.FocusControl(problem == SecurityProblem::kOpenPasswordEmpty ? kPasswdOpenText : kPasswdChangeText);
  return false;
}

void LoadSecurityControls(platform::ui::Dialog& page) {
  using namespace ids;
  const _PDF_SECURITY_INFO& s = g_pdfSecInfo;
  page.SetChecked(kUseSecurity, s.UseSecurity != 0);
  // Both radios are set from the one flag, so exactly one of them is ticked whatever the record
  // holds.
  page.SetChecked(kLevel128, s.Is128BIT != 0);
  page.SetChecked(kLevel40, s.Is128BIT == 0);
  page.SetChecked(kPasswdOpen, s.PasswdOpen != 0);
  page.SetChecked(kPasswdChange, s.PasswdChange != 0);
  page.SetChecked(kAllowPrint, s.AllowPrint1 != 0);
  page.SetChecked(kAllowModify, s.AllowModify1 != 0);
  page.SetChecked(kAllowCopy, s.AllowCopy != 0);
  // The record's names do not match the controls one to one: AllowModify2 is the comments box,
  // AllowModify1 the modify box and AllowPrint2 low-resolution printing. SaveSecurityControls must
  // keep the same pairs.
  page.SetChecked(kAllowComments, s.AllowModify2 != 0);
  page.SetChecked(kAllowPrintLow, s.AllowPrint2 != 0);
  page.SetChecked(kAllowFill, s.AllowFill != 0);
  page.SetChecked(kAllowScreen, s.AllowScreen != 0);
  page.SetChecked(kAllowAssembly, s.AllowAssembly != 0);
  page.SetControlText(kPasswdOpenText, s.PasswdOpenString);
  page.SetControlText(kPasswdChangeText, s.PasswdChangeString);
}

void SaveSecurityControls(platform::ui::Dialog& page) {
  using namespace ids;
  _PDF_SECURITY_INFO& s = g_pdfSecInfo;
  s.UseSecurity = page.IsChecked(kUseSecurity);
  // Reading the 128-bit radio is enough, since Is128BIT at 0 stands for the 40-bit level.
  s.Is128BIT = page.IsChecked(kLevel128);
  s.PasswdOpen = page.IsChecked(kPasswdOpen);
  s.PasswdChange = page.IsChecked(kPasswdChange);
  s.AllowPrint1 = page.IsChecked(kAllowPrint);
  s.AllowModify1 = page.IsChecked(kAllowModify);
  s.AllowCopy = page.IsChecked(kAllowCopy);
  s.AllowModify2 = page.IsChecked(kAllowComments);
  s.AllowPrint2 = page.IsChecked(kAllowPrintLow);
  s.AllowFill = page.IsChecked(kAllowFill);
  s.AllowScreen = page.IsChecked(kAllowScreen);
  s.AllowAssembly = page.IsChecked(kAllowAssembly);
  s.PasswdOpenString = LimitedText(page, kPasswdOpenText);
  s.PasswdChangeString = LimitedText(page, kPasswdChangeText);
}

namespace {

class SecurityPage : public SheetPage {
 public:
  SecurityPage() : SheetPage(SecurityPageTemplate()) {}

 protected:
  void Load() override { LoadSecurityControls(*this); }
  void RefreshFromRecord() override {
    // The version comes from the saved record here, because g_nChosenPDFVersion is set by the
    // General page's Load and this page does not depend on that having run. Later refreshes use
    // the chosen version.
    ShowSecurityEnables(*this, SecurityEnablesFor({.use = g_pdfSecInfo.UseSecurity != 0,
                                                   .passwdOpen = g_pdfSecInfo.PasswdOpen != 0,
                                                   .passwdChange = g_pdfSecInfo.PasswdChange != 0,
                                                   .is128 = g_pdfSecInfo.Is128BIT != 0,
                                                   .pdfVersion = g_pdfDocInfo.PDFVersion}));
  }
  bool Command(int id) override {
    using namespace ids;
    // Turning security on has to tick a password as well: RefreshFromControls runs straight after
    // and would clear kUseSecurity again if neither were ticked. The user can then untick one of
    // the two; unticking both turns security off.
    if (id == kUseSecurity && IsChecked(kUseSecurity)) {
      SetChecked(kPasswdOpen, true);
      SetChecked(kPasswdChange, true);
    }
    return true;
  }
  void RefreshFromControls() override {
    using namespace ids;
    // Security cannot stay on without a password.
    if (!IsChecked(kPasswdOpen) && !IsChecked(kPasswdChange)) SetChecked(kUseSecurity, false);
    // This follows the correction above, so with both passwords unticked use is already false and
    // every security control except the main box is disabled.
    ShowSecurityEnables(*this, SecurityEnablesFor({.use = IsChecked(kUseSecurity),
                                                   .passwdOpen = IsChecked(kPasswdOpen),
                                                   .passwdChange = IsChecked(kPasswdChange),
                                                   .is128 = IsChecked(kLevel128),
                                                   .pdfVersion = g_nChosenPDFVersion}));
  }
  bool Validate() override { return ValidateSecurityControls(*this); }
  void Save() override {
    SaveSecurityControls(*this);
    // Readable by its owner only (the writer keeps the file 0600). A
    // failure leaves the file as it was, which the user must know: the next
    // PDF would otherwise be made with the earlier passwords.
    if (!WriteProfileFile(kPDFSecurityIni,
                          [](const std::string& path) { return WritePDFSecurityToINI(path, g_pdfSecInfo); }))
      platform::ShowMessageBox(std::string(kSecurityNotSavedText), std::string(kSecurityMessageCaption),
                               platform::kMbOk | platform::kMbIconError);
  }
};

// ---- Output ----

class OutputPage : public SheetPage {
 public:
  OutputPage() : SheetPage(OutputPageTemplate()) {}

 protected:
  void Load() override {
    using namespace ids;
    const _PDF_OUTPUT& o = g_pdfOutput;
    SetCheck(kViewWhenDown, o.ViewWhenDown);
    SetCheck(kPromptFilename, o.PromptFilename);
    SetChecked(o.Uselastfilename ? kReplaceLastFile : kUseDefaultName, true);
    // Overwritefilename is 1 for asking and 2 for a trailing number; 0 or anything else selects
    // overwriting. Save maps the radios back to the same numbers.
    SetChecked(o.Overwritefilename == 1 ? kAskConfirmation : o.Overwritefilename == 2 ? kAddTrailingNumber : kOverwrite,
               true);
    SetControlText(kOutputFolder, o.OutputPath);
    // Hiding the radio does not change its tick, which Save still reads.
    if (g_szCreateApp == "1") ShowControl(kReplaceLastFile, false);
  }
  void RefreshFromRecord() override {
    using namespace ids;
    const bool prompt = g_pdfOutput.PromptFilename != 0;
    EnableControl(kUseDefaultName, prompt);
    EnableControl(kReplaceLastFile, prompt);
    EnableControl(kBrowseFolder, prompt && g_pdfOutput.Uselastfilename == 0);
  }
  void RefreshFromControls() override {
    using namespace ids;
    const bool prompt = IsChecked(kPromptFilename);
    EnableControl(kUseDefaultName, prompt);
    EnableControl(kReplaceLastFile, prompt);
    // The folder matters only when the user is prompted and the last file is not being replaced.
    // With kPromptFilename unticked, both name radios, the browse button and the folder edit are
    // disabled.
    const bool folder = prompt && !IsChecked(kReplaceLastFile);
    EnableControl(kBrowseFolder, folder);
    EnableControl(kOutputFolder, folder);
  }
  bool Command(int id) override {
    using namespace ids;
    if (id == kBrowseFolder) {
      // A picker closed without a choice returns no folder, and the text stays as it was.
      if (const std::optional<std::string> folder =
              platform::ui::ChooseFolder(this, "Please select an Output folder", ControlText(kOutputFolder)))
        SetControlText(kOutputFolder, *folder);
    }
    return true;
  }
  void Save() override {
    using namespace ids;
    _PDF_OUTPUT& o = g_pdfOutput;
    o.ViewWhenDown = Check(kViewWhenDown);
    o.PromptFilename = Check(kPromptFilename);
    o.Uselastfilename = Check(kReplaceLastFile);
    // While the last file is being replaced the folder edit is disabled, so the record keeps its
    // earlier OutputPath.
    if (!IsChecked(kReplaceLastFile)) o.OutputPath = EditText(kOutputFolder);
    o.Overwritefilename = IsChecked(kAskConfirmation) ? 1 : IsChecked(kAddTrailingNumber) ? 2 : 0;
    // Profile 0 needs these separate settings because GetConfigFromIniFiles reads the output file
    // only when g_nIniDirID is above 0. The file below is written for every profile.
    if (g_nIniDirID == 0) {
      WriteBOOLSetting(o.ViewWhenDown, "ViewWhenDown");
      WriteBOOLSetting(o.PromptFilename, "PromptFilename");
      WriteBOOLSetting(o.Uselastfilename, "Uselastfilename");
      WriteSettingToRegistry(o.OutputPath, "PDFOutputPath");
      WriteSettingToRegistry(std::to_string(o.Overwritefilename), "OverwriteLastfile");
    }
    WriteProfileFile(kPDFOutputIni, [](const std::string& path) { return WritePDFOutputToINI(path, g_pdfOutput); });
  }
};

// ---- Word/Excel ----

class WordExcelPage : public SheetPage {
 public:
  WordExcelPage() : SheetPage(WordExcelPageTemplate()) {}

 protected:
  void Load() override {
    using namespace ids;
    SetCheck(kHyperlinks, g_pdfHyperlinks.Hyperlinks);
    SetCheck(kBookmarks, g_pdfHyperlinks.Bookmarks);
    SetCheck(kComments, g_pdfHyperlinks.Comments);
    // Any mode other than 0 shows as the entire workbook, and Save then writes it as 1, so a
    // stored 2 comes back as 1.
    SetChecked(g_pdfHyperlinks.ExcelPrintMode == 0 ? kCurrentSheet : kEntireWorkbook, true);
  }
  void Save() override {
    using namespace ids;
    g_pdfHyperlinks.Hyperlinks = Check(kHyperlinks);
    g_pdfHyperlinks.Bookmarks = Check(kBookmarks);
    g_pdfHyperlinks.Comments = Check(kComments);
    g_pdfHyperlinks.ExcelPrintMode = IsChecked(kCurrentSheet) ? 0 : 1;
    WriteProfileFile(kPDFHyperlinkIni,
                     [](const std::string& path) { return WritePDFHBCOptionsToINI(path, g_pdfHyperlinks); });
  }
};

}  // namespace

// The page classes are local to this source file, so code elsewhere can only get them through
// these functions. The caller owns the page.
std::unique_ptr<SheetPage> MakeGeneralPage() { return std::make_unique<GeneralPage>(); }
std::unique_ptr<SheetPage> MakeSecurityPage() { return std::make_unique<SecurityPage>(); }
std::unique_ptr<SheetPage> MakeOutputPage() { return std::make_unique<OutputPage>(); }
std::unique_ptr<SheetPage> MakeWordExcelPage() { return std::make_unique<WordExcelPage>(); }

namespace {

// The order here does not set the order of the tabs; that comes from the list given to RunSheet.
enum PageKind { kGeneral, kSecurity, kOutput, kPageSetup, kCompression, kFontsColors, kDisplay, kWatermark, kMergeSplit,
                kWordExcel };

// A new kind needs a case here: RunSheet uses the returned pointer without a test, and a kind with
// no case yields nullptr.
std::unique_ptr<SheetPage> MakePage(PageKind kind) {
  switch (kind) {
    case kGeneral: return MakeGeneralPage();
    case kSecurity: return MakeSecurityPage();
    case kOutput: return MakeOutputPage();
    case kPageSetup: return MakePageSetupPage();
    case kCompression: return MakeCompressionPage();
    case kFontsColors: return MakeFontsColorsPage();
    case kDisplay: return MakeDisplayPage();
    case kWatermark: return MakeWatermarkPage();
    case kMergeSplit: return MakeMergeSplitPage();
    case kWordExcel: return MakeWordExcelPage();
  }
  return nullptr;
}

// Returns 1 when at least one page was applied, 0 when none was, and -1 when no sheet could be
// shown.
int RunSheet(QWidget* parent, const std::vector<PageKind>& kinds) {
  // Widgets need a QApplication; the cast also fails for a plain QCoreApplication or
  // QGuiApplication, not only when there is no instance.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return -1;
  RegisterSettingsPictures();
  InstallLibraryMessageBoxes();
  const int count = static_cast<int>(kinds.size());
  // The pages outlive the sheet, which hands them back when it goes.
  std::vector<std::unique_ptr<SheetPage>> pages;
  // The start page is fixed before any page becomes active and overwrites g_nLastPageNo. After
  // position 9 in the ten-page sheet, a sheet of nine starts at 8.
  SettingsSheet sheet(parent, StartPageIndex(g_nLastPageNo, count));
  for (int i = 0; i < count; ++i) {
    pages.push_back(MakePage(kinds[static_cast<std::size_t>(i)]));
    // Attaching comes before AddPage so that the page knows its sheet and position by the time it
    // can be activated; OnSetActive stores that position. The sheet's raw pointers stay good while
    // the vector grows, since only the unique_ptrs move.
    pages.back()->AttachToSheet(&sheet, i);
    sheet.AddPage(pages.back().get());
  }
  sheet.DoModal();
  // The result of DoModal is not used: what counts is whether a page was applied, not which button
  // closed the sheet.
  return sheet.Saved() ? 1 : 0;
}

}  // namespace

}  // namespace pdfsettings

using namespace pdfsettings;

int DoPDFSettingsModalPropSheet(QWidget* parent) {
  return RunSheet(parent, {kGeneral, kSecurity, kOutput, kPageSetup, kCompression, kFontsColors, kDisplay, kWatermark,
                           kMergeSplit, kWordExcel});
}

int DoPDFSettingsModalPropSheetEx(QWidget* parent) {
  return RunSheet(parent, {kGeneral, kSecurity, kOutput, kPageSetup, kCompression, kFontsColors, kDisplay, kWatermark,
                           kWordExcel});
}

int DoPDFSettingsModalPropSheetBatch(QWidget* parent) { return DoPDFSettingsModalPropSheetEx(parent); }

// g_nLastPageNo is a position and not a page kind, so the same number can open different pages:
// position 8 is merge and split here but Word/Excel in DoPDFSettingsModalPropSheetEx.
int DoPDFSettingsModalPropSheetPS(QWidget* parent) {
  return RunSheet(parent, {kGeneral, kSecurity, kOutput, kPageSetup, kCompression, kFontsColors, kDisplay, kWatermark,
                           kMergeSplit});
}

// Without Security and Output the later pages move up, so page setup is at position 1 here and at
// 3 in the other sheets.
int DoPDFSettingsModalPropSheetEditor(QWidget* parent) {
  return RunSheet(parent, {kGeneral, kPageSetup, kCompression, kFontsColors, kDisplay, kWatermark, kWordExcel});
}

namespace {

class FileExistsDlg : public platform::ui::Dialog {
 public:
  explicit FileExistsDlg(QWidget* parent) : Dialog(parent) { Create(FileExistsTemplate()); }

 protected:
  bool OnInitDialog() override {
    // The action is reset on opening, so a dialog that is cancelled does not leave the previous
    // answer behind. It also matches the overwrite radio ticked next.
    g_nFileExistsAction = 0;
    SetChecked(ids::kOverwrite, true);
    // In front of everything, centred on the desktop, at its own size.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect desktop = screen->geometry();
      // move places the top left corner, so half the dialog's size is taken off the centre. A 400
      // by 200 dialog on a 1920 by 1080 screen at the origin goes to 759, 439.
      move(desktop.center() - QPoint(width() / 2, height() / 2));
    }
    raise();
    activateWindow();
    return true;
  }
  void OnOK() override {
    // 1 means add a trailing number and 0 means overwrite. The value is stored before EndDialog,
    // so it is ready when DoModal returns.
    g_nFileExistsAction = IsChecked(ids::kAddTrailingNumber) ? 1 : 0;
    EndDialog(platform::ui::kIdOk);
  }
};

}  // namespace

// The caller must look at the return value before g_nFileExistsAction, because a cancelled dialog
// leaves that at 0, the same as overwriting. Without a QApplication the result is 0 and the action
// is not touched.
int ShowConfirmationDlg(QWidget* parent) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  FileExistsDlg dialog(parent);
  return dialog.DoModal() == platform::ui::kIdOk ? 1 : 0;
}
