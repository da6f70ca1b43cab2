/*
 * Supplies the control tables that the settings pages and dialogs are built from, the fixed texts
 * for their drop lists, and the few pictures they show. A template or item function fills a
 * function-local static on its first call and returns a const reference to it, so callers share
 * one copy and may keep the reference. The tables leave their drop lists empty; the texts come
 * from the item functions, two of which follow g_ResolutionTable and g_ZoomTable row by row.
 * RegisterSettingsPictures ties the picture ids, one of them named in the Page Setup table, to the
 * drawing functions at the end.
 */
#include "pdfsettings/SettingsTemplates.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <mutex>

#include "pdfsettings/PdfOptions.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"

namespace pdfsettings {

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DialogTemplate;
using K = ControlKind;

// Pages share one size, so the sheet does not jump between tabs.
constexpr platform::ui::DluSize kPageSize{280, 212};

// Sets the group flag when `first` is true. A set of choices opens with one flagged button and
// runs on to the next flagged control, so where more of the dialog follows a set, the control
// right after it carries the flag too and closes the set.
ControlSpec Radio(int id, const char* caption, platform::ui::DluRect rect, bool first = false) {
  return {id, K::RadioButton, caption, rect, {.group = first}};
}

}  // namespace

const std::vector<std::string>& PdfVersionItems() {
  static const std::vector<std::string> items{"PDF 1.2 (Acrobat 3)", "PDF 1.3 (Acrobat 4)", "PDF 1.4 (Acrobat 5)",
                                              "PDF 1.5 (Acrobat 6)"};
  return items;
}
// "Off" stands first here, as it does in the downsampling list and both compression lists, so
// position 0 means the feature is off in these four.
const std::vector<std::string>& AutoRotateItems() {
  static const std::vector<std::string> items{"Off", "Individually", "Collectively by File"};
  return items;
}
const std::vector<std::string>& ResolutionItems() {
  // Built from the table so that position i here is row i of g_ResolutionTable, with the number as
  // plain decimal text: a row of 600 would read "600". The list is made once, so a later change to
  // the table would not show.
  static const std::vector<std::string> items = [] {
    std::vector<std::string> list;
    for (const int dpi : g_ResolutionTable) list.push_back(std::to_string(dpi));
    return list;
  }();
  return items;
}
const std::vector<std::string>& DownsampleItems() {
  static const std::vector<std::string> items{"Off", "Average", "Subsample", "Bicubic"};
  return items;
}
// Shares positions 0, 3 and 4 (Off, ZIP, LZW) with MonoCompressionItems, but 1 and 2 differ: JPEG
// choices here, CCITT and Run Length there. A stored position therefore cannot be moved from one
// list to the other.
const std::vector<std::string>& ImageCompressionItems() {
  static const std::vector<std::string> items{"Off", "Automatic(JPEG)", "JPEG", "ZIP", "LZW"};
  return items;
}
// CCITT codes black-and-white data, while JPEG is made for continuous tones, which is why one-bit
// images need a list of their own.
const std::vector<std::string>& MonoCompressionItems() {
  static const std::vector<std::string> items{"Off", "CCITT", "Run Length", "ZIP", "LZW"};
  return items;
}
// Quality rises with the position, from 0 for the lowest to 4 for the highest.
const std::vector<std::string>& ImageQualityItems() {
  static const std::vector<std::string> items{"Minimum", "Low", "Medium", "High", "Maximum"};
  return items;
}
const std::vector<std::string>& ColorModelItems() {
  static const std::vector<std::string> items{"Use Color Model Device RGB", "Use Color Model Device CMYK",
                                              "Use Color Model Device Greyscale"};
  return items;
}
const std::vector<std::string>& PageLayoutItems() {
  static const std::vector<std::string> items{"Single page", "One column", "Two columns, first page on left",
                                              "Two columns, first page on right"};
  return items;
}
const std::vector<std::string>& ZoomItems() {
  // Keeps the row order of g_ZoomTable, so a position picked in the list can be used as a row
  // number in that table. Adding a zoom step there extends this list without a change here.
  static const std::vector<std::string> items = [] {
    std::vector<std::string> list;
    for (const PdfZoomRow& row : g_ZoomTable) list.emplace_back(row.name);
    return list;
  }();
  return items;
}

