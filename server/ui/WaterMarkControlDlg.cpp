/*
 * Edits the look of one watermark in memory. SetStart is called before the run, the members and
 * controls are exchanged through DoDataExchange while the dialog is open, and OnOK gathers the
 * members into m_result. The list of watermark kinds steers the other controls: None greys them,
 * Page Number brings up the format list, and the remaining kinds bring up the text field. The
 * colour travels outside the exchange, through m_colour and the swatch.
 */
#include "server/ui/WaterMarkControlDlg.h"

#include <QLabel>
#include <algorithm>
#include <cctype>

#include "platform/ui/DataExchange.h"
#include "platform/ui/Pickers.h"
#include "server/core/tickets/TicketDocuments.h"
#include "server/ui/TicketDlgs.h"

using platform::ui::ControlKind;

namespace {

// The order counts: positions 0 and 1 are kNone and kPageNumber below. The strings also serve as
// the entry's Name, as the default text, and as what the name given to SetStart is matched
// against.
const std::vector<std::string> kNames = {"None", "Page Number", "Header", "Footer", "Confidential", "Text"};
constexpr int kNone = 0;
constexpr int kPageNumber = 1;

// The iterator pair makes an owned string of each view in table order, so an index in the drop
// list is also an index in the table.
template <std::size_t N>
std::vector<std::string> Items(const std::array<std::string_view, N>& table) {
  return {table.begin(), table.end()};
}

// Keeps the table's order, so m_nFormat is a position in g_PageNoStyleTable.
std::vector<std::string> PageNoStyles() {
  std::vector<std::string> items;
  for (const PdfPageNoStyle& style : g_PageNoStyleTable) items.emplace_back(style.shown);
  return items;
}

// Made on the first call and not at program start, so it does not depend on the order in which the
// globals of different files are initialised. Later calls return the same object.
const platform::ui::DialogTemplate& WatermarkTemplate() {
  static const platform::ui::DialogTemplate t{
      CWaterMarkControlDlg::kTemplateId,
      "Watermark Controls",
      {300, 198},
      {
          {30101, ControlKind::Label, "List of Watermarks", {10, 8, 100, 8}},
          {CWaterMarkControlDlg::kIdList, ControlKind::ListBox, "", {10, 18, 100, 150}, {}, kNames},
          {30102, ControlKind::Label, "Watermark Type", {120, 20, 62, 8}},
          {CWaterMarkControlDlg::kIdType, ControlKind::DropList, "", {185, 18, 105, 12}, {}, {"Page number", "Text"}},
          {CWaterMarkControlDlg::kIdTextLabel, ControlKind::Label, "Text", {120, 38, 62, 8}},
          {CWaterMarkControlDlg::kIdText, ControlKind::Edit, "", {185, 36, 105, 12}},
          {CWaterMarkControlDlg::kIdFormatLabel, ControlKind::Label, "Format", {120, 38, 62, 8}, {.visible = false}},
          {CWaterMarkControlDlg::kIdFormat,
           ControlKind::DropList,
           "",
           {185, 36, 105, 12},
           {.visible = false},
           PageNoStyles()},
          {30103, ControlKind::Label, "Font", {120, 56, 62, 8}},
          {CWaterMarkControlDlg::kIdFont, ControlKind::DropList, "", {185, 54, 105, 12}, {}, Items(g_StandardFontTable)},
          {30104, ControlKind::Label, "Size", {120, 74, 62, 8}},
          {CWaterMarkControlDlg::kIdSize, ControlKind::Edit, "", {185, 72, 40, 12}},
          {30105, ControlKind::Label, "Color", {120, 92, 62, 8}},
          {CWaterMarkControlDlg::kIdColour, ControlKind::Label, "", {185, 90, 40, 12}},
          {CWaterMarkControlDlg::kIdColourButton, ControlKind::Button, "...", {229, 90, 20, 12}},
          {30106, ControlKind::Label, "Style", {120, 110, 62, 8}},
          {CWaterMarkControlDlg::kIdStyle,
           ControlKind::DropList,
           "",
           {185, 108, 105, 12},
           {},
           {"Normal", "Bold", "Italic", "Bold Italic"}},
          {30107, ControlKind::Label, "Angle", {120, 128, 62, 8}},
          {CWaterMarkControlDlg::kIdAngle, ControlKind::Edit, "", {185, 126, 40, 12}},
          {30108, ControlKind::Label, "Position", {120, 146, 62, 8}},
          {CWaterMarkControlDlg::kIdPosition,
           ControlKind::DropList,
           "",
           {185, 144, 105, 12},
           {},
           Items(g_PlacementTable)},
          {platform::ui::kIdOk, ControlKind::DefaultButton, "OK", {184, 178, 50, 14}},
          {platform::ui::kIdCancel, ControlKind::Button, "Cancel", {240, 178, 50, 14}},
      },
      {.resizable = true}};
  return t;
}

// The controls that None greys. Captions and the colour swatch are not among them and keep their
// look.
constexpr int kPropertyControls[] = {
    CWaterMarkControlDlg::kIdType,  CWaterMarkControlDlg::kIdText,         CWaterMarkControlDlg::kIdFormat,
    CWaterMarkControlDlg::kIdFont,  CWaterMarkControlDlg::kIdSize,         CWaterMarkControlDlg::kIdColourButton,
    CWaterMarkControlDlg::kIdStyle, CWaterMarkControlDlg::kIdAngle,        CWaterMarkControlDlg::kIdPosition};

}  // namespace

