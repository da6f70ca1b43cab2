/*
 * Runs the finishing steps on a PDF that already exists: page resizing, stitching, splitting,
 * watermark stamping, viewer settings and encryption. InitPDFLibrary must come first and
 * LoadFromFileUsingISed second, because the steps work on the document held by the driver's
 * library and do nothing without a library. What to do comes from the global option records, not
 * from parameters, and the steps that change the document write it back to the path given. The
 * library calls tested here report failure as nonzero, whereas these functions return 0 both for
 * failure and for nothing to do.
 */
#include "pdfsettings/QuickPdfSteps.h"

#include <sys/random.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "pdfsettings/FileHelpers.h"
#include "platform/quickpdf/QuickPdf.h"

namespace pdfsettings {
namespace {

using platform::quickpdf::QuickPdf;

// An upright page setup on this row at 100 percent makes ResizePDFPagesUsingISed leave the file
// alone.
constexpr int kLetterRow = 4;
// In points: 8.5 x 11 inches at 72 points per inch. Watermark text is scaled against this size.
constexpr double kLetterWidth = 612;
constexpr double kLetterHeight = 792;

// Null for a missing driver as well as for one without a library, so each step needs a single
// check.
QuickPdf* Library(QuickPdfDriver* driver) { return driver ? driver->library.get() : nullptr; }

// Turns the library's nonzero-on-failure into the 1-on-success of the steps.
int Saved(QuickPdf& pdf, const std::string& path) { return pdf.SaveToFile(path) ? 0 : 1; }

// A password nobody is told: 16 random bytes as hexadecimal text.
std::string RandomPassword() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    // getrandom may deliver fewer bytes than asked or be interrupted; only delivered bytes advance
    // the position, so the loop asks again for the rest.
    if (n > 0) got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string password;
  for (const unsigned char b : bytes) {
    // High half first: byte 0xA7 becomes "a7", so 16 bytes give 32 characters.
    password += kHex[b >> 4];
    password += kHex[b & 15];
  }
  return password;
}

// Style is a row of g_PageNoStyleTable, whose formats are repeated here as literals; a change
// there must be made here too. Style 4 with page 2 of 7 gives "Page 2 of 7"; an unknown style
// gives an empty text.
std::string PageNumberText(int style, int page, int count) {
  char buffer[64];
  switch (style) {
    case 0:
      std::snprintf(buffer, sizeof buffer, "%d", page);
      break;
    case 1:
      std::snprintf(buffer, sizeof buffer, "%d of %d", page, count);
      break;
    case 2:
      std::snprintf(buffer, sizeof buffer, "%d / %d", page, count);
      break;
    case 3:
      std::snprintf(buffer, sizeof buffer, "Page %d", page);
      break;
    case 4:
      std::snprintf(buffer, sizeof buffer, "Page %d of %d", page, count);
      break;
    default:
      return {};
  }
  return buffer;
}

}  // namespace

// Defined where QuickPdf is a complete type, which deleting the library object requires.
QuickPdfDriver::QuickPdfDriver() = default;
QuickPdfDriver::~QuickPdfDriver() = default;

// Calling it again replaces the library object, and documents loaded through the old one must not
// be used any more.
int InitPDFLibrary(QuickPdfDriver* driver) {
  if (!driver) return 0;
  driver->library = std::make_unique<QuickPdf>();
  return 1;
}

void UnInitPDFLibrary(QuickPdfDriver* driver) {
  if (driver) driver->library.reset();
}

// The id is read as well as written: a nonzero value names the document to remove first, so the
// caller must start with 0. After a failed load it is 0, never the id of the removed document.
int LoadFromFileUsingISed(QuickPdfDriver* driver, const std::string& path, int* documentId) {
  QuickPdf* pdf = Library(driver);
  if (!pdf || !documentId) return 0;
  if (*documentId != 0) {
    pdf->RemoveDocument(*documentId);
    *documentId = 0;
  }
  int id = 0;
  if (pdf->LoadFromFile(path, id)) return 0;
  *documentId = id;
  return 1;
}

// Width and height in points. A custom 8.5 x 11 inch size gives 612 x 792, and a nonzero
// Orientation swaps that to 792 x 612.
std::pair<double, double> TargetPageSize(const _PDF_PAGE_SETUP& setup) {
  double w = 0, h = 0;
  if (setup.PaperNo > 0) {
    // Numbers above 36 use row 36, which keeps the two bound rows 37 and 38 from being taken as
    // paper.
    const int row = std::min(setup.PaperNo, kLastPaperRow);
    w = g_PaperSizeTable[row].ptW;
    h = g_PaperSizeTable[row].ptH;
  } else {
    w = setup.PaperW;
    h = setup.PaperH;
    ConvertUnits(setup.Unit, kUnitPoint, &w, &h);
  }
  if (setup.Orientation) std::swap(w, h);
  return {w, h};
}

