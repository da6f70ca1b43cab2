#pragma once
// The settings of one PDF creation: twelve option records, each held in one
// process-wide global, the watermark list, the value tables the settings
// pages, the command builder and the stamping steps share, and the control
// globals of the library's clients.
//
// The globals are not locked: a process makes one PDF at a time (the print
// job processor is one process per print job). A creation is
// InitializeCommonGlobals, InitializePDFOptions, the INI readers or the
// dialogs, the consumers, FreePDFOtherSettings.
//
// Texts are std::string; wherever a text comes back from a file at most 259
// bytes of it are kept, the size every consumer of these records was built
// for.

#include <array>
#include <list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kPdfTextMax = 259;

struct _PDF_DOC_INFO {
  int PDFVersion = 0;  // row of g_PDFVersionTable
  std::string Title;
  std::string Subject;
  std::string Author;
  std::string Keywords;
  std::string Creator;   // never stored in INI files
  std::string Producer;  // never stored in INI files
  bool operator==(const _PDF_DOC_INFO&) const = default;
};

struct _PDF_SECURITY_INFO {
  int UseSecurity = 0;
  int Is128BIT = 0;  // 0 = 40-bit, 1 = 128-bit
  int PasswdOpen = 0;
  std::string PasswdOpenString;
  int PasswdChange = 0;
  std::string PasswdChangeString;
  int AllowPrint1 = 0;
  int AllowCopy = 0;
  int AllowModify1 = 0;
  int AllowModify2 = 0;
  int AllowPrint2 = 0;  // this and the next three only with 128-bit
  int AllowScreen = 0;
  int AllowFill = 0;
  int AllowAssembly = 0;
  bool operator==(const _PDF_SECURITY_INFO&) const = default;
};

struct _PDF_OUTPUT {
  int ViewWhenDown = 0;
  int PromptFilename = 0;
  int Uselastfilename = 0;
  int Overwritefilename = 0;  // 0 overwrite, 1 ask, 2 add a trailing number
  std::string OutputPath;
  bool operator==(const _PDF_OUTPUT&) const = default;
};

struct _PDF_PAGE_SETUP {
  int PaperNo = 0;  // 0 custom (PaperW x PaperH), 1..36 a row of g_PaperSizeTable
  double PaperW = 0;
  double PaperH = 0;
  int Unit = 0;  // 0 inch, 1 millimetre, 2 point
  int Orientation = 0;
  int Resolution = 0;  // kept and written back only
  int Scaling = 0;     // percent
  int Quality = 0;     // kept and written back only
  bool operator==(const _PDF_PAGE_SETUP&) const = default;
};

struct _PDF_FILE_OPTIONS {
  int AutoRotatePages = 0;  // 0 none, 1 page by page, other all pages
  int Resolution = 0;       // row of g_ResolutionTable
  int Ascii85EncodePages = 0;
  bool operator==(const _PDF_FILE_OPTIONS&) const = default;
};

struct _PDF_COMPRESSION {
  int ColorImages_Downsample = 0;   // 0 off, 1 average, 2 subsample, 3 bicubic
  int ColorImages_Compression = 0;  // 0 off, 1 automatic, 2 JPEG, 3 ZIP, 4 LZW
  int ColorImages_Resolution = 0;
  int ColorImages_ImageQuality = 0;  // 0 minimum .. 4 maximum
  int GreyscaleImages_Downsample = 0;
  int GreyscaleImages_Compression = 0;
  int GreyscaleImages_Resolution = 0;
  int GreyscaleImages_ImageQuality = 0;
  int MonoChromeImages_nDownsample = 0;
  int MonoChromeImages_Compression = 0;  // 0 off, 1 CCITT, 2 run length, 3 ZIP, 4 LZW
  int MonoChromeImages_Resolution = 0;
  int MonoChromeImages_ImageQuality = 0;
  int CompressText = 0;
  bool operator==(const _PDF_COMPRESSION&) const = default;
};

