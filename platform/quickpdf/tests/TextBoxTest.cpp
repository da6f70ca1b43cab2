// Text drawn in boxes on a page, read back by pdftotext, checked by qpdf
// and rendered by pdftoppm.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "platform/quickpdf/QuickPdf.h"
#include "platform/quickpdf/tests/PdfFixtures.h"
#include "testsupport/TestSupport.h"

namespace platform::quickpdf {
namespace {

using namespace quickpdf_fixtures;

constexpr double kTolerance = 1.5;

// A one-page PDF whose media box starts at (100, 200), turned by `rotate`,
// showing "Sheet" in Helvetica; qpdf writes its cross-reference table.
// entries: more entries of the page dictionary.
fs::path MakeShiftedPdf(const fs::path& dir, int rotate, const std::string& entries = "") {
  const std::string content = "BT /F1 24 Tf 172 900 Td (Sheet) Tj ET\n";
  std::ostringstream pdf;
  pdf << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      << "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      << "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [100 200 712 992] /Rotate " << rotate << " " << entries
      << " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >> endobj\n"
      << "4 0 obj << /Length " << content.size() << " >> stream\n"
      << content << "endstream endobj\n"
      << "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
      << "trailer << /Size 6 /Root 1 0 R >>\n%%EOF\n";
  const fs::path raw = dir / "raw.pdf", made = dir / ("shifted" + std::to_string(rotate) + ".pdf");
  testsupport::WriteFile(raw, pdf.str());
  testsupport::RunShell("qpdf " + ShellQuote(raw.string()) + " " + ShellQuote(made.string()) + " 2>/dev/null");
  return made;
}

std::string Rendered(const fs::path& pdf) {
  return testsupport::CaptureShell("pdftoppm -r 50 -gray " + ShellQuote(pdf.string()) + " | md5sum");
}

bool QpdfCheckPasses(const fs::path& pdf) {
  return testsupport::RunShell("qpdf --check " + ShellQuote(pdf.string()) + " >/dev/null 2>&1") == 0;
}

struct Placed {
  std::string text;
  double left, top, width, height;  // top counted from the shown page's bottom
};

void ExpectAt(const std::vector<Word>& words, const Placed& p, double shownHeight) {
  SCOPED_TRACE(p.text);
  const std::optional<Word> w = FindWord(words, p.text);
  ASSERT_TRUE(w) << "not found";
  EXPECT_NEAR(w->xMin, p.left, kTolerance);
  EXPECT_NEAR(w->xMax, p.left + p.width, kTolerance);
  EXPECT_NEAR(w->yMin, shownHeight - p.top, kTolerance);
  EXPECT_NEAR(w->yMax, shownHeight - p.top + p.height, kTolerance);
}

class TextBoxTest : public ::testing::Test {
 protected:
  testsupport::TempDir temp_{"quickpdf-text"};
};

// Invisible words of several scripts, one of them (the CJK) without a glyph
// in the face, land where asked on pages turned every way and shifted off
// the origin, and the page looks as it did.
TEST_F(TextBoxTest, InvisibleWordsAreFoundInTheirBoxes) {
  for (const int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE("Rotate " + std::to_string(rotate));
    const fs::path source = MakeShiftedPdf(temp_.path(), rotate);
    ASSERT_TRUE(QpdfCheckPasses(source));
    QuickPdf pdf;
    int id = 0;
    ASSERT_FALSE(pdf.LoadFromFile(source.string(), id));
    EXPECT_EQ(pdf.SelectedPage(), 0);
    double height = 0;
    EXPECT_EQ(pdf.PageHeight(height), std::errc::invalid_argument) << "no page selected yet";
    ASSERT_FALSE(pdf.SelectPage(1));
    ASSERT_FALSE(pdf.PageHeight(height));
    EXPECT_DOUBLE_EQ(height, rotate % 180 ? 612 : 792);
    ASSERT_FALSE(pdf.SetTextMode(3));
    const std::vector<Placed> placed = {
        {"Invoice", 50, height - 300, 90, 14}, {"Größe", 200, height - 300, 60, 12},
        {"café", 50, height - 340, 40, 10},    {"λόγος", 150, height - 340, 70, 16},
        {"Привет", 300, height - 340, 80, 20}, {"漢字", 50, height - 400, 30, 15},
    };
    for (const Placed& p : placed) ASSERT_FALSE(pdf.DrawTextBox(p.left, p.top, p.width, p.height, p.text)) << p.text;
    const fs::path out = temp_.path() / "searchable.pdf";
    ASSERT_FALSE(pdf.SaveToFile(out.string()));

    EXPECT_TRUE(QpdfCheckPasses(out));
    EXPECT_EQ(PageCount(out), 1);
    EXPECT_EQ(Rendered(out), Rendered(source)) << "the invisible text changed the page's look";
    const std::vector<Word> words = Words(out, 1);
    for (const Placed& p : placed) ExpectAt(words, p, height);
    EXPECT_TRUE(FindWord(words, "Sheet"));
  }
}

// Boxes are placed on the page that readers show: the CropBox clipped to
// the MediaBox, or the MediaBox where the CropBox would show nothing.
TEST_F(TextBoxTest, WordsLandOnThePageReadersShow) {
  // pdftotext measures from the MediaBox's top left: the shown page's
  // corner lies (left, down) from it.
  struct Case {
    const char* cropBox;
    double shownHeight, left, down;
  };
  const Case cases[] = {
      {"[0 0 0 0]", 792, 0, 0},         {"[1000 1200 1300 1500]", 792, 0, 0}, {"[0 0 2000 2000]", 792, 0, 0},
      {"[712 992 100 200]", 792, 0, 0}, {"[150 250 700 900]", 650, 50, 92},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cropBox);
    const fs::path source = MakeShiftedPdf(temp_.path(), 0, std::string("/CropBox ") + c.cropBox);
    QuickPdf pdf;
    int id = 0;
    ASSERT_FALSE(pdf.LoadFromFile(source.string(), id));
    ASSERT_FALSE(pdf.SelectPage(1));
    double height = 0;
    ASSERT_FALSE(pdf.PageHeight(height));
    EXPECT_DOUBLE_EQ(height, c.shownHeight);
    ASSERT_FALSE(pdf.SetTextMode(3));
    const Placed word{"Invoice", 120, c.shownHeight - 300, 90, 14};
    ASSERT_FALSE(pdf.DrawTextBox(word.left, word.top, word.width, word.height, word.text));
    const fs::path out = temp_.path() / "cropped.pdf";
    ASSERT_FALSE(pdf.SaveToFile(out.string()));
    ExpectAt(Words(out, 1), {word.text, word.left + c.left, word.top, word.width, word.height},
             c.shownHeight + c.down);
  }
}

// Drawn visibly, the text shows the embedded glyphs; the font is an
// embedded subset with a Unicode map.
TEST_F(TextBoxTest, VisibleTextDrawsTheEmbeddedGlyphs) {
  const fs::path source = temp_.path() / "page.pdf";
  MakePdf(source, 1, 612, 792);
  QuickPdf pdf;
  int id = 0;
  ASSERT_FALSE(pdf.LoadFromFile(source.string(), id));
  ASSERT_FALSE(pdf.SelectPage(1));
  ASSERT_FALSE(pdf.DrawTextBox(100, 400, 200, 30, "Ωmega Ж"));
  const fs::path out = temp_.path() / "visible.pdf";
  ASSERT_FALSE(pdf.SaveToFile(out.string()));
  EXPECT_TRUE(QpdfCheckPasses(out));
  EXPECT_NE(Rendered(out), Rendered(source));
  // Ink inside the box only: the page cropped to the box is not blank.
  const std::string ink =
      testsupport::CaptureShell("pdftoppm -r 72 -gray -x 100 -y 392 -W 200 -H 30 " + ShellQuote(out.string()) +
                                " | tail -c 6000 | tr -d '\\377' | wc -c");
  EXPECT_GT(std::stoi(ink), 100);
  const std::string fonts = testsupport::CaptureShell("pdffonts " + ShellQuote(out.string()));
  EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << fonts;
  EXPECT_TRUE(FindWord(Words(out, 1), "Ωmega"));
}

// Text drawn over two saves, on two pages: the second save's font carries
// the characters of both rounds.
TEST_F(TextBoxTest, LaterTextJoinsTheSameFont) {
  const fs::path path = temp_.path() / "two.pdf";
  MakePdf(path, 2, 612, 792);
  QuickPdf pdf;
  int id = 0;
  ASSERT_FALSE(pdf.LoadFromFile(path.string(), id));
  ASSERT_FALSE(pdf.SetTextMode(3));
  ASSERT_FALSE(pdf.SelectPage(2));
  ASSERT_FALSE(pdf.DrawTextBox(72, 500, 50, 12, "alpha"));
  ASSERT_FALSE(pdf.SaveToFile(path.string()));
  ASSERT_FALSE(pdf.SelectPage(1));
  ASSERT_FALSE(pdf.DrawTextBox(72, 500, 60, 12, "ζήτα"));
  ASSERT_FALSE(pdf.SelectPage(2));
  ASSERT_FALSE(pdf.DrawTextBox(72, 450, 50, 12, "omega"));
  ASSERT_FALSE(pdf.SaveToFile(path.string()));
  EXPECT_TRUE(QpdfCheckPasses(path));
  EXPECT_TRUE(FindWord(Words(path, 1), "ζήτα"));
  const std::vector<Word> second = Words(path, 2);
  EXPECT_TRUE(FindWord(second, "alpha"));
  EXPECT_TRUE(FindWord(second, "omega"));
  EXPECT_EQ(testsupport::CaptureShell("pdffonts " + ShellQuote(path.string()) + " | grep -c DejaVuSans"), "1\n");
}

TEST_F(TextBoxTest, BadArgumentsDrawNothing) {
  QuickPdf pdf;
  EXPECT_EQ(pdf.SelectPage(1), std::errc::bad_file_descriptor);
  EXPECT_EQ(pdf.DrawTextBox(0, 0, 10, 10, "x"), std::errc::bad_file_descriptor);
  const fs::path source = temp_.path() / "page.pdf";
  MakePdf(source, 1, 612, 792);
  int id = 0;
  ASSERT_FALSE(pdf.LoadFromFile(source.string(), id));
  EXPECT_EQ(pdf.DrawTextBox(72, 72, 10, 10, "x"), std::errc::invalid_argument) << "no page selected";
  EXPECT_EQ(pdf.SelectPage(2), std::errc::invalid_argument);
  EXPECT_EQ(pdf.SelectPage(0), std::errc::invalid_argument);
  ASSERT_FALSE(pdf.SelectPage(1));
  EXPECT_EQ(pdf.SetTextMode(8), std::errc::invalid_argument);
  EXPECT_EQ(pdf.SetTextMode(-1), std::errc::invalid_argument);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* why;
    double left, top, width, height;
    std::string text;
  };
  for (const Case& c :
       {Case{"NaN", nan, 72, 10, 10, "x"}, Case{"zero width", 72, 72, 0, 10, "x"},
        Case{"negative height", 72, 72, 10, -1, "x"}, Case{"far away", 1e9, 72, 10, 10, "x"},
        Case{"huge box", 72, 72, 1e9, 10, "x"}, Case{"cut UTF-8", 72, 72, 10, 10, "\xC3"},
        Case{"overlong UTF-8", 72, 72, 10, 10, "\xC0\xAF"}, Case{"surrogate", 72, 72, 10, 10, "\xED\xA0\x80"},
        Case{"too long", 72, 72, 10, 10, std::string(kMaxTextBoxBytes + 1, 'a')}}) {
    EXPECT_EQ(pdf.DrawTextBox(c.left, c.top, c.width, c.height, c.text), std::errc::invalid_argument) << c.why;
  }
  EXPECT_FALSE(pdf.DrawTextBox(72, 72, 10, 10, "")) << "an empty text is no error";
  EXPECT_FALSE(pdf.DrawTextBox(72, 72, 10, 10, std::string(kMaxTextBoxBytes, 'a')));
  const fs::path out = temp_.path() / "out.pdf";
  ASSERT_FALSE(pdf.SaveToFile(out.string()));
  EXPECT_TRUE(QpdfCheckPasses(out));
  // Redrawn pages are new pages: the old selection is gone with them.
  ASSERT_FALSE(pdf.ResizePages(595, 842, 1.0));
  EXPECT_EQ(pdf.SelectedPage(), 0);
  EXPECT_EQ(pdf.DrawTextBox(72, 72, 10, 10, "x"), std::errc::invalid_argument);
}