int ResizePDFPagesUsingISed(QuickPdfDriver* driver, const std::string& path) {
  QuickPdf* pdf = Library(driver);
  if (!pdf) return 0;
  const _PDF_PAGE_SETUP& setup = g_pdfPageSetup;
  if (setup.PaperNo == kLetterRow && setup.Orientation == 0 && setup.Scaling == 100) return 0;
  const auto [w, h] = TargetPageSize(setup);
  // Scaling is a percentage and the library takes a factor: 50 becomes 0.5.
  if (pdf->ResizePages(w, h, setup.Scaling / 100.0)) return 0;
  return Saved(*pdf, path);
}

int StitchPDFPagesUsingISed(QuickPdfDriver* driver, const std::string& path) {
  QuickPdf* pdf = Library(driver);
  if (!pdf || g_pdfOtherSettings.Stitch == 0) return 0;
  // A single page has nothing to be joined with, so the file is not rewritten.
  if (pdf->PageCount() <= 1) return 0;
  const auto [w, h] = TargetPageSize(g_pdfPageSetup);
  if (pdf->StitchPages(w, h)) return 0;
  return Saved(*pdf, path);
}

// Writes one file per page and leaves the source document selected. SplitByPage is not consulted
// here, so the caller decides whether to split. The result is the number of pages gone through; a
// page that cannot be copied is skipped.
int SplitPDFPagesUsingISed(QuickPdfDriver* driver, const std::string& path) {
  QuickPdf* pdf = Library(driver);
  if (!pdf) return 0;
  const int count = pdf->PageCount();
  const int source = pdf->SelectedDocument();
  for (int page = 1; page <= count; ++page) {
    // The copy takes its pages from the selected document, so the source is selected again after
    // the previous pass worked on its copy.
    pdf->SelectDocument(source);
    int copy = 0;
    if (pdf->CopyPagesToNewDocument(page, 1, copy)) continue;
    std::string name;
    if (CreateSplitPDFFileName(page, path, name) > 0) pdf->SaveToFile(name);
    pdf->RemoveDocument(copy);
  }
  pdf->SelectDocument(source);
  return count;
}

// Page 3 of "/out/report.pdf" becomes "/out/report_page3.pdf"; without an extension the suffix
// goes at the end. Returns the length of the name.
int CreateSplitPDFFileName(int pageNumber, const std::string& pdfPath, std::string& name) {
  const size_t slash = pdfPath.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = pdfPath.rfind('.');
  // A dot that starts the name ("/out/.pdf") or lies in a folder is no
  // extension.
  if (dot == std::string::npos || dot <= nameStart) dot = pdfPath.size();
  name = pdfPath.substr(0, dot) + "_page" + std::to_string(pageNumber) + pdfPath.substr(dot);
  return static_cast<int>(name.size());
}

