/*
 * Implements the seven pages of the ticket sheet on top of the settings library's page templates.
 * Each page's template is adapted and given a "Set by" pair, and CTicketPage supplies the shared
 * course: load the record into members, exchange members with controls, apply the enabling rules,
 * then store the members and hand out sections. The derived pages fill in the steps that differ,
 * and register their handlers before calling the common OnInitDialog. A section is handed out only
 * while its pair stands at "Set by Administrator". The General and Security pages are also linked
 * through g_nTicketPdfVersion, which limits the choice of key length.
 */
#include "server/ui/CreationTicketPages.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "pdfsettings/OptionSections.h"
#include "pdfsettings/SettingsTemplates.h"
#include "platform/ui/DataExchange.h"
#include "server/core/tickets/TicketDocuments.h"
#include "server/ui/WaterMarkControlDlg.h"

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DataExchange;
using platform::ui::DialogTemplate;

// The chosen index in the General page's version list, shared so that the Security page can tell
// whether 128-bit keys are possible. It outlives a sheet, so the CPDFGeneral constructor sets it
// back to 3.
int g_nTicketPdfVersion = 3;

namespace {

// The radio pair every page starts with.
std::vector<ControlSpec> WithPair(std::vector<ControlSpec> controls) {
  std::vector<ControlSpec> all = {
      {kIdSetByAdministrator, ControlKind::RadioButton, "Set by Administrator", {10, 6, 100, 10}, {.group = true}},
      {kIdSetByUser, ControlKind::RadioButton, "Set by User", {120, 6, 100, 10}},
  };
  // A group flag on the first library control ends the radio group of the pair; without it, a
  // radio button at the head of the page could join "Set by".
  if (!controls.empty()) controls.front().state.group = true;
  all.insert(all.end(), controls.begin(), controls.end());
  return all;
}

// Rows 1 to 36 of the paper table, in capitals: list index i is row i + 1.
std::vector<std::string> PaperItems() {
  std::vector<std::string> items;
  for (int row = kFirstPaperRow; row <= kLastPaperRow; ++row) {
    // The name is copied because the table entry must keep its own spelling; the unsigned char in
    // the lambda keeps toupper defined for bytes above 127.
    std::string name(g_PaperSizeTable[static_cast<std::size_t>(row)].name);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    items.push_back(std::move(name));
  }
  return items;
}

// Ids of the three image groups of the compression page.
struct ImageIds {
  int downsample, resolution, compression, quality;
};
constexpr ImageIds kColourImages{11058, 11072, 11045, 11078};
constexpr ImageIds kGreyImages{11059, 11057, 11046, 11079};
// The monochrome group has no quality list, so its quality id is 0 and must not be passed to a
// control call.
constexpr ImageIds kMonoImages{11061, 11062, 11049, 0};
// Index in the colour and grey compression lists at which the quality list becomes usable.
constexpr int kJpeg = 2;

// The band the "Set by" pair takes above a library page's controls.
constexpr int kPairBand = 16;
// Wide enough for the seven tabs side by side.
constexpr int kPageWidth = 344;

// A page of the settings library with the ticket's "Set by" pair above it,
// widened so all tabs show; what reached the library page's right edge
// stretches with it. The tab keeps the ticket's own `caption`.
DialogTemplate FromLibrary(const DialogTemplate& library, const char* caption) {
  DialogTemplate t = library;
  t.caption = caption;
  const int extra = std::max(0, kPageWidth - t.size.cx);
  // Taken from the old width, before the page is widened. For a library page 300 wide, extra is 44
  // and the edge is 286: a control ending at 290 grows to end at 334, while one ending at 200
  // keeps its width. A page already 344 or wider gets no extra.
  const int rightEdge = t.size.cx - 14;
  t.size.cx += extra;
  t.size.cy += kPairBand;
  for (ControlSpec& c : t.controls) {
    c.rect.y += kPairBand;
    if (c.rect.x + c.rect.cx >= rightEdge) c.rect.cx += extra;
  }
  // The pair is added after the shift, so it stays at the top in the band that the moved controls
  // have left free.
  t.controls = WithPair(std::move(t.controls));
  return t;
}

// Finds a control by id in a template being adapted. A missing id throws instead of being ignored,
// so a change in the library's page shows up as soon as the page is built. The reference points
// into t.controls and is invalid after an insertion there.
ControlSpec& Spec(DialogTemplate& t, int id) {
  const auto found =
      std::find_if(t.controls.begin(), t.controls.end(), [id](const ControlSpec& c) { return c.id == id; });
  if (found == t.controls.end()) throw std::logic_error("control " + std::to_string(id) + " not on " + t.caption);
  return *found;
}

DialogTemplate GeneralTemplate() {
  DialogTemplate t = FromLibrary(pdfsettings::GeneralPageTemplate(), "General");
  // A ticket offers one version more than the library's own sheet.
  std::vector<std::string> versions = pdfsettings::PdfVersionItems();
  versions.emplace_back("PDF 1.6 (Acrobat 7)");
  Spec(t, CPDFGeneral::kIdVersion).items = std::move(versions);
  return t;
}

DialogTemplate SecurityTemplate() { return FromLibrary(pdfsettings::SecurityPageTemplate(), "Security"); }

DialogTemplate CompressionTemplate() {
  using namespace pdfsettings::ids;
  DialogTemplate t = FromLibrary(pdfsettings::CompressionPageTemplate(), "Compression");
  for (const int id : {kColorDownsample, kGreyDownsample, kMonoDownsample})
    Spec(t, id).items = pdfsettings::DownsampleItems();
  for (const int id : {kColorCompression, kGreyCompression}) Spec(t, id).items = pdfsettings::ImageCompressionItems();
  Spec(t, kMonoCompression).items = pdfsettings::MonoCompressionItems();
  // Quality starts disabled and is opened by the page's rules once JPEG is the chosen compression.
  for (const int id : {kColorQuality, kGreyQuality}) {
    Spec(t, id).items = pdfsettings::ImageQualityItems();
    Spec(t, id).state.enabled = false;
  }
  return t;
}

DialogTemplate DisplayTemplate() {
  using namespace pdfsettings::ids;
  DialogTemplate t = FromLibrary(pdfsettings::DisplayPageTemplate(), "Display");
  for (const int id : {kNormalView, kOutlinesPane, kThumbnailsPane}) Spec(t, id).state.enabled = false;
  Spec(t, kPageLayout).items = pdfsettings::PageLayoutItems();
  Spec(t, kOpenZoom).items = pdfsettings::ZoomItems();
  return t;
}

DialogTemplate FontsColorsTemplate() {
  using namespace pdfsettings::ids;
  using F = CPDFFontsColors;
  DialogTemplate t = FromLibrary(pdfsettings::FontsColorsPageTemplate(), "Fonts/Colors");
  Spec(t, kColorModel).items = pdfsettings::ColorModelItems();
  // The colour options keep a pair of their own, and stay hidden.
  const auto colours =
      std::find_if(t.controls.begin(), t.controls.end(), [](const ControlSpec& c) { return c.id == kColorModel; });
  // The iterator needs no check against end, since the Spec call for the same id above would have
  // thrown. The rectangle is copied because the insertion below invalidates the iterator; later
  // changes look the controls up again by id.
  const platform::ui::DluRect model = colours->rect;
  t.controls.insert(colours,
                    {{F::kIdColorsByAdministrator,
                      ControlKind::RadioButton,
                      "Set by Administrator",
                      {model.x, model.y, 100, 10},
                      {.group = true}},
                     {F::kIdColorsByUser, ControlKind::RadioButton, "Set by User", {model.x + 110, model.y, 100, 10}}});
  // The new pair takes the old place of the colour model list, so the list and the CMYK box move
  // down 14 and control 13003 grows by the same amount. The group flag on the list closes the
  // second radio pair.
  Spec(t, kColorModel).rect.y += 14;
  Spec(t, kColorModel).state.group = true;
  Spec(t, kCmykToRgb).rect.y += 14;
  Spec(t, 13003).rect.cy += 14;
  for (const int id : {13003, F::kIdColorsByAdministrator, F::kIdColorsByUser, kColorModel, kCmykToRgb})
    Spec(t, id).state.visible = false;
  return t;
}

DialogTemplate PageSetupTemplate() {
  using namespace pdfsettings::ids;
  DialogTemplate t = FromLibrary(pdfsettings::PageSetupPageTemplate(), "PageSetup");
  // The list holds rows 1 to 36 only, so an index here is always one less than the paper number in
  // the ticket.
  Spec(t, kPaperList).items = PaperItems();
  Spec(t, kCustomPaper).state.visible = false;
  // Width and height are filled in by ShowPaperSize from the chosen paper and unit, not typed.
  for (const int id : {kPaperWidth, kPaperHeight}) Spec(t, id).state.readOnly = true;
  for (const int id : {kPortrait, kLandscape}) Spec(t, id).state.enabled = false;
  // The orientation shows as a glyph: the library's pictures live in its own
  // resource table.
  Spec(t, kOrientationPicture).kind = ControlKind::Label;
  Spec(t, kOrientationPicture).items.clear();
  Spec(t, kAutoRotate).items = pdfsettings::AutoRotateItems();
  Spec(t, kResolution).items = pdfsettings::ResolutionItems();
  return t;
}

DialogTemplate WaterMarkTemplate() {
  DialogTemplate t = FromLibrary(pdfsettings::WatermarkPageTemplate(), "WaterMark");
  // The order matters: the ticket stores the index as WatermarkID, and OnAdvanced searches these
  // texts by name.
  Spec(t, CPDFWaterMark::kIdName).items = {"None", "Page Number", "Header", "Footer", "Confidential", "Text"};
  return t;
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

// The record is copied to the members before the base call, which brings them to the controls;
// ApplyRules reads the controls and so has to come after it. When nothing was parsed, the members
// keep their constructed values. A limitation ticket starts at "Set by User" with its controls
// disabled, so the rules wait until SetByAdministrator.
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

// The pair is exchanged as one index, 0 for administrator and 1 for user, followed by the page's
// own values.
void CTicketPage::DoDataExchange(DataExchange& dx) {
  platform::ui::DDX_Radio(dx, m_pairIds[0], m_nSetBy);
  ExchangeValues(dx);
}

// Leaves out the pair itself; if it were disabled too, the operator could not switch back.
void CTicketPage::EnableAll(bool enable) {
  for (const int id : ControlIds())
    if (std::find(m_pairIds.begin(), m_pairIds.end(), id) == m_pairIds.end()) EnableControl(id, enable);
}

// EnableAll also enables controls that depend on another choice, so the rules must run afterwards
// to disable those again.
void CTicketPage::SetByAdministrator() {
  EnableAll(true);
  ApplyRules();
}

// Takes one snapshot of the members and files it under each name. StoreInto reads members, not
// controls, so the controls must have been exchanged before this is called; a later call with the
// same name replaces the snapshot.
void CTicketPage::StoreValues(const std::vector<std::string>& names) {
  JobPdfSettings records;
  StoreInto(records);
  for (const std::string& name : names) m_stored[name] = records;
}

// Adds nothing to `out` while the page is "Set by User", which is how a section stays out of a
// ticket. A name that was never stored falls back to the loaded records. Each section is marked
// after the copy, so it counts as present even if the source did not have it.
void CTicketPage::CollectSections(const std::string& name, JobPdfSettings& out) const {
  if (m_nSetBy != 0) return;
  const auto it = m_stored.find(name);
  const JobPdfSettings& from = it != m_stored.end() ? it->second : m_loaded;
  for (const JobPdfSection section : Sections()) {
    out.CopySection(section, from);
    out.Mark(section, true);
  }
}

// Goes through the virtual CollectSections, so a page with a second pair is handled as well. The
// result is empty when the page contributes no section.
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
  // Published at once, so that Security rules run after this see the ticket's version even if the
  // operator never leaves the General page.
  g_nTicketPdfVersion = r.PDFVersion;
  m_strTitle = r.Title;
  m_strAuthor = r.Author;
  m_strSubject = r.Subject;
  m_strKeywords = r.Keywords;
}

// The base call comes first and may refuse to leave the page; only then is the chosen version
// passed on. The Security page picks it up the next time its Rule runs.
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

// The two key length handlers keep the four permissions that need 128-bit keys in step with the
// choice; Rule applies the same condition when the whole page is set.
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
  // The level is a radio index, 0 for 40-bit and 1 for 128-bit; a record value other than 1 counts
  // as 40-bit.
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

// Both password texts are stored whether or not their boxes are ticked; PasswdOpen and
// PasswdChange carry the state of the boxes separately.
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

// Sets the whole page for security on or off, leaving out the "use" box itself so that it can be
// ticked again. With version index 1 the level is forced to 40-bit even when `on` is false; with
// index 3 the operator's choice stands.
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
  // Read after the version check, which may just have cleared the 128-bit button. With version
  // index 1 this is therefore false even when security is on, and the four permissions stay
  // disabled.
  const bool strong = on && IsChecked(kId128);
  for (const int id : {kIdPrintLow, kIdFill, kIdScreen, kIdAssembly}) EnableControl(id, strong);
}

