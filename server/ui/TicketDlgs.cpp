/*
 * Builds the ticket dialogs from templates and turns what the operator enters into ticket files.
 * In the two dialogs that write, OK copies the controls into the members, the numbers are checked,
 * the ticket text is built and the operator picks a file. A successful write then sets
 * g_lastTicketPath and ends the dialog with OK. A refusal at an earlier step, a dismissed file
 * picker included, returns with the dialog still open. CLMTOptionDlg writes nothing and just
 * carries a choice between two radio buttons back to its caller.
 */
#include "server/ui/TicketDlgs.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <charconv>
#include <cmath>

#include "platform/base/DecimalText.h"
#include "platform/base/MessageBox.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Pickers.h"
#include "platform/ui/Resources.h"
#include "server/core/tickets/TicketDocuments.h"
#include "server/ui/ServerResources.h"

using platform::ui::ControlKind;

// Both SaveTicket methods assign it after the write succeeded, so a later ticket of either kind
// replaces the earlier path.
std::string g_lastTicketPath;

// The extern declaration in the header gives this const array external linkage, which the
// watermark dialog needs because it uses the same rules. A template laid out with them must carry
// buttons with the ids kIdOk and kIdCancel.
const LAYOUT_CONTROL_RULE kTicketButtonRules[2] = {
    {platform::ui::kIdOk, {kLayoutOffset, 0, kEdgeRight}, {kLayoutOffset, 0, kEdgeBottom}, kKeepWidth, kKeepHeight},
    {platform::ui::kIdCancel, {kLayoutOffset, 0, kEdgeRight}, {kLayoutOffset, 0, kEdgeBottom}, kKeepWidth, kKeepHeight},
};

