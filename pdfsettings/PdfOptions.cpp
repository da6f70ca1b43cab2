/*
 * Fills the process-wide option records with their starting values. The Default functions build a
 * record and return it without touching the globals; the Initialize functions assign those results
 * to the globals, and InitializePDFOptions resets the whole set in one call. Output settings are
 * the exception: they depend on g_nIniDirID and may come from saved settings, which
 * CheckOutputOptions then corrects in place. InitializeCommonGlobals sets g_nIniDirID back to 0,
 * so a nonzero value has to be assigned after that call and before InitializePDFOptions.
 */
#include "pdfsettings/PdfOptions.h"

#include <vector>

#include "pdfsettings/FileHelpers.h"
#include "pdfsettings/RegistrySettings.h"
#include "platform/profile/Profile.h"

// Each row holds width and height three times: in inches, millimetres and points (1/72 inch).
// Letter is 8.5 x 11 in, and 8.5 * 72 = 612 points. The inches of metric sizes are rounded, so
// don't derive points from them: a4 would give 8.3 * 72 = 598, while 210 mm gives the 595 stored.
// Rows are picked by index, so their order must stay. The last two rows are limits rather than
// papers: 1 to 200 inches a side.
const std::array<PdfPaperRow, 39> g_PaperSizeTable = {{
    {"custom", 17, 11, 432, 279, 1224, 792},
    {"11x17", 11, 17, 279, 432, 792, 1224},
    {"ledger", 17, 11, 432, 279, 1224, 792},
    {"legal", 8.5, 14, 216, 356, 612, 1008},
    {"letter", 8.5, 11, 216, 279, 612, 792},
    {"lettersmall", 8.5, 11, 216, 279, 612, 792},
    {"archE", 36, 48, 914, 1219, 2592, 3456},
    {"archD", 24, 36, 610, 914, 1728, 2592},
    {"archC", 18, 24, 457, 610, 1296, 1728},
    {"archB", 12, 18, 305, 457, 864, 1296},
    {"archA", 9, 12, 229, 305, 648, 864},
    {"a0", 33.1, 46.8, 841, 1189, 2384, 3370},
    {"a1", 23.4, 33.1, 594, 841, 1684, 2384},
    {"a2", 16.5, 23.4, 420, 594, 1191, 1684},
    {"a3", 11.7, 16.5, 297, 420, 842, 1191},
    {"a4", 8.3, 11.7, 210, 297, 595, 842},
    {"a4small", 8.3, 11.7, 210, 297, 595, 842},
    {"a5", 5.8, 8.3, 148, 210, 420, 595},
    {"a6", 4.1, 5.8, 105, 148, 297, 420},
    {"a7", 2.9, 4.1, 74, 105, 210, 297},
    {"a8", 2.1, 2.9, 52, 74, 148, 210},
    {"a9", 1.5, 2.1, 37, 52, 105, 148},
    {"a10", 1, 1.5, 26, 37, 73, 105},
    {"isob0", 39.4, 55.7, 1000, 1414, 2835, 4008},
    {"isob1", 27.8, 39.4, 707, 1000, 2004, 2835},
    {"isob2", 19.7, 27.8, 500, 707, 1417, 2004},
    {"isob3", 13.9, 19.7, 353, 500, 1001, 1417},
    {"isob4", 9.8, 13.9, 250, 353, 709, 1001},
    {"isob5", 6.9, 9.8, 176, 250, 499, 709},
    {"isob6", 4.9, 6.9, 125, 176, 354, 499},
    {"c0", 36.1, 51.1, 917, 1297, 2599, 3677},
    {"c1", 25.5, 36.1, 648, 917, 1837, 2599},
    {"c2", 18, 25.5, 458, 648, 1298, 1837},
    {"c3", 12.8, 18, 324, 458, 918, 1298},
    {"c4", 9, 12.8, 229, 324, 649, 918},
    {"c5", 6.4, 9, 162, 229, 459, 649},
    {"c6", 4.5, 6.4, 114, 162, 323, 459},
    {"Lower Bound", 1, 1, 25.4, 25.4, 72, 72},
    {"Upper Bound", 200, 200, 5080, 5080, 14400, 14400},
}};