// Rectangles are x, y, width and height in dialog units. Labels and frames that no named constant
// addresses are numbered from 13001, and the count restarts in the other templates, so an id
// identifies a control only together with its page.
const DialogTemplate& GeneralPageTemplate() {
  using namespace ids;
  static const DialogTemplate t{kIddGeneralPage, "General", kPageSize,
                                {
                                    {13001, K::Label, "PDF Compatibility", {10, 12, 80, 10}},
                                    {kPdfVersion, K::DropList, "", {92, 10, 150, 14}},
                                    {13002, K::GroupBox, "Document Information", {7, 32, 266, 92}},
                                    {13003, K::Label, "Title", {14, 48, 44, 10}},
                                    {kTitle, K::Edit, "", {60, 46, 206, 13}},
                                    {13004, K::Label, "Author", {14, 66, 44, 10}},
                                    {kAuthor, K::Edit, "", {60, 64, 206, 13}},
                                    {13005, K::Label, "Subject", {14, 84, 44, 10}},
                                    {kSubject, K::Edit, "", {60, 82, 206, 13}},
                                    {13006, K::Label, "Keywords", {14, 102, 44, 10}},
                                    {kKeywords, K::Edit, "", {60, 100, 206, 13}},
                                }};
  return t;
}

// The two level buttons form one set, closed by the flag on the "Passwords" frame. Each password
// edit sits indented at x 26 under the check box it belongs to at x 14. The table gives no enabled
// states: ShowSecurityEnables sets those at run time, for the sheet's page and the exported page
// alike, and it finds the controls by these ids.
const DialogTemplate& SecurityPageTemplate() {
  using namespace ids;
  static const DialogTemplate t{
      kIddSecurityPage, "Security", kPageSize,
      {
          {kUseSecurity, K::CheckBox, "Use PDF Security", {10, 8, 200, 11}},
          {13001, K::GroupBox, "Encryption Level", {7, 22, 266, 30}},
          Radio(kLevel40, "40 Bit (Acrobat 3.0 or later)", {14, 35, 124, 11}, true),
          Radio(kLevel128, "128 Bit (Acrobat 5.0 or later)", {142, 35, 126, 11}),
          {13002, K::GroupBox, "Passwords", {7, 56, 266, 70}, {.group = true}},
          {kPasswdOpen, K::CheckBox, "Password to open the document", {14, 68, 250, 11}},
          {kPasswdOpenText, K::Password, "", {26, 81, 140, 13}},
          {kPasswdChange, K::CheckBox, "Password to change permissions and passwords", {14, 97, 250, 11}},
          {kPasswdChangeText, K::Password, "", {26, 110, 140, 13}},
          {13003, K::GroupBox, "Permissions", {7, 130, 128, 76}},
          {kAllowPrint, K::CheckBox, "Allow printing the document", {12, 143, 121, 11}},
          {kAllowModify, K::CheckBox, "Allow modifying the document", {12, 158, 121, 11}},
          {kAllowCopy, K::CheckBox, "Allow copy and paste", {12, 173, 121, 11}},
          {kAllowComments, K::CheckBox, "Allow modifying comments", {12, 188, 121, 11}},
          {13004, K::GroupBox, "Permissions (128 bit only)", {139, 130, 134, 76}},
          {kAllowPrintLow, K::CheckBox, "Allow printing in low resolution", {144, 143, 127, 11}},
          {kAllowFill, K::CheckBox, "Allow filling in form fields", {144, 158, 127, 11}},
          {kAllowScreen, K::CheckBox, "Allow screen reading", {144, 173, 127, 11}},
          {kAllowAssembly, K::CheckBox, "Allow changes to the Assembly", {144, 188, 127, 11}},
      }};
  return t;
}

