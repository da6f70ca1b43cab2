// The Quick PDF layer on PDFs made by Ghostscript, its results read back by
// qpdf, pdfinfo and pdftotext.
#include "platform/quickpdf/QuickPdf.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <regex>

#include "platform/quickpdf/tests/PdfFixtures.h"
#include "testsupport/TestSupport.h"

namespace platform::quickpdf {
namespace {

using namespace quickpdf_fixtures;

// Slack in points when positions and widths read back from a saved file are compared with computed
// ones.
constexpr double kTolerance = 1.0;

// gtest builds a new fixture object for each test, so no test sees another's files or open
// documents. temp_ is declared before pdf_ and so is destroyed after it: the folder outlives the
// object that works on files in it.
class QuickPdfTest : public ::testing::Test {
 protected:
  std::string Fixture(const std::string& name, int pages, double w, double h, bool link = false) {
    const fs::path path = temp_ / name;
    MakePdf(path, pages, w, h, link);
    return path.string();
  }
  std::string Out(const std::string& name) const { return (temp_ / name).string(); }
  // The pdf_ calls return a std::error_code, which converts to true when an error is set, so
  // ASSERT_FALSE here and below means "must succeed". A failed ASSERT returns only from Load; the
  // calling test carries on.
  void Load(const std::string& path) { ASSERT_FALSE(pdf_.LoadFromFile(path, id_)) << path; }