namespace {

// The limits in these texts are written out by hand. They have to change together with the Within
// calls in Options::SaveTicket and with kMaximumPages.
constexpr char kMarginRange[] = "Valid Range for Word Page Margins is from 0 to 1 inch, inclusive.";
constexpr char kWidthRange[] = "Min Word column paragraph width should be between 1 and 10 inches";
constexpr char kEmptyValue[] = "Value cannot be empty!";
constexpr char kBelowZero[] = "Value cannot be less than 0";
constexpr char kAboveMaximum[] = "Value cannot be greater than 10000";

// The engine's names of the conversion types, in list order.
constexpr const char* kVariants[] = {"WordStand", "WordFrames", "WordSimple", "ExcelAuto", "Text", "SearchablePDF"};
// Indexed by m_nGap, in the order of the radio buttons: Standard gives 125, Smaller 60, Smallest
// 30.
constexpr int kGapFactors[] = {125, 60, 30};
// Indexed by m_nOcr. The values run against the button order: No OCR writes 3, Force OCR 2, Smart
// 1.
constexpr int kOcrUses[] = {3, 2, 1};

// Positions in this template carry meaning. The items of the type list must stay in the order of
// kVariants and of the type numbers tested in OnConversionTypeChanged, and the radio buttons in
// the order of kGapFactors and kOcrUses. The group flags mark where one set of radio buttons ends
// and the next begins. Several captions and frames have bare ids (1055, 1097 and others) that
// OnConversionTypeChanged repeats, so a renumbered control must be changed there too.
const platform::ui::DialogTemplate kOptionsTemplate{
    Options::kTemplateId,
    "Options",
    {330, 292},
    {
        {1060, ControlKind::Label, "Conversion type:", {10, 10, 60, 8}},
        {Options::kIdType,
         ControlKind::DropList,
         "",
         {74, 8, 130, 12},
         {},
         {"MS Word Standard", "MS Word with Frames", "MS Word Simple", "Excel Auto", "Text", "Searchable PDF"},
         0},
        {Options::kIdForceSpaces, ControlKind::CheckBox, "Auto-Spacing between words", {10, 26, 200, 10}},
        {Options::kIdEliminateRepeated,
         ControlKind::CheckBox,
         "Eliminate Repeated Asterisk Characters (*)",
         {10, 38, 200, 10}},
        {Options::kIdKeepUsd, ControlKind::CheckBox, "Retain Dollar Sign ($) as Separate Symbol", {10, 50, 200, 10}},
        {1057, ControlKind::GroupBox, "  Horizontal Gap between Patterns during Selection", {10, 64, 190, 50}},
        {Options::kIdGapStandard, ControlKind::RadioButton, "Standard", {20, 76, 80, 10}, {.group = true}},
        {Options::kIdGapSmaller, ControlKind::RadioButton, "Smaller", {20, 88, 80, 10}},
        {Options::kIdGapSmallest, ControlKind::RadioButton, "Smallest", {20, 100, 80, 10}},
        {1061, ControlKind::GroupBox, "  OCR engine usage", {208, 64, 112, 50}, {.group = true}},
        {Options::kIdNoOcr, ControlKind::RadioButton, "No OCR", {218, 76, 80, 10}, {.group = true}},
        {Options::kIdForceOcr, ControlKind::RadioButton, "Force OCR", {218, 88, 80, 10}},
        {Options::kIdSmartOcr, ControlKind::RadioButton, "Smart", {218, 100, 80, 10}},
        {1097, ControlKind::GroupBox, "", {10, 128, 310, 90}, {.group = true}},
        {1098, ControlKind::Label, "  MS Word Conversion Parameters", {10, 119, 150, 8}},
        {1055, ControlKind::Label, "Page Margin value:", {20, 142, 170, 8}},
        {Options::kIdMargin, ControlKind::Edit, "", {194, 140, 40, 12}},
        {1056, ControlKind::Label, "inches", {238, 142, 30, 8}},
        {1058, ControlKind::Label, "Column (Newspaper) Paragraph Minimum Width:", {20, 158, 172, 8}},
        {Options::kIdColumnWidth, ControlKind::Edit, "", {194, 156, 40, 12}},
        {1059, ControlKind::Label, "inches", {238, 158, 30, 8}},
        {Options::kIdImagesToBackground, ControlKind::CheckBox, "Place all Images in Background", {20, 174, 220, 10}},
        {Options::kIdVectorToBackground,
         ControlKind::CheckBox,
         "Vector Graphics as Background Image",
         {20, 186, 220, 10}},
        {Options::kIdBlackWhite,
         ControlKind::CheckBox,
         "Use Black/White for unsupported Color Schemes",
         {20, 198, 220, 10}},
        {1096, ControlKind::GroupBox, "", {10, 232, 310, 38}},
        {1095, ControlKind::Label, "  MS Excel Output Options", {10, 223, 150, 8}},
        {Options::kIdTrailingMinus, ControlKind::CheckBox, "Trailing Minus Sign (\"-\") Treatment", {20, 242, 220, 10}},
        {Options::kIdEuropean,
         ControlKind::CheckBox,
         "European Continental Settings (1.234.567,89 = 1 234 567.89)",
         {20, 254, 290, 10}},
        {platform::ui::kIdOk, ControlKind::DefaultButton, "OK", {214, 274, 50, 14}},
        {platform::ui::kIdCancel, ControlKind::Button, "Cancel", {270, 274, 50, 14}},
    },
    {.resizable = true}};

// Create New stands first in the radio group, which makes it choice 0 and From Disk choice 1 in
// m_nChoice. The group flag on OK closes the set.
const platform::ui::DialogTemplate kLimitOptionsTemplate{
    CLMTOptionDlg::kTemplateId,
    "Limitation Options",
    {186, 70},
    {
        {CLMTOptionDlg::kIdCreateNew, ControlKind::RadioButton, "Create New Job Ticket", {14, 12, 150, 10}, {.group = true}},
        {CLMTOptionDlg::kIdFromDisk, ControlKind::RadioButton, "Select Job Ticket From Disk", {14, 28, 150, 10}},
        {platform::ui::kIdOk, ControlKind::DefaultButton, "OK", {70, 50, 50, 14}, {.group = true}},
        {platform::ui::kIdCancel, ControlKind::Button, "Cancel", {126, 50, 50, 14}},
    },
    {.resizable = true}};

const platform::ui::DialogTemplate kMaxPagesTemplate{
    MaxPagesAmountDlg::kTemplateId,
    "Conversion Limitation Job Ticket",
    {250, 62},
    {
        {1055, ControlKind::Label, "Maximum amount of pages to be converted:", {10, 14, 176, 8}},
        {MaxPagesAmountDlg::kIdMaximum, ControlKind::Edit, "", {188, 12, 52, 12}},
        {platform::ui::kIdOk, ControlKind::DefaultButton, "OK", {134, 40, 50, 14}},
        {platform::ui::kIdCancel, ControlKind::Button, "Cancel", {190, 40, 50, 14}},
    },
    {.resizable = true}};

void Message(const char* text) { platform::ShowMessageBox(text, kTicketMessageCaption, platform::kMbOk); }

// The early return is needed: for blank text `first` is npos, and substr would throw. For " 12 "
// the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2 and "12" comes back.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// A decimal number as the operator typed it: the longest leading number of
// the trimmed text, 0 when there is none. Not a number at all (an infinity,
// "nan") reads as NaN, which every range check refuses.
double TypedDecimal(const std::string& text) {
  std::string t = Trimmed(text);
  // from_chars takes a minus sign but no plus, so one leading plus is dropped: "+0.5" reads as
  // 0.5.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  double value = 0;
  // from_chars ignores the locale, so the decimal sign is a dot on every system: "0,5" stops at
  // the comma and reads as 0. `end` is not looked at, so text after the number is dropped and "1.5
  // in" reads as 1.5.
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
  // "1e999" overflows and reports result_out_of_range, while "inf" parses without an error to a
  // value that is not finite. Hence the two tests.
  if (ec == std::errc::result_out_of_range || !std::isfinite(value)) return NAN;
  // Text without a leading number gives 0. An empty margin therefore passes as 0, while an empty
  // column width fails its lower limit of 1.
  return ec == std::errc() ? value : 0.0;
}

// Both ends count as inside. A comparison with NaN is false, so NaN is refused; a test written the
// other way round (value < low || value > high) would let it through.
bool Within(double value, double low, double high) { return value >= low && value <= high; }

// The server's window registered its pictures before any editor opens.
void SetWindowIcon(platform::ui::Dialog& dialog) { dialog.setWindowIcon(platform::ui::LoadIcon(kIdiMainIcon)); }

}  // namespace

