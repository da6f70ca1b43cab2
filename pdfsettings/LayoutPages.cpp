// The pages that shape the conversion and the finished PDF: "Page Setup",
// "Compression", "Fonts/Colors" and "Display". Their validate steps correct
// numbers silently and never keep the user on the page.
#include <QLabel>
#include <QPixmap>

#include "pdfsettings/FileHelpers.h"
#include "pdfsettings/OptionIniFiles.h"
#include "pdfsettings/SettingsRules.h"
#include "pdfsettings/SettingsTemplates.h"
#include "pdfsettings/SheetPage.h"
#include "platform/ui/Resources.h"

namespace pdfsettings {

namespace {

// ---- Page Setup ----

class PageSetupPage : public SheetPage {
 public:
  PageSetupPage() : SheetPage(PageSetupPageTemplate()) {}

 protected:
  // Fills the controls from g_pdfPageSetup and g_pdfFileOptions. The paper list is filled before a
  // row is selected, since an index needs an entry to point at.
  void Load() override {
    using namespace ids;
    _PDF_PAGE_SETUP& p = g_pdfPageSetup;
    std::vector<std::string> papers;
    for (int row = kFirstPaperRow; row <= kLastPaperRow; ++row) papers.push_back(PaperListEntry(row));
    SetItems(kPaperList, papers);
    // A number outside the paper rows means a custom size. List indexes start at 0 and paper
    // numbers at 1, hence the minus one below and the plus one in Save and Command.
    const bool custom = p.PaperNo < kFirstPaperRow || p.PaperNo > kLastPaperRow;
    SetChecked(custom ? kCustomPaper : kStandardPaper, true);
    SetSelection(kPaperList, custom ? 3 : p.PaperNo - 1);  // LETTER while custom
    SetControlText(kPaperWidth, FormatSize(p.PaperW));
    SetControlText(kPaperHeight, FormatSize(p.PaperH));
    // A unit that is neither inch nor millimetre is shown as points, the same fallback that
    // SelectedUnit uses.
    SetChecked(p.Unit == kUnitInch ? kInches : p.Unit == kUnitMillimetre ? kMillimetres : kPoints, true);
    // Automatic rotation and a fixed landscape exclude each other, so the record itself is set
    // back to portrait here, before the radio buttons are drawn from it. Command does the same to
    // the controls when the user turns rotation on.
    if (g_pdfFileOptions.AutoRotatePages >= 1) p.Orientation = 0;
    SetChecked(p.Orientation != 0 ? kLandscape : kPortrait, true);
    ShowOrientation(p.Orientation == 1);
    SetEditInt(kScaling, p.Scaling);
    // The range 1 to 100 is repeated in Validate, because a number typed into the field does not
    // pass through the arrows; change both together.
    AddUpDown(kScalingUpDown, kScaling, 1, 100);
    SetItems(kAutoRotate, AutoRotateItems());
    SetSelection(kAutoRotate, g_pdfFileOptions.AutoRotatePages);
    SetItems(kResolution, ResolutionItems());
    SetSelection(kResolution, g_pdfFileOptions.Resolution);
    SetCheck(kAscii85, g_pdfFileOptions.Ascii85EncodePages);
  }
  void RefreshFromRecord() override {
    const bool standard = g_pdfPageSetup.PaperNo >= kFirstPaperRow;
    ShowEnables(standard, g_pdfFileOptions.AutoRotatePages == 0);
  }
  // Takes from the controls the same two facts that RefreshFromRecord takes from the records, so
  // that the enabled state follows choices not yet saved.
  void RefreshFromControls() override { ShowEnables(IsChecked(ids::kStandardPaper), Selection(ids::kAutoRotate) == 0); }
  bool Command(int id) override {
    using namespace ids;
    if (id == kPaperList) {
      double w = 0, h = 0;
      // The chosen paper's size is shown in the unit selected now. When PaperSizeIn reports no
      // size, the fields keep what they hold.
      if (PaperSizeIn(Selection(kPaperList) + 1, SelectedUnit(), w, h)) ShowSize(w, h);
    } else if (id == kInches || id == kMillimetres || id == kPoints) {
      // The record's unit follows the radio at once; Cancel keeps it.
      double w = ParseSize(ControlText(kPaperWidth)), h = ParseSize(ControlText(kPaperHeight));
      const int unit = SelectedUnit();
      // The record's unit is the one the two fields are still written in, so it must be read here
      // before it is overwritten below. If it were not kept up to date, the next click would
      // convert from the wrong unit. From inches to millimetres, 8.5 becomes 215.9.
      ConvertUnits(g_pdfPageSetup.Unit, unit, &w, &h);
      ShowSize(w, h);
      g_pdfPageSetup.Unit = unit;
    } else if (id == kPortrait) {
      ShowOrientation(false);
    } else if (id == kLandscape) {
      ShowOrientation(true);
    } else if (id == kAutoRotate && Selection(kAutoRotate) != 0) {
      SetChecked(kLandscape, false);
      SetChecked(kPortrait, true);
      ShowOrientation(false);
    }
    return true;
  }
  bool Validate() override {
    using namespace ids;
    ClampEdit(kScaling, 1, 100);
    // Only a custom size is typed by the user and needs limits; the size of a standard paper comes
    // from the paper table and is left alone.
    if (!IsChecked(kStandardPaper)) {
      const int unit = SelectedUnit();
      ShowSize(ClampCustomSize(ParseSize(ControlText(kPaperWidth)), unit),
               ClampCustomSize(ParseSize(ControlText(kPaperHeight)), unit));
    }
    return true;
  }
  void Save() override {
    using namespace ids;
    _PDF_PAGE_SETUP& p = g_pdfPageSetup;
    // 0 marks a custom size and is what Load recognises as such, since it lies below the paper
    // rows.
    p.PaperNo = IsChecked(kStandardPaper) ? Selection(kPaperList) + 1 : 0;
    p.PaperW = ParseSize(ControlText(kPaperWidth));
    p.PaperH = ParseSize(ControlText(kPaperHeight));
    p.Unit = SelectedUnit();
    p.Orientation = IsChecked(kPortrait) ? 0 : 1;
    // EditInt is stored without a further check, so the range holds only if Validate has run
    // before.
    p.Scaling = EditInt(kScaling);
    // The writer reads the global record, so the fields above must be assigned first. This page
    // feeds two records, and each goes to a file of its own.
    WriteProfileFile(kPageSetupIni, [](const std::string& path) { return WritePDFPageSetupToINI(path, g_pdfPageSetup); });
    g_pdfFileOptions.AutoRotatePages = Selection(kAutoRotate);
    g_pdfFileOptions.Resolution = Selection(kResolution);
    g_pdfFileOptions.Ascii85EncodePages = Check(kAscii85);
    WriteProfileFile(kFileOptionsIni,
                     [](const std::string& path) { return WritePDFFileOptionsToINI(path, g_pdfFileOptions); });
  }

