#include "server/ui/CreationTicketPages.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cctype>

#include "pdfsettings/OptionSections.h"
#include "platform/ui/DataExchange.h"
#include "server/core/tickets/TicketDocuments.h"
#include "server/ui/WaterMarkControlDlg.h"

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DataExchange;
using platform::ui::DialogTemplate;

int g_nTicketPdfVersion = 3;

namespace {

constexpr platform::ui::DluSize kPageSize{344, 206};

// The radio pair every page starts with.
std::vector<ControlSpec> WithPair(std::vector<ControlSpec> controls) {
  std::vector<ControlSpec> all = {
      {kIdSetByAdministrator, ControlKind::RadioButton, "Set by Administrator", {10, 6, 100, 10}, {.group = true}},
      {kIdSetByUser, ControlKind::RadioButton, "Set by User", {120, 6, 100, 10}},
  };
  if (!controls.empty()) controls.front().state.group = true;
  all.insert(all.end(), controls.begin(), controls.end());
  return all;
}

template <std::size_t N>
std::vector<std::string> Items(const std::array<std::string_view, N>& table) {
  return {table.begin(), table.end()};
}

std::vector<std::string> ZoomItems() {
  std::vector<std::string> items;
  for (const PdfZoomRow& row : g_ZoomTable) items.emplace_back(row.name);
  return items;
}

std::vector<std::string> ResolutionItems() {
  std::vector<std::string> items;
  for (const int dpi : g_ResolutionTable) items.push_back(std::to_string(dpi));
  return items;
}

// Rows 1 to 36 of the paper table, in capitals: list index i is row i + 1.
std::vector<std::string> PaperItems() {
  std::vector<std::string> items;
  for (int row = kFirstPaperRow; row <= kLastPaperRow; ++row) {
    std::string name(g_PaperSizeTable[static_cast<std::size_t>(row)].name);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    items.push_back(std::move(name));
  }
  return items;
}

const std::vector<std::string> kDownsample = {"Off", "Average", "Subsample", "Bicubic"};
const std::vector<std::string> kColourCompression = {"Off", "Automatic(JPEG)", "JPEG", "ZIP", "LZW"};
const std::vector<std::string> kMonoCompression = {"Off", "CCITT", "Run Length", "ZIP", "LZW"};
const std::vector<std::string> kQuality = {"Minimum", "Low", "Medium", "High", "Maximum"};

// Ids of the three image groups of the compression page.
struct ImageIds {
  int downsample, resolution, compression, quality;
};
constexpr ImageIds kColourImages{11058, 11072, 11045, 11078};
constexpr ImageIds kGreyImages{11059, 11057, 11046, 11079};
constexpr ImageIds kMonoImages{11061, 11062, 11049, 0};
constexpr int kJpeg = 2;

std::vector<ControlSpec> ImageGroup(int groupId, const char* caption, int top, const ImageIds& ids,
                                    const std::vector<std::string>& compression) {
  std::vector<ControlSpec> c = {
      {groupId, ControlKind::GroupBox, caption, {10, top, 300, 48}},
      {groupId + 1, ControlKind::Label, "Downsample", {18, top + 14, 50, 8}},
      {ids.downsample, ControlKind::DropList, "", {70, top + 12, 70, 12}, {}, kDownsample},
      {groupId + 2, ControlKind::Label, "Resolution", {148, top + 14, 40, 8}},
      {ids.resolution, ControlKind::Edit, "", {190, top + 12, 36, 12}},
      {groupId + 3, ControlKind::Label, "DPI", {230, top + 14, 20, 8}},
      {groupId + 4, ControlKind::Label, "Compression", {18, top + 30, 50, 8}},
      {ids.compression, ControlKind::DropList, "", {70, top + 28, 70, 12}, {}, compression},
  };
  if (ids.quality != 0) {
    c.push_back({groupId + 5, ControlKind::Label, "Quality", {148, top + 30, 40, 8}});
    c.push_back({ids.quality, ControlKind::DropList, "", {190, top + 28, 60, 12}, {.enabled = false}, kQuality});
  }
  return c;
}

DialogTemplate GeneralTemplate() {
  return {CPDFGeneral::kTemplateId,
          "General",
          kPageSize,
          WithPair({
              {30001, ControlKind::Label, "PDF Compatibility", {10, 28, 80, 8}},
              {CPDFGeneral::kIdVersion,
               ControlKind::DropList,
               "",
               {96, 26, 150, 12},
               {},
               {"PDF 1.2 (Acrobat 3)", "PDF 1.3 (Acrobat 4)", "PDF 1.4 (Acrobat 5)", "PDF 1.5 (Acrobat 6)",
                "PDF 1.6 (Acrobat 7)"}},
              {30002, ControlKind::Label, "Title", {10, 48, 80, 8}},
              {CPDFGeneral::kIdTitle, ControlKind::Edit, "", {96, 46, 214, 12}},
              {30003, ControlKind::Label, "Author", {10, 66, 80, 8}},
              {CPDFGeneral::kIdAuthor, ControlKind::Edit, "", {96, 64, 214, 12}},
              {30004, ControlKind::Label, "Subject", {10, 84, 80, 8}},
              {CPDFGeneral::kIdSubject, ControlKind::Edit, "", {96, 82, 214, 12}},
              {30005, ControlKind::Label, "Keywords", {10, 102, 80, 8}},
              {CPDFGeneral::kIdKeywords, ControlKind::Edit, "", {96, 100, 214, 12}},
          })};
}

DialogTemplate SecurityTemplate() {
  using S = CPDFSecurity;
  return {S::kTemplateId,
          "Security",
          kPageSize,
          WithPair({
              {S::kIdUse, ControlKind::CheckBox, "Use PDF Security", {10, 24, 150, 10}},
              {30011, ControlKind::GroupBox, "Encryption Level", {10, 38, 300, 28}},
              {S::kId40, ControlKind::RadioButton, "40 Bit (Acrobat 3.0 or later)", {18, 50, 112, 10}, {.group = true}},
              {S::kId128, ControlKind::RadioButton, "128 Bit (Acrobat 5.0 or later)", {160, 50, 140, 10}},
              {S::kIdOpen, ControlKind::CheckBox, "Password to open the document", {10, 74, 194, 10}, {.group = true}},
              {S::kIdOpenText, ControlKind::Password, "", {206, 72, 104, 12}},
              {S::kIdChange, ControlKind::CheckBox, "Password to change permissions and passwords", {10, 90, 194, 10}},
              {S::kIdChangeText, ControlKind::Password, "", {206, 88, 104, 12}},
              {30012, ControlKind::GroupBox, "Permissions", {10, 108, 300, 90}},
              {S::kIdPrint, ControlKind::CheckBox, "Allow printing the document", {18, 122, 140, 10}},
              {S::kIdCopy, ControlKind::CheckBox, "Allow copy and paste", {165, 122, 140, 10}},
              {S::kIdModifyDoc, ControlKind::CheckBox, "Allow modifying the document", {18, 136, 140, 10}},
              {S::kIdModifyCom, ControlKind::CheckBox, "Allow modifying comments", {165, 136, 140, 10}},
              {S::kIdPrintLow, ControlKind::CheckBox, "Allow printing in low resolution", {18, 160, 140, 10}},
              {S::kIdScreen, ControlKind::CheckBox, "Allow screen reading", {165, 160, 140, 10}},
              {S::kIdFill, ControlKind::CheckBox, "Allow filling in form fields", {18, 174, 140, 10}},
              {S::kIdAssembly, ControlKind::CheckBox, "Allow changes to the Assembly", {165, 174, 140, 10}},
          })};
}

DialogTemplate CompressionTemplate() {
  std::vector<ControlSpec> c = {{11064, ControlKind::CheckBox, "Compress Text", {10, 24, 150, 10}}};
  for (auto group : {ImageGroup(30020, "Color Images", 40, kColourImages, kColourCompression),
                     ImageGroup(30030, "Greyscale Images", 94, kGreyImages, kColourCompression),
                     ImageGroup(30040, "Monochrome Images", 148, kMonoImages, kMonoCompression)})
    c.insert(c.end(), group.begin(), group.end());
  return {CPDFCompression::kTemplateId, "Compression", kPageSize, WithPair(std::move(c))};
}

DialogTemplate DisplayTemplate() {
  return {CPDFDisplay::kTemplateId,
          "Display",
          kPageSize,
          WithPair({
              {30051, ControlKind::GroupBox, "Window Options", {10, 22, 300, 104}},
              {11066, ControlKind::CheckBox, "Hide toolbar", {18, 34, 116, 10}},
              {11037, ControlKind::CheckBox, "Hide menubar", {18, 46, 116, 10}},
              {11039, ControlKind::CheckBox, "Hide window user interface", {18, 58, 116, 10}},
              {11041, ControlKind::CheckBox, "Resize window to first page size", {165, 34, 140, 10}},
              {11047, ControlKind::CheckBox, "Center window", {165, 46, 140, 10}},
              {11050, ControlKind::CheckBox, "Display document title", {165, 58, 140, 10}},
              {CPDFDisplay::kIdPageModeAfterFullScreen,
               ControlKind::CheckBox,
               "Page mode after full screen",
               {18, 74, 150, 10}},
              {11068, ControlKind::RadioButton, "Normal view", {30, 86, 120, 10}, {.enabled = false, .group = true}},
              {11034, ControlKind::RadioButton, "Show the outlines pane", {30, 98, 120, 10}, {.enabled = false}},
              {11035, ControlKind::RadioButton, "Show the thumbnails pane", {30, 110, 120, 10}, {.enabled = false}},
              {30052, ControlKind::Label, "Page Layout", {10, 136, 56, 8}, {.group = true}},
              {11052,
               ControlKind::DropList,
               "",
               {70, 134, 150, 12},
               {},
               {"Single page", "One column", "Two columns, first page on left", "Two columns, first page on right"}},
              {30053, ControlKind::Label, "Page", {10, 154, 56, 8}},
              {11069, ControlKind::Edit, "", {70, 152, 40, 12}},
              {30054, ControlKind::Label, "Zoom", {120, 154, 26, 8}},
              {11054, ControlKind::DropList, "", {150, 152, 70, 12}, {}, ZoomItems()},
          })};
}

DialogTemplate FontsColorsTemplate() {
  using F = CPDFFontsColors;
  return {F::kTemplateId,
          "Fonts/Colors",
          kPageSize,
          WithPair({
              {30061, ControlKind::GroupBox, "Font Options", {10, 22, 300, 62}},
              {11074, ControlKind::CheckBox, "Embed All Fonts", {18, 34, 200, 10}},
              {11065,
               ControlKind::CheckBox,
               "Subset Fonts when percentage of characters used is less than",
               {18, 48, 236, 10}},
              {11075, ControlKind::Edit, "", {30, 62, 30, 12}},
              {30062, ControlKind::Label, "%", {64, 64, 12, 8}},
              {11088, ControlKind::Button, "Select Fonts...", {180, 62, 70, 14}, {.visible = false}},
              {30063, ControlKind::GroupBox, "Color Options", {10, 92, 250, 62}, {.visible = false}},
              {F::kIdColorsByAdministrator,
               ControlKind::RadioButton,
               "Set by Administrator",
               {18, 104, 100, 10},
               {.visible = false, .group = true}},
              {F::kIdColorsByUser, ControlKind::RadioButton, "Set by User", {128, 104, 100, 10}, {.visible = false}},
              {11077,
               ControlKind::DropList,
               "",
               {18, 120, 160, 12},
               {.visible = false, .group = true},
               {"Use Color Model Device RGB", "Use Color Model Device CMYK", "Use Color Model Device Greyscale"}},
              {11067, ControlKind::CheckBox, "Convert CMYK Images to RGB", {18, 138, 160, 10}, {.visible = false}},
          })};
}

DialogTemplate PageSetupTemplate() {
  using P = CPDFPageSetup;
  return {P::kTemplateId,
          "PageSetup",
          kPageSize,
          WithPair({
              {30071, ControlKind::Label, "Auto-Rotate Pages", {10, 26, 76, 8}},
              {P::kIdAutoRotate,
               ControlKind::DropList,
               "",
               {90, 24, 100, 12},
               {},
               {"Off", "Individually", "Collectively by File"}},
              {30072, ControlKind::Label, "Resolution", {10, 44, 76, 8}},
              {P::kIdResolution, ControlKind::DropList, "", {90, 42, 60, 12}, {}, ResolutionItems()},
              {30073, ControlKind::Label, "DPI", {154, 44, 20, 8}},
              {P::kIdAscii85, ControlKind::CheckBox, "ASCII85 Encode Pages", {10, 60, 150, 10}},
              {30074, ControlKind::GroupBox, "Paper Size", {10, 76, 300, 58}},
              {P::kIdStandard, ControlKind::RadioButton, "Standard", {18, 90, 48, 10}, {.group = true}},
              {11024, ControlKind::RadioButton, "Custom", {18, 104, 48, 10}, {.visible = false}},
              {P::kIdPaper, ControlKind::DropList, "", {70, 88, 100, 12}, {.group = true}, PaperItems()},
              {30075, ControlKind::Label, "Width", {18, 110, 30, 8}},
              {P::kIdWidth, ControlKind::Edit, "", {50, 108, 40, 12}, {.readOnly = true}},
              {30076, ControlKind::Label, "Height", {98, 110, 30, 8}},
              {P::kIdHeight, ControlKind::Edit, "", {130, 108, 40, 12}, {.readOnly = true}},
              {P::kIdInches, ControlKind::RadioButton, "Inches", {184, 90, 70, 10}, {.group = true}},
              {P::kIdMillimetres, ControlKind::RadioButton, "Milimeters", {184, 104, 70, 10}},
              {P::kIdPoints, ControlKind::RadioButton, "Points", {184, 118, 70, 10}},
              {30077, ControlKind::GroupBox, "Orientation", {10, 146, 130, 42}, {.group = true}},
              {P::kIdPortrait, ControlKind::RadioButton, "Portrait", {18, 158, 60, 10}, {.enabled = false, .group = true}},
              {P::kIdLandscape, ControlKind::RadioButton, "Landscape", {18, 172, 60, 10}, {.enabled = false}},
              {P::kIdOrientationIcon, ControlKind::Label, "", {96, 154, 36, 30}, {.group = true}},
              {30078, ControlKind::Label, "Scaling", {150, 158, 36, 8}},
              {P::kIdScaling, ControlKind::Edit, "", {190, 156, 30, 12}},
              {30079, ControlKind::Label, "%", {224, 158, 12, 8}},
          })};
}

DialogTemplate WaterMarkTemplate() {
  using W = CPDFWaterMark;
  return {W::kTemplateId,
          "WaterMark",
          kPageSize,
          WithPair({
              {30081, ControlKind::Label, "Watermark Name:", {10, 28, 66, 8}},
              {W::kIdName,
               ControlKind::DropList,
               "",
               {80, 26, 120, 12},
               {},
               {"None", "Page Number", "Header", "Footer", "Confidential", "Text"}},
              {30082, ControlKind::Label, "Opacity:", {10, 46, 66, 8}},
              {W::kIdOpacity, ControlKind::Edit, "", {80, 44, 30, 12}},
              {30083, ControlKind::Label, "%", {114, 46, 12, 8}},
              {W::kIdFirstPageOnly, ControlKind::CheckBox, "First Page Only", {10, 64, 120, 10}},
              {W::kIdAsBackground, ControlKind::CheckBox, "As Background", {10, 78, 120, 10}},
              {W::kIdAdvanced, ControlKind::Button, "Advanced...", {80, 96, 60, 14}},
          })};
}

}  // namespace