_PDF_DOC_INFO g_pdfDocInfo;
_PDF_SECURITY_INFO g_pdfSecInfo;
_PDF_OUTPUT g_pdfOutput;
_PDF_PAGE_SETUP g_pdfPageSetup;
_PDF_FILE_OPTIONS g_pdfFileOptions;
_PDF_COMPRESSION g_pdfCompression;
_PDF_FONT_OPTIONS g_pdfFontOptions;
_PDF_COLOR_OPTIONS g_pdfColorOptions;
_PDF_DISPLAY g_pdfDisplayOptions;
_PDF_WATERMARK_SETTING g_pdfWatermarkSettings;
_PDF_OTHER_SETTINGS g_pdfOtherSettings;
_PDF_HYPERLINK g_pdfHyperlinks;
std::list<_PDF_WATERMARK_ITEM> g_WatermarkList;
std::vector<std::string> g_AlwaysEmbedFonts;
std::vector<std::string> g_NeverEmbedFonts;
std::vector<std::string> g_InstalledFontNames;

int g_nIniDirID = 0;
std::string g_szCreateApp;
int g_nFileExistsAction = 0;
int g_bWizardMode = 0;
unsigned int g_nLastPageNo = 0;
int g_nChosenPDFVersion = 0;
int g_bWatermarkFontsToCollect = 0;
int g_nWatermarkEditorColor = 0;

namespace {

constexpr int kDefaultPDFVersion = 2;  // "1.4"
constexpr const char* kCreator = "Brevane PDF";
constexpr const char* kProducer = "Corvanti Inc.(www.corvanti.com)";

}  // namespace

_PDF_DOC_INFO DefaultDocInfo() {
  _PDF_DOC_INFO r;
  r.PDFVersion = kDefaultPDFVersion;
  r.Creator = kCreator;
  r.Producer = kProducer;
  // The name may come back empty; SetDefaultAuthor(0) can fill it in later.
  r.Author = pdfsettings::CurrentUserName();
  return r;
}

// Grants every permission listed here. UseSecurity, the gate of the section, is not assigned and
// keeps the value the record is constructed with.
_PDF_SECURITY_INFO DefaultSecurityInfo() {
  _PDF_SECURITY_INFO r;
  r.PasswdOpen = 1;
  r.PasswdChange = 1;
  r.AllowPrint1 = r.AllowCopy = r.AllowModify1 = r.AllowModify2 = 1;
  r.AllowPrint2 = r.AllowScreen = r.AllowFill = r.AllowAssembly = 1;
  return r;
}

_PDF_PAGE_SETUP DefaultPageSetup() {
  _PDF_PAGE_SETUP r;
  // Row 4 of g_PaperSizeTable is "letter"; the width and height below repeat its inches, so the
  // three must change together.
  r.PaperNo = 4;
  r.PaperW = 8.5;
  r.PaperH = 11.0;
  r.Scaling = 100;
  return r;
}

// The values go to the fields by position, so reordering the record's fields would silently change
// these defaults.
_PDF_FILE_OPTIONS DefaultFileOptions() { return {2, 4, 0}; }

// Colour and greyscale images share the same four values. Monochrome images differ in compression
// and quality and get twice the resolution, 300 against 150.
_PDF_COMPRESSION DefaultCompression() {
  _PDF_COMPRESSION r;
  r.ColorImages_Downsample = 3;
  r.ColorImages_Compression = 1;
  r.ColorImages_Resolution = 150;
  r.ColorImages_ImageQuality = 2;
  r.GreyscaleImages_Downsample = 3;
  r.GreyscaleImages_Compression = 1;
  r.GreyscaleImages_Resolution = 150;
  r.GreyscaleImages_ImageQuality = 2;
  r.MonoChromeImages_nDownsample = 3;
  r.MonoChromeImages_Compression = 4;
  r.MonoChromeImages_Resolution = 300;
  r.MonoChromeImages_ImageQuality = 0;
  r.CompressText = 1;
  return r;
}