// Holds two separate sets of choices. The file name pair ends at the "Output Folder" frame, which
// carries the group flag; the three buttons for an existing file come last and need nothing to
// close them. The folder edit is read-only, so a path cannot be typed into it and has to be set by
// code.
const DialogTemplate& OutputPageTemplate() {
  using namespace ids;
  static const DialogTemplate t{
      kIddOutputPage, "Output", kPageSize,
      {
          {13001, K::GroupBox, "PDF File Name", {7, 7, 266, 68}},
          {kViewWhenDown, K::CheckBox, "Automatically Launch PDF", {14, 20, 250, 11}},
          {kPromptFilename, K::CheckBox, "Ask for a PDF file name", {14, 35, 250, 11}},
          Radio(kUseDefaultName, "Use default file name", {26, 53, 110, 11}, true),
          Radio(kReplaceLastFile, "Replace last PDF file", {142, 53, 110, 11}),
          {13002, K::GroupBox, "Output Folder", {7, 80, 266, 34}, {.group = true}},
          {kOutputFolder, K::Edit, "", {14, 94, 226, 13}, {.readOnly = true}},
          {kBrowseFolder, K::Button, "...", {244, 93, 22, 15}},
          {13003, K::Label, "When the Output PDF File exists, ", {10, 122, 260, 10}},
          Radio(kOverwrite, "Overwrite existing PDF file", {20, 136, 200, 11}, true),
          Radio(kAskConfirmation, "Ask for confirmation", {20, 151, 200, 11}),
          Radio(kAddTrailingNumber, "Add trailing number to file name", {20, 166, 200, 11}),
      }};
  return t;
}

// The two Excel choices are the last controls, so their set needs no closing flag. Id 11137 is
// "Retain Hyperlinks" here but "Stitch" on the Merge/Split page, so a handler must know which page
// a command came from.
const DialogTemplate& WordExcelPageTemplate() {
  using namespace ids;
  static const DialogTemplate t{
      kIddWordExcelPage, "Word/Excel", kPageSize,
      {
          {13001, K::GroupBox, "When source document is MS Word or Excel document", {7, 7, 266, 64}},
          {kHyperlinks, K::CheckBox, "Retain Hyperlinks if the source documents have", {14, 21, 250, 11}},
          {kBookmarks, K::CheckBox, "Retain Bookmarks if the source documents have", {14, 36, 250, 11}},
          {kComments, K::CheckBox, "Retain Comments if the source documents have", {14, 51, 250, 11}},
          {13002, K::Label, "When source document is MS Excel document, Create from ", {10, 80, 262, 10}},
          Radio(kCurrentSheet, "Current Sheet or First Sheet", {20, 94, 200, 11}, true),
          Radio(kEntireWorkbook, "Entire Workbook", {20, 109, 200, 11}),
      }};
  return t;
}