// ---- the common protocol

CTicketPage::CTicketPage(const DialogTemplate& pageTemplate, int loadResult, bool limitation,
                         const JobPdfSettings& loaded)
    : platform::ui::PropertyPage(pageTemplate),
      m_nSetBy(limitation ? 1 : 0),
      m_nLoadResult(loadResult),
      m_bLimitation(limitation),
      m_loaded(loaded) {
  // A ticket keeps 259 characters of a text.
  for (const int id : ControlIds())
    if (auto* edit = ControlAs<QLineEdit>(id)) edit->setMaxLength(static_cast<int>(kPdfTextMax));
}

bool CTicketPage::OnInitDialog() {
  OnCommand(m_pairIds[0], [this] { SetByAdministrator(); });
  OnCommand(m_pairIds[1], [this] { SetByUser(); });
  if (m_nLoadResult == 1) ShowLoadedValues();
  platform::ui::PropertyPage::OnInitDialog();
  if (m_bLimitation) {
    EnableAll(false);
  } else {
    // A default ticket fixes every section.
    for (const int id : m_pairIds) ShowControl(id, false);
    ApplyRules();
  }
  return true;
}

void CTicketPage::DoDataExchange(DataExchange& dx) {
  platform::ui::DDX_Radio(dx, m_pairIds[0], m_nSetBy);
  ExchangeValues(dx);
}

