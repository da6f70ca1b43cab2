// A sheet applied by script changes the next PDF the printer chain makes:
// the pages write their option files into the profile's settings folder,
// the job is announced with those files as a client announces it, and the
// job processor (vexelPrn, started as the port monitor starts it) makes the
// PDF with Debian's Ghostscript. qpdf, pdfinfo, pdffonts and pdftotext read
// the result. One settings change per page, each against the defaults.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "pdfsettings/OptionIniFiles.h"
#include "pdfsettings/SettingsSheet.h"
#include "pdfsettings/tests/SettingsSheetTestSupport.h"
#include "platform/process/Process.h"
#include "platform/profile/Profile.h"
#include "platform/quickpdf/tests/PdfFixtures.h"
#include "platform/registry/Registry.h"
#include "printer/jobproc/JobConfinement.h"
#include "printer/jobproc/PrintJob.h"
#include "printer/jobproc/tests/JobProcessorRun.h"

namespace pdfsettings::testing {
namespace {

namespace fs = std::filesystem;
using namespace quickpdf_fixtures;
using platform::ui::Dialog;
using platform::ui::PropertySheet;

// Helvetica, which Ghostscript never embeds, or a font it embeds when asked.
// With `image`, every page also shows a colour picture of noise.
std::string PostScriptPages(int pages, const std::string& font = "Helvetica", bool image = false) {
  std::string picture;
  if (image) {
    std::string hex;
    // The fixed seed gives the same picture in every run. Unsigned arithmetic wraps by definition,
    // and each step yields one byte from bits 16 to 23, 64 * 64 * 3 = 12288 bytes in all.
    unsigned seed = 7;
    for (int i = 0; i < 64 * 64 * 3; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Room for two hex digits and the terminating null.
      char byte[3];
      std::snprintf(byte, sizeof byte, "%02x", (seed >> 16) & 0xff);
      hex += byte;
    }
    // The string holds exactly one picture, three bytes for each pixel, and the negative matrix
    // entry puts its first row at the top. gsave and grestore keep the scaling away from whatever
    // the page draws later.
    picture = "gsave 100 100 translate 200 200 scale /DeviceRGB setcolorspace << /ImageType 1 /Width 64 /Height 64 "
              "/BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [64 0 0 -64 0 64] /DataSource <" +
              hex + "> >> image grestore\n";
  }
  std::string ps = "%!PS\n/" + font + " findfont 24 scalefont setfont\n";
  // The font is selected once, before the loop, because showpage resets the graphics state but not
  // the font.
  for (int i = 1; i <= pages; ++i) ps += "72 700 moveto (Sheet " + std::to_string(i) + ") show " + picture + "showpage\n";
  return ps;
}

// Option keys of win.ini [Quorbis] and the files the sheet writes for them.
const std::pair<const char*, const char*> kOptionFiles[] = {
    {"PDFGeneral", "PDFGeneral.ini"},         {"PDFSecurity", "PDFSecurity.ini"},
    {"PageSetup", "PageSetup.ini"},           {"FileOptions", "FileOptions.ini"},
    {"PDFCompression", "PDFCompression.ini"}, {"FontOptions", "FontOptions.ini"},
    {"ColorOptions", "ColorOptions.ini"},     {"DisplayOptions", "DisplayOptions.ini"},
    {"WatermarkOptions", "WatermarkOptions.ini"}, {"PDFOtherSettings", "PDFOtherSettings.ini"},
};

// Carries a change from the settings sheet to a finished PDF. The constructor registers the
// folders the job processor works with, Create runs the sheet and announces the job through
// win.ini, and RunProcessor prints it and fetches the status. Registry, win.ini and profile folder
// are shared by the jobs of a test, so Create has to reset or overwrite what the job before it
// left there.
class SettingsRoadTest : public SettingsSheetTest {
 protected:
  SettingsRoadTest() {
    fs::create_directories(temp_ / "system");
    fs::create_directories(temp_ / "tmp");
    fs::create_directories(temp_ / "out");
    fs::create_directories(temp_ / "merge");
    std::error_code ec;
    auto key = platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, jobproc::kJobSettingsKey, ec);
    EXPECT_TRUE(key) << ec.message();
    // Leaves early because the SetString calls below need an open key; they return an error value,
    // so false means success.
    if (!key) return;
    // The server's folders: results in "out", option files from the profile's folder.
    EXPECT_FALSE(key->SetString(jobproc::kResultFoldersValue, (temp_ / "out").string()));
    EXPECT_FALSE(key->SetString(jobproc::kTicketFolderValue, ProfileFolder()));
    EXPECT_FALSE(key->SetString(jobproc::kMergeFoldersValue, (temp_ / "merge").string()));
  }