// Three sets of choices share this page, and the flags keep them apart. "Standard" and "Custom"
// stay one set although the paper list stands between them, because that list has no flag; the
// "Width" label ends it. "Inches" opens the units, which the "Orientation" frame ends, and the
// picture ends the orientation pair. Without the flag on "Width", the paper set would run on as
// far as "Inches". The picture's last field is its starting image, the id kIdiPortrait written as
// text ("5125").
const DialogTemplate& PageSetupPageTemplate() {
  using namespace ids;
  static const DialogTemplate t{
      kIddPageSetupPage, "Page Setup", kPageSize,
      {
          {13001, K::GroupBox, "Paper Size", {7, 4, 266, 76}},
          Radio(kStandardPaper, "Standard", {14, 19, 52, 11}, true),
          {kPaperList, K::DropList, "", {70, 17, 196, 14}},
          Radio(kCustomPaper, "Custom", {14, 38, 52, 11}),
          {13002, K::Label, "Width", {70, 39, 26, 10}, {.group = true}},
          {kPaperWidth, K::Edit, "", {98, 37, 50, 13}},
          {13003, K::Label, "Height", {158, 39, 28, 10}},
          {kPaperHeight, K::Edit, "", {188, 37, 50, 13}},
          Radio(kInches, "Inches", {70, 60, 50, 11}, true),
          Radio(kMillimetres, "Milimeters", {124, 60, 60, 11}),
          Radio(kPoints, "Points", {190, 60, 50, 11}),
          {13004, K::GroupBox, "Orientation", {7, 84, 130, 54}, {.group = true}},
          Radio(kPortrait, "Portrait", {14, 98, 60, 11}, true),
          Radio(kLandscape, "Landscape", {14, 116, 60, 11}),
          {kOrientationPicture, K::Picture, "", {90, 96, 36, 36}, {.group = true}, {std::to_string(kIdiPortrait)}},
          {13005, K::GroupBox, "Scaling", {141, 84, 132, 54}},
          {13006, K::Label, "Scaling", {148, 104, 36, 10}},
          {kScaling, K::Edit, "", {186, 102, 40, 13}},
          {13007, K::Label, "%", {230, 104, 12, 10}},
          {13008, K::GroupBox, "File Options", {7, 142, 266, 64}},
          {13009, K::Label, "Auto-Rotate Pages", {14, 156, 80, 10}},
          {kAutoRotate, K::DropList, "", {100, 154, 120, 14}},
          {13010, K::Label, "Resolution", {14, 173, 80, 10}},
          {kResolution, K::DropList, "", {100, 171, 60, 14}},
          {13011, K::Label, "DPI", {164, 173, 20, 10}},
          {kAscii85, K::CheckBox, "ASCII85 Encode Pages", {14, 190, 150, 11}},
      }};
  return t;
}

// Generates three like blocks in a loop instead of listing their controls, so a layout change is
// made once for colour, greyscale and monochrome images. The finished table is then as fixed as
// the others.
const DialogTemplate& CompressionPageTemplate() {
  using namespace ids;
  // What differs between the blocks: the title and the ids of the four controls a user can change.
  // Captions and positions are shared by the loop below.
  struct Group {
    const char* title;
    int downsample, resolution, compression, quality;
  };
  // The lambda runs once, on the first call, because the static it initialises is built once. The
  // loop could not stand inside a plain initialiser list.
  static const DialogTemplate t = [] {
    DialogTemplate d{kIddCompressionPage, "Compression", kPageSize, {}};
    // A quality id of 0 marks a block without a quality list, which here is the monochrome one.
    const Group groups[] = {{"Color Images", kColorDownsample, kColorResolution, kColorCompression, kColorQuality},
                            {"Greyscale Images", kGreyDownsample, kGreyResolution, kGreyCompression, kGreyQuality},
                            {"MonoChrome Images", kMonoDownsample, kMonoResolution, kMonoCompression, 0}};
    // Runs on across the blocks so that no two labels share an id: the colour block takes 13001 to
    // 13006, greyscale 13007 to 13012, and monochrome, lacking the "Quality" label, 13013 to
    // 13017. Adding a label to the loop renumbers those after it.
    int label = 13001;
    int y = 4;
    for (const Group& g : groups) {
      d.controls.push_back({label++, K::GroupBox, g.title, {7, y, 266, 52}});
      d.controls.push_back({label++, K::Label, "Downsample", {14, y + 16, 50, 10}});
      d.controls.push_back({g.downsample, K::DropList, "", {66, y + 14, 76, 14}});
      d.controls.push_back({label++, K::Label, "Resolution", {150, y + 16, 44, 10}});
      d.controls.push_back({g.resolution, K::Edit, "", {196, y + 14, 36, 13}});
      d.controls.push_back({label++, K::Label, "DPI", {236, y + 16, 20, 10}});
      d.controls.push_back({label++, K::Label, "Compression", {14, y + 34, 50, 10}});
      d.controls.push_back({g.compression, K::DropList, "", {66, y + 32, 76, 14}});
      // Skips both the label and the list. Without the test the monochrome block would gain a list
      // with id 0, which no named constant addresses.
      if (g.quality != 0) {
        d.controls.push_back({label++, K::Label, "Quality", {150, y + 34, 44, 10}});
        d.controls.push_back({g.quality, K::DropList, "", {196, y + 32, 70, 14}});
      }
      // The frame is 52 high and 6 more separate it from the next, so the blocks start at y 4, 62
      // and 120.
      y += 58;
    }
    // After the third block y is 178, which puts this check box at 182 to 193, inside the page
    // height of 212. A fourth block would push it off the page.
    d.controls.push_back({kCompressText, K::CheckBox, "Compress Text", {14, y + 4, 150, 11}});
    return d;
  }();
  return t;
}