void CTicketPage::EnableAll(bool enable) {
  for (const int id : ControlIds())
    if (std::find(m_pairIds.begin(), m_pairIds.end(), id) == m_pairIds.end()) EnableControl(id, enable);
}

void CTicketPage::SetByAdministrator() {
  EnableAll(true);
  ApplyRules();
}

void CTicketPage::StoreValues(const std::vector<std::string>& names) {
  JobPdfSettings records;
  StoreInto(records);
  for (const std::string& name : names) m_stored[name] = records;
}

void CTicketPage::CollectSections(const std::string& name, JobPdfSettings& out) const {
  if (m_nSetBy != 0) return;
  const auto it = m_stored.find(name);
  const JobPdfSettings& from = it != m_stored.end() ? it->second : m_loaded;
  for (const JobPdfSection section : Sections()) {
    out.CopySection(section, from);
    out.Mark(section, true);
  }
}

std::string CTicketPage::BuildSection(const std::string& name) const {
  JobPdfSettings sections;
  CollectSections(name, sections);
  std::string text;
  for (const JobPdfSection section : Sections())
    if (sections.Has(section)) text += BuildCreationSection(section, sections);
  return text;
}

// ---- General

CPDFGeneral::CPDFGeneral(int loadResult, bool limitation, const JobPdfSettings& loaded)
    : CTicketPage(GeneralTemplate(), loadResult, limitation, loaded) {
  g_nTicketPdfVersion = 3;
}

