#pragma once
// The dialog templates of the PDF settings pages and dialogs, and their
// control ids. The library's "PDF Options" sheet, its exported pages and a
// front-end's own pages on the same templates (the creation-ticket pages)
// build their controls from these tables, so every copy of a page looks and
// is addressed alike.

#include "platform/ui/ControlTable.h"

namespace pdfsettings {

// Template ids.
inline constexpr int kIddGeneralPage = 5117;
inline constexpr int kIddSecurityPage = 5118;
inline constexpr int kIddOutputPage = 5123;
inline constexpr int kIddPageSetupPage = 5116;
inline constexpr int kIddCompressionPage = 5122;
inline constexpr int kIddFontsColorsPage = 5119;
inline constexpr int kIddDisplayPage = 5120;
inline constexpr int kIddWatermarkPage = 11101;
inline constexpr int kIddMergeSplitPage = 11103;
inline constexpr int kIddWordExcelPage = 11104;
inline constexpr int kIddFileExists = 11093;
inline constexpr int kIddWatermarkEditor = 11099;
// The sheets (the caption "PDF Options") and the security wizard.
inline constexpr int kIddSettingsSheet = 5126;
inline constexpr int kIddSecurityWizard = 131;

// Pictures: the two orientations and the sheet's icon.
inline constexpr int kIdiLandscape = 5124;
inline constexpr int kIdiPortrait = 5125;
inline constexpr int kIdiSettingsSheet = 5126;

namespace ids {
// General
inline constexpr int kPdfVersion = 11005, kTitle = 11013, kAuthor = 11009, kSubject = 11008, kKeywords = 11011;
// Security
inline constexpr int kUseSecurity = 11002, kLevel40 = 11015, kLevel128 = 11016, kPasswdOpen = 11001,
                     kPasswdOpenText = 11019, kPasswdChange = 11003, kPasswdChangeText = 11020,
                     kAllowPrint = 11004, kAllowModify = 11006, kAllowCopy = 11007, kAllowComments = 11010,
                     kAllowPrintLow = 11012, kAllowFill = 11014, kAllowScreen = 11017, kAllowAssembly = 11018;
// Output
inline constexpr int kViewWhenDown = 11030, kPromptFilename = 11036, kUseDefaultName = 11038,
                     kReplaceLastFile = 11040, kOutputFolder = 11032, kBrowseFolder = 11028, kOverwrite = 11026,
                     kAskConfirmation = 11034, kAddTrailingNumber = 11033;
// Word/Excel
inline constexpr int kHyperlinks = 11137, kBookmarks = 11138, kComments = 11139, kCurrentSheet = 11140,
                     kEntireWorkbook = 11141;
// Page Setup
inline constexpr int kAutoRotate = 11056, kResolution = 11055, kAscii85 = 11071, kStandardPaper = 11023,
                     kCustomPaper = 11024, kPaperList = 11042, kPaperWidth = 11044, kPaperHeight = 11048,
                     kInches = 11025, kMillimetres = 11027, kPoints = 11029, kPortrait = 11031,
                     kLandscape = 11051, kOrientationPicture = 11053, kScaling = 11134;
// Compression
inline constexpr int kColorDownsample = 11058, kColorResolution = 11072, kColorCompression = 11045,
                     kColorQuality = 11078, kGreyDownsample = 11059, kGreyResolution = 11057,
                     kGreyCompression = 11046, kGreyQuality = 11079, kMonoDownsample = 11061,
                     kMonoResolution = 11062, kMonoCompression = 11049, kCompressText = 11064;
// Fonts/Colors
inline constexpr int kEmbedAllFonts = 11074, kSelectFonts = 11088, kSubsetFonts = 11065, kPercentage = 11075,
                     kColorModel = 11077, kCmykToRgb = 11067;
// Display
inline constexpr int kHideToolbar = 11066, kHideMenubar = 11037, kHideUI = 11039, kResizePageSize = 11041,
                     kCenterWindow = 11047, kDisplayTitle = 11050, kPageModeAfterFullScreen = 11043,
                     kNormalView = 11068, kOutlinesPane = 11034, kThumbnailsPane = 11035, kPageLayout = 11052,
                     kOpenPage = 11069, kOpenZoom = 11054;
// Watermark page
inline constexpr int kWatermarkName = 11102, kOpacity = 11105, kFirstPageOnly = 11103, kAsBackground = 11104,
                     kAdvanced = 11107;
// Watermark editor
inline constexpr int kWatermarkList = 11109, kWatermarkType = 11110, kTextLabel = 11121, kText = 11111,
                     kFont = 11112, kFontSize = 11117, kColorSwatch = 11114, kColorButton = 11129,
                     kTextMode = 11113, kAngle = 11108, kPosition = 11116, kFormatLabel = 11122,
                     kFormat = 11120;
// Merge/Split
inline constexpr int kFilesGroup = 5005, kFileList = 1002, kAdd = 1005, kRemove = 1006, kClear = 1007,
                     kUp = 1008, kDown = 1009, kSplitByPage = 11136, kStitch = 11137;
// The arrows beside number edits.
inline constexpr int kScalingUpDown = 11135, kColorResolutionUpDown = 11073, kGreyResolutionUpDown = 11060,
                     kMonoResolutionUpDown = 11063, kPercentageUpDown = 11076, kOpenPageUpDown = 11070,
                     kOpacityUpDown = 11106, kFontSizeUpDown = 11118, kAngleUpDown = 11115;
// File Exists: 11026 overwrite, 11033 add a trailing number (as on the Output page).
}  // namespace ids

const platform::ui::DialogTemplate& GeneralPageTemplate();
const platform::ui::DialogTemplate& SecurityPageTemplate();
const platform::ui::DialogTemplate& OutputPageTemplate();
const platform::ui::DialogTemplate& PageSetupPageTemplate();
const platform::ui::DialogTemplate& CompressionPageTemplate();
const platform::ui::DialogTemplate& FontsColorsPageTemplate();
const platform::ui::DialogTemplate& DisplayPageTemplate();
const platform::ui::DialogTemplate& WatermarkPageTemplate();
const platform::ui::DialogTemplate& MergeSplitPageTemplate();
const platform::ui::DialogTemplate& WordExcelPageTemplate();
const platform::ui::DialogTemplate& FileExistsTemplate();
const platform::ui::DialogTemplate& WatermarkEditorTemplate();

// The fixed lists the pages show.
const std::vector<std::string>& PdfVersionItems();  // four entries, PDF 1.2 to PDF 1.5
const std::vector<std::string>& AutoRotateItems();
const std::vector<std::string>& ResolutionItems();
const std::vector<std::string>& DownsampleItems();
const std::vector<std::string>& ImageCompressionItems();
const std::vector<std::string>& MonoCompressionItems();
const std::vector<std::string>& ImageQualityItems();
const std::vector<std::string>& ColorModelItems();
const std::vector<std::string>& PageLayoutItems();
const std::vector<std::string>& ZoomItems();

// Registers the orientation pictures and the sheet icon (once per process).
void RegisterSettingsPictures();

}  // namespace pdfsettings