_PDF_FONT_OPTIONS DefaultFontOptions() { return {1, 1, 100}; }
_PDF_COLOR_OPTIONS DefaultColorOptions() { return {1, 0}; }

_PDF_DISPLAY DefaultDisplay() {
  _PDF_DISPLAY r;
  r.OpenAction_Page = 1;
  r.OpenAction_Zoom = 0;
  return r;
}

_PDF_WATERMARK_SETTING DefaultWatermarkSetting() { return {0, 100, 0, 0}; }
_PDF_HYPERLINK DefaultHyperlink() { return {1, 1, 1, 0}; }

// Builds six entries in a fixed order. A watermark is chosen by its position in the list, so a new
// entry anywhere but at the end shifts the ones after it.
std::list<_PDF_WATERMARK_ITEM> DefaultWatermarkList() {
  // Each entry copies the working item as it stands, so later entries keep
  // what earlier steps set.
  std::list<_PDF_WATERMARK_ITEM> list;
  _PDF_WATERMARK_ITEM item;
  item.Name = "None";
  list.push_back(item);

  item.Name = "Page Number";
  // From here every text field is set, because the four text entries below inherit whatever they
  // don't set themselves: Courier, size 12, angle 0 and zero margins.
  item.Type = 0;
  item.PageNoStyle = 1;
  item.TextValue.Text.clear();
  item.TextValue.Font = "Courier";
  item.TextValue.nFont = 0;
  item.TextValue.TextMode = 0;
  item.TextValue.FontSize = 12;
  item.TextValue.FontColor = 0;
  item.TextValue.FontStyle = 0;
  item.TextValue.Angle = 0;
  item.TextValue.PosNo = 6;
  item.TextValue.Margin1_X = item.TextValue.Margin1_Y = 0;
  item.TextValue.Margin2_X = item.TextValue.Margin2_Y = 0;
  list.push_back(item);

  // Captures the working item by reference and changes only name, type, text and position.
  // "Header" therefore differs from "Page Number" in its type and text but shares position 6 and
  // the font.
  const auto text = [&](const char* name, const char* value, int posNo) {
    item.Name = name;
    item.Type = 1;
    item.TextValue.Text = value;
    item.TextValue.PosNo = posNo;
    list.push_back(item);
  };
  text("Header", "header", 6);
  text("Footer", "footer", 8);
  text("Confidential", "confidential", 1);
  text("Text", "texttext", 1);
  return list;
}

void InitializeCommonGlobals() {
  g_nIniDirID = 0;
  g_szCreateApp.clear();
  g_nFileExistsAction = 0;
  g_bWizardMode = 0;
  g_nLastPageNo = 0;
}

void InitializeDocInfoDefaults() {
  g_pdfDocInfo = DefaultDocInfo();
  // Kept equal to the PDFVersion just put in the record.
  g_nChosenPDFVersion = kDefaultPDFVersion;
}

void InitializeOutputDefaults() {
  g_pdfOutput = {};
  // With a nonzero id nothing is read from the saved settings and CheckOutputOptions is not run,
  // so OutputPath stays empty.
  if (g_nIniDirID != 0) {
    g_pdfOutput.PromptFilename = 1;
    g_pdfOutput.Overwritefilename = 1;
    return;
  }
  g_pdfOutput.ViewWhenDown = pdfsettings::GetBOOLSetting("ViewWhenDown");
  g_pdfOutput.PromptFilename = pdfsettings::GetBOOLSetting("PromptFilename");
  g_pdfOutput.Uselastfilename = pdfsettings::GetBOOLSetting("Uselastfilename");
  std::string value;
  pdfsettings::GetSettingFromRegistry(value, "OverwriteLastfile");
  // Read as a number rather than a BOOL because it has three values, 0 to 2; CheckOutputOptions
  // brings others into range, so a stored 7 becomes 2.
  g_pdfOutput.Overwritefilename = platform::ParseProfileInt(value, 0);
  pdfsettings::GetSettingFromRegistry(g_pdfOutput.OutputPath, "PDFOutputPath");
  CheckOutputOptions();
}