CWaterMarkControlDlg::CWaterMarkControlDlg(QWidget* parent) : platform::ui::Dialog(parent) {
  Create(WatermarkTemplate());
  m_layout.Init(this, nullptr, kTicketButtonRules, std::size(kTicketButtonRules));
  // A label does not fill its own background by default; without this the colour set in ShowColour
  // would not be seen.
  if (auto* swatch = ControlAs<QLabel>(kIdColour)) {
    swatch->setAutoFillBackground(true);
    swatch->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  }
}

// Copies the entry, so the pointer has to be valid just for this call. Null means there is no
// entry to start from.
void CWaterMarkControlDlg::SetStart(const std::string& name, const _PDF_WATERMARK_ITEM* entry) {
  m_strSelectName = name;
  m_bHasEntry = entry != nullptr;
  if (entry) m_entry = *entry;
}

bool CWaterMarkControlDlg::OnInitDialog() {
  // Without a starting entry a run begins with black, angle 0 and size 72, whatever these public
  // members held before.
  m_colour = 0;
  m_nAngle = 0;
  m_nSize = 72;
  ShowTextOrFormat(true);
  OnCommand(kIdList, [this] { OnSelectionChanged(); });
  // The type follows the list and is not a free choice: whatever the operator picks here is set
  // back to 0 for Page Number and to 1 for any other kind.
  OnCommand(kIdType, [this] {
    m_nType = Selection(kIdList) == kPageNumber ? 0 : 1;
    SetSelection(kIdType, m_nType);
  });
  OnCommand(kIdColourButton, [this] { OnColour(); });
  if (m_bHasEntry) {
    const _PDF_WATERMARK_TEXT& t = m_entry.TextValue;
    m_nType = m_entry.Type;
    if (m_nType == 0) {
      ShowTextOrFormat(false);
      m_nFormat = m_entry.PageNoStyle;
    } else {
      m_strText = t.Text;
    }
    m_nAngle = static_cast<int>(t.Angle);
    m_nSize = t.FontSize;
    m_colour = static_cast<std::uint32_t>(t.FontColor);
    m_nFont = t.nFont;
    m_nStyle = t.FontStyle;
    m_nPosition = t.PosNo;
  }
  platform::ui::Dialog::OnInitDialog();
  // DoDataExchange does not cover the colour, so the swatch is painted separately.
  ShowColour();
  const std::string wanted = LowerText(m_strSelectName);
  // Takes the first name that begins with the wanted one after LowerText, so "page" finds "Page
  // Number". An empty name is a prefix of every entry and picks None; a name that fits nowhere
  // selects nothing.
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (LowerText(kNames[i]).rfind(wanted, 0) == 0) {
      SetSelection(kIdList, static_cast<int>(i));
      break;
    }
  }
  OnSelectionChanged();
  return true;
}