 private:
  [[nodiscard]] int SelectedUnit() const {
    return IsChecked(ids::kInches) ? kUnitInch : IsChecked(ids::kMillimetres) ? kUnitMillimetre : kUnitPoint;
  }
  void ShowSize(double w, double h) {
    SetControlText(ids::kPaperWidth, FormatSize(w));
    SetControlText(ids::kPaperHeight, FormatSize(h));
  }
  // The paper list and the two size fields are enabled in turn, never together. The orientation
  // can be chosen only while automatic rotation is off, which is entry 0 of its list.
  void ShowEnables(bool standard, bool rotateOff) {
    using namespace ids;
    EnableControl(kPaperList, standard);
    EnableControl(kPaperWidth, !standard);
    EnableControl(kPaperHeight, !standard);
    EnableControl(kPortrait, rotateOff);
    EnableControl(kLandscape, rotateOff);
  }
  void ShowOrientation(bool landscape) {
    if (auto* picture = ControlAs<QLabel>(ids::kOrientationPicture)) {
      picture->setPixmap(QPixmap::fromImage(platform::ui::LoadBitmap(landscape ? kIdiLandscape : kIdiPortrait)));
      // A pixmap does not tell which resource it came from, so the id is kept as a property beside
      // it.
      picture->setProperty("pictureId", landscape ? kIdiLandscape : kIdiPortrait);
    }
  }
};

// ---- Compression ----

constexpr int kLowestImageResolution = 10;
// Both limits serve Load, the arrows and Validate, so a change here reaches all three.
constexpr int kHighestImageResolution = 2400;
// The list index is stored as the compression number, and QualityParam writes a quality dictionary
// for this same number only. Reordering the list would break both this constant and the switches
// built from the record.
constexpr int kJpegEntry = 2;  // the plain "JPEG", not "Automatic(JPEG)"

// Edits g_pdfCompression for colour, greyscale and monochrome images. List positions are stored in
// the record unchanged and later choose the Ghostscript switches, so the order of the list entries
// is part of the stored format.
class CompressionPage : public SheetPage {
 public:
  CompressionPage() : SheetPage(CompressionPageTemplate()) {}