// "Select Fonts..." is created hidden, so it keeps its id and place but does not appear until code
// shows it. The percentage edit is indented to x 26 because its number completes the sentence of
// the check box above it.
const DialogTemplate& FontsColorsPageTemplate() {
  using namespace ids;
  static const DialogTemplate t{
      kIddFontsColorsPage, "Fonts/Colors", kPageSize,
      {
          {13001, K::GroupBox, "Fonts", {7, 7, 266, 72}},
          {kEmbedAllFonts, K::CheckBox, "Embed All Fonts", {14, 21, 150, 11}},
          {kSelectFonts, K::Button, "Select Fonts...", {190, 19, 76, 15}, {.visible = false}},
          {kSubsetFonts, K::CheckBox, "Subset Fonts when percentage of characters used is less than",
           {14, 39, 254, 11}},
          {kPercentage, K::Edit, "", {26, 55, 36, 13}},
          {13002, K::Label, "%", {66, 57, 12, 10}},
          {13003, K::GroupBox, "Colors", {7, 84, 266, 52}},
          {kColorModel, K::DropList, "", {14, 98, 200, 14}},
          {kCmykToRgb, K::CheckBox, "Convert CMYK Images to RGB", {14, 118, 200, 11}},
      }};
  return t;
}

// The three view buttons are one set, indented under "Page mode after full screen" and closed by
// the "Page Layout" frame. "Show the outlines pane" has id 11034, the number that "Ask for
// confirmation" has on the Output page, so the two pages must not be merged into one dialog
// without new ids.
const DialogTemplate& DisplayPageTemplate() {
  using namespace ids;
  static const DialogTemplate t{
      kIddDisplayPage, "Display", kPageSize,
      {
          {13001, K::GroupBox, "Viewer Preferences", {7, 4, 266, 112}},
          {kHideToolbar, K::CheckBox, "Hide toolbar", {14, 17, 120, 11}},
          {kHideMenubar, K::CheckBox, "Hide menubar", {14, 31, 120, 11}},
          {kHideUI, K::CheckBox, "Hide window user interface", {14, 45, 124, 11}},
          {kResizePageSize, K::CheckBox, "Resize window to first page size", {140, 17, 130, 11}},
          {kCenterWindow, K::CheckBox, "Center window", {140, 31, 130, 11}},
          {kDisplayTitle, K::CheckBox, "Display document title", {140, 45, 130, 11}},
          {kPageModeAfterFullScreen, K::CheckBox, "Page mode after full screen", {14, 62, 200, 11}},
          Radio(kNormalView, "Normal view", {26, 76, 200, 11}, true),
          Radio(kOutlinesPane, "Show the outlines pane", {26, 89, 200, 11}),
          Radio(kThumbnailsPane, "Show the thumbnails pane", {26, 102, 200, 11}),
          {13002, K::GroupBox, "Page Layout", {7, 120, 266, 34}, {.group = true}},
          {kPageLayout, K::DropList, "", {14, 134, 200, 14}},
          {13003, K::GroupBox, "Open Action", {7, 158, 266, 36}},
          {13004, K::Label, "Page", {14, 174, 24, 10}},
          {kOpenPage, K::Edit, "", {40, 172, 40, 13}},
          {13005, K::Label, "Zoom", {96, 174, 24, 10}},
          {kOpenZoom, K::DropList, "", {122, 172, 90, 14}},
      }};
  return t;
}