// Finds the text's start point on a W x H page for a text tw wide and th high. Positions and
// margins must be in the same unit as W and H, since e.Unit is not read. No result means an
// unusable angle, placement number or coordinate.
std::optional<std::pair<double, double>> PlaceWatermark(double W, double H, double tw, double th,
                                                        const _PDF_WATERMARK_TEXT& e) {
  if (!std::isfinite(e.Angle) || e.PosNo < 0 || e.PosNo > 9) return std::nullopt;
  const double L = e.Margin1_X, B = e.Margin1_Y, R = e.Margin2_X, T = e.Margin2_Y;
  // The area left inside the margins; positions are computed in it and moved by the left and
  // bottom margins at the end.
  const double AW = W - L - R, AH = H - B - T;
  // Degrees to radians.
  const double a = e.Angle * 0.01745329252111111;
  const double s = std::sin(a), c = std::cos(a);
  double x = 0, y = 0;
  if (e.PosNo == 0) {
    x = e.Pos_X;
    y = e.Pos_Y;
  } else if (e.PosNo == 1) {
    // From 180 up to 360 degrees the text is upside down, so the height correction changes sign.
    // On a 612 x 792 page without margins, a 200 x 40 text starts at (206, 386) for 0 degrees and
    // at (406, 406) for 180.
    const double k = (e.Angle >= 180 && e.Angle < 360) ? -1 : 1;
    x = AW / 2 - c * tw / 2 + s * th / 4;
    y = AH / 2 - k * th / 4 - (tw / 2 - th / 4) * s;
  } else {
    // Truncated within a range that an int holds; the classes end at 360.
    const int d = e.Angle >= 361 ? 361 : e.Angle <= -361 ? -361 : static_cast<int>(e.Angle);
    if (d > 360) return std::nullopt;
    // Quarter turns by whole degrees: 89.9 counts as 89 and falls in class 0, 360 equals 0, and
    // negative angles also use class 0.
    const int q = (d < 90 || d == 360) ? 0 : d < 180 ? 1 : d < 270 ? 2 : 3;
    // Centres the horizontal extent of the turned text.
    const double mid = (AW - c * tw) / 2;
    // One row per placement 2..9, one column per angle class.
    const double table[8][4][2] = {
        {{s * th / 2, AH - c * th - s * tw},
         {s * th / 2 - c * tw, AH - s * tw},
         {-c * tw - s * th / 2, AH},
         {-s * th / 4, AH}},
        {{AW - c * tw - s * th / 2, AH - c * th - s * tw},
         {AW - s * th / 4, AH - s * tw},
         {AW + s * th / 4, AH},
         {AW - c * tw + s * th, AH - th / 2}},
        {{AW - c * tw - s * th / 2, th / 4},
         {AW - s * th / 4, th / 4},
         {AW + s * th / 2, th / 2 - s * tw},
         {AW - c * tw + s * th, c * th / 2 - s * tw}},
        {{s * th / 2, c * th / 2},
         {s * th / 2 - c * tw, -c * th / 2},
         {-c * tw - s * th / 2, -s * tw - c * th / 2},
         {0, c * th / 2 - s * tw}},
        {{mid - s * th / 2, AH - c * th - s * tw},
         {mid + s * th / 4, AH - s * tw},
         {mid - s * th / 4, AH},
         {mid + s * th / 4, AH - c * th / 2}},
        {{AW - c * tw - s * th / 4, AH / 2 - th / 4 - s * tw / 2},
         {AW - s * th / 4, AH / 2 - s * tw / 2},
         {AW + s * th / 4, (AH - s * tw) / 2 - c * th / 4},
         {AW - c * tw + s * th / 2, (AH - s * tw) / 2}},
        {{mid, 0},
         {mid + s * th / 4, -c * th / 2},
         {mid + s * th / 2, -c * th / 2 - s * tw},
         {mid + s * th / 4, -s * tw}},
        {{s * th / 4, AH / 2 - c * th / 4 - s * tw / 2},
         {s * th / 2 - c * tw, AH / 2 - s * tw / 2},
         {-c * tw, (AH - s * tw) / 2 - c * th / 4},
         {0, (AH - s * tw) / 2}},
    };
    // Placement 4 at 0 degrees, with a 200 x 40 text on a 612 wide page without margins, gives x =
    // 612 - 200 = 412 and y = 40 / 4 = 10.
    x = table[e.PosNo - 2][q][0];
    y = table[e.PosNo - 2][q][1];
  }
  // Applies to placement 0 too: Pos_X 100 with Margin1_X 20 gives 120.
  x += L;
  y += B;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return std::make_pair(x, y);
}

// True only for a page number or text entry with a positive font size. ID 0 is "None", and a list
// of five entries accepts 1 to 4. AddUserDefinedWatermark relies on this check before stepping
// through the list.
bool WatermarkStamps() {
  const _PDF_WATERMARK_SETTING& settings = g_pdfWatermarkSettings;
  if (settings.WatermarkID <= 0 || static_cast<size_t>(settings.WatermarkID) >= g_WatermarkList.size()) return false;
  const _PDF_WATERMARK_ITEM& item = *std::next(g_WatermarkList.begin(), settings.WatermarkID);
  return (item.Type == 0 || item.Type == 1) && item.TextValue.FontSize > 0;
}