void CPDFGeneral::ShowLoadedValues() {
  const _PDF_DOC_INFO& r = m_loaded.general;
  m_nVersion = r.PDFVersion;
  g_nTicketPdfVersion = r.PDFVersion;
  m_strTitle = r.Title;
  m_strAuthor = r.Author;
  m_strSubject = r.Subject;
  m_strKeywords = r.Keywords;
}

bool CPDFGeneral::OnKillActive() {
  if (!CTicketPage::OnKillActive()) return false;
  g_nTicketPdfVersion = m_nVersion;
  return true;
}

void CPDFGeneral::ExchangeValues(DataExchange& dx) {
  using namespace platform::ui;
  DDX_CBIndex(dx, kIdVersion, m_nVersion);
  DDX_Text(dx, kIdTitle, m_strTitle);
  DDX_Text(dx, kIdAuthor, m_strAuthor);
  DDX_Text(dx, kIdSubject, m_strSubject);
  DDX_Text(dx, kIdKeywords, m_strKeywords);
}

void CPDFGeneral::StoreInto(JobPdfSettings& r) const {
  r.general.PDFVersion = m_nVersion;
  r.general.Title = TicketText(m_strTitle);
  r.general.Author = TicketText(m_strAuthor);
  r.general.Subject = TicketText(m_strSubject);
  r.general.Keywords = TicketText(m_strKeywords);
}