  // Applies the full sheet with `script` on page `page` (then OK), as a
  // front-end stores the merge settings, announces every file the profile
  // holds and prints `pages` pages; the PDF made.
  std::string Create(const std::string& name, int page, const std::function<void(Dialog&)>& script,
                     const std::string& font = "Helvetica", bool image = false) {
    // The options are globals and the option files stay on disk, so both would carry the previous
    // job's change into this one. Starting from defaults and an empty folder leaves `script` as
    // the only difference.
    InitializePDFOptions();
    g_nLastPageNo = 0;
    for (const auto& entry : fs::directory_iterator(ProfileFolder())) fs::remove(entry.path());
    RunSheet(DoPDFSettingsModalPropSheet, [&](PropertySheet& sheet) {
      // The script has to run before OK, which stores what the controls hold at that moment.
      script(Page(sheet, page));
      sheet.ClickButton(platform::ui::kIdOk);
    });
    // Has to come after the sheet has closed, when the global holds the choices made there, and
    // before the loop below, which announces only files that exist.
    EXPECT_TRUE(WritePDFOtherSettingsToINI(ProfileFolder() + "/PDFOtherSettings.ini", g_pdfOtherSettings));
    for (const auto& [key, file] : kOptionFiles) {
      const std::string path = ProfileFolder() + "/" + file;
      // A missing file is announced as an empty string rather than skipped, since the key may
      // still hold the path from an earlier job.
      EXPECT_FALSE(platform::WinIniWriteString("Quorbis", key, fs::exists(path) ? path : ""));
    }
    const std::string output = (temp_ / "out" / (name + ".pdf")).string();
    EXPECT_FALSE(platform::WinIniWriteString("Quorbis", "ZODUzidari", output));
    EXPECT_FALSE(platform::WinIniWriteString("Quorbis", "CreatorJob", "token-" + name));
    // The same token goes into CreatorJob and the job title, which ties the printed job to this
    // announcement. A status left by an earlier job cannot pass, because it ends in that job's
    // output path; `name` therefore has to be unique within a test.
    EXPECT_EQ(RunProcessor(PostScriptPages(2, font, image), "token-" + name), "1-" + output)
        << testsupport::ReadFile(temp_ / "errors.txt");
    return output;
  }