void InitializeCompressionDefaults() { g_pdfCompression = DefaultCompression(); }

void InitializeWatermarkList() {
  g_WatermarkList = DefaultWatermarkList();
  // Takes the colour of the second entry, "Page Number", so the default list must keep at least
  // two entries.
  g_nWatermarkEditorColor = std::next(g_WatermarkList.begin())->TextValue.FontColor;
}

void CheckOutputOptions() {
  if (g_pdfOutput.Overwritefilename < 0) g_pdfOutput.Overwritefilename = 0;
  if (g_pdfOutput.Overwritefilename > 2) g_pdfOutput.Overwritefilename = 2;
  // The last resort is the user's home folder rather than the root, where
  // nobody may write.
  std::string fallback = pdfsettings::HomeFolder();
  if (fallback.empty()) fallback = "/";
  // Only an empty path is given the personal folder. A nonzero result or an empty answer from the
  // lookup leads to the fallback.
  if (g_pdfOutput.OutputPath.empty()) {
    if (pdfsettings::MySHGetFolderPath(pdfsettings::CSIDL_PERSONAL, g_pdfOutput.OutputPath) != 0 ||
        g_pdfOutput.OutputPath.empty())
      g_pdfOutput.OutputPath = fallback;
  }
  // Also tests the personal folder just filled in. A saved folder that no longer exists is
  // replaced by the home folder, not the personal one. The fallback itself is not tested.
  if (!pdfsettings::IfDirExist(g_pdfOutput.OutputPath)) g_pdfOutput.OutputPath = fallback;
}

// With always at 0 an existing author is kept; any other value replaces it with the current user's
// name.
void SetDefaultAuthor(int always) {
  if (always == 0 && !g_pdfDocInfo.Author.empty()) return;
  std::string name = pdfsettings::CurrentUserName();
  // An empty user name never erases the author already there.
  if (!name.empty()) g_pdfDocInfo.Author = std::move(name);
}

void InitializePDFOptions() {
  InitializeDocInfoDefaults();
  g_pdfSecInfo = DefaultSecurityInfo();
  InitializeOutputDefaults();
  g_pdfFileOptions = DefaultFileOptions();
  g_pdfPageSetup = DefaultPageSetup();
  InitializeCompressionDefaults();
  g_pdfFontOptions = DefaultFontOptions();
  g_pdfColorOptions = DefaultColorOptions();
  g_pdfDisplayOptions = DefaultDisplay();
  g_InstalledFontNames.clear();
  g_AlwaysEmbedFonts.clear();
  g_NeverEmbedFonts.clear();
  g_pdfWatermarkSettings = DefaultWatermarkSetting();
  g_bWatermarkFontsToCollect = 1;
  InitializeWatermarkList();
  // The merge lists own their text, so resetting them releases it too.
  g_pdfOtherSettings = {};
  g_pdfHyperlinks = DefaultHyperlink();
}

// Resets only the hyperlink record, so values read into it earlier are lost. The result is always
// 1.
int InitializePDFHBCOptions() {
  g_pdfHyperlinks = DefaultHyperlink();
  return 1;
}

// Drops just the two merge lists; the record's other fields keep their values. A second call
// changes nothing.
void FreePDFOtherSettings() {
  g_pdfOtherSettings.MergeStr1.reset();
  g_pdfOtherSettings.MergeStr2.reset();
}