// ---- Security

CPDFSecurity::CPDFSecurity(int loadResult, bool limitation, const JobPdfSettings& loaded)
    : CTicketPage(SecurityTemplate(), loadResult, limitation, loaded) {}

bool CPDFSecurity::OnInitDialog() {
  OnCommand(kIdUse, [this] { Rule(IsChecked(kIdUse)); });
  OnCommand(kId40, [this] {
    for (const int id : {kIdPrintLow, kIdFill, kIdScreen, kIdAssembly}) EnableControl(id, false);
  });
  OnCommand(kId128, [this] {
    for (const int id : {kIdPrintLow, kIdFill, kIdScreen, kIdAssembly}) EnableControl(id, true);
  });
  OnCommand(kIdOpen, [this] { OnPasswordBox(kIdOpen, kIdOpenText); });
  OnCommand(kIdChange, [this] { OnPasswordBox(kIdChange, kIdChangeText); });
  return CTicketPage::OnInitDialog();
}

void CPDFSecurity::ShowLoadedValues() {
  const _PDF_SECURITY_INFO& r = m_loaded.security;
  m_bUse = r.UseSecurity;
  m_nLevel = r.Is128BIT == 1 ? 1 : 0;
  m_bOpen = r.PasswdOpen;
  m_strOpen = r.PasswdOpenString;
  m_bChange = r.PasswdChange;
  m_strChange = r.PasswdChangeString;
  m_bPrint = r.AllowPrint1;
  m_bCopy = r.AllowCopy;
  m_bModifyDoc = r.AllowModify1;
  m_bModifyCom = r.AllowModify2;
  m_bPrintLow = r.AllowPrint2;
  m_bScreen = r.AllowScreen;
  m_bFill = r.AllowFill;
  m_bAssembly = r.AllowAssembly;
}

void CPDFSecurity::ExchangeValues(DataExchange& dx) {
  using namespace platform::ui;
  DDX_Check(dx, kIdUse, m_bUse);
  DDX_Radio(dx, kId40, m_nLevel);
  DDX_Check(dx, kIdOpen, m_bOpen);
  DDX_Text(dx, kIdOpenText, m_strOpen);
  DDX_Check(dx, kIdChange, m_bChange);
  DDX_Text(dx, kIdChangeText, m_strChange);
  DDX_Check(dx, kIdPrint, m_bPrint);
  DDX_Check(dx, kIdCopy, m_bCopy);
  DDX_Check(dx, kIdModifyDoc, m_bModifyDoc);
  DDX_Check(dx, kIdModifyCom, m_bModifyCom);
  DDX_Check(dx, kIdPrintLow, m_bPrintLow);
  DDX_Check(dx, kIdScreen, m_bScreen);
  DDX_Check(dx, kIdFill, m_bFill);
  DDX_Check(dx, kIdAssembly, m_bAssembly);
}

void CPDFSecurity::StoreInto(JobPdfSettings& r) const {
  _PDF_SECURITY_INFO& s = r.security;
  s.UseSecurity = m_bUse ? 1 : 0;
  s.Is128BIT = m_nLevel == 1 ? 1 : 0;
  s.PasswdOpen = m_bOpen ? 1 : 0;
  s.PasswdOpenString = TicketText(m_strOpen);
  s.PasswdChange = m_bChange ? 1 : 0;
  s.PasswdChangeString = TicketText(m_strChange);
  s.AllowPrint1 = m_bPrint;
  s.AllowCopy = m_bCopy;
  s.AllowModify1 = m_bModifyDoc;
  s.AllowModify2 = m_bModifyCom;
  s.AllowPrint2 = m_bPrintLow;
  s.AllowScreen = m_bScreen;
  s.AllowFill = m_bFill;
  s.AllowAssembly = m_bAssembly;
}

