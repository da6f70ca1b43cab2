// PostScript through Debian's Ghostscript, then every post-processing step,
// each result read back by qpdf, pdfinfo and pdftotext.
#include <gtest/gtest.h>

#include <chrono>

#include "pdfsettings/FileHelpers.h"
#include "pdfsettings/GhostscriptCommand.h"
#include "pdfsettings/QuickPdfSteps.h"
#include "pdfsettings/tests/PdfSettingsTestSupport.h"
#include "platform/quickpdf/tests/PdfFixtures.h"

namespace pdfsettings::testing {
namespace {

using namespace quickpdf_fixtures;

// Makes a PostScript job with one page per label. Labels go unescaped into a (...) string, so they
// must not hold unbalanced parentheses or backslashes.
std::string PostScriptPages(const std::vector<std::string>& labels) {
  std::string ps = "%!PS\n/Helvetica findfont 24 scalefont setfont\n";
  for (const std::string& label : labels) ps += "72 700 moveto (" + label + ") show showpage\n";
  return ps;
}

// Shares one library driver between the steps of a test. Load comes first, because the
// post-processing steps work on the document the driver has loaded; the results are then read from
// the saved file by other tools.
class CreationRoadTest : public PdfSettingsTest {
 protected:
  // Runs the command line as the job processor does; Ghostscript's exit code.
  static int RunGhostscript(const std::string& commandLine) {
    std::vector<std::string> argv = CommandLineToArgvA(commandLine);
    // The line must split into the program and a single argument; everything else about the
    // conversion sits in the argument file. EXPECT is used because ASSERT cannot leave a function
    // that returns a value.
    EXPECT_EQ(argv.size(), 2u);
    std::error_code ec;
    platform::Process gs = LaunchProgram(argv[0], {argv.begin() + 1, argv.end()}, ec);
    EXPECT_FALSE(ec) << ec.message();
    // A program that did not start gives -1, as does one that timed out, so neither can pass for
    // Ghostscript's success code 0.
    if (!gs) return -1;
    // Generous, only so a hung Ghostscript fails the test.
    if (!gs.WaitFor(std::chrono::minutes(2))) {
      gs.Kill();
      // Waits after the kill so that the ended child is collected before the test goes on.
      gs.Wait();
      return -1;
    }
    return gs.ExitCode().value_or(-1);
  }

  // The default size, 612 x 792 points, is US Letter (8.5 x 11 inches at 72 points each).
  std::string Pdf(const std::string& name, int pages, double w = 612, double h = 792) {
    const fs::path path = temp_ / name;
    MakePdf(path, pages, w, h);
    return path.string();
  }

  // Loads `path` into a fresh library object.
  void Load(const std::string& path) {
    ASSERT_EQ(InitPDFLibrary(&driver_), 1);
    ASSERT_EQ(LoadFromFileUsingISed(&driver_, path, &id_), 1) << path;
  }