struct _PDF_FONT_OPTIONS {
  int EmbedAllFonts = 0;
  int SubsetFonts = 0;
  int Percentage = 0;
  bool operator==(const _PDF_FONT_OPTIONS&) const = default;
};

struct _PDF_COLOR_OPTIONS {
  int CMYKTORGB = 0;
  int ColorModel = 0;  // 0 RGB, 1 CMYK, 2 grey
  bool operator==(const _PDF_COLOR_OPTIONS&) const = default;
};

struct _PDF_DISPLAY {
  int HideToolbar = 0;
  int HideMenubar = 0;
  int HideUI = 0;
  int ResizePageSize = 0;
  int CenterWindow = 0;
  int DisplayTitle = 0;
  int bPageMode = 0;
  int nPageMode = 0;   // 0 normal, 1 outlines, 2 thumbnails
  int PageLayout = 0;  // 0 single page .. 3 two columns right
  int OpenAction_Page = 0;
  int OpenAction_Zoom = 0;  // row of g_ZoomTable
  bool operator==(const _PDF_DISPLAY&) const = default;
};

struct _PDF_WATERMARK_SETTING {
  int WatermarkID = 0;  // position in g_WatermarkList; 0 "None"
  int Opacity = 0;      // percent
  int FirstPageOnly = 0;
  int AsBackground = 0;
  bool operator==(const _PDF_WATERMARK_SETTING&) const = default;
};

struct _PDF_OTHER_SETTINGS {
  // The stored lengths of the two merge lists. Readers never size anything by
  // them; the writer stores the length of the list it writes.
  int Length1 = 0;
  // Quoted file lists merged before and after the printed document.
  std::optional<std::string> MergeStr1;
  int Length2 = 0;
  std::optional<std::string> MergeStr2;
  int SplitByPage = 0;
  int Stitch = 0;
  bool operator==(const _PDF_OTHER_SETTINGS&) const = default;
};

struct _PDF_HYPERLINK {
  int Hyperlinks = 0;
  int Bookmarks = 0;
  int Comments = 0;
  int ExcelPrintMode = 0;  // 0 current or first sheet, 1 entire workbook
  bool operator==(const _PDF_HYPERLINK&) const = default;
};

struct _PDF_WATERMARK_TEXT {
  std::string Text;
  std::string Font;  // display name of the font
  int TextMode = 0;  // PDF text rendering mode, row of g_TextModeTable
  int nFont = 0;     // row of g_StandardFontTable
  int FontSize = 0;
  int FontColor = 0;  // 0x00BBGGRR
  int FontStyle = 0;
  double Angle = 0;
  int PosNo = 0;  // row of g_PlacementTable
  int Unit = 0;
  double Pos_X = 0;
  double Pos_Y = 0;
  double Margin1_X = 0;
  double Margin1_Y = 0;
  double Margin2_X = 0;
  double Margin2_Y = 0;
  bool operator==(const _PDF_WATERMARK_TEXT&) const = default;
};

struct _PDF_WATERMARK_IMAGE {
  std::string File;
  int FillWholePage = 0;
  int KeepAspectRatio = 0;
  double Width = 0;
  double Height = 0;
  double Angle = 0;
  int PosNo = 0;
  double Pos_X = 0;
  double Pos_Y = 0;
  double Margin_X = 0;
  double Margin_Y = 0;
  int Unit = 0;
  bool operator==(const _PDF_WATERMARK_IMAGE&) const = default;
};

struct _PDF_WATERMARK_ITEM {
  std::string Name;
  int Type = 0;         // 0 page number, 1 text, 2 image, 3 composite
  int PageNoStyle = 0;  // row of g_PageNoStyleTable
  _PDF_WATERMARK_TEXT TextValue;
  _PDF_WATERMARK_IMAGE ImageValue;
  bool operator==(const _PDF_WATERMARK_ITEM&) const = default;
};

// ---- value tables ----