void CPDFSecurity::Rule(bool on) {
  EnableControl(kId40, on);
  if (g_nTicketPdfVersion < 2) {
    // PDF 1.2 and 1.3 know only 40-bit keys.
    SetChecked(kId40, true);
    SetChecked(kId128, false);
    EnableControl(kId128, false);
  } else {
    EnableControl(kId128, on);
  }
  for (const int id : {kIdOpen, kIdChange, kIdOpenText, kIdChangeText, kIdPrint, kIdModifyDoc, kIdCopy, kIdModifyCom})
    EnableControl(id, on);
  const bool strong = on && IsChecked(kId128);
  for (const int id : {kIdPrintLow, kIdFill, kIdScreen, kIdAssembly}) EnableControl(id, strong);
}

void CPDFSecurity::OnPasswordBox(int box, int edit) {
  EnableControl(edit, IsChecked(box));
  if (!IsChecked(kIdOpen) && !IsChecked(kIdChange)) {
    Rule(false);
    SetChecked(kIdUse, false);
  }
}

void CPDFSecurity::ApplyRules() { Rule(IsChecked(kIdUse)); }

// ---- Compression

CPDFCompression::CPDFCompression(int loadResult, bool limitation, const JobPdfSettings& loaded)
    : CTicketPage(CompressionTemplate(), loadResult, limitation, loaded) {
  m_values.CompressText = 1;
}

bool CPDFCompression::OnInitDialog() {
  OnCommand(kColourImages.compression,
            [this] { EnableControl(kColourImages.quality, Selection(kColourImages.compression) == kJpeg); });
  OnCommand(kGreyImages.compression,
            [this] { EnableControl(kGreyImages.quality, Selection(kGreyImages.compression) == kJpeg); });
  return CTicketPage::OnInitDialog();
}

void CPDFCompression::ShowLoadedValues() { m_values = m_loaded.compression; }

void CPDFCompression::ExchangeValues(DataExchange& dx) {
  using namespace platform::ui;
  _PDF_COMPRESSION& v = m_values;
  DDX_Check(dx, 11064, v.CompressText);
  DDX_CBIndex(dx, kColourImages.downsample, v.ColorImages_Downsample);
  DDX_Text(dx, kColourImages.resolution, v.ColorImages_Resolution);
  DDX_CBIndex(dx, kColourImages.compression, v.ColorImages_Compression);
  DDX_CBIndex(dx, kColourImages.quality, v.ColorImages_ImageQuality);
  DDX_CBIndex(dx, kGreyImages.downsample, v.GreyscaleImages_Downsample);
  DDX_Text(dx, kGreyImages.resolution, v.GreyscaleImages_Resolution);
  DDX_CBIndex(dx, kGreyImages.compression, v.GreyscaleImages_Compression);
  DDX_CBIndex(dx, kGreyImages.quality, v.GreyscaleImages_ImageQuality);
  DDX_CBIndex(dx, kMonoImages.downsample, v.MonoChromeImages_nDownsample);
  DDX_Text(dx, kMonoImages.resolution, v.MonoChromeImages_Resolution);
  DDX_CBIndex(dx, kMonoImages.compression, v.MonoChromeImages_Compression);
}

void CPDFCompression::StoreInto(JobPdfSettings& r) const {
  r.compression = m_values;
  r.compression.MonoChromeImages_ImageQuality = 0;
}

void CPDFCompression::ApplyRules() {
  EnableControl(kColourImages.quality, Selection(kColourImages.compression) == kJpeg);
  EnableControl(kGreyImages.quality, Selection(kGreyImages.compression) == kJpeg);
}

// ---- Display

CPDFDisplay::CPDFDisplay(int loadResult, bool limitation, const JobPdfSettings& loaded)
    : CTicketPage(DisplayTemplate(), loadResult, limitation, loaded) {}

bool CPDFDisplay::OnInitDialog() {
  OnCommand(kIdPageModeAfterFullScreen, [this] { ApplyRules(); });
  return CTicketPage::OnInitDialog();
}

void CPDFDisplay::ShowLoadedValues() { m_values = m_loaded.display; }

void CPDFDisplay::ExchangeValues(DataExchange& dx) {
  using namespace platform::ui;
  _PDF_DISPLAY& v = m_values;
  DDX_Check(dx, 11066, v.HideToolbar);
  DDX_Check(dx, 11037, v.HideMenubar);
  DDX_Check(dx, 11039, v.HideUI);
  DDX_Check(dx, 11041, v.ResizePageSize);
  DDX_Check(dx, 11047, v.CenterWindow);
  DDX_Check(dx, 11050, v.DisplayTitle);
  DDX_Check(dx, kIdPageModeAfterFullScreen, v.bPageMode);
  DDX_Radio(dx, 11068, v.nPageMode);
  DDX_CBIndex(dx, 11052, v.PageLayout);
  DDX_Text(dx, 11069, v.OpenAction_Page);
  DDX_CBIndex(dx, 11054, v.OpenAction_Zoom);
}