 protected:
  void Load() override {
    using namespace ids;
    _PDF_COMPRESSION& c = g_pdfCompression;
    // The pointers let the loop correct the record itself, so the fields below show numbers
    // already in range. ClampInt takes the highest value before the lowest, the reverse of
    // ClampEdit.
    for (int* resolution : {&c.ColorImages_Resolution, &c.GreyscaleImages_Resolution, &c.MonoChromeImages_Resolution})
      ClampInt(resolution, kHighestImageResolution, kLowestImageResolution);
    for (const int id : {kColorDownsample, kGreyDownsample, kMonoDownsample}) SetItems(id, DownsampleItems());
    for (const int id : {kColorCompression, kGreyCompression}) SetItems(id, ImageCompressionItems());
    SetItems(kMonoCompression, MonoCompressionItems());
    for (const int id : {kColorQuality, kGreyQuality}) SetItems(id, ImageQualityItems());
    SetSelection(kColorDownsample, c.ColorImages_Downsample);
    SetEditInt(kColorResolution, c.ColorImages_Resolution);
    SetSelection(kColorCompression, c.ColorImages_Compression);
    SetSelection(kColorQuality, c.ColorImages_ImageQuality);
    SetSelection(kGreyDownsample, c.GreyscaleImages_Downsample);
    SetEditInt(kGreyResolution, c.GreyscaleImages_Resolution);
    SetSelection(kGreyCompression, c.GreyscaleImages_Compression);
    SetSelection(kGreyQuality, c.GreyscaleImages_ImageQuality);
    SetSelection(kMonoDownsample, c.MonoChromeImages_nDownsample);
    SetEditInt(kMonoResolution, c.MonoChromeImages_Resolution);
    SetSelection(kMonoCompression, c.MonoChromeImages_Compression);
    SetCheck(kCompressText, c.CompressText);
    AddUpDown(kColorResolutionUpDown, kColorResolution, kLowestImageResolution, kHighestImageResolution);
    AddUpDown(kGreyResolutionUpDown, kGreyResolution, kLowestImageResolution, kHighestImageResolution);
    AddUpDown(kMonoResolutionUpDown, kMonoResolution, kLowestImageResolution, kHighestImageResolution);
  }
  // The controls already hold the record's values once Load has run, so one rule serves both
  // cases. It must not be called before Load.
  void RefreshFromRecord() override { RefreshFromControls(); }
  void RefreshFromControls() override {
    using namespace ids;
    // The quality list counts only for the plain JPEG entry. While disabled it keeps its
    // selection, and Save still stores it, so the choice is there again when the user returns to
    // JPEG.
    EnableControl(kColorQuality, Selection(kColorCompression) == kJpegEntry);
    EnableControl(kGreyQuality, Selection(kGreyCompression) == kJpegEntry);
  }
  bool Validate() override {
    using namespace ids;
    for (const int id : {kColorResolution, kGreyResolution, kMonoResolution})
      ClampEdit(id, kLowestImageResolution, kHighestImageResolution);
    return true;
  }
  void Save() override {
    using namespace ids;
    _PDF_COMPRESSION& c = g_pdfCompression;
    c.ColorImages_Downsample = Selection(kColorDownsample);
    c.ColorImages_Resolution = EditInt(kColorResolution);
    c.ColorImages_Compression = Selection(kColorCompression);
    c.ColorImages_ImageQuality = Selection(kColorQuality);
    c.GreyscaleImages_Downsample = Selection(kGreyDownsample);
    c.GreyscaleImages_Resolution = EditInt(kGreyResolution);
    c.GreyscaleImages_Compression = Selection(kGreyCompression);
    c.GreyscaleImages_ImageQuality = Selection(kGreyQuality);
    c.MonoChromeImages_nDownsample = Selection(kMonoDownsample);
    c.MonoChromeImages_Resolution = EditInt(kMonoResolution);
    c.MonoChromeImages_Compression = Selection(kMonoCompression);
    // The page has no quality control for monochrome images, and none of their filters is JPEG, so
    // the field gets a fixed value.
    c.MonoChromeImages_ImageQuality = 0;
    c.CompressText = Check(kCompressText);
    WriteProfileFile(kPDFCompressionIni,
                     [](const std::string& path) { return WritePDFCompressionToINI(path, g_pdfCompression); });
  }
};

// ---- Fonts/Colors ----

class FontsColorsPage : public SheetPage {
 public:
  FontsColorsPage() : SheetPage(FontsColorsPageTemplate()) {}

