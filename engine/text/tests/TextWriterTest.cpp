// The Text writer on PDFs made by Ghostscript and cairo: the
// words in pdftotext's order, byte-exact layout of small pages, page ranges,
// and the UTF-8 form of the cells.
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/reader/PDFPageTree.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFDisplayList.h"
#include "engine/render/PDFPageCollector.h"
#include "engine/text/EngineText.h"
#include "engine/text/TextWriter.h"
#include "testsupport/TestSupport.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits at white space, which takes in the form feeds pdftotext puts between pages. The
// byte-order mark is no white space and sticks to the first word, so it is cut off there, or
// dropped when it stands alone. Both sides of a comparison can thus go through here.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) {
    if (word != "\xEF\xBB\xBF") {
      words.push_back(word.rfind("\xEF\xBB\xBF", 0) == 0 ? word.substr(3) : word);
    }
  }
  return words;
}

// Each call overwrites page.ps and page.pdf in dir, so a test that needs two documents at once
// needs two directories.
std::string PdfFromPostScript(const testsupport::TempDir& dir, const std::string& postscript) {
  testsupport::WriteFile(dir / "page.ps", "<< /PageSize [612 792] >> setpagedevice\n" + postscript);
  const std::string pdf = (dir / "page.pdf").string();
  // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot stand in a
  // function that gives a string.
  EXPECT_EQ(testsupport::RunShell(
                "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + testsupport::ShellQuote(pdf) + " " +
                testsupport::ShellQuote((dir / "page.ps").string()) + " >/dev/null 2>&1"),
            0);
  return pdf;
}

// Opens the document anew each time, so no selection or layout of one range reaches the next.
std::string EngineText(const std::string& pdf, const std::string& range = "") {
  C_PDF_Document document{MakeResourceManager};
  EXPECT_TRUE(document.Open(pdf)) << pdf;
  return DocumentText(document, range);
}

std::string PopplerText(const std::string& pdf) {
  return testsupport::CaptureShell("pdftotext -layout " + testsupport::ShellQuote(pdf) + " -");
}

// Five pages, each with its number as its only word.
std::string NumberedPages(const testsupport::TempDir& dir) {
  std::string ps = "/Helvetica findfont 12 scalefont setfont\n";
  for (int p = 1; p <= 5; ++p) {
    ps += "72 700 moveto (page" + std::to_string(p) + ") show showpage\n";
  }
  return PdfFromPostScript(dir, ps);
}

}  // namespace

// The text starts 72 points from the left edge, yet no space comes before it: the first column
// begins at position 0.
TEST(TextWriter, OneLinePageIsByteExact) {
  testsupport::TempDir dir("textwriter");
  const std::string pdf = PdfFromPostScript(dir,
                                            "/Helvetica findfont 12 scalefont setfont\n"
                                            "72 700 moveto (Hello world) show showpage\n");
  // BOM, the row, the page's five line breaks and the closing one, all CR LF.
  EXPECT_EQ(EngineText(pdf), "\xEF\xBB\xBFHello world\r\n\r\n\r\n\r\n\r\n\r\n");
}

TEST(TextWriter, TableCellsKeepTheirColumnOffsets) {
  testsupport::TempDir dir("textwriter");
  // Three rows of three cells, 150 points apart: the widest cell of a
  // column sets the next column's start (width + 3).
  std::string ps = "/Helvetica findfont 10 scalefont setfont\n";
  const char* cells[3][3] = {{"Name", "Qty", "Price"}, {"Apples", "12", "3.50"}, {"Kiwi", "7", "10.25"}};
  // PostScript's y axis points up, so 700 - 20 * r puts later rows lower on the page.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      ps += std::to_string(72 + 150 * c) + " " + std::to_string(700 - 20 * r) + " moveto (" + cells[r][c] + ") show\n";
    }
  }
  const std::string text = EngineText(PdfFromPostScript(dir, ps + "showpage\n"));
  // "Apples" is 6 wide, so column 2 starts at 6 + 3 = 9; "Qty" is 3 wide, so column 3 starts at 9
  // + 3 + 3 = 15.
  EXPECT_EQ(text,
            "\xEF\xBB\xBF"
            "Name     Qty   Price\r\n"
            "Apples   12    3.50\r\n"
            "Kiwi     7     10.25\r\n\r\n\r\n\r\n\r\n\r\n");
}