// Security needs at least one password here: clearing the last ticked box disables the page's
// options and clears the "use" box as well. With one box still ticked, only the text field of the
// clicked box changes.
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
  // Text compression is on by default; a parsed ticket overwrites this, since ShowLoadedValues
  // replaces the whole record.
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

// The controls work directly on the record, so the list indexes are the stored values and no
// conversion happens on the way in or out.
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
  // The page has no control for this value, so a fixed 0 is written instead of whatever the loaded
  // ticket held.
  r.compression.MonoChromeImages_ImageQuality = 0;
}

// Repeats what the two handlers do on a click, for the moments when the compression changes
// without one: at the start and after SetByAdministrator.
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

// The three page mode buttons make sense only while the box for the mode after full screen is
// ticked.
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
  // Must be set before the common OnInitDialog, which hides the listed ids for a default ticket.
  // The first two entries stay the page's own pair, because the common code attaches its handlers
  // to positions 0 and 1.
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

// Replaces the common version because the page's two sections follow different pairs: fonts go out
// by m_nSetBy, colours by m_nColorSetBy. One can therefore be in the ticket without the other.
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

// The percentage field is usable only while the subset box is ticked.
void CPDFFontsColors::ApplyRules() { EnableControl(11075, IsChecked(11065)); }

// Names its controls one by one, as the colour controls obey their own pair: disabling the page
// disables them too, but enabling it leaves them as they are.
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
  // The template turned the orientation picture into a label, so the glyph is drawn as text and
  // needs a much larger font to serve as a picture.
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
  // Comes after the common call, because that is where m_nOrientation takes the loaded value.
  // ShowPaperSize is not called here, so the width and height from the ticket stay until a paper
  // or unit is picked.
  ShowOrientation(m_nOrientation == 1);
  return result;
}