  testsupport::TempDir temp_{"quickpdf"};
  QuickPdf pdf_;
  int id_ = 0;
};

// The object that page `n` is, as qpdf names it ("9 0 R").
std::string PageObject(const fs::path& pdf, int n) {
  const std::string out = testsupport::CaptureShell("qpdf --show-pages " + ShellQuote(pdf.string()));
  // The colon right after the number keeps page 1 from matching the line of page 11.
  const std::regex line("page " + std::to_string(n) + ": (\\d+ \\d+ R)");
  std::smatch m;
  // A page that qpdf does not list gives an empty string, which equals no object name, so a
  // comparison with a real one fails.
  return std::regex_search(out, m, line) ? m[1].str() : "";
}

TEST_F(QuickPdfTest, LoadsPagesAndSizes) {
  Load(Fixture("a4.pdf", 3, 595, 842));
  EXPECT_EQ(pdf_.PageCount(), 3);
  EXPECT_EQ(pdf_.SelectedDocument(), id_);
  double w = 0, h = 0;
  ASSERT_FALSE(pdf_.PageSize(2, w, h));
  EXPECT_DOUBLE_EQ(w, 595);
  EXPECT_DOUBLE_EQ(h, 842);
  // Pages count from 1: with three pages, both 4 and 0 are out of range.
  EXPECT_EQ(pdf_.PageSize(4, w, h), std::errc::invalid_argument);
  EXPECT_EQ(pdf_.PageSize(0, w, h), std::errc::invalid_argument);
}

TEST_F(QuickPdfTest, BadFilesFailTheirLoadOnly) {
  int id = 0;
  EXPECT_EQ(pdf_.LoadFromFile(Out("missing.pdf"), id), std::errc::no_such_file_or_directory);
  testsupport::WriteFile(temp_ / "garbage.pdf", "%PDF-1.4\nthis is no PDF at all\n");
  // Only the presence of an error is checked, not its kind, unlike the missing file above, which
  // must be reported as such.
  EXPECT_TRUE(pdf_.LoadFromFile(Out("garbage.pdf"), id));
  // 0 is the id that stands for no document. A failed load selects nothing, so the page count is 0
  // and a save has nothing to write.
  EXPECT_EQ(pdf_.SelectedDocument(), 0);
  EXPECT_EQ(pdf_.PageCount(), 0);
  EXPECT_EQ(pdf_.SaveToFile(Out("x.pdf")), std::errc::bad_file_descriptor);
  // The object still works for the next document.
  Load(Fixture("one.pdf", 1, 612, 792));
  EXPECT_EQ(pdf_.PageCount(), 1);
}

TEST_F(QuickPdfTest, SaveReplacesTheFileOnlyWhenWritten) {
  const std::string path = Fixture("letter.pdf", 2, 612, 792);
  Load(path);
  // A save does not create missing folders: it fails, and the folder is still absent afterwards.
  EXPECT_TRUE(pdf_.SaveToFile(Out("no-such-folder/out.pdf")));
  EXPECT_FALSE(fs::exists(Out("no-such-folder")));
  // Saving over the file the document was read from.
  ASSERT_FALSE(pdf_.ResizePages(595, 842, 1.0));
  ASSERT_FALSE(pdf_.SaveToFile(path));
  EXPECT_EQ(PageCount(path), 2);
  // A leftover working file named after its target, such as "letter.pdf.abc", would contain
  // ".pdf."; the finished files end in ".pdf" and do not match.
  for (const fs::directory_entry& e : fs::directory_iterator(temp_.path()))
    EXPECT_EQ(e.path().string().find(".pdf."), std::string::npos) << "temporary file left: " << e.path();
}

TEST_F(QuickPdfTest, ASaveThatRunsOutOfRoomSaysSoAndLeavesNothing) {
  Load(Fixture("letter.pdf", 2, 612, 792));
  const std::string out = Out("out.pdf");
  // A link planted at the name is replaced as a name, never written through.
  testsupport::WriteFile(temp_ / "victim", "keep me");
  // The output name is a link to another file. A save that opened the name for writing would
  // follow it and overwrite "victim"; replacing the name leaves "victim" as it was.
  fs::create_symlink(temp_ / "victim", out);
  ASSERT_FALSE(pdf_.SaveToFile(out));
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_EQ(PageCount(out), 2);
  EXPECT_EQ(testsupport::ReadFile(temp_ / "victim"), "keep me");

  // A write stopped by the file-size limit, as a full disk stops it, is a
  // write error of its own kind, not a damaged document; the old file stays.
  const auto before = fs::file_size(out);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ kills the process that writes past the limit. Ignored, it lets the write
  // fail with EFBIG instead, which is std::errc::file_too_large.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again without privileges.
  small.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked only after the limit and the signal handler are restored, so
  // that a failing check cannot leave the test process, or its own output files, under the
  // 512-byte limit.
  const std::error_code ec = pdf_.SaveToFile(out);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(ec, std::errc::file_too_large) << ec.message();
  EXPECT_EQ(fs::file_size(out), before);
  for (const fs::directory_entry& e : fs::directory_iterator(temp_.path()))
    EXPECT_EQ(e.path().string().find(".pdf."), std::string::npos) << "temporary file left: " << e.path();
}

// Every page lands on the target size, scaled by its own size to fit, in
// the top-left corner.
TEST_F(QuickPdfTest, ResizeFitsEachPageTopLeft) {
  struct Case {
    double srcW, srcH, dstW, dstH, scale;
  };
  // The three cases let a different side decide the fit. 612x792 to 595x842 is bound by width:
  // min(0.972, 1.063) = 0.972. 595x842 to 612x792 is bound by height: min(1.029, 0.941) = 0.941.
  // The landscape target gives min(1.376, 0.751) = 0.751, halved by the extra scale to about
  // 0.376.
  for (const Case& c : {Case{612, 792, 595, 842, 1.0}, Case{595, 842, 612, 792, 1.0}, Case{612, 792, 842, 595, 0.5}}) {
    SCOPED_TRACE(std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + " -> " + std::to_string(c.dstW));
    const std::string source = Fixture("src.pdf", 2, c.srcW, c.srcH);
    // The word's place is measured on page 2 before the resize, as the base for the expected place
    // afterwards.
    const std::optional<Word> before = FindWord(Words(source, 2), "Sheet");
    ASSERT_TRUE(before);
    QuickPdf pdf;
    int id = 0;
    ASSERT_FALSE(pdf.LoadFromFile(source, id));
    ASSERT_FALSE(pdf.ResizePages(c.dstW, c.dstH, c.scale));
    const std::string out = Out("resized.pdf");
    ASSERT_FALSE(pdf.SaveToFile(out));
    const std::vector<Box> boxes = MediaBoxes(out);
    ASSERT_EQ(boxes.size(), 2u);
    for (const Box& b : boxes) {
      EXPECT_NEAR(b.Width(), c.dstW, 0.01);
      EXPECT_NEAR(b.Height(), c.dstH, 0.01);
    }
    const double f = std::min(c.dstW / c.srcW, c.dstH / c.srcH) * c.scale;
    const std::vector<Word> words = Words(out, 2);
    const std::optional<Word> after = FindWord(words, "Sheet");
    ASSERT_TRUE(after);
    // pdftotext counts from the top-left corner. Content pinned to that corner therefore moves by
    // the factor alone, with no offset to add; a centred page would miss these values.
    EXPECT_NEAR(after->xMin, before->xMin * f, kTolerance);
    EXPECT_NEAR(after->yMin, before->yMin * f, kTolerance);
    EXPECT_TRUE(FindWord(words, "2"));
  }
}

TEST_F(QuickPdfTest, RedrawnPagesKeepTheirLinks) {
  Load(Fixture("linked.pdf", 3, 612, 792, true));
  ASSERT_FALSE(pdf_.StitchPages(612, 792));
  const std::string out = Out("stitched.pdf");
  ASSERT_FALSE(pdf_.SaveToFile(out));
  // Three pages, two to a sheet, need two sheets.
  ASSERT_EQ(PageCount(out), 2);
  const std::string json = Json(out);
  // The link of old page 1 now lies on new page 1, at half size, and leads
  // to the new page that holds old page 2: the same page 1.
  const std::regex link(R"re("/Dest": \[ "(\d+ 0 R)", "/XYZ")re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(json, m, link)) << json.substr(0, 2000);
  // The link's target is written as an object reference, so it is compared with the object number
  // that qpdf reports for new page 1 in the same file.
  EXPECT_EQ(m[1].str(), PageObject(out, 1));
  const std::regex rect(R"re("/Rect": \[ ([-\d.]+), ([-\d.]+), ([-\d.]+), ([-\d.]+) \])re");
  ASSERT_TRUE(std::regex_search(json, m, rect));
  // A /Rect lists left, bottom, right and top, with y counted up from the page's bottom. The
  // link's corner at (72, 72) is halved to (36, 36) and then lifted by half the sheet, 396, into
  // the upper half: (36, 432).
  EXPECT_NEAR(std::stod(m[1]), 72 * 0.5, kTolerance);
  EXPECT_NEAR(std::stod(m[2]), 396 + 72 * 0.5, kTolerance);
}

TEST_F(QuickPdfTest, StitchPutsPairsInTheUpperHalf) {
  Load(Fixture("five.pdf", 5, 612, 792));
  ASSERT_FALSE(pdf_.StitchPages(612, 792));
  const std::string out = Out("stitched.pdf");
  ASSERT_FALSE(pdf_.SaveToFile(out));
  ASSERT_EQ(PageCount(out), 3);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    const std::vector<Word> words = Words(out, page);
    // New page p holds old pages 2p-1 on the left and 2p on the right: 1 and 2, 3 and 4, then 5
    // alone. The fixture prints its page number on a page, which tells them apart.
    const std::optional<Word> left = FindWord(words, std::to_string(2 * page - 1));
    ASSERT_TRUE(left);
    // 306 and 396 are half of 612 and 792. pdftotext measures y downwards, so a yMax below 396
    // means the upper half.
    EXPECT_LT(left->xMax, 306);
    EXPECT_LT(left->yMax, 396);
    const std::optional<Word> right = FindWord(words, std::to_string(2 * page));
    // An odd page count leaves the right half of the last sheet empty.
    if (page == 3) {
      EXPECT_FALSE(right);
    } else {
      ASSERT_TRUE(right);
      EXPECT_GT(right->xMin, 306);
      EXPECT_LT(right->yMax, 396);
    }
  }
}

TEST_F(QuickPdfTest, CopiedPagesBecomeTheirOwnDocument) {
  Load(Fixture("linked.pdf", 3, 612, 792, true));
  // The source's id is kept, because the copy becomes the selected document and the calls below
  // act on whichever one is selected.
  const int source = id_;
  int copy = 0;
  ASSERT_FALSE(pdf_.CopyPagesToNewDocument(1, 1, copy));
  EXPECT_NE(copy, source);
  EXPECT_EQ(pdf_.SelectedDocument(), copy);
  EXPECT_EQ(pdf_.PageCount(), 1);
  const std::string out = Out("page1.pdf");
  ASSERT_FALSE(pdf_.SaveToFile(out));
  EXPECT_EQ(PageCount(out), 1);
  EXPECT_TRUE(FindWord(Words(out, 1), "1"));
  // The link to page 2, which stayed behind, leads nowhere and is no jump.
  EXPECT_EQ(Json(out).find("\"/Dest\""), std::string::npos);
  // Only one page stays in the copy: the other pages were not written along.
  EXPECT_EQ(testsupport::CaptureShell("pdftotext " + ShellQuote(out) + " - | grep -c Sheet"), "1\n");

  // This runs on the copy, which is still selected and has one page; the source with its three
  // pages would not show the same limit.
  EXPECT_EQ(pdf_.CopyPagesToNewDocument(2, 1, copy), std::errc::invalid_argument) << "only one page here";
  ASSERT_FALSE(pdf_.SelectDocument(source));
  EXPECT_EQ(pdf_.PageCount(), 3);
  EXPECT_EQ(pdf_.CopyPagesToNewDocument(3, 2, copy), std::errc::invalid_argument);
  // Removing the selected document leaves none selected, even though the copy was not removed, and
  // the old id can no longer be selected.
  ASSERT_FALSE(pdf_.RemoveDocument(source));
  EXPECT_EQ(pdf_.SelectedDocument(), 0);
  EXPECT_EQ(pdf_.SelectDocument(source), std::errc::bad_file_descriptor);
}

TEST_F(QuickPdfTest, StampedTextSitsWhereAsked) {
  Load(Fixture("letter.pdf", 1, 612, 792));
  TextStamp stamp;
  stamp.text = "WATERMARK";
  stamp.font = 4;  // Helvetica
  stamp.size = 20;
  stamp.x = 100;
  stamp.y = 200;
  stamp.red = 1;
  stamp.opacityPercent = 50;
  ASSERT_FALSE(pdf_.StampText(1, stamp));
  // The same stamp is changed and used again, so "Behind" keeps the font, size, colour and opacity
  // set above.
  stamp.text = "Behind";
  stamp.y = 300;
  stamp.behindContent = true;
  ASSERT_FALSE(pdf_.StampText(1, stamp));
  const std::string out = Out("stamped.pdf");
  ASSERT_FALSE(pdf_.SaveToFile(out));
  const std::vector<Word> words = Words(out, 1);
  const std::optional<Word> mark = FindWord(words, "WATERMARK");
  ASSERT_TRUE(mark);
  EXPECT_NEAR(mark->xMin, 100, kTolerance);
  // The width measured on the page must agree with TextWidth for the same font, size and text, so
  // callers can lay out text before stamping it.
  EXPECT_NEAR(mark->xMax - mark->xMin, QuickPdf::TextWidth(4, 20, "WATERMARK"), kTolerance);
  // The stamp's y counts up from the page's bottom, pdftotext's down from its top: 200 becomes 792
  // - 200 = 592. The word's box must straddle that line, since y places the baseline and not an
  // edge of the box.
  EXPECT_LT(mark->yMin, 792 - 200);
  EXPECT_GT(mark->yMax, 792 - 200);
  ASSERT_TRUE(FindWord(words, "Behind"));
  EXPECT_TRUE(FindWord(words, "Sheet"));
  // /ca is the opacity of fills in a graphics state, from 0 to 1, so 50 percent is written as 0.5.
  EXPECT_NE(Json(out).find("\"/ca\": 0.5"), std::string::npos);

  stamp.font = 14;
  EXPECT_EQ(pdf_.StampText(1, stamp), std::errc::invalid_argument);
  // The font goes back to a valid number, so that page 2 of a one-page document is the only thing
  // wrong with this call.
  stamp.font = 0;
  EXPECT_EQ(pdf_.StampText(2, stamp), std::errc::invalid_argument);
}

TEST_F(QuickPdfTest, TextMetricsFollowTheStandardFonts) {
  // Widths are in thousandths of the font size: 3 letters x 600 / 1000 x 10 = 18.
  EXPECT_DOUBLE_EQ(QuickPdf::TextWidth(0, 10, "abc"), 18);  // Courier: 600 each
  EXPECT_NEAR(QuickPdf::TextWidth(4, 1000, "W"), 944, 0.5);
  EXPECT_GT(QuickPdf::TextHeight(8, 12), 8);
  // An unknown font number gives a width of 0, since the function has no error to return.
  EXPECT_EQ(QuickPdf::TextWidth(-1, 12, "x"), 0);
}

TEST_F(QuickPdfTest, CatalogCarriesViewerSettingsAndOpenAction) {
  const std::string path = Fixture("three.pdf", 3, 612, 792);
  Load(path);
  ASSERT_FALSE(pdf_.SetViewerPreference(ViewerPreference::kHideToolbar, true));
  ASSERT_FALSE(pdf_.SetViewerPreference(ViewerPreference::kDisplayDocTitle, true));
  ASSERT_FALSE(pdf_.SetPageMode(1));
  ASSERT_FALSE(pdf_.SetPageLayout(2));
  ASSERT_FALSE(pdf_.SetOpenAction(2, 150));
  // The rejected calls must leave the earlier settings alone: the saved file is checked below for
  // page 2 and for layout 2.
  EXPECT_EQ(pdf_.SetOpenAction(4, 100), std::errc::invalid_argument);
  EXPECT_EQ(pdf_.SetPageLayout(4), std::errc::invalid_argument);
  ASSERT_FALSE(pdf_.SaveToFile(path));
  const std::string json = Json(path);
  EXPECT_NE(json.find("\"/HideToolbar\": true"), std::string::npos);
  EXPECT_NE(json.find("\"/DisplayDocTitle\": true"), std::string::npos);
  EXPECT_NE(json.find("\"/PageMode\": \"/UseOutlines\""), std::string::npos);
  EXPECT_NE(json.find("\"/PageLayout\": \"/TwoColumnLeft\""), std::string::npos);
  // The zoom of 150 percent is written as 1.5, and the two nulls leave the position to the viewer.
  // The page's object name is looked up in the saved file.
  EXPECT_NE(json.find("\"/OpenAction\": [ \"" + PageObject(path, 2) + "\", \"/XYZ\", null, null, 1.5 ]"),
            std::string::npos);

  // A zoom of -1 asks for the whole page to fit the window, written as /Fit. It replaces the
  // earlier action in a document that has already been saved once.
  ASSERT_FALSE(pdf_.SetOpenAction(1, -1));
  ASSERT_FALSE(pdf_.SaveToFile(path));
  EXPECT_NE(Json(path).find("\"/OpenAction\": [ \"" + PageObject(path, 1) + "\", \"/Fit\" ]"), std::string::npos);
}

TEST_F(QuickPdfTest, EncryptionUsesRc4WithThePermissionsAsked) {
  struct Case {
    bool keys128;
    const char* revision;
    const char* bits;
  };
  // Revision 2 of the standard security handler goes with 40-bit keys, revision 3 with 128-bit
  // keys.
  for (const Case& c : {Case{false, "\"R\": 2", "\"bits\": 40"}, Case{true, "\"R\": 3", "\"bits\": 128"}}) {
    SCOPED_TRACE(c.revision);
    const std::string path = Fixture("secret.pdf", 2, 612, 792);
    QuickPdf pdf;
    int id = 0;
    ASSERT_FALSE(pdf.LoadFromFile(path, id));
    EXPECT_FALSE(pdf.IsEncrypted());
    Permissions p;
    p.print = true;
    p.copy = false;
    p.screenReaders = true;
    ASSERT_FALSE(pdf.Encrypt("owner-pw", "user-pw", c.keys128, p));
    EXPECT_TRUE(pdf.IsEncrypted());
    ASSERT_FALSE(pdf.SaveToFile(path));

    // -1 is what the PageCount helper gives here, where qpdf gets no password.
    EXPECT_EQ(PageCount(path), -1) << "opens without the password";
    const std::string json = Json(path, "user-pw");
    EXPECT_NE(json.find(c.revision), std::string::npos);
    EXPECT_NE(json.find(c.bits), std::string::npos);
    EXPECT_NE(json.find("\"method\": \"RC4\""), std::string::npos);
    // The file opens with the user password, and qpdf confirms that it was not taken for the
    // owner's. The permissions below are what such a reader gets: copying was refused, printing
    // granted, and other changes were left at their default.
    EXPECT_NE(json.find("\"ownerpasswordmatched\": false"), std::string::npos);
    EXPECT_NE(json.find("\"extract\": false"), std::string::npos);
    EXPECT_NE(json.find("\"printlow\": true"), std::string::npos);
    EXPECT_NE(json.find("\"modifyother\": false"), std::string::npos);
    EXPECT_NE(Json(path, "owner-pw").find("\"ownerpasswordmatched\": true"), std::string::npos);

    QuickPdf again;
    // LoadFromFile takes no password, so a file whose user password is not empty cannot be loaded
    // back.
    EXPECT_TRUE(again.LoadFromFile(path, id)) << "no empty user password";
  }
  Load(Fixture("plain.pdf", 1, 612, 792));
  // An empty owner password is refused, and the document stays usable: the next Encrypt on it must
  // succeed.
  EXPECT_EQ(pdf_.Encrypt("", "user", true, {}), std::errc::invalid_argument);
  // Passwords longer than the 32 bytes the handler keeps still open the file.
  const std::string longUser(40, 'u');
  ASSERT_FALSE(pdf_.Encrypt(std::string(40, 'o'), longUser, true, {}));
  ASSERT_FALSE(pdf_.SaveToFile(Out("plain.pdf")));
  EXPECT_NE(Json(Out("plain.pdf"), longUser).find("\"ownerpasswordmatched\": false"), std::string::npos);
}

}  // namespace
}  // namespace platform::quickpdf