void CPDFDisplay::StoreInto(JobPdfSettings& r) const { r.display = m_values; }

void CPDFDisplay::ApplyRules() {
  const bool pageMode = IsChecked(kIdPageModeAfterFullScreen);
  for (const int id : {11068, 11034, 11035}) EnableControl(id, pageMode);
}

// ---- Fonts/Colors

CPDFFontsColors::CPDFFontsColors(int loadResult, bool limitation, const JobPdfSettings& loaded)
    : CTicketPage(FontsColorsTemplate(), loadResult, limitation, loaded), m_nColorSetBy(limitation ? 1 : 0) {}

bool CPDFFontsColors::OnInitDialog() {
  OnCommand(11065, [this] { ApplyRules(); });
  OnCommand(kIdColorsByAdministrator, [this] { EnableColors(true); });
  OnCommand(kIdColorsByUser, [this] { EnableColors(false); });
  m_pairIds = {kIdSetByAdministrator, kIdSetByUser, kIdColorsByAdministrator, kIdColorsByUser};
  return CTicketPage::OnInitDialog();
}

void CPDFFontsColors::ShowLoadedValues() {
  // The preset radios stay: a limitation ticket's page starts "Set by User"
  // like every other page, showing the loaded values.
  m_fonts = m_loaded.fontOptions;
  m_colors = m_loaded.colorOptions;
}

void CPDFFontsColors::ExchangeValues(DataExchange& dx) {
  using namespace platform::ui;
  DDX_Radio(dx, kIdColorsByAdministrator, m_nColorSetBy);
  DDX_Check(dx, 11074, m_fonts.EmbedAllFonts);
  DDX_Check(dx, 11065, m_fonts.SubsetFonts);
  DDX_Text(dx, 11075, m_fonts.Percentage);
  DDX_CBIndex(dx, 11077, m_colors.ColorModel);
  DDX_Check(dx, 11067, m_colors.CMYKTORGB);
}

void CPDFFontsColors::StoreInto(JobPdfSettings& r) const {
  r.fontOptions = m_fonts;
  r.colorOptions = m_colors;
}

void CPDFFontsColors::CollectSections(const std::string& name, JobPdfSettings& out) const {
  const auto it = m_stored.find(name);
  const JobPdfSettings& from = it != m_stored.end() ? it->second : m_loaded;
  if (m_nSetBy == 0) {
    out.CopySection(JobPdfSection::kFontOptions, from);
    out.Mark(JobPdfSection::kFontOptions, true);
  }
  if (m_nColorSetBy == 0) {
    out.CopySection(JobPdfSection::kColorOptions, from);
    out.Mark(JobPdfSection::kColorOptions, true);
  }
}

void CPDFFontsColors::ApplyRules() { EnableControl(11075, IsChecked(11065)); }

void CPDFFontsColors::EnableAll(bool enable) {
  for (const int id : {11074, 11065, 11075, 30062, 11088}) EnableControl(id, enable);
  if (!enable) EnableColors(false);
}

void CPDFFontsColors::EnableColors(bool enable) {
  for (const int id : {11077, 11067}) EnableControl(id, enable);
}

// ---- PageSetup

CPDFPageSetup::CPDFPageSetup(int loadResult, bool limitation, const JobPdfSettings& loaded)
    : CTicketPage(PageSetupTemplate(), loadResult, limitation, loaded) {
  if (auto* icon = ControlAs<QLabel>(kIdOrientationIcon)) {
    QFont font = icon->font();
    font.setPointSize(font.pointSize() * 3);
    icon->setFont(font);
    icon->setAlignment(Qt::AlignCenter);
  }
}

bool CPDFPageSetup::OnInitDialog() {
  OnCommand(kIdPaper, [this] { ShowPaperSize(); });
  for (const int id : {kIdInches, kIdMillimetres, kIdPoints}) OnCommand(id, [this] { ShowPaperSize(); });
  OnCommand(kIdAutoRotate, [this] { ApplyRules(); });
  OnCommand(kIdPortrait, [this] { ShowOrientation(false); });
  OnCommand(kIdLandscape, [this] { ShowOrientation(true); });
  const bool result = CTicketPage::OnInitDialog();
  ShowOrientation(m_nOrientation == 1);
  return result;
}