 protected:
  void Load() override {
    using namespace ids;
    SetCheck(kEmbedAllFonts, g_pdfFontOptions.EmbedAllFonts);
    SetCheck(kSubsetFonts, g_pdfFontOptions.SubsetFonts);
    SetEditInt(kPercentage, g_pdfFontOptions.Percentage);
    // The lower bound is 1, so subsetting cannot be switched off through a percentage of 0; the
    // check box does that.
    AddUpDown(kPercentageUpDown, kPercentage, 1, 100);
    SetItems(kColorModel, ColorModelItems());
    SetSelection(kColorModel, g_pdfColorOptions.ColorModel);
    SetCheck(kCmykToRgb, g_pdfColorOptions.CMYKTORGB);
  }
  void RefreshFromRecord() override {
    // The record keeps these options as integers, and any value other than 0 counts as on.
    ShowEnables(g_pdfFontOptions.EmbedAllFonts != 0, g_pdfFontOptions.SubsetFonts != 0);
  }
  void RefreshFromControls() override { ShowEnables(IsChecked(ids::kEmbedAllFonts), IsChecked(ids::kSubsetFonts)); }
  bool Validate() override {
    ClampEdit(ids::kPercentage, 1, 100);
    return true;
  }
  void Save() override {
    using namespace ids;
    g_pdfFontOptions.EmbedAllFonts = Check(kEmbedAllFonts);
    g_pdfFontOptions.SubsetFonts = Check(kSubsetFonts);
    g_pdfFontOptions.Percentage = EditInt(kPercentage);
    WriteProfileFile(kFontOptionsIni,
                     [](const std::string& path) { return WritePDFFontOptionsToINI(path, g_pdfFontOptions); });
    // The index is used as it is to pick from /DeviceRGB, /DeviceCMYK and /DeviceGray in
    // FontColorLines, so the list entries must keep that order.
    g_pdfColorOptions.ColorModel = Selection(kColorModel);
    g_pdfColorOptions.CMYKTORGB = Check(kCmykToRgb);
    WriteProfileFile(kColorOptionsIni,
                     [](const std::string& path) { return WritePDFColorOptionsToINI(path, g_pdfColorOptions); });
  }

 private:
  void ShowEnables(bool embedAll, bool subset) {
    using namespace ids;
    // The font chooser is never offered, whatever the embedding says.
    EnableControl(kSelectFonts, !embedAll);
    ShowControl(kSelectFonts, false);
    // The percentage is written to Ghostscript only together with subsetting, so the field is open
    // only then.
    EnableControl(kPercentage, subset);
  }
};

// ---- Display ----

class DisplayPage : public SheetPage {
 public:
  DisplayPage() : SheetPage(DisplayPageTemplate()) {}