inline constexpr std::array<std::string_view, 5> g_PDFVersionTable = {"1.2", "1.3", "1.4", "1.5", "1.6"};
inline constexpr std::array<int, 8> g_ResolutionTable = {72, 144, 288, 300, 600, 1200, 2400, 2540};

struct PdfZoomRow {
  std::string_view name;
  int value;
};
inline constexpr std::array<PdfZoomRow, 12> g_ZoomTable = {{{"Fit in Window", -1},
                                                            {"Fit Width", -2},
                                                            {"12%", 12},
                                                            {"25%", 25},
                                                            {"50%", 50},
                                                            {"75%", 75},
                                                            {"100%", 100},
                                                            {"125%", 125},
                                                            {"150%", 150},
                                                            {"200%", 200},
                                                            {"400%", 400},
                                                            {"800%", 800}}};

struct PdfPaperRow {
  std::string_view name;
  double inchW, inchH;
  double mmW, mmH;
  double ptW, ptH;
};
// Rows 1..36 are the named sizes; row 0 is never a size (PaperNo 0 takes
// PaperW/PaperH); rows 37 and 38 bound a custom size.
inline constexpr int kFirstPaperRow = 1;
inline constexpr int kLastPaperRow = 36;
inline constexpr int kPaperLowerBoundRow = 37;
inline constexpr int kPaperUpperBoundRow = 38;
extern const std::array<PdfPaperRow, 39> g_PaperSizeTable;

struct PdfPageNoStyle {
  std::string_view format;  // page number, total pages
  std::string_view shown;
};
inline constexpr std::array<PdfPageNoStyle, 5> g_PageNoStyleTable = {{{"%d", "#"},
                                                                      {"%d of %d", "# of amount"},
                                                                      {"%d / %d", "#/amount"},
                                                                      {"Page %d", "Page #"},
                                                                      {"Page %d of %d", "Page # of amount"}}};

inline constexpr std::array<std::string_view, 14> g_StandardFontTable = {
    "Courier",    "CourierBold",   "CourierBoldOblique",   "CourierOblique",
    "Helvetica",  "HelveticaBold", "HelveticaBoldOblique", "HelveticaOblique",
    "TimesRoman", "TimesBold",     "TimesItalic",          "TimesBoldItalic",
    "Symbol",     "ZapfDingbats"};

inline constexpr std::array<std::string_view, 8> g_TextModeTable = {"Filled text",
                                                                    "Outline text",
                                                                    "Fill then stroke text",
                                                                    "Invisible text",
                                                                    "Fill text and add to clipping path",
                                                                    "Stroke text and add to clipping path",
                                                                    "Fill then stroke text and add to clipping path",
                                                                    "Add text to clipping path"};

// Placement numbers (PosNo): 0 takes Pos_X/Pos_Y.
inline constexpr std::array<std::string_view, 10> g_PlacementTable = {
    "User define",           "Relative to center", "Left-Top",           "Right-Top",
    "Right-Bottom",          "Left-Bottom",        "Center of top edge", "Center of right edge",
    "Center of bottom edge", "Center of left edge"};

inline constexpr int kUnitInch = 0;
inline constexpr int kUnitMillimetre = 1;
inline constexpr int kUnitPoint = 2;

// ---- the records and lists ----

extern _PDF_DOC_INFO g_pdfDocInfo;
extern _PDF_SECURITY_INFO g_pdfSecInfo;
extern _PDF_OUTPUT g_pdfOutput;
extern _PDF_PAGE_SETUP g_pdfPageSetup;
extern _PDF_FILE_OPTIONS g_pdfFileOptions;
extern _PDF_COMPRESSION g_pdfCompression;
extern _PDF_FONT_OPTIONS g_pdfFontOptions;
extern _PDF_COLOR_OPTIONS g_pdfColorOptions;
extern _PDF_DISPLAY g_pdfDisplayOptions;
extern _PDF_WATERMARK_SETTING g_pdfWatermarkSettings;
extern _PDF_OTHER_SETTINGS g_pdfOtherSettings;
extern _PDF_HYPERLINK g_pdfHyperlinks;