  // The print job of the announcement with `token`, titled as the creator titles it.
  std::string RunProcessor(const std::string& postScript, const std::string& token) {
    jobproc::testing::RunJobProcessor(
        QUORBIS_VEXELPRN, postScript, {std::string(jobproc::kMonitorArgument)},
        {"TEMP=" + (temp_ / "tmp").string(), "MON_DOCNAME=" + jobproc::JobTitle(token, "road.ps")},
        temp_ / "errors.txt");
    // The outcome is taken from win.ini, where a PDF that was made shows as "1-" followed by its
    // path.
    return platform::WinIniGetString("Quorbis", "CreatorStatus");
  }

  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Moves on by one character, so overlapping matches count as well.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  static std::string Info(const std::string& pdf) { return testsupport::CaptureShell("pdfinfo " + ShellQuote(pdf)); }
  static std::string Fonts(const std::string& pdf) { return testsupport::CaptureShell("pdffonts " + ShellQuote(pdf)); }
};

TEST_F(SettingsRoadTest, EachPageChangesTheCreatedPdf) {
  // The jobs without a change are the baseline: they show that the traits checked later are not
  // there by default. The height must not be 1008, for example, or the legal page would prove
  // nothing.
  const std::string plain = Create("plain", kGeneral, [](Dialog&) {});
  const std::string plainJson = Json(plain);
  ASSERT_EQ(PageCount(plain), 2);
  ASSERT_NE(MediaBoxes(plain).front().Height(), 1008);
  EXPECT_EQ(plainJson.find("/HideToolbar"), std::string::npos);
  EXPECT_FALSE(FindWord(Words(plain, 1), "confidential"));
  // Needs a font that Ghostscript can embed, as Helvetica would show no embedding with either
  // setting. It is the counterpart of the "unembedded" job below.
  const std::string embedded = Create("embedded", kGeneral, [](Dialog&) {}, "NimbusSans-Regular");
  EXPECT_NE(Fonts(embedded).find(" yes "), std::string::npos) << "fonts are embedded by default\n" << Fonts(embedded);

  {
    SCOPED_TRACE("General");
    const std::string pdf = Create("general", kGeneral, [](Dialog& page) {
      page.SetControlText(ids::kTitle, "Road Title");
      Pick(page, ids::kPdfVersion, 1);
    });
    // Matches pdfinfo's column padding and the line end, so "1.3" cannot match the start of a
    // longer value.
    EXPECT_NE(Info(pdf).find("Title:           Road Title\n"), std::string::npos) << Info(pdf);
    EXPECT_NE(Info(pdf).find("PDF version:     1.3\n"), std::string::npos) << Info(pdf);
  }
  {
    SCOPED_TRACE("Page Setup");
    const std::string pdf = Create("legal", kPageSetup, [](Dialog& page) {
      Click(page, ids::kStandardPaper);
      Pick(page, ids::kPaperList, 2);  // legal
    });
    const std::vector<Box> boxes = MediaBoxes(pdf);
    ASSERT_EQ(boxes.size(), 2u);
    // Legal paper is 8.5 by 14 inches, at 72 points each 612 by 1008.
    EXPECT_NEAR(boxes[0].Width(), 612, 0.5);
    EXPECT_NEAR(boxes[0].Height(), 1008, 0.5);
  }
  {
    SCOPED_TRACE("Compression");
    // Prints the noise picture with the given entry of the colour compression list and returns the
    // PDF as JSON, in which the image filter can be searched. Without a picture there would be no
    // colour image for the setting to act on.
    const auto imageFilter = [&](const char* name, int compression) {
      const std::string pdf = Create(
          name, kCompression, [compression](Dialog& page) { Pick(page, ids::kColorCompression, compression); },
          "Helvetica", true);
      return Json(pdf);
    };
    // DCTDecode is the PDF filter for JPEG data, so it has to appear for the first choice and be
    // absent for the second.
    EXPECT_GT(Count(imageFilter("jpeg", 2), "/DCTDecode"), 0u) << "JPEG";
    EXPECT_EQ(Count(imageFilter("zip", 3), "/DCTDecode"), 0u) << "ZIP";
  }
  {
    SCOPED_TRACE("Fonts/Colors");
    const std::string pdf = Create("unembedded", kFontsColors,
                                   [](Dialog& page) { SetCheckedByUser(page, ids::kEmbedAllFonts, false); },
                                   "NimbusSans-Regular");
    // pdffonts prints yes or no for embedded, subset and Unicode map alike, so this holds only
    // when none of the three says yes for any font.
    EXPECT_EQ(Fonts(pdf).find(" yes "), std::string::npos) << Fonts(pdf);
  }
  {
    SCOPED_TRACE("Display");
    const std::string pdf = Create("display", kDisplay, [](Dialog& page) {
      Click(page, ids::kHideToolbar);
      Pick(page, ids::kPageLayout, 1);
    });
    const std::string json = Json(pdf);
    EXPECT_NE(json.find("\"/HideToolbar\": true"), std::string::npos);
    EXPECT_NE(json.find("\"/PageLayout\": \"/OneColumn\""), std::string::npos);
  }
  {
    SCOPED_TRACE("Watermark");
    const std::string pdf = Create("watermark", kWatermark, [](Dialog& page) {
      Pick(page, ids::kWatermarkName, 4);  // "Confidential"
      Click(page, ids::kFirstPageOnly);
    });
    EXPECT_TRUE(FindWord(Words(pdf, 1), "confidential"));
    EXPECT_FALSE(FindWord(Words(pdf, 2), "confidential")) << "first page only";
  }
  {
    SCOPED_TRACE("Merge");
    // The cover lies in the folder registered as a merge folder by the constructor, and it has to
    // exist before the job runs.
    const std::string cover = (temp_ / "merge" / "cover.pdf").string();
    MakePdf(cover, 1, 612, 792);
    // Answers the file picker that the Add button opens. It is taken out again after the job so
    // that it does not serve later pages of the sheet.
    SetLibraryPickerScript([cover](const platform::ui::PickerRequest&) -> std::optional<std::string> { return cover; });
    const std::string pdf = Create("merged", kMergeSplit, [](Dialog& page) { Click(page, ids::kAdd); });
    SetLibraryPickerScript(nullptr);
    // Two printed pages and one cover page make 3; finding "Sheet" on page 1 shows that the
    // document comes first.
    EXPECT_EQ(PageCount(pdf), 3) << "the cover after the document";
    EXPECT_TRUE(FindWord(Words(pdf, 1), "Sheet"));
  }
  {
    SCOPED_TRACE("Split");
    const std::string pdf = Create("split", kMergeSplit, [](Dialog& page) { Click(page, ids::kSplitByPage); });
    // The status checked in Create still names this path, although splitting leaves only the files
    // for the single pages, split_page1.pdf and split_page2.pdf.
    EXPECT_FALSE(fs::exists(pdf));
    for (int n = 1; n <= 2; ++n)
      EXPECT_EQ(PageCount(temp_ / "out" / ("split_page" + std::to_string(n) + ".pdf")), 1) << n;
  }
  {
    SCOPED_TRACE("Security");
    const std::string pdf = Create("secured", kSecurity, [](Dialog& page) {
      Click(page, ids::kUseSecurity);
      page.SetControlText(ids::kPasswdOpenText, "open-road");
      page.SetControlText(ids::kPasswdChangeText, "owner-road");
    });
    // PageCount is called without a password, so -1 shows that the file does not open. The next
    // check gives the open password, which separates an encrypted PDF from a damaged one.
    EXPECT_EQ(PageCount(pdf), -1) << "opens only with the password";
    EXPECT_NE(ShowEncryption(pdf, "open-road").find("R = "), std::string::npos) << ShowEncryption(pdf, "open-road");
  }
}

}  // namespace
}  // namespace pdfsettings::testing