// The opacity edit is listed without its arrows. The ids ending in UpDown appear in none of these
// tables; a page adds the arrows beside an edit with SheetPage::AddUpDown, so a number edit added
// here needs such a call as well.
const DialogTemplate& WatermarkPageTemplate() {
  using namespace ids;
  static const DialogTemplate t{kIddWatermarkPage, "Watermark", kPageSize,
                                {
                                    {13001, K::Label, "Watermark Name:", {10, 12, 70, 10}},
                                    {kWatermarkName, K::DropList, "", {82, 10, 130, 14}},
                                    {13002, K::Label, "Opacity:", {10, 32, 70, 10}},
                                    {kOpacity, K::Edit, "", {82, 30, 36, 13}},
                                    {13003, K::Label, "%", {122, 32, 10, 10}},
                                    {kFirstPageOnly, K::CheckBox, "First Page Only", {10, 50, 150, 11}},
                                    {kAsBackground, K::CheckBox, "As Background", {10, 64, 150, 11}},
                                    {kAdvanced, K::Button, "Advanced...", {82, 84, 60, 15}},
                                }};
  return t;
}

// A dialog of its own, so unlike the pages it has its own size and its own OK and Cancel, which a
// page leaves to the sheet. The "Format" and "Text" labels have named ids in place of numbers from
// the 13001 range, so code can address them along with the controls they describe. The colour
// swatch is a button without a caption.
const DialogTemplate& WatermarkEditorTemplate() {
  using namespace ids;
  static const DialogTemplate t{
      kIddWatermarkEditor, "Watermark Controls", {300, 200},
      {
          {13001, K::Label, "List of Watermark", {7, 7, 90, 10}},
          {kWatermarkList, K::ListBox, "", {7, 19, 90, 120}},
          {kFormatLabel, K::Label, "Format", {7, 146, 40, 10}},
          {kFormat, K::DropList, "", {7, 158, 90, 14}},
          {13002, K::Label, "Watermark Type", {104, 9, 62, 10}},
          {kWatermarkType, K::DropList, "", {170, 7, 120, 14}},
          {13003, K::GroupBox, "Properties", {104, 26, 190, 142}},
          {kTextLabel, K::Label, "Text", {110, 42, 40, 10}},
          {kText, K::Edit, "", {152, 40, 136, 13}},
          {13004, K::Label, "Font", {110, 60, 40, 10}},
          {kFont, K::DropList, "", {152, 58, 136, 14}},
          {13005, K::Label, "Size", {110, 78, 40, 10}},
          {kFontSize, K::Edit, "", {152, 76, 36, 13}},
          {13006, K::Label, "Color", {196, 78, 24, 10}},
          {kColorSwatch, K::Button, "", {222, 76, 24, 14}},
          {kColorButton, K::Button, "...", {250, 76, 20, 14}},
          {13007, K::Label, "Style", {110, 96, 40, 10}},
          {kTextMode, K::DropList, "", {152, 94, 136, 14}},
          {13008, K::Label, "Angle", {110, 114, 40, 10}},
          {kAngle, K::Edit, "", {152, 112, 36, 13}},
          {13009, K::Label, "Position", {110, 132, 40, 10}},
          {kPosition, K::DropList, "", {152, 130, 136, 14}},
          {platform::ui::kIdOk, K::DefaultButton, "OK", {184, 178, 50, 15}},
          {platform::ui::kIdCancel, K::Button, "Cancel", {240, 178, 50, 15}},
      }};
  return t;
}

// The list and its buttons use a low id range (1002 to 1009) and the frames 5005 and 5006, apart
// from the numbering of the other pages. "Add" is the default button of this page. The gap between
// "Clear" and "Up" is 10 units where the others are 4, setting the ordering buttons apart from
// those that change the contents.
const DialogTemplate& MergeSplitPageTemplate() {
  using namespace ids;
  static const DialogTemplate t{kIddMergeSplitPage, "Merge/Split", kPageSize,
                                {
                                    {kFilesGroup, K::GroupBox, "Files to merge", {7, 4, 266, 156}},
                                    {kFileList, K::ListView, "", {14, 17, 198, 136}},
                                    {kAdd, K::DefaultButton, "Add", {218, 17, 48, 15}},
                                    {kRemove, K::Button, "Remove", {218, 36, 48, 15}},
                                    {kClear, K::Button, "Clear", {218, 55, 48, 15}},
                                    {kUp, K::Button, "Up", {218, 80, 48, 15}},
                                    {kDown, K::Button, "Down", {218, 99, 48, 15}},
                                    {5006, K::GroupBox, "Other Options", {7, 164, 266, 32}},
                                    {kSplitByPage, K::CheckBox, "Split By Page", {14, 177, 100, 11}},
                                    {kStitch, K::CheckBox, "Stitch", {130, 177, 100, 11}},
                                }};
  return t;
}