 protected:
  void Load() override {
    using namespace ids;
    const _PDF_DISPLAY& d = g_pdfDisplayOptions;
    SetCheck(kHideToolbar, d.HideToolbar);
    SetCheck(kHideMenubar, d.HideMenubar);
    SetCheck(kHideUI, d.HideUI);
    SetCheck(kResizePageSize, d.ResizePageSize);
    SetCheck(kCenterWindow, d.CenterWindow);
    SetCheck(kDisplayTitle, d.DisplayTitle);
    SetCheck(kPageModeAfterFullScreen, d.bPageMode);
    // Exactly one button is set: 0 is the normal view, 1 the outlines, and any other number falls
    // to the thumbnails.
    SetChecked(d.nPageMode == 0 ? kNormalView : d.nPageMode == 1 ? kOutlinesPane : kThumbnailsPane, true);
    SetItems(kPageLayout, PageLayoutItems());
    SetSelection(kPageLayout, d.PageLayout);
    SetEditInt(kOpenPage, d.OpenAction_Page);
    // Pages are counted from 1 for the user, and the same limits stand in Validate.
    AddUpDown(kOpenPageUpDown, kOpenPage, 1, 9999);
    SetItems(kOpenZoom, ZoomItems());
    SetSelection(kOpenZoom, d.OpenAction_Zoom);
  }
  void RefreshFromRecord() override { ShowEnables(g_pdfDisplayOptions.bPageMode != 0); }
  void RefreshFromControls() override { ShowEnables(IsChecked(ids::kPageModeAfterFullScreen)); }
  bool Validate() override {
    ClampEdit(ids::kOpenPage, 1, 9999);
    return true;
  }
  void Save() override {
    using namespace ids;
    _PDF_DISPLAY& d = g_pdfDisplayOptions;
    d.HideToolbar = Check(kHideToolbar);
    d.HideMenubar = Check(kHideMenubar);
    d.HideUI = Check(kHideUI);
    d.ResizePageSize = Check(kResizePageSize);
    d.CenterWindow = Check(kCenterWindow);
    d.DisplayTitle = Check(kDisplayTitle);
    d.bPageMode = Check(kPageModeAfterFullScreen);
    // If none of the three buttons is checked, the chain assigns nothing and the record keeps its
    // earlier mode.
    if (IsChecked(kNormalView))
      d.nPageMode = 0;
    else if (IsChecked(kOutlinesPane))
      d.nPageMode = 1;
    else if (IsChecked(kThumbnailsPane))
      d.nPageMode = 2;
    d.PageLayout = Selection(kPageLayout);
    d.OpenAction_Page = EditInt(kOpenPage);
    d.OpenAction_Zoom = Selection(kOpenZoom);
    WriteProfileFile(kDisplayOptionsIni,
                     [](const std::string& path) { return WritePDFDisplayOptionsToINI(path, g_pdfDisplayOptions); });
  }

 private:
  // The three views say what follows full-screen mode, so they can be chosen only while that
  // option is on. Disabling them does not clear the choice, and Save stores it either way.
  void ShowEnables(bool pageMode) {
    for (const int id : {ids::kNormalView, ids::kOutlinesPane, ids::kThumbnailsPane}) EnableControl(id, pageMode);
  }
};

}  // namespace

// The page classes are local to this file, so these functions are the way to obtain them. Each
// call creates a new page that the caller owns through its base class; the pages still share their
// settings through the global records.
std::unique_ptr<SheetPage> MakePageSetupPage() { return std::make_unique<PageSetupPage>(); }
std::unique_ptr<SheetPage> MakeCompressionPage() { return std::make_unique<CompressionPage>(); }
std::unique_ptr<SheetPage> MakeFontsColorsPage() { return std::make_unique<FontsColorsPage>(); }
std::unique_ptr<SheetPage> MakeDisplayPage() { return std::make_unique<DisplayPage>(); }

}  // namespace pdfsettings