void CPDFPageSetup::ShowLoadedValues() {
  const _PDF_PAGE_SETUP& p = m_loaded.pageSetup;
  // Paper numbers start at 1 and list indexes at 0: paper 9 becomes index 8, and StoreInto adds
  // the 1 back. Paper 0 becomes -1, which ShowPaperSize treats as no choice.
  m_nPaper = p.PaperNo - 1;
  m_strWidth = TwoDecimalText(p.PaperW);
  m_strHeight = TwoDecimalText(p.PaperH);
  m_nUnit = p.Unit;
  m_nOrientation = p.Orientation;
  m_nScaling = p.Scaling;
  // The page serves two records: rotation, ASCII85 and resolution come from the file options, the
  // rest from the page setup.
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
  // The one resolution list feeds both records, so they cannot disagree in a ticket this page
  // wrote.
  p.Resolution = m_nResolution;
  p.Scaling = m_nScaling;
  p.Quality = 0;
  r.fileOptions.AutoRotatePages = m_nAutoRotate;
  r.fileOptions.Resolution = m_nResolution;
  r.fileOptions.Ascii85EncodePages = m_bAscii85;
}

// Entry 0 of the auto-rotate list means off, and only then can the orientation be set by hand.
void CPDFPageSetup::ApplyRules() {
  const bool off = Selection(kIdAutoRotate) == 0;
  EnableControl(kIdPortrait, off);
  EnableControl(kIdLandscape, off);
}