// Compares words and their order only, as the two programs space their lines differently. The font
// changes with each line, and the last of the 30 lines stands at 720 - 22 * 29 = 82, still on the
// page.
TEST(TextWriter, WordsFollowPdftotextOnGhostscriptPages) {
  testsupport::TempDir dir("textwriter");
  std::string ps;
  const char* fonts[] = {"Helvetica", "Times-Roman", "Courier", "Helvetica-Bold"};
  for (int page = 0; page < 3; ++page) {
    for (int line = 0; line < 30; ++line) {
      ps += std::string("/") + fonts[(page + line) % 4] + " findfont 11 scalefont setfont\n";
      ps += "72 " + std::to_string(720 - 22 * line) + " moveto (line " + std::to_string(line) + " of page " +
            std::to_string(page + 1) + " with some words in it) show\n";
    }
    ps += "showpage\n";
  }
  const std::string pdf = PdfFromPostScript(dir, ps);
  EXPECT_EQ(Words(EngineText(pdf)), Words(PopplerText(pdf)));
}

// The same comparison on a PDF from another producer, with embedded TrueType faces. Cairo's y axis
// points down, so the lines run from 60 to 60 + 24 * 28 = 732 on a page 842 high.
TEST(TextWriter, WordsFollowPdftotextOnCairoPages) {
  testsupport::TempDir dir("textwriter");
  const std::string pdf = (dir / "cairo.pdf").string();
  {
    cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), 595, 842);
    cairo_t* cr = cairo_create(surface);
    // Faces from their files: cairo's font look-up by name would go through
    // fontconfig, which keeps allocations past the test.
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    std::vector<FT_Face> ftFaces;
    std::vector<cairo_font_face_t*> faces;
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf"}) {
      FT_Face face = nullptr;
      const std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + file;
      ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0) << path;
      ftFaces.push_back(face);
      faces.push_back(cairo_ft_font_face_create_for_ft_face(face, 0));
    }
    for (int page = 0; page < 2; ++page) {
      for (int line = 0; line < 25; ++line) {
        cairo_set_font_face(cr, faces[static_cast<size_t>(line % 3)]);
        cairo_set_font_size(cr, 11);
        cairo_move_to(cr, 60, 60 + line * 28);
        const std::string text =
            "cairo line " + std::to_string(line) + " on page " + std::to_string(page + 1) + " says hello to the reader";
        cairo_show_text(cr, text.c_str());
      }
      cairo_show_page(cr);
    }
    // The order matters. Destroying the surface finishes the PDF file, which is read further down.
    // Cairo's faces use the FreeType faces and its caches may still hold them, so the cairo faces
    // go first, then the static data, then the FreeType faces, and the library last.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    for (cairo_font_face_t* face : faces) {
      cairo_font_face_destroy(face);
    }
    cairo_debug_reset_static_data();
    for (FT_Face face : ftFaces) {
      FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
  }
  EXPECT_EQ(Words(EngineText(pdf)), Words(PopplerText(pdf)));
}