void CPDFPageSetup::ShowLoadedValues() {
  const _PDF_PAGE_SETUP& p = m_loaded.pageSetup;
  m_nPaper = p.PaperNo - 1;
  m_strWidth = TwoDecimalText(p.PaperW);
  m_strHeight = TwoDecimalText(p.PaperH);
  m_nUnit = p.Unit;
  m_nOrientation = p.Orientation;
  m_nScaling = p.Scaling;
  m_nAutoRotate = m_loaded.fileOptions.AutoRotatePages;
  m_bAscii85 = m_loaded.fileOptions.Ascii85EncodePages;
  m_nResolution = m_loaded.fileOptions.Resolution;
}

void CPDFPageSetup::ExchangeValues(DataExchange& dx) {
  using namespace platform::ui;
  DDX_CBIndex(dx, kIdAutoRotate, m_nAutoRotate);
  DDX_CBIndex(dx, kIdResolution, m_nResolution);
  DDX_Check(dx, kIdAscii85, m_bAscii85);
  DDX_Radio(dx, kIdStandard, m_nStandard);
  DDX_CBIndex(dx, kIdPaper, m_nPaper);
  DDX_Text(dx, kIdWidth, m_strWidth);
  DDX_Text(dx, kIdHeight, m_strHeight);
  DDX_Radio(dx, kIdInches, m_nUnit);
  DDX_Radio(dx, kIdPortrait, m_nOrientation);
  DDX_Text(dx, kIdScaling, m_nScaling);
}

void CPDFPageSetup::StoreInto(JobPdfSettings& r) const {
  _PDF_PAGE_SETUP& p = r.pageSetup;
  p.PaperNo = m_nPaper + 1;
  p.PaperW = pdfsettings::ParseIniDouble(m_strWidth);
  p.PaperH = pdfsettings::ParseIniDouble(m_strHeight);
  p.Unit = m_nUnit;
  p.Orientation = m_nOrientation;
  p.Resolution = m_nResolution;
  p.Scaling = m_nScaling;
  p.Quality = 0;
  r.fileOptions.AutoRotatePages = m_nAutoRotate;
  r.fileOptions.Resolution = m_nResolution;
  r.fileOptions.Ascii85EncodePages = m_bAscii85;
}

void CPDFPageSetup::ApplyRules() {
  const bool off = Selection(kIdAutoRotate) == 0;
  EnableControl(kIdPortrait, off);
  EnableControl(kIdLandscape, off);
}

void CPDFPageSetup::ShowPaperSize() {
  const int index = Selection(kIdPaper);
  if (index < 0 || index + 1 > kLastPaperRow) return;
  const PdfPaperRow& row = g_PaperSizeTable[static_cast<std::size_t>(index + 1)];
  double w = row.inchW, h = row.inchH;
  if (IsChecked(kIdMillimetres)) {
    w = row.mmW;
    h = row.mmH;
  } else if (IsChecked(kIdPoints)) {
    w = row.ptW;
    h = row.ptH;
  }
  SetControlText(kIdWidth, TwoDecimalText(w));
  SetControlText(kIdHeight, TwoDecimalText(h));
}

void CPDFPageSetup::ShowOrientation(bool landscape) {
  SetControlText(kIdOrientationIcon, landscape ? "\u25AD" : "\u25AF");
}

// ---- WaterMark

CPDFWaterMark::CPDFWaterMark(int loadResult, bool limitation, const JobPdfSettings& loaded)
    : CTicketPage(WaterMarkTemplate(), loadResult, limitation, loaded) {
  if (loadResult == 1) m_item = loaded.watermarkItem;
}

bool CPDFWaterMark::OnInitDialog() {
  OnCommand(kIdAdvanced, [this] { OnAdvanced(); });
  return CTicketPage::OnInitDialog();
}

void CPDFWaterMark::ShowLoadedValues() { m_values = m_loaded.watermark; }

void CPDFWaterMark::ExchangeValues(DataExchange& dx) {
  using namespace platform::ui;
  DDX_CBIndex(dx, kIdName, m_values.WatermarkID);
  DDX_Text(dx, kIdOpacity, m_values.Opacity);
  DDX_Check(dx, kIdFirstPageOnly, m_values.FirstPageOnly);
  DDX_Check(dx, kIdAsBackground, m_values.AsBackground);
}

void CPDFWaterMark::StoreInto(JobPdfSettings& r) const {
  r.watermark = m_values;
  r.watermarkItem = m_item;
}

void CPDFWaterMark::OnAdvanced() {
  CWaterMarkControlDlg dialog(this);
  // Every opening starts from the loaded entry.
  dialog.SetStart(ControlText(kIdName), m_nLoadResult == 1 ? &m_loaded.watermarkItem : nullptr);
  if (dialog.DoModal() != platform::ui::kIdOk) return;
  m_item = dialog.Result();
  const std::string name = LowerText(m_item.Name);
  const std::vector<std::string> items = Items(kIdName);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (LowerText(items[i]).rfind(name, 0) == 0) {
      SetSelection(kIdName, static_cast<int>(i));
      break;
    }
  }
}