// ---- Options

Options::Options(QWidget* parent) : platform::ui::Dialog(parent) {
  // Create comes first because the layout rules name controls that the template makes.
  Create(kOptionsTemplate);
  SetWindowIcon(*this);
  m_layout.Init(this, nullptr, kTicketButtonRules, std::size(kTicketButtonRules));
}

bool Options::OnInitDialog() {
  platform::ui::Dialog::OnInitDialog();
  OnCommand(kIdType, [this] { OnConversionTypeChanged(); });
  // Images in the background need the vector graphics there too.
  OnCommand(kIdImagesToBackground, [this] {
    if (IsChecked(kIdImagesToBackground) && !IsChecked(kIdVectorToBackground)) SetChecked(kIdVectorToBackground, true);
  });
  // The same rule from the other side: clearing vector graphics clears the images too. Each
  // handler looks at the other box before changing it, so the two cannot keep triggering each
  // other.
  OnCommand(kIdVectorToBackground, [this] {
    if (!IsChecked(kIdVectorToBackground) && IsChecked(kIdImagesToBackground)) SetChecked(kIdImagesToBackground, false);
  });
  // Called once by hand, since the operator has not changed the type yet. With type 0 it greys the
  // Excel group from the start.
  OnConversionTypeChanged();
  return true;
}

