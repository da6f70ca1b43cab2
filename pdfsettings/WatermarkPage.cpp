// The "Watermark" page and the "Watermark Controls" editor it opens. The
// editor changes the entries of g_WatermarkList in place and stores each
// entry it leaves at once, so what it changed stays changed after Cancel.
#include <QFontDatabase>
#include <QPushButton>
#include <iterator>

#include "pdfsettings/OptionIniFiles.h"
#include "pdfsettings/SettingsTemplates.h"
#include "pdfsettings/SheetPage.h"
#include "pdfsettings/UpDown.h"
#include "pdfsettings/WatermarkEditor.h"
#include "platform/ui/Pickers.h"

namespace pdfsettings {

namespace {

// Turns a 0-based list row into a pointer to the entry itself, so writing through it changes
// g_WatermarkList. A negative row (nothing selected) or one past the end gives null, which the
// callers test before use.
_PDF_WATERMARK_ITEM* EntryAt(int position) {
  if (position < 0 || position >= static_cast<int>(g_WatermarkList.size())) return nullptr;
  return &*std::next(g_WatermarkList.begin(), position);
}

// Stores the general watermark settings together with this one entry, so a call always writes both
// parts to the profile file.
void WriteWatermarkFile(const _PDF_WATERMARK_ITEM& entry) {
  WriteProfileFile(kWatermarkOptionsIni, [&entry](const std::string& path) {
    return WritePDFWatermarkOptionsToINI(path, g_pdfWatermarkSettings, entry);
  });
}

// Keeps the list's own order, so row n of a name list belongs to EntryAt(n) and can be used as
// WatermarkID. Sorting or filtering here would break that.
std::vector<std::string> EntryNames() {
  std::vector<std::string> names;
  for (const _PDF_WATERMARK_ITEM& entry : g_WatermarkList) names.push_back(entry.Name);
  return names;
}

// Copies the table's string views into the owned strings that SetItems is given; N is deduced from
// the table.
template <std::size_t N>
std::vector<std::string> Names(const std::array<std::string_view, N>& table) {
  return {table.begin(), table.end()};
}

// These are values of an entry's Type and also rows of the kWatermarkType list, so the two must
// stay in step.
constexpr int kTypePageNumber = 0;
constexpr int kTypeText = 1;

}  // namespace

CWatermarkEditorDlg::CWatermarkEditorDlg(QWidget* parent) : Dialog(parent) { Create(WatermarkEditorTemplate()); }

bool CWatermarkEditorDlg::OnInitDialog() {
  using namespace ids;
  // The flag is cleared after the scan, so opening the editor again skips it until something sets
  // the flag anew.
  if (g_bWatermarkFontsToCollect) {
    // The desktop's font families, once after the options were reset.
    g_InstalledFontNames.clear();
    for (const QString& family : QFontDatabase::families()) {
      const std::string name = family.toStdString();
      // Compares with the last name kept only, so a run such as A, A, B becomes A, B.
      if (g_InstalledFontNames.empty() || g_InstalledFontNames.back() != name) g_InstalledFontNames.push_back(name);
    }
    g_bWatermarkFontsToCollect = 0;
  }
  // The lists are filled before ShowEntry below, because it selects rows that must already exist.
  SetItems(kWatermarkList, EntryNames());
  // The row order has to match kTypePageNumber (0) and kTypeText (1): StoreEntry takes the row
  // number as the entry's Type.
  SetItems(kWatermarkType, {"Page number", "Text"});
  std::vector<std::string> formats;
  // Table order is kept because an entry's PageNoStyle is the row in this list.
  for (const PdfPageNoStyle& style : g_PageNoStyleTable) formats.emplace_back(style.shown);
  SetItems(kFormat, formats);
  SetItems(kFont, Names(g_StandardFontTable));
  SetItems(kTextMode, Names(g_TextModeTable));
  // The position list leaves out "User define": stored numbers are 1-based.
  SetItems(kPosition, {g_PlacementTable.begin() + 1, g_PlacementTable.end()});
  AttachUpDown(*this, kFontSizeUpDown, kFontSize, 8, 72);
  AttachUpDown(*this, kAngleUpDown, kAngle, 0, 360);
  // Remembers where the template puts the text label and edit, before ShowEntry moves the format
  // controls to these places.
  textPlace_ = Control(kTextLabel)->geometry().topLeft();
  editPlace_ = Control(kText)->geometry().topLeft();
  OnCommand(kWatermarkList, [this] { OnSelectEntry(); });
  OnCommand(kColorSwatch, [this] { ChooseColour(); });
  OnCommand(kColorButton, [this] { ChooseColour(); });
  // The editor opens on the chosen watermark. From here on shown_ names the entry whose values the
  // controls hold, and StoreEntry relies on it.
  shown_ = g_pdfWatermarkSettings.WatermarkID;
  ShowEntry(shown_);
  return true;
}

// The entry on show has not been left by a selection change, so its edits are stored here before
// the dialog closes.
void CWatermarkEditorDlg::OnOK() {
  StoreEntry(shown_);
  EndDialog(platform::ui::kIdOk);
}

// The order matters: the controls still hold the old entry's values when the new row arrives.
// Going from row 1 to row 3 first stores into entry 1, then moves shown_ and WatermarkID to 3,
// then loads entry 3.
void CWatermarkEditorDlg::OnSelectEntry() {
  StoreEntry(shown_);
  shown_ = Selection(ids::kWatermarkList);
  g_pdfWatermarkSettings.WatermarkID = shown_;
  ShowEntry(shown_);
}

// Fills the controls from one entry. Row 0 is shown with its controls disabled. For an entry that
// is neither page number nor text it stops early, and StoreEntry makes the same test, so values
// left in the controls are not written into such an entry.
void CWatermarkEditorDlg::ShowEntry(int position) {
  using namespace ids;
  const _PDF_WATERMARK_ITEM* entry = EntryAt(position);
  const bool editable = position != 0;
  for (const int id : {kFormat, kText, kFont, kTextMode, kPosition, kFontSize, kFontSizeUpDown, kColorSwatch, kColorButton, kAngle,
                       kAngleUpDown})
    EnableControl(id, editable);
  // The type is shown but cannot be changed, so StoreEntry reads back the type that was set here.
  EnableControl(kWatermarkType, false);
  if (!entry || (entry->Type != kTypePageNumber && entry->Type != kTypeText)) return;
  // A page number shows its format where a text shows the text.
  const bool pageNumber = entry->Type == kTypePageNumber;
  // Only the format controls move. The text controls keep their template place, so nothing has to
  // be moved back for a text entry.
  if (pageNumber) {
    Control(kFormatLabel)->move(textPlace_);
    Control(kFormat)->move(editPlace_);
  }
  ShowControl(kFormatLabel, pageNumber);
  ShowControl(kFormat, pageNumber);
  ShowControl(kTextLabel, !pageNumber);
  ShowControl(kText, !pageNumber);

  SetSelection(kWatermarkList, position);
  SetSelection(kFormat, entry->PageNoStyle);
  SetControlText(kText, entry->TextValue.Text);
  SetSelection(kFont, entry->TextValue.nFont);
  SetSelection(kWatermarkType, entry->Type);
  SetSelection(kTextMode, entry->TextValue.TextMode);
  // PosNo counts from 1 and list rows from 0: PosNo 8 selects row 7, and StoreEntry adds the 1
  // again.
  SetSelection(kPosition, entry->TextValue.PosNo - 1);
  SetControlText(kFontSize, std::to_string(entry->TextValue.FontSize));
  // The colour being edited lives in this global and not in a control; ChooseColour changes it and
  // StoreEntry copies it into the entry.
  g_nWatermarkEditorColor = entry->TextValue.FontColor;
  PaintSwatch();
  char angle[64];
  std::snprintf(angle, sizeof angle, "%.0lf", entry->TextValue.Angle);
  SetControlText(kAngle, angle);
}

// The reverse of ShowEntry: reads the controls into the entry and then writes the file. It must
// run while the controls still belong to this position.
void CWatermarkEditorDlg::StoreEntry(int position) {
  using namespace ids;
  _PDF_WATERMARK_ITEM* entry = EntryAt(position);
  if (!entry || (entry->Type != kTypePageNumber && entry->Type != kTypeText)) return;
  entry->PageNoStyle = Selection(kFormat);
  std::string text = ControlText(kText);
  // Text longer than kPdfTextMax bytes is cut to that length before it is stored.
  if (text.size() > kPdfTextMax) text.resize(kPdfTextMax);
  entry->TextValue.Text = text;
  entry->TextValue.nFont = Selection(kFont);
  entry->Type = Selection(kWatermarkType);
  entry->TextValue.TextMode = Selection(kTextMode);
  entry->TextValue.PosNo = Selection(kPosition) + 1;
  entry->TextValue.FontSize = std::atoi(ControlText(kFontSize).c_str());
  entry->TextValue.FontColor = g_nWatermarkEditorColor;
  entry->TextValue.Angle = std::atof(ControlText(kAngle).c_str());
  WriteWatermarkFile(*entry);
}

// A cancelled picker returns no value and leaves the colour alone. A chosen colour reaches the
// entry only with the next StoreEntry.
void CWatermarkEditorDlg::ChooseColour() {
  if (const std::optional<std::uint32_t> colour =
          platform::ui::ChooseColour(this, static_cast<std::uint32_t>(g_nWatermarkEditorColor))) {
    g_nWatermarkEditorColor = static_cast<int>(*colour);
    PaintSwatch();
  }
}

void CWatermarkEditorDlg::PaintSwatch() {
  // Red is in the low byte: 0x0000FF gives (255, 0, 0) and the style colour #ff0000.
  const auto colour = static_cast<std::uint32_t>(g_nWatermarkEditorColor);
  const QColor shown(static_cast<int>(colour & 0xff), static_cast<int>((colour >> 8) & 0xff),
                     static_cast<int>((colour >> 16) & 0xff));
  if (auto* swatch = ControlAs<QPushButton>(ids::kColorSwatch))
    swatch->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #555;").arg(shown.name()));
}

std::uint32_t CWatermarkEditorDlg::SwatchColour() const { return static_cast<std::uint32_t>(g_nWatermarkEditorColor); }

namespace {

// Load copies the global settings into the controls and Save copies them back and writes the file.
// The chosen entry is the exception: Command puts it into the global at once.
class WatermarkPage : public SheetPage {
 public:
  WatermarkPage() : SheetPage(WatermarkPageTemplate()) {}

