// Pages made by Ghostscript from small PostScript programs, drawn by the
// renderer into the page layout: the collected items hold the text pdftotext
// finds, split at the gutter between two columns, with repeated header lines
// and overprinted words kept once.
#include "engine/layout/PageLayout.h"
#include "engine/render/PDFResourceManager.h"
#include "testsupport/PdfFixture.h"
#include "engine/textdraw/tests/TextDrawerFixture.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drops blanks, line ends and the form feed pdftotext puts after a page, so that two texts compare
// by their characters and order alone, however each side spaces or breaks its lines.
std::string WithoutSpace(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') {
      out += c;
    }
  }
  return out;
}

// Narrows each 16-bit unit to one char, which is faithful only below 128; the texts in these tests
// stay in that range.
std::string Ascii(const std::u16string& text) { return std::string(text.begin(), text.end()); }

struct S_Made {
  std::string pdf;
  std::string pdftotext;  // -raw, in drawing order
};

// Both results are read into strings before the function returns, so callers need neither the
// temporary directory nor its files.
S_Made MakePdf(const std::string& postscript) {
  testsupport::TempDir dir("layoutpdf");
  testsupport::WriteFile(dir / "page.ps", "<< /PageSize [612 792] >> setpagedevice\n" + postscript);
  const std::string pdf = (dir / "page.pdf").string();
  // EXPECT rather than ASSERT, because gtest's fatal checks return without a value and cannot
  // stand in a function that returns one. After a failed run the lines below still execute.
  EXPECT_EQ(testsupport::RunShell(
                "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + testsupport::ShellQuote(pdf) + " " +
                testsupport::ShellQuote((dir / "page.ps").string()) + " >/dev/null 2>&1"),
            0);
  return {testsupport::ReadFile(pdf),
          testsupport::CaptureShell("pdftotext -raw " + testsupport::ShellQuote(pdf) + " -")};
}

// The items of page 1 after drawing it once with the page layout.
struct S_Collected {
  explicit S_Collected(const std::string& pdf) : drawing(pdf) {
    C_PDF_ResourceManager* manager = ResourceManagerOf(drawing.Document());
    // The provider has to be in place before Draw, since the layout is collected while the page is
    // drawn.
    drawing.renderer->SetLayoutProvider([manager](S_PDF_DisplayList& list) { return PageLayoutOf(list, manager); });
    drawing.Draw();
    // The cast gives null if the display list holds another kind of layout, so tests assert on
    // layout before calling Visible, which follows it unchecked. The pointer is borrowed from the
    // display list and must not be deleted here.
    layout = dynamic_cast<CPageLayout*>(drawing.creator->GetDisplayList(1)->layout.get());
  }
  [[nodiscard]] std::vector<const CTextLine*> Visible() const {
    std::vector<const CTextLine*> items;
    for (const CTextLine* item = layout->FirstItem(); item != nullptr; item = item->m_next) {
      if (item->m_isHidden == 0 && item->m_isObject == 0) {
        items.push_back(item);
      }
    }
    return items;
  }
  textdraw::GlyphDrawing drawing;
  CPageLayout* layout = nullptr;
};

TEST(LayoutFromPdf, TwoColumnsSplitAtTheirGutter) {
  // The left column ends 12 points before the right one starts: close
  // enough to join, were it not for the gutter the grid finds.
  std::string ps = "/Helvetica findfont 10 scalefont setfont\n";
  // Baselines run from 740 down to 740 - 15 x 39 = 155, so all forty lines fit on the page.
  for (int k = 0; k < 40; ++k) {
    const std::string y = std::to_string(740 - 15 * k);
    // Right-aligns the words at x = 290: stringwidth leaves width and height, pop drops the
    // height, and "290 exch sub" turns a width of 90 into a start at 200. The duplicated string
    // stays on the stack for show.
    ps += "(left words of line " + std::to_string(k) + ") dup stringwidth pop 290 exch sub " + y + " moveto show\n";
    ps += "302 " + y + " moveto (right column " + std::to_string(k) + " text) show\n";
  }
  ps += "showpage\n";
  const S_Made made = MakePdf(ps);
  S_Collected collected(made.pdf);
  ASSERT_NE(collected.layout, nullptr);
  EXPECT_TRUE(collected.layout->Collected());
  std::string ours;
  for (const CTextLine* item : collected.Visible()) {
    ours += Ascii(item->Text());
    // 296 is the middle of the gutter from 290 to 302; an item joined across it lies on neither
    // side and fails both tests.
    const bool left = item->m_right <= 296;
    const bool right = item->m_left >= 296;
    EXPECT_TRUE(left || right) << Ascii(item->Text()) << " " << item->m_left << ".." << item->m_right;
  }
  // Each line draws its left part and then its right part, and -raw keeps that order, so the items
  // must follow drawing order too and not run column by column.
  EXPECT_EQ(WithoutSpace(ours), WithoutSpace(made.pdftotext));
}