int AddUserDefinedWatermark(QuickPdfDriver* driver, const std::string& path) {
  QuickPdf* pdf = Library(driver);
  const _PDF_WATERMARK_SETTING& settings = g_pdfWatermarkSettings;
  if (!pdf || !WatermarkStamps()) return 0;
  const _PDF_WATERMARK_ITEM& item = *std::next(g_WatermarkList.begin(), settings.WatermarkID);
  const _PDF_WATERMARK_TEXT& entry = item.TextValue;

  platform::quickpdf::TextStamp stamp;
  stamp.font = std::clamp(entry.nFont, 0, static_cast<int>(g_StandardFontTable.size()) - 1);
  // FontStyle 1 is bold, 2 italic, 3 both.
  stamp.bold = entry.FontStyle == 1 || entry.FontStyle == 3;
  stamp.italic = entry.FontStyle == 2 || entry.FontStyle == 3;
  stamp.renderMode = std::clamp(entry.TextMode, 0, 7);
  stamp.angle = entry.Angle;
  stamp.opacityPercent = std::clamp(settings.Opacity, 0, 100);
  stamp.behindContent = settings.AsBackground != 0;
  // Red is the lowest byte: 0x000080FF gives red 1.0, green 128/255 and blue 0.
  const unsigned color = static_cast<unsigned>(entry.FontColor);
  stamp.red = (color & 0xff) / 255.0;
  stamp.green = ((color >> 8) & 0xff) / 255.0;
  stamp.blue = ((color >> 16) & 0xff) / 255.0;

  const int count = pdf->PageCount();
  const int last = settings.FirstPageOnly ? std::min(1, count) : count;
  bool stamped = false;
  for (int page = 1; page <= last; ++page) {
    double W = 0, H = 0;
    if (pdf->PageSize(page, W, H)) continue;
    stamp.text = item.Type == 0 ? PageNumberText(item.PageNoStyle, page, count) : entry.Text.substr(0, kPdfTextMax);
    // Pages smaller than letter get a proportionally smaller text.
    const double k = std::min({W / kLetterWidth, H / kLetterHeight, 1.0});
    // A 306 x 792 page halves a 48 point text to 24; larger pages keep the full size. Measuring
    // comes afterwards because placement needs the reduced extents.
    stamp.size = entry.FontSize * k;
    const double th = QuickPdf::TextHeight(stamp.font, stamp.size);
    const double tw = QuickPdf::TextWidth(stamp.font, stamp.size, stamp.text);
    const auto place = PlaceWatermark(W, H, tw, th, entry);
    if (!place) return 0;
    stamp.x = place->first;
    stamp.y = place->second;
    if (pdf->StampText(page, stamp)) return 0;
    stamped = true;
  }
  // Without any stamped page the file is not rewritten.
  return stamped ? Saved(*pdf, path) : 0;
}

int AddDisplayOptions(QuickPdfDriver* driver, const std::string& path) {
  QuickPdf* pdf = Library(driver);
  if (!pdf) return 0;
  _PDF_DISPLAY& d = g_pdfDisplayOptions;
  using Pref = platform::quickpdf::ViewerPreference;
  const std::pair<int, Pref> flags[] = {
      {d.HideToolbar, Pref::kHideToolbar},   {d.HideMenubar, Pref::kHideMenubar},
      {d.HideUI, Pref::kHideWindowUI},       {d.ResizePageSize, Pref::kFitWindow},
      {d.CenterWindow, Pref::kCenterWindow}, {d.DisplayTitle, Pref::kDisplayDocTitle}};
  for (const auto& [flag, preference] : flags)
    if (flag) pdf->SetViewerPreference(preference, true);
  if (d.bPageMode) pdf->SetPageMode(d.nPageMode);
  const int count = pdf->PageCount();
  // The limit is written back to the global record: page 10 in a document of 4 becomes 4 for later
  // readers as well.
  if (d.OpenAction_Page > count) d.OpenAction_Page = count;
  pdf->SetPageLayout(d.PageLayout);
  const int zoomRow = std::clamp(d.OpenAction_Zoom, 0, static_cast<int>(g_ZoomTable.size()) - 1);
  // Pages count from 1, so a stored 0 opens page 1.
  pdf->SetOpenAction(std::max(d.OpenAction_Page, 1), g_ZoomTable[zoomRow].value);
  return Saved(*pdf, path);
}

// Encrypts only when security is on and at least one enabled password is not empty; a document
// that is already encrypted is left as it is.
int EncryptPDFUsingISed(QuickPdfDriver* driver, const std::string& path) {
  QuickPdf* pdf = Library(driver);
  const _PDF_SECURITY_INFO& s = g_pdfSecInfo;
  if (!pdf || s.UseSecurity == 0) return 0;
  // Text after the first zero byte is dropped; without one, find returns npos and substr keeps
  // everything.
  const std::string user = s.PasswdOpen ? s.PasswdOpenString.substr(0, s.PasswdOpenString.find('\0')) : "";
  std::string owner = s.PasswdChange ? s.PasswdChangeString.substr(0, s.PasswdChangeString.find('\0')) : "";
  if (user.empty() && owner.empty()) return 0;
  if (pdf->IsEncrypted()) return 0;
  // Without an owner password every reader could lift the permissions.
  if (owner.empty()) owner = RandomPassword();
  platform::quickpdf::Permissions p;
  p.print = s.AllowPrint1 != 0;
  p.copy = s.AllowCopy != 0;
  p.modify = s.AllowModify1 != 0;
  p.annotate = s.AllowModify2 != 0;
  p.fillForms = s.AllowFill != 0;
  p.screenReaders = s.AllowScreen != 0;
  p.assemble = s.AllowAssembly != 0;
  p.printHighQuality = s.AllowPrint2 != 0;
  if (pdf->Encrypt(owner, user, s.Is128BIT != 0, p)) return 0;
  return Saved(*pdf, path);
}

}  // namespace pdfsettings