void CPDFPageSetup::ShowPaperSize() {
  const int index = Selection(kIdPaper);
  // Index 35 is the last valid one, giving row 36; no selection (-1) or index 36 leaves the shown
  // size alone.
  if (index < 0 || index + 1 > kLastPaperRow) return;
  const PdfPaperRow& row = g_PaperSizeTable[static_cast<std::size_t>(index + 1)];
  // Inches apply unless the millimetre or point button is checked.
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
  // Only a parsed ticket supplies the entry; otherwise m_item keeps its constructed state until
  // the advanced dialog is confirmed.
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

// The entry is stored as last confirmed in the advanced dialog, next to the values shown on the
// page.
void CPDFWaterMark::StoreInto(JobPdfSettings& r) const {
  r.watermark = m_values;
  r.watermarkItem = m_item;
}

void CPDFWaterMark::OnAdvanced() {
  CWaterMarkControlDlg dialog(this);
  // Every opening starts from the loaded entry.
  dialog.SetStart(ControlText(kIdName), m_nLoadResult == 1 ? &m_loaded.watermarkItem : nullptr);
  // Cancelling keeps the entry from the last confirmed dialog, or the loaded one.
  if (dialog.DoModal() != platform::ui::kIdOk) return;
  m_item = dialog.Result();
  const std::string name = LowerText(m_item.Name);
  const std::vector<std::string> items = Items(kIdName);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Selects the first list item that begins with the entry's name, ignoring case: "Text" gives
    // index 5 and "Conf" would give 4. An empty name matches the first item, and a name that fits
    // none leaves the selection unchanged.
    if (LowerText(items[i]).rfind(name, 0) == 0) {
      SetSelection(kIdName, static_cast<int>(i));
      break;
    }
  }
}