void CWaterMarkControlDlg::DoDataExchange(platform::ui::DataExchange& dx) {
  using namespace platform::ui;
  DDX_CBIndex(dx, kIdType, m_nType);
  DDX_Text(dx, kIdText, m_strText);
  DDX_CBIndex(dx, kIdFormat, m_nFormat);
  DDX_CBIndex(dx, kIdFont, m_nFont);
  DDX_Text(dx, kIdSize, m_nSize);
  DDX_CBIndex(dx, kIdStyle, m_nStyle);
  DDX_Text(dx, kIdAngle, m_nAngle);
  DDX_CBIndex(dx, kIdPosition, m_nPosition);
}

void CWaterMarkControlDlg::OnSelectionChanged() {
  const int selected = Selection(kIdList);
  // A negative index means that nothing is selected, and the controls stay as they are.
  if (selected < 0) return;
  if (selected == kNone) {
    m_nPosition = 0;
    for (const int id : kPropertyControls) EnableControl(id, false);
  } else {
    for (const int id : kPropertyControls) EnableControl(id, true);
    m_nPosition = 1;
    if (selected == kPageNumber) {
      m_nType = 0;
      ShowTextOrFormat(false);
    } else {
      m_nType = 1;
      ShowTextOrFormat(true);
      // The kind's own name becomes the default text: picking Footer puts "Footer" into the field.
      m_strText = kNames[static_cast<std::size_t>(selected)];
    }
  }
  UpdateData(false);
}

// The two pairs lie on the same spot of the template, so one has to be hidden whenever the other
// is shown.
void CWaterMarkControlDlg::ShowTextOrFormat(bool text) {
  ShowControl(kIdTextLabel, text);
  ShowControl(kIdText, text);
  ShowControl(kIdFormatLabel, !text);
  ShowControl(kIdFormat, !text);
}

// Takes the bytes from the low end up: 0xFF8000 has red 0x00, green 0x80 and blue 0xFF, shown as
// QColor(0, 128, 255).
void CWaterMarkControlDlg::ShowColour() {
  if (auto* swatch = ControlAs<QLabel>(kIdColour)) {
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, QColor(static_cast<int>(m_colour & 0xFF), static_cast<int>((m_colour >> 8) & 0xFF),
                                              static_cast<int>((m_colour >> 16) & 0xFF)));
    swatch->setPalette(palette);
  }
}

void CWaterMarkControlDlg::OnColour() {
  if (const std::optional<std::uint32_t> chosen = platform::ui::ChooseColour(this, 0)) {
    // The mask keeps the three colour bytes and clears the top one. A dismissed picker returns no
    // value and leaves the colour alone.
    m_colour = *chosen & 0xFFFFFFu;
    ShowColour();
  }
}

void CWaterMarkControlDlg::OnOK() {
  if (!UpdateData(true)) return;
  // Starts from a fresh entry, so the page number style or the text is filled in according to the
  // type and the other keeps its default.
  _PDF_WATERMARK_ITEM entry;
  const int selected = Selection(kIdList);
  // None also comes back as an entry, with the Name "None", so the caller tells it by that name.
  if (selected >= 0) entry.Name = kNames[static_cast<std::size_t>(selected)];
  entry.Type = m_nType;
  if (m_nType == 0)
    entry.PageNoStyle = m_nFormat;
  else
    entry.TextValue.Text = TicketText(m_strText);
  entry.TextValue.nFont = m_nFont;
  entry.TextValue.FontSize = m_nSize;
  entry.TextValue.FontColor = static_cast<int>(m_colour);
  entry.TextValue.FontStyle = m_nStyle;
  entry.TextValue.Angle = m_nAngle;
  entry.TextValue.PosNo = m_nPosition;
  // Assigned nowhere else, so after Cancel Result() still returns what it held before the run.
  m_result = entry;
  EndDialog(platform::ui::kIdOk);
}