 protected:
  void Load() override {
    using namespace ids;
    SetItems(kWatermarkName, EntryNames());
    SetSelection(kWatermarkName, g_pdfWatermarkSettings.WatermarkID);
    SetEditInt(kOpacity, g_pdfWatermarkSettings.Opacity);
    AddUpDown(kOpacityUpDown, kOpacity, 1, 100);
    SetCheck(kFirstPageOnly, g_pdfWatermarkSettings.FirstPageOnly);
    SetCheck(kAsBackground, g_pdfWatermarkSettings.AsBackground);
  }
  bool Command(int id) override {
    using namespace ids;
    if (id == kWatermarkName) {
      // Set without waiting for Save, because the editor opens on whatever entry WatermarkID
      // names.
      g_pdfWatermarkSettings.WatermarkID = Selection(kWatermarkName);
    } else if (id == kAdvanced) {
      CWatermarkEditorDlg editor(this);
      editor.DoModal();
      // The editor moves WatermarkID while the user walks through the entries, so the page's list
      // has to follow it after the dialog closes, however it was closed.
      SetSelection(kWatermarkName, g_pdfWatermarkSettings.WatermarkID);
    }
    return true;
  }
  // Out-of-range opacity is corrected to 1..100 and not refused, so this page never holds up the
  // sheet.
  bool Validate() override {
    ClampEdit(ids::kOpacity, 1, 100);
    return true;
  }
  void Save() override {
    using namespace ids;
    g_pdfWatermarkSettings.WatermarkID = Selection(kWatermarkName);
    g_pdfWatermarkSettings.Opacity = EditInt(kOpacity);
    g_pdfWatermarkSettings.FirstPageOnly = Check(kFirstPageOnly);
    g_pdfWatermarkSettings.AsBackground = Check(kAsBackground);
    // With no valid row selected there is no entry to write, and the file is left as it is.
    if (const _PDF_WATERMARK_ITEM* entry = EntryAt(g_pdfWatermarkSettings.WatermarkID)) WriteWatermarkFile(*entry);
  }
};

}  // namespace

std::unique_ptr<SheetPage> MakeWatermarkPage() { return std::make_unique<WatermarkPage>(); }

}  // namespace pdfsettings