TEST(LayoutFromPdf, RepeatedHeaderAndOverprintedWordsAreKeptOnce) {
  // Two kinds of repeat: "Bold" comes again at once, 0.4 points to the right, while the header
  // returns at its exact place only after the body.
  const std::string ps =
      "/Helvetica findfont 12 scalefont setfont\n"
      "72 740 moveto (Quarterly Report) show\n"
      "72 700 moveto (First body line) show\n"
      "72 680 moveto (Bold) show 72.4 680 moveto (Bold) show\n"
      "72 660 moveto (Last body line) show\n"
      "72 740 moveto (Quarterly Report) show\n"
      "showpage\n";
  const S_Made made = MakePdf(ps);
  S_Collected collected(made.pdf);
  ASSERT_NE(collected.layout, nullptr);
  std::vector<std::string> texts;
  for (const CTextLine* item : collected.Visible()) {
    texts.push_back(Ascii(item->Text()));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Quarterly Report", "First body line", "Bold", "Last body line"}));
  // pdftotext finds the same body lines.
  for (const char* line : {"First body line", "Last body line", "Quarterly Report"}) {
    EXPECT_NE(made.pdftotext.find(line), std::string::npos) << line;
  }
  // Items carry whole-line geometry on their baseline.
  const auto items = collected.Visible();
  EXPECT_NEAR(items[1]->m_left, 72, 0.5);
  // PostScript measures y up from the page bottom, the layout down from the top, so baseline 700
  // becomes 92.
  EXPECT_NEAR(items[1]->m_bottom, 792 - 700, 0.5);
}

TEST(LayoutFromPdf, RowsOfATable) {
  std::string ps = "/Helvetica findfont 10 scalefont setfont\n";
  const char* amounts[] = {"1.00", "22.50", "333.75", "4,444.00", "55.10", "6.00"};
  int y = 700;
  for (const char* amount : amounts) {
    ps += "72 " + std::to_string(y) + " moveto (Item) show\n";
    // Amounts of different widths all end at x = 400, so their right edges line up and their left
    // edges do not.
    ps += "(" + std::string(amount) + ") dup stringwidth pop 400 exch sub " + std::to_string(y) + " moveto show\n";
    y -= 14;
  }
  ps += "showpage\n";
  const S_Made made = MakePdf(ps);
  S_Collected collected(made.pdf);
  ASSERT_NE(collected.layout, nullptr);
  // The rows are worked out on request, after drawing; RowList is read only after this call.
  collected.layout->AnalyseRows(nullptr);
  EXPECT_EQ(collected.layout->RowList()->Count(), 6);
  int numbers = 0;
  for (const CTextLine* item : collected.Visible()) {
    EXPECT_EQ(item->m_inPlainRow, 0);
    if (item->m_isNumeric != 0) {
      ++numbers;
      EXPECT_EQ(item->m_alignment, 3) << Ascii(item->Text());
    }
  }
  // Without this count the alignment check would pass unnoticed if no item were numeric.
  EXPECT_EQ(numbers, 6);
}

}  // namespace

namespace {

TEST(TextLineFinishWithFonts, DatesFontIdsAndSizes) {
  textdraw::GlyphDrawing d(pdffixture::OnePage(""));
  ASSERT_TRUE(d.opened);
  C_PDF_ResourceManager* manager = ResourceManagerOf(d.Document());
  const int ten = manager->GetOutputFontId(nullptr, 10.0, 0);
  const int twelve = manager->GetOutputFontId(nullptr, 12.0, 0);
  struct Case {
    std::u16string text;
    bool mixedFonts;
    bool date;
    int dateOrder;  // the document's hint afterwards
  };
  // 31 cannot be a month: in second place it agrees with the hint of 2 already set, in first place
  // it turns the hint to 3.
  const std::vector<Case> cases = {
      {u"Total", false, false, 2},
      {u"12/31/2024", false, true, 2},
      {u"31/12/2024", true, true, 3},
  };
  for (const Case& c : cases) {
    // All cases share one document and Finish may change its hints, so each case starts from the
    // same values.
    d.Document().dateOrderHint = 2;
    d.Document().yearWidthHint = 0;
    CTextLine line(10, 100, 10, 90);
    line.m_isHidden = 0;
    for (size_t k = 0; k < c.text.size(); ++k) {
      line.Append(c.text[k], c.mixedFonts && k == 0 ? twelve : ten);
    }
    // Append is given no width, so the pen is moved by hand; Finish takes the line's right edge
    // from it.
    line.m_penX = 80;
    line.Finish(false, manager);
    EXPECT_EQ(line.m_isDate != 0, c.date) << Ascii(c.text);
    EXPECT_EQ(d.Document().dateOrderHint, c.dateOrder) << Ascii(c.text);
    if (c.dateOrder == 3) {
      EXPECT_EQ(d.Document().yearWidthHint, 4);
    }
    EXPECT_EQ(line.m_fontId, c.mixedFonts ? 0 : ten);
    // For the mixed case, ten characters with the first at 12 points: (12 + 10 x 9) / 10 = 10.2.
    // Such a line has no single font, hence the id 0 above.
    const double mean = c.mixedFonts ? (12.0 + 10.0 * (c.text.size() - 1)) / c.text.size() : 10.0;
    EXPECT_NEAR(line.m_fontSize, mean, 1e-9);
  }
}

TEST(PageLayoutWithFonts, LargeInitialStandsApart) {
  textdraw::GlyphDrawing d(pdffixture::OnePage(""));
  C_PDF_ResourceManager* manager = ResourceManagerOf(d.Document());
  CPageLayout layout;
  layout.Init(1, 1, 1, 1, 1.0, 0, manager);
  // A 40-point initial followed by 10-point text right beside it.
  layout.AddChar(u'O', 50, 100, 28, 40, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0);
  // The initial starts at 50 and is 28 wide, so it ends exactly here; with no gap and a shared
  // baseline, only the difference in size can part the two items.
  float x = 78;
  for (char16_t ch : std::u16string(u"nce upon")) {
    layout.AddChar(ch, x, 100, 5, 10, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0);
    x += 5;
  }
  layout.FinishCollection(manager);
  std::vector<std::string> texts;
  for (const CTextLine* item = layout.FirstItem(); item != nullptr; item = item->m_next) {
    texts.push_back(Ascii(item->Text()));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"O", "nce upon"}));
}

}  // namespace