  QuickPdfDriver driver_;
  // Receives the document id from a load; tests that load a second file pass the same variable
  // again.
  int id_ = 0;
};

// Runs a whole conversion: a two-page body, a cover before it and an appendix after it, with
// document information, font lists and an output name full of special characters.
TEST_F(CreationRoadTest, GhostscriptMakesThePdfAsAsked) {
  std::string gs;
  ASSERT_EQ(GetGhostscript(gs), 1) << "Ghostscript is installed by scripts/bootstrap";

  const fs::path merge = temp_ / "merge";
  const std::string input = File("job.ps");
  testsupport::WriteFile(input, PostScriptPages({"Body one", "Body two"}));
  testsupport::WriteFileMakingFolders(merge / "cover.ps", PostScriptPages({"Cover"}));
  // A merge file whose name reads like switches is one more file, nothing else.
  testsupport::WriteFileMakingFolders(merge / "x -dNOSAFER -c quit.ps", PostScriptPages({"Appendix"}));
  // List items are wrapped in quotes, which keeps the blanks in the second file's name inside one
  // item.
  g_pdfOtherSettings.MergeStr1 = "\"" + (merge / "cover.ps").string() + "\"";
  g_pdfOtherSettings.MergeStr2 = "\"" + (merge / "x -dNOSAFER -c quit.ps").string() + "\"";
  g_pdfDocInfo.PDFVersion = 1;
  // Parentheses and the backslash are special inside PostScript strings, so this title comes back
  // unchanged only if they are escaped on the way.
  g_pdfDocInfo.Title = "Quarterly (draft) \\ 2";
  g_pdfDocInfo.Author = "Ann Example";
  // Parameters without a switch must not stop the switches after them.
  g_pdfCompression.ColorImages_Compression = 2;
  g_pdfFontOptions.EmbedAllFonts = 0;
  g_AlwaysEmbedFonts = {"Helvetica"};
  g_NeverEmbedFonts = {"Times New Roman"};
  // The information is added to the input file, so this has to happen before the conversion reads
  // it.
  ASSERT_EQ(AppendPDFDocInfo(input, g_pdfDocInfo), 1);

  // An output name with a quote, a blank and a per cent sign.
  const std::string output = File("out \"q\" 100%d.pdf");
  std::string commandLine, argFile, why;
  ASSERT_EQ(CreateConversionCmd(gs, output, input, commandLine, argFile, {merge}, &why), 1) << why;
  EXPECT_EQ(RunGhostscript(commandLine), 0) << testsupport::ReadFile(argFile);
  // The argument file outlives the run and is the caller's to delete; RunGhostscript has already
  // waited for the program to end.
  fs::remove(argFile);

  ASSERT_TRUE(fs::exists(output));
  // One cover page, two body pages and one appendix page. MergeStr1 goes in front and MergeStr2
  // behind, hence the words looked for on pages 1 and 4.
  EXPECT_EQ(PageCount(output), 4);
  EXPECT_TRUE(FindWord(Words(output, 1), "Cover"));
  EXPECT_TRUE(FindWord(Words(output, 4), "Appendix"));
  const std::string info = testsupport::CaptureShell("pdfinfo " + ShellQuote(output));
  EXPECT_NE(info.find("Title:           Quarterly (draft) \\ 2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Ann Example\n"), std::string::npos) << info;
  // PDFVersion 1 set above is a choice number; it comes out as PDF 1.3.
  EXPECT_NE(info.find("PDF version:     1.3\n"), std::string::npos) << info;
}

// Lists that are more than plain quoted merge files must be refused as a whole: a loose switch,
// extra quoted switches, a system file, a %pipe% name and an @ file.
TEST_F(CreationRoadTest, HostileMergeListNeverReachesGhostscript) {
  const fs::path merge = temp_ / "merge";
  testsupport::WriteFileMakingFolders(merge / "cover.ps", PostScriptPages({"Cover"}));
  const std::string hostile[] = {
      "\"" + (merge / "cover.ps").string() + "\" -dNOSAFER",
      "\"" + (merge / "cover.ps").string() + "\" \"-c\" \"(/etc/passwd) (r) file\"",
      "\"/etc/passwd\"",
      "\"%pipe%touch " + File("owned") + "\"",
      "@" + File("args"),
  };
  for (const std::string& list : hostile) {
    g_pdfOtherSettings.MergeStr1 = list;
    // A marker value: after a refusal it must still be there, which shows that no partly built
    // command was handed out.
    std::string commandLine = "untouched", argFile, why;
    EXPECT_EQ(CreateConversionCmd("/usr/bin/gs", File("out.pdf"), File("in.ps"), commandLine, argFile, {merge}, &why),
              0)
        << list;
    EXPECT_EQ(commandLine, "untouched");
  }
  // Ghostscript runs the text after %pipe% as a shell command, so this file would exist if that
  // list entry had got through.
  EXPECT_FALSE(fs::exists(File("owned")));
}

// The pages are already Letter, so the first call returns 0 and leaves the file byte for byte the
// same; only the A4 setting causes a rewrite.
TEST_F(CreationRoadTest, ResizeSkipsLetterAndRedrawsOtherSizes) {
  const std::string path = Pdf("doc.pdf", 2);
  const std::string before = testsupport::ReadFile(path);
  Load(path);
  EXPECT_EQ(ResizePDFPagesUsingISed(&driver_, path), 0);
  EXPECT_EQ(testsupport::ReadFile(path), before);

  g_pdfPageSetup.PaperNo = 15;  // A4
  EXPECT_EQ(ResizePDFPagesUsingISed(&driver_, path), 1);
  const std::vector<Box> boxes = MediaBoxes(path);
  // Checks the count first, since the loop below would pass without testing anything on an empty
  // list.
  ASSERT_EQ(boxes.size(), 2u);
  for (const Box& b : boxes) {
    EXPECT_NEAR(b.Width(), 595, 0.01);
    EXPECT_NEAR(b.Height(), 842, 0.01);
  }
  // Drawn at 595/612 of its size in the top-left corner.
  const std::optional<Word> word = FindWord(Words(path, 1), "Sheet");
  ASSERT_TRUE(word);
  // Width is the tighter fit (595/612 = 0.972 against 842/792 = 1.063), so both directions use
  // 0.972. Text that began at 72 now begins at 70.0; unscaled text would be 2 points off and fail
  // the 1-point tolerance.
  EXPECT_NEAR(word->xMin, 72 * 595.0 / 612.0, 1.0);
}

TEST_F(CreationRoadTest, StitchFivePagesGivesThree) {
  const std::string path = Pdf("doc.pdf", 5);
  Load(path);
  EXPECT_EQ(StitchPDFPagesUsingISed(&driver_, path), 0) << "stitching is off";
  g_pdfOtherSettings.Stitch = 1;
  g_pdfPageSetup.PaperNo = 15;
  EXPECT_EQ(StitchPDFPagesUsingISed(&driver_, path), 1);
  // Two pages share a sheet, so five pages need three sheets, and the last one holds page 5 alone.
  EXPECT_EQ(PageCount(path), 3);
  for (const Box& b : MediaBoxes(path)) EXPECT_NEAR(b.Width(), 595, 0.01) << "the target size applies";
  EXPECT_TRUE(FindWord(Words(path, 3), "5"));

  const std::string single = Pdf("single.pdf", 1);
  ASSERT_EQ(LoadFromFileUsingISed(&driver_, single, &id_), 1);
  // Stitching is still on, but a single page has no partner, so the step reports 0.
  EXPECT_EQ(StitchPDFPagesUsingISed(&driver_, single), 0);
}

TEST_F(CreationRoadTest, SplitWritesOneFilePerPage) {
  const std::string path = Pdf("doc.pdf", 3);
  Load(path);
  // The result is the number of files written. Their names count pages from 1, from doc_page1.pdf
  // to doc_page3.pdf.
  EXPECT_EQ(SplitPDFPagesUsingISed(&driver_, path), 3);
  for (int page = 1; page <= 3; ++page) {
    const std::string part = File("doc_page" + std::to_string(page) + ".pdf");
    ASSERT_EQ(PageCount(part), 1) << part;
    EXPECT_TRUE(FindWord(Words(part, 1), std::to_string(page)));
  }
  // Splitting leaves the source file with all its pages.
  EXPECT_EQ(PageCount(path), 3);
  EXPECT_EQ(driver_.library ? 1 : 0, 1);
  // The source stays loaded and selected for the steps that follow.
  EXPECT_EQ(AddDisplayOptions(&driver_, path), 1);
  EXPECT_EQ(PageCount(path), 3);
}

TEST_F(CreationRoadTest, DisplayOptionsAndOpenActionReachTheCatalog) {
  const std::string path = Pdf("doc.pdf", 2);
  Load(path);
  g_pdfDisplayOptions.HideMenubar = 1;
  g_pdfDisplayOptions.CenterWindow = 1;
  g_pdfDisplayOptions.bPageMode = 1;
  g_pdfDisplayOptions.nPageMode = 2;
  g_pdfDisplayOptions.PageLayout = 1;
  // Page 9 does not exist in a two-page document. The step lowers it to the last page and writes
  // the 2 back into the global, as checked below.
  g_pdfDisplayOptions.OpenAction_Page = 9;
  g_pdfDisplayOptions.OpenAction_Zoom = 1;  // "Fit Width"
  EXPECT_EQ(AddDisplayOptions(&driver_, path), 1);
  EXPECT_EQ(g_pdfDisplayOptions.OpenAction_Page, 2);
  const std::string json = Json(path);
  EXPECT_NE(json.find("\"/HideMenubar\": true"), std::string::npos);
  EXPECT_NE(json.find("\"/CenterWindow\": true"), std::string::npos);
  // An option that is off is left out of the catalog and not written as false.
  EXPECT_EQ(json.find("\"/HideToolbar\""), std::string::npos);
  EXPECT_NE(json.find("\"/PageMode\": \"/UseThumbs\""), std::string::npos);
  EXPECT_NE(json.find("\"/PageLayout\": \"/OneColumn\""), std::string::npos);
  // In a /FitH destination, null for the top coordinate means that the viewer keeps its current
  // position.
  EXPECT_NE(json.find("\"/FitH\", null ]"), std::string::npos);
}

TEST_F(CreationRoadTest, EncryptionFollowsThePasswordsSet) {
  const std::string path = Pdf("doc.pdf", 1);
  Load(path);
  // Clears everything first, so permissions that the test does not switch on are off.
  g_pdfSecInfo = {};
  g_pdfSecInfo.UseSecurity = 1;
  g_pdfSecInfo.PasswdOpen = 1;
  g_pdfSecInfo.PasswdChange = 1;
  // Both password switches are on but the strings are empty; without any password the step leaves
  // the file unencrypted.
  EXPECT_EQ(EncryptPDFUsingISed(&driver_, path), 0) << "both passwords empty";
  EXPECT_NE(ShowEncryption(path).find("File is not encrypted"), std::string::npos);

  // Only an open password: the permissions still hold against its readers.
  g_pdfSecInfo.PasswdOpenString = "reader";
  g_pdfSecInfo.Is128BIT = 1;
  g_pdfSecInfo.AllowPrint1 = 1;
  g_pdfSecInfo.AllowPrint2 = 1;
  EXPECT_EQ(EncryptPDFUsingISed(&driver_, path), 1);
  std::string json = Json(path, "reader");
  EXPECT_NE(json.find("\"encrypted\": true"), std::string::npos);
  // Revision 3 of the standard security handler goes with the 128-bit choice; the 40-bit file
  // further down has revision 2.
  EXPECT_NE(json.find("\"R\": 3"), std::string::npos);
  // The open password does not count as the owner password, even though no permissions password
  // was given, so its holder stays bound by the permissions.
  EXPECT_NE(json.find("\"ownerpasswordmatched\": false"), std::string::npos);
  EXPECT_NE(json.find("\"printhigh\": true"), std::string::npos);
  EXPECT_NE(json.find("\"modifyother\": false"), std::string::npos);
  EXPECT_NE(json.find("\"extract\": false"), std::string::npos);
  EXPECT_EQ(EncryptPDFUsingISed(&driver_, path), 0) << "already encrypted";

  // Only a permissions password, 40-bit: anyone opens, nobody changes.
  const std::string open = Pdf("open.pdf", 1);
  ASSERT_EQ(LoadFromFileUsingISed(&driver_, open, &id_), 1);
  // Turning the switch off is enough: the string "reader" is still set, yet the file opens without
  // a password below.
  g_pdfSecInfo.PasswdOpen = 0;
  g_pdfSecInfo.PasswdChangeString = "owner";
  g_pdfSecInfo.Is128BIT = 0;
  g_pdfSecInfo.AllowCopy = 1;
  EXPECT_EQ(EncryptPDFUsingISed(&driver_, open), 1);
  json = Json(open);
  EXPECT_NE(json.find("\"R\": 2"), std::string::npos);
  // AllowCopy shows up as the extract permission, while changing the document stays forbidden.
  EXPECT_NE(json.find("\"extract\": true"), std::string::npos);
  EXPECT_NE(json.find("\"modifyother\": false"), std::string::npos);
  EXPECT_NE(Json(open, "owner").find("\"ownerpasswordmatched\": true"), std::string::npos);
}

class WatermarkTest : public CreationRoadTest {
 protected:
  // Appends an entry of the given type and selects it, the last index being size - 1. The caller
  // sets text, placement or number style through the returned reference before stamping.
  _PDF_WATERMARK_ITEM& Watermark(int type) {
    g_WatermarkList.emplace_back();
    _PDF_WATERMARK_ITEM& item = g_WatermarkList.back();
    item.Type = type;
    item.TextValue.nFont = 4;
    item.TextValue.FontSize = 24;
    // The value is 0x00BBGGRR, so this is pure red.
    item.TextValue.FontColor = 0x0000ff;
    g_pdfWatermarkSettings.WatermarkID = static_cast<int>(g_WatermarkList.size()) - 1;
    g_pdfWatermarkSettings.Opacity = 100;
    return item;
  }
};

TEST_F(WatermarkTest, PageNumbersOnEveryOrOnlyTheFirstPage) {
  const std::string path = Pdf("doc.pdf", 5);
  Load(path);
  _PDF_WATERMARK_ITEM& item = Watermark(0);
  item.PageNoStyle = 4;
  item.TextValue.PosNo = 8;
  EXPECT_EQ(AddUserDefinedWatermark(&driver_, path), 1);
  const std::vector<Word> page2 = Words(path, 2);
  EXPECT_TRUE(FindWord(page2, "of"));
  // Page 2 itself is labelled with a 2, so a 5 there can only be the total page count in the
  // stamp.
  EXPECT_TRUE(FindWord(page2, "5"));
  EXPECT_TRUE(FindWord(Words(path, 5), "of"));

  const std::string first = Pdf("first.pdf", 3);
  ASSERT_EQ(LoadFromFileUsingISed(&driver_, first, &id_), 1);
  g_pdfWatermarkSettings.FirstPageOnly = 1;
  EXPECT_EQ(AddUserDefinedWatermark(&driver_, first), 1);
  EXPECT_TRUE(FindWord(Words(first, 1), "of"));
  // With FirstPageOnly set, page 1 has the stamp and page 2 must not.
  EXPECT_FALSE(FindWord(Words(first, 2), "of"));
}

TEST_F(WatermarkTest, NoneLeavesTheFileUnsaved) {
  const std::string path = Pdf("doc.pdf", 1);
  const std::string before = testsupport::ReadFile(path);
  Load(path);
  // Entry 0 stands for no watermark: the step returns 0 and does not save.
  g_pdfWatermarkSettings.WatermarkID = 0;
  EXPECT_EQ(AddUserDefinedWatermark(&driver_, path), 0);
  _PDF_WATERMARK_ITEM& item = Watermark(1);
  item.TextValue.Text = "Nowhere";
  item.TextValue.PosNo = 12;
  EXPECT_EQ(AddUserDefinedWatermark(&driver_, path), 0) << "an undefined placement stamps nothing";
  item.Type = 2;
  EXPECT_EQ(AddUserDefinedWatermark(&driver_, path), 0) << "image entries are not stamped";
  // Compares the bytes after all three refusals, so even a save without visible change would be
  // noticed.
  EXPECT_EQ(testsupport::ReadFile(path), before);
}

// The stamped words sit where the placement table puts them, margins
// included; pdftotext measures from the top edge.
TEST_F(WatermarkTest, TextLandsAtItsPlacement) {
  struct Case {
    int posNo;
    // Receives the stamped word's box, with x measured from the left and y from the top of the
    // page.
    std::function<void(const Word&)> check;
  };
  const double W = 595, H = 842;
  const Case cases[] = {
      {8, [&](const Word& w) { EXPECT_NEAR((w.xMin + w.xMax) / 2, 30 + (W - 30 - 50) / 2, 1.5); }},
      {2,
       [&](const Word& w) {
         EXPECT_NEAR(w.xMin, 30, 1.0);
         // Top left: the top margin is Margin2_Y = 40, and the word has to begin within about 10
         // points below it.
         EXPECT_GT(w.yMin, 40 - 1.0);
         EXPECT_LT(w.yMin, 40 + 10);
       }},
      {4,
       [&](const Word& w) {
         // Bottom right: the word ends at 595 - 50 = 545 and stays above the bottom margin, 842 -
         // 20 = 822.
         EXPECT_NEAR(w.xMax, W - 50, 1.0);
         EXPECT_LT(w.yMax, H - 20);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.posNo);
    const std::string path = Pdf("a4.pdf", 1, W, H);
    ASSERT_EQ(InitPDFLibrary(&driver_), 1);
    id_ = 0;
    ASSERT_EQ(LoadFromFileUsingISed(&driver_, path, &id_), 1);
    // Starts the list afresh for this case, so the entry from the case before is not carried
    // along.
    InitializeWatermarkList();
    _PDF_WATERMARK_ITEM& item = Watermark(1);
    item.TextValue.Text = "Draft";
    item.TextValue.PosNo = c.posNo;
    item.TextValue.Margin1_X = 30;
    item.TextValue.Margin1_Y = 20;
    item.TextValue.Margin2_X = 50;
    item.TextValue.Margin2_Y = 40;
    ASSERT_EQ(AddUserDefinedWatermark(&driver_, path), 1);
    const std::optional<Word> word = FindWord(Words(path, 1), "Draft");
    // Must hold before the word is dereferenced below.
    ASSERT_TRUE(word);
    c.check(*word);
  }
}

}  // namespace
}  // namespace pdfsettings::testing