// One list serves both directions: UpdateData(true) reads the controls into the members,
// UpdateData(false) shows the members.
void Options::DoDataExchange(platform::ui::DataExchange& dx) {
  using namespace platform::ui;
  DDX_CBIndex(dx, kIdType, m_nType);
  DDX_Text(dx, kIdMargin, m_strMargin);
  DDX_Text(dx, kIdColumnWidth, m_strColumnWidth);
  DDX_Check(dx, kIdImagesToBackground, m_bImagesToBackground);
  DDX_Check(dx, kIdVectorToBackground, m_bVectorToBackground);
  DDX_Check(dx, kIdForceSpaces, m_bForceSpaces);
  DDX_Check(dx, kIdEliminateRepeated, m_bEliminateRepeated);
  DDX_Check(dx, kIdKeepUsd, m_bKeepUsd);
  DDX_Check(dx, kIdBlackWhite, m_bBlackWhite);
  DDX_Check(dx, kIdTrailingMinus, m_bTrailingMinus);
  DDX_Check(dx, kIdEuropean, m_bEuropean);
  // DDX_Radio is given the first button of a group and works with the position inside it: Smaller
  // is 1, which SaveTicket turns into 60.
  DDX_Radio(dx, kIdGapStandard, m_nGap);
  DDX_Radio(dx, kIdNoOcr, m_nOcr);
}

// Goes by list position: 0 to 2 are the Word types, 3 is Excel Auto, and 4 and 5 use neither
// group. Greying changes no value; SaveTicket checks the margin and width and fills the same
// fields for every type.
void Options::OnConversionTypeChanged() {
  const int type = Selection(kIdType);
  for (const int id : {kIdTrailingMinus, kIdEuropean, 1096, 1095}) EnableControl(id, type == 3);
  const bool word = type < 3;
  for (const int id : {1055, kIdMargin, 1056, 1058, kIdColumnWidth, 1059, kIdImagesToBackground,
                       kIdVectorToBackground, kIdBlackWhite, 1097, 1098})
    EnableControl(id, word);
  // Must follow the loop above, which has just enabled the whole Word group. Type 1 loses the
  // column width again; type 2 loses that and both background boxes.
  if (type == 1 || type == 2)
    for (const int id : {1058, kIdColumnWidth, 1059}) EnableControl(id, false);
  if (type == 2)
    for (const int id : {kIdImagesToBackground, kIdVectorToBackground}) EnableControl(id, false);
}

// SaveTicket reads the members and not the controls, so they are brought up to date first. Code
// that calls SaveTicket directly has to do the same.
void Options::OnOK() {
  if (!UpdateData(true)) return;
  if (SaveTicket()) EndDialog(platform::ui::kIdOk);
}

bool Options::SaveTicket() {
  const double margin = TypedDecimal(m_strMargin);
  if (!Within(margin, 0, 1)) {
    Message(kMarginRange);
    return false;
  }
  const double width = TypedDecimal(m_strColumnWidth);
  if (!Within(width, 1, 10)) {
    Message(kWidthRange);
    return false;
  }
  ConversionTicketValues v;
  // The range test keeps a stray index off the table: -1 or 6 falls back to "WordStand".
  v.conversionVariant = kVariants[m_nType >= 0 && m_nType < 6 ? m_nType : 0];
  v.margins = margin;
  // Inches become whole units of 1440 to the inch. The cast truncates, so adding 0.5 rounds to the
  // nearest unit: 1.50 gives 2160, and 1.2345 gives 1777.68, stored as 1778.
  v.columnMinWidth = static_cast<int>(width * 1440 + 0.5);
  v.imagesToBkgrnd = m_bImagesToBackground ? 1 : 0;
  // Inverted against the fields around it: a ticked box writes 0, a clear one 1.
  v.vectorGraphicsToRTF = m_bVectorToBackground ? 0 : 1;
  v.trailMinusesExcel = m_bTrailingMinus ? 1 : 0;
  v.useBWforUnknownColors = m_bBlackWhite ? 1 : 0;
  v.europNumbers = m_bEuropean ? 1 : 0;
  v.forceSpaces = m_bForceSpaces ? 1 : 0;
  v.eliminateRepeatedChars = m_bEliminateRepeated ? 1 : 0;
  v.keepSeparateUSD = m_bKeepUsd ? 1 : 0;
  // With no valid button index the gap falls back to Standard, and the OCR use below to Smart, the
  // same as the members' initial values.
  v.conversionFactorDx = kGapFactors[m_nGap >= 0 && m_nGap < 3 ? m_nGap : 0];
  v.useOCR = kOcrUses[m_nOcr >= 0 && m_nOcr < 3 ? m_nOcr : 2];
  const std::string text = BuildConversionTicketText(v);

  // Nothing has been written yet, so dismissing the picker needs no message and no cleanup.
  const std::optional<std::string> chosen = platform::ui::ChooseSaveFile(this, "", "", "", kDefaultTicketFilter);
  if (!chosen) return false;
  const std::string path = ConversionTicketSavePath(*chosen, ".tikd");
  // An operator who pressed OK is told when nothing was saved.
  if (WriteTicketFile(path, text, 0644)) {
    Message(kCannotSaveTicket);
    return false;
  }
  // Remembers the path that was written, as ConversionTicketSavePath returned it, and not the
  // operator's raw choice.
  g_lastTicketPath = path;
  return true;
}