// Position k is reached by k steps from the first entry.
extern std::list<_PDF_WATERMARK_ITEM> g_WatermarkList;

extern std::vector<std::string> g_AlwaysEmbedFonts;
extern std::vector<std::string> g_NeverEmbedFonts;
extern std::vector<std::string> g_InstalledFontNames;

// ---- control globals ----

// Settings profile: 0 "Drive", 1 "Batch", 2 "Editor", 3 "Quorbis". Profile 0
// also keeps the output options in the registry.
extern int g_nIniDirID;
// "1" hides the "Replace last PDF file" choice; the print job processor sets "0".
extern std::string g_szCreateApp;
extern int g_nFileExistsAction;  // 1 add a trailing number, 0 overwrite
extern int g_bWizardMode;
extern unsigned int g_nLastPageNo;
extern int g_nChosenPDFVersion;
// The watermark editor's state that a reset touches: its installed fonts are
// still to be collected, and its current colour.
extern int g_bWatermarkFontsToCollect;
extern int g_nWatermarkEditorColor;

// ---- defaults ----

// The first call of every client.
void InitializeCommonGlobals();
// Every record, the font lists and the watermark list to their defaults.
void InitializePDFOptions();
// Hyperlinks, bookmarks and comments on, current sheet; returns 1.
int InitializePDFHBCOptions();
// Releases both merge lists.
void FreePDFOtherSettings();

void InitializeDocInfoDefaults();
void InitializeOutputDefaults();
void InitializeCompressionDefaults();
void InitializeWatermarkList();
// Keeps Overwritefilename in 0..2 and OutputPath an existing folder.
void CheckOutputOptions();
// Sets Author to the user's name when `always` or when Author is empty.
void SetDefaultAuthor(int always);

// The defaults of the records as InitializePDFOptions sets them (the output
// options excepted, which depend on the profile and the registry).
_PDF_DOC_INFO DefaultDocInfo();
_PDF_SECURITY_INFO DefaultSecurityInfo();
_PDF_PAGE_SETUP DefaultPageSetup();
_PDF_FILE_OPTIONS DefaultFileOptions();
_PDF_COMPRESSION DefaultCompression();
_PDF_FONT_OPTIONS DefaultFontOptions();
_PDF_COLOR_OPTIONS DefaultColorOptions();
_PDF_DISPLAY DefaultDisplay();
_PDF_WATERMARK_SETTING DefaultWatermarkSetting();
_PDF_HYPERLINK DefaultHyperlink();
std::list<_PDF_WATERMARK_ITEM> DefaultWatermarkList();

// One line per record naming every field, for test failures and logs.
std::ostream& operator<<(std::ostream& os, const _PDF_DOC_INFO& r);
std::ostream& operator<<(std::ostream& os, const _PDF_SECURITY_INFO& r);
std::ostream& operator<<(std::ostream& os, const _PDF_OUTPUT& r);
std::ostream& operator<<(std::ostream& os, const _PDF_PAGE_SETUP& r);
std::ostream& operator<<(std::ostream& os, const _PDF_FILE_OPTIONS& r);
std::ostream& operator<<(std::ostream& os, const _PDF_COMPRESSION& r);
std::ostream& operator<<(std::ostream& os, const _PDF_FONT_OPTIONS& r);
std::ostream& operator<<(std::ostream& os, const _PDF_COLOR_OPTIONS& r);
std::ostream& operator<<(std::ostream& os, const _PDF_DISPLAY& r);
std::ostream& operator<<(std::ostream& os, const _PDF_WATERMARK_SETTING& r);
std::ostream& operator<<(std::ostream& os, const _PDF_OTHER_SETTINGS& r);
std::ostream& operator<<(std::ostream& os, const _PDF_HYPERLINK& r);
std::ostream& operator<<(std::ostream& os, const _PDF_WATERMARK_ITEM& r);