// A document's font holds at most 65535 distinct characters; the text that
// would pass that fails alone.
TEST_F(TextBoxTest, DistinctCharactersAreBounded) {
  const fs::path source = temp_.path() / "page.pdf";
  MakePdf(source, 1, 612, 792);
  QuickPdf pdf;
  int id = 0;
  ASSERT_FALSE(pdf.LoadFromFile(source.string(), id));
  ASSERT_FALSE(pdf.SelectPage(1));
  ASSERT_FALSE(pdf.SetTextMode(3));
  // Code points from U+10000 up, four UTF-8 bytes each, 4096 to a box.
  const auto chunk = [](char32_t first, size_t count) {
    std::string s;
    for (char32_t c = first; c < first + count; ++c) {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
  };
  char32_t next = 0x10000;
  for (int i = 0; i < 15; ++i, next += 4096) ASSERT_FALSE(pdf.DrawTextBox(72, 700, 500, 10, chunk(next, 4096)));
  // 61440 used: 4095 more fit, 4096 do not.
  EXPECT_EQ(pdf.DrawTextBox(72, 600, 500, 10, chunk(next, 4096)), std::errc::value_too_large);
  ASSERT_FALSE(pdf.DrawTextBox(72, 600, 500, 10, chunk(next, 4095)));
  EXPECT_EQ(pdf.DrawTextBox(72, 500, 50, 10, chunk(next + 4095, 1)), std::errc::value_too_large);
  ASSERT_FALSE(pdf.DrawTextBox(72, 500, 50, 10, chunk(0x10000, 8))) << "characters already there still draw";
  const fs::path out = temp_.path() / "full.pdf";
  ASSERT_FALSE(pdf.SaveToFile(out.string()));
  EXPECT_TRUE(QpdfCheckPasses(out));
}

}  // namespace
}  // namespace platform::quickpdf