// Reuses the ids of the Output page for the same two answers, so 11026 and 11033 mean the same in
// both places. "Ask for confirmation" is left out, since this dialog is that question. The flag on
// OK closes the pair of choices.
const DialogTemplate& FileExistsTemplate() {
  using namespace ids;
  static const DialogTemplate t{
      kIddFileExists, "File Exists", {200, 84},
      {
          {13001, K::Label, "File Exists, What would you like to do?", {10, 8, 180, 10}},
          Radio(kOverwrite, "Overwrite existing PDF file", {20, 24, 170, 11}, true),
          Radio(kAddTrailingNumber, "Add trailing number to file name", {20, 39, 170, 11}),
          {platform::ui::kIdOk, K::DefaultButton, "OK", {42, 62, 50, 15}, {.group = true}},
          {platform::ui::kIdCancel, K::Button, "Cancel", {108, 62, 50, 15}},
      }};
  return t;
}

namespace {

// A sheet of paper, upright or on its side, with a few lines of text.
QImage DrawOrientation(bool landscape) {
  // The format has an alpha channel, so the area around the sheet can stay transparent. A new
  // QImage holds undefined pixels, which makes the fill below necessary.
  QImage image(48, 48, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // Declared after the image and so destroyed before it; Qt requires the image to outlive a
  // painter that is active on it.
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The same sheet, 40 by 28, with its sides swapped for portrait; both fit the 48 by 48 picture
  // with at least 4 pixels to spare.
  const QRectF sheet = landscape ? QRectF(4, 12, 40, 28) : QRectF(10, 4, 28, 40);
  painter.setPen(QPen(QColor(60, 60, 60), 1.5));
  painter.setBrush(Qt::white);
  painter.drawRect(sheet);
  painter.setPen(QPen(QColor(150, 24, 30), 2));
  // The text lines start 7 below the top edge and stop short of the last 4 pixels. Portrait spans
  // 4 to 44 and gets five lines, at 11, 17, 23, 29 and 35; landscape spans 12 to 40 and gets
  // three, at 19, 25 and 31.
  for (double y = sheet.top() + 7; y < sheet.bottom() - 4; y += 6)
    painter.drawLine(QPointF(sheet.left() + 5, y), QPointF(sheet.right() - 5, y));
  return image;
}

// Draws a white sheet of 14 by 18 in the middle of a rounded red square, in the red that
// DrawOrientation uses for its text lines.
QImage DrawSheetIcon() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(150, 24, 30));
  // Without a pen the shapes get no outline and cover just their rectangles; the setting also
  // holds for the white sheet drawn after the square.
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(9, 7, 14, 18));
  return image;
}

}  // namespace

// May be called from several places and threads: later calls do nothing, and one that arrives
// during the first waits until it is done. Should the first end in an exception, the next call
// tries again.
void RegisterSettingsPictures() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A function is handed over here, not a finished image. The lambdas exist to fix the
    // `landscape` argument, since the registered function takes none; DrawSheetIcon takes none
    // already and is passed directly.
    platform::ui::RegisterBitmap(kIdiPortrait, [] { return DrawOrientation(false); });
    platform::ui::RegisterBitmap(kIdiLandscape, [] { return DrawOrientation(true); });
    platform::ui::RegisterIcon(kIdiSettingsSheet, DrawSheetIcon);
  });
}

}  // namespace pdfsettings