// ---- CLMTOptionDlg

CLMTOptionDlg::CLMTOptionDlg(QWidget* parent) : platform::ui::Dialog(parent) {
  Create(kLimitOptionsTemplate);
  SetWindowIcon(*this);
  m_layout.Init(this, nullptr, kTicketButtonRules, std::size(kTicketButtonRules));
}

bool CLMTOptionDlg::OnInitDialog() {
  // An empty m_strCaption leaves the template's "Limitation Options" in place.
  if (!m_strCaption.empty()) SetCaption(m_strCaption);
  return platform::ui::Dialog::OnInitDialog();
}

// A caller can preset m_nChoice to pick the button shown first, and reads it back after OK. Acting
// on the choice is the caller's job.
void CLMTOptionDlg::DoDataExchange(platform::ui::DataExchange& dx) { platform::ui::DDX_Radio(dx, kIdCreateNew, m_nChoice); }

// ---- MaxPagesAmountDlg

MaxPagesAmountDlg::MaxPagesAmountDlg(QWidget* parent) : platform::ui::Dialog(parent) {
  Create(kMaxPagesTemplate);
  SetWindowIcon(*this);
  m_layout.Init(this, nullptr, kTicketButtonRules, std::size(kTicketButtonRules));
  // Keeps signs, dots and letters from being typed, but lets an empty field through, which
  // SaveTicket refuses. The validator's parent is the edit, which deletes it.
  if (auto* edit = ControlAs<QLineEdit>(kIdMaximum))
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

void MaxPagesAmountDlg::DoDataExchange(platform::ui::DataExchange& dx) {
  platform::ui::DDX_Text(dx, kIdMaximum, m_strMaximum);
}

// Unlike Options::SaveTicket, this one reads the controls and ends the dialog itself, so OnOK has
// nothing to add.
void MaxPagesAmountDlg::SaveTicket() {
  if (!UpdateData(true)) return;
  const std::string typed = Trimmed(m_strMaximum);
  if (typed.empty()) {
    Message(kEmptyValue);
    return;
  }
  // Held to the int range, so a long run of digits is simply too large.
  const int maximum = platform::DecimalToInt(typed);
  if (maximum < 0) {
    Message(kBelowZero);
    return;
  }
  // Both ends are allowed: 0 and 10000 pass, 10001 is refused.
  if (maximum > kMaximumPages) {
    Message(kAboveMaximum);
    return;
  }
  const std::string text = BuildConversionLimitTicketText(maximum);
  const std::optional<std::string> chosen = platform::ui::ChooseSaveFile(this, "", "", "", kLimitTicketFilter);
  if (!chosen) return;
  const std::string path = ConversionTicketSavePath(*chosen, ".tikl");
  // A true result means failure. The mode is octal: the owner may read and write, everyone else
  // may read.
  if (WriteTicketFile(path, text, 0644)) {
    Message(kCannotSaveTicket);
    return;
  }
  g_lastTicketPath = path;
  EndDialog(platform::ui::kIdOk);
}