TEST(TextWriter, RangeSelectsItsPagesOnly) {
  testsupport::TempDir dir("textwriter");
  const std::string pdf = NumberedPages(dir);
  // "2-100" is cut at page 5, "5-3" adds nothing but leaves 4 valid, the dash of "-5" ends no
  // number and is passed over, and "4,4" keeps a single entry, so the page comes out once.
  const struct {
    const char* range;
    std::vector<std::string> words;
  } cases[] = {
      {"3", {"page3"}},
      {"1,3-5", {"page1", "page3", "page4", "page5"}},
      {"2-100", {"page2", "page3", "page4", "page5"}},
      {"5-3,4", {"page4"}},
      {"-5", {"page5"}},
      {"4,4", {"page4"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Words(EngineText(pdf, c.range)), c.words) << c.range;
  }
}

TEST(TextWriter, InvalidRangesFail) {
  testsupport::TempDir dir("textwriter");
  const std::string pdf = NumberedPages(dir);
  // Each fails for its own reason: 0 and 6 lie outside the five pages, "abc" holds no number, 5-3
  // runs backwards, 1-3-5 has a second dash, and the last has twelve digits, one more than
  // allowed.
  for (const char* range : {"0", "6", "abc", "5-3", "1-3-5", "123456789012"}) {
    EXPECT_THROW((void)EngineText(pdf, range), C_PDF_Exception) << range;
  }
}

// With no cell written the page's five breaks are left out, and only the closing one follows the
// mark.
TEST(TextWriter, EmptyPageGivesTheByteOrderMarkAndOneLineBreak) {
  testsupport::TempDir dir("textwriter");
  EXPECT_EQ(EngineText(PdfFromPostScript(dir, "showpage\n")), "\xEF\xBB\xBF\r\n");
}

TEST(TextWriter, Utf8OfCellText) {
  // The cases take one, two, three and four bytes, then a lone surrogate, which becomes U+FFFD (EF
  // BF BD), and empty text. The surrogate is built from its number because a string literal cannot
  // name it.
  const struct {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"A", "A"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},  // one 4-byte sequence, not two halves
      {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
      {u"", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    std::vector<int> map;
    // Every unit carries the same value, so the check is that the map has exactly one entry for
    // each output byte; which half of a pair a byte came from is not told apart.
    std::vector<int> ids(c.text.size(), 7);
    Utf16ToUtf8WithMap(c.text, ids.data(), out, &map);
    EXPECT_EQ(out, c.utf8);
    EXPECT_EQ(map, std::vector<int>(c.utf8.size(), 7));
  }
}

TEST(TextWriter, UnwritableOutputFailsWithAnException) {
  testsupport::TempDir dir("textwriter");
  // A null creator makes Convert give just the mark and a line break, so the exception can only
  // come from writing into a directory that does not exist.
  EXPECT_THROW(CTextWriter((dir / "missing" / "out.txt").string(), nullptr, nullptr, nullptr), C_PDF_Exception);
}

// Pages drawn for a job whose writers draw no pictures keep their collected
// items but not their operations; with pictures wanted the operations stay.
// The last writer frees each page it took, but for the first page and the
// page the renderer drew last.
TEST(TextWriter, PagesLoseWhatNoLaterStepNeeds) {
  testsupport::TempDir dir("textwriter");
  const std::string pdf = NumberedPages(dir);
  for (const bool pictures : {false, true}) {
    C_PDF_Document document{MakeResourceManager};
    ASSERT_TRUE(document.Open(pdf));
    document.BuildPageTree(false);
    // Set by hand from the page tree, which must be built first, because this test draws the pages
    // itself and does not go through DocumentText.
    document.pageCount = document.PageTree()->PageCount();
    CEngineDrawing drawing(document);
    drawing.SetPicturesWanted(pictures);
    // Drawn in rising order, which makes page 5 the one the renderer drew last; the checks at the
    // end depend on that.
    for (int p = 1; p <= document.pageCount; ++p) {
      C_PDF_PageSource* page = document.GetPage(p, false);
      ASSERT_NE(page, nullptr);
      drawing.DrawPage(*page, 544, 704);
    }
    C_PDF_Creator& creator = *drawing.Creator();
    for (int p = 1; p <= 5; ++p) {
      const S_PDF_DisplayList* list = creator.CachedList(p);
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->ops.empty(), !pictures) << "page " << p;
      ASSERT_NE(list->layout, nullptr);
      EXPECT_TRUE(list->layout->Collected());
    }
    // Pages are released only in the run without pictures. No selection is marked here, yet all
    // five words are expected, so collected items must start out selected.
    const std::string text = CTextWriter::Convert(&creator, &document, drawing.Renderer(), !pictures);
    EXPECT_EQ(Words(text), (std::vector<std::string>{"page1", "page2", "page3", "page4", "page5"}));
    // Without pictures, pages 2 to 4 are freed as they are taken, which leaves the lists of pages
    // 1 and 5.
    EXPECT_EQ(creator.CachedLists(), pictures ? 5u : 2u);
    if (!pictures) {
      EXPECT_NE(creator.CachedList(1), nullptr);
      EXPECT_NE(creator.CachedList(5), nullptr);
    }
  }
}
