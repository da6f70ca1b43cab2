// Pages drawn from small fixtures: paths, fill modes, clips, the page's
// Rotate, saved states, Forms, images and what a drawing leaves behind (the
// rule list, vector records, the image reports and the page kind).
#include "engine/reader/PDFException.h"
#include "engine/reader/tests/RecordingErrorLog.h"
#include "engine/render/PDFRenderer.h"
#include "engine/render/tests/RenderFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace renderfixture;

namespace {

bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
    if (x - y > 8 || y - x > 8) {
      return false;
    }
  }
  return true;
}

TEST(Renderer, FillModesAndPaintingOperators) {
  // Two squares drawn the same way round: f* leaves the hole, f fills it.
  Drawing d(
      SmallPage("1 0 0 rg 10 10 80 80 re 30 30 40 40 re f* "
                "0 0 1 rg 110 10 80 80 re 130 30 40 40 re f "
                "0 0 1 RG 4 w 10 95 m 190 95 l S"));
  ASSERT_TRUE(d.opened);
  d.Draw();
  EXPECT_EQ(d.At(15, 50), kRed);
  EXPECT_EQ(d.At(50, 50), kWhite);
  EXPECT_EQ(d.At(150, 50), kBlue);
  EXPECT_EQ(d.At(100, 5), kBlue);  // the stroke at y 95, 4 wide
  EXPECT_EQ(d.At(100, 9), kWhite);
  EXPECT_EQ(d.At(100, 95), kWhite);
}

TEST(Renderer, CurvesFollowTheirOperators) {
  // A circle of radius 40 from four curves (c), and v and y forms.
  const std::string circle =
      "100 10 m 122 10 140 28 140 50 c 140 72 122 90 100 90 c "
      "78 90 60 72 60 50 c 60 28 78 10 100 10 c f ";
  Drawing d(SmallPage("1 0 0 rg " + circle + "0 0 1 rg 0 0 m 0 40 40 40 v 40 0 y f"));
  d.Draw();
  EXPECT_EQ(d.At(100, 50), kRed);
  EXPECT_EQ(d.At(68, 18), kWhite);  // inside the square around the circle, outside the circle
  EXPECT_EQ(d.At(10, 90), kBlue);
}

TEST(Renderer, ClipsByWindingAndEvenOddAndQRestoresThem) {
  const std::string squares = "10 10 80 80 re 30 30 40 40 re ";
  Drawing d(SmallPage("q " + squares +
                      "W* n 1 0 0 rg 0 0 100 100 re f Q "
                      "q 110 10 80 80 re 130 30 40 40 re W n 0 0 1 rg 100 0 100 100 re f Q "
                      "0 1 0 rg 0 0 5 5 re f"));
  d.Draw();
  EXPECT_EQ(d.At(15, 50), kRed);
  EXPECT_EQ(d.At(50, 50), kWhite);  // the even-odd hole
  EXPECT_EQ(d.At(5, 50), kWhite);
  EXPECT_EQ(d.At(150, 50), kBlue);  // winding keeps the middle
  EXPECT_EQ(d.At(195, 50), kWhite);
  EXPECT_EQ(d.At(2, 98), 0xFF00FF00u);  // after Q nothing clips
}

TEST(Renderer, ExtraRestoreIsIgnoredAndStateComesBack) {
  Drawing d(SmallPage("Q Q 1 0 0 rg q 0 0 1 rg 2 0 0 2 0 0 cm Q 0 0 10 10 re f"));
  d.Draw();
  EXPECT_EQ(d.At(5, 95), kRed);
  EXPECT_EQ(d.At(15, 85), kWhite);  // the cm inside q ... Q is gone
}

TEST(Renderer, RotatedPagesTurnTheDrawing) {
  // A red mark at the bottom left corner of the page box.
  struct Case {
    int rotate;
    int x, y;  // where the mark lands in the turned drawing
  };
  for (const Case& c : {Case{0, 5, 95}, Case{90, 5, 5}, Case{180, 195, 5}, Case{270, 95, 195}}) {
    Drawing d(SmallPage("1 0 0 rg 0 0 10 10 re f", "<< >>", c.rotate));
    const auto& bitmap = d.Draw();
    EXPECT_EQ(bitmap.Width(), c.rotate % 180 == 0 ? 200 : 100) << c.rotate;
    EXPECT_EQ(d.At(c.x, c.y), kRed) << c.rotate;
    EXPECT_EQ(d.At(50, 50), kWhite) << c.rotate;
  }
}

const std::string kFormResources = "<< /XObject << /F1 5 0 R >> >>";

TEST(Renderer, FormsDrawThroughTheirMatrixAndResources) {
  // The Form draws a unit square scaled by its Matrix, then its own image.
  const std::string form = pdffixture::Stream(
      "1 0 0 rg 0 0 1 1 re f", "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix [20 0 0 20 10 10]");
  Drawing d(SmallPage("/F1 Do 2 0 0 2 100 0 cm /F1 Do", kFormResources, 0, {form}));
  d.Draw();
  EXPECT_EQ(d.At(20, 80), kRed);
  EXPECT_EQ(d.At(5, 80), kWhite);
  EXPECT_EQ(d.At(140, 60), kRed);  // second drawing: scaled by 2 after moving 100 right
}

TEST(Renderer, AFormThatDrawsItselfStops) {
  const std::string form =
      pdffixture::Stream("1 0 0 rg 0 0 10 10 re f 1 0 0 1 1 1 cm /F1 Do",
                         "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /F1 5 0 R >> >>");
  Drawing d(SmallPage("/F1 Do", kFormResources, 0, {form}));
  d.Draw();
  EXPECT_EQ(d.At(5, 95), kRed);
  EXPECT_EQ(d.At(5 + kPDFMaxFormNesting - 1, 95 - kPDFMaxFormNesting + 1), kRed);
  EXPECT_EQ(d.At(10 + kPDFMaxFormNesting + 2, 100 - 10 - kPDFMaxFormNesting - 2), kWhite);
}

// An image XObject of w x h samples with its dictionary extras.
std::string Image(int w, int h, const std::string& samples, const std::string& extra) {
  return pdffixture::Stream(samples, "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                         std::to_string(h) + " " + extra);
}

TEST(Renderer, ImagesFillTheUnitSquareUprightAndMasksPaintTheFillColour) {
  // Top row red, blue; bottom row white, black (RGB, 8 bits).
  const std::string rgb("\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\x00\x00\x00", 12);
  // A 2 x 1 mask: left sample 0 (painted), right 1 (left alone).
  const std::string mask("\x40", 1);
  Drawing d(SmallPage(
      "q 80 0 0 80 10 10 cm /Im1 Do Q q 0 0 1 rg 80 0 0 40 110 10 cm /M Do Q",
      "<< /XObject << /Im1 5 0 R /M 6 0 R >> >>", 0,
      {Image(2, 2, rgb, "/ColorSpace /DeviceRGB /BitsPerComponent 8"), Image(2, 1, mask, "/ImageMask true")}));
  d.Draw(1, 72.0, false, false, false);
  EXPECT_TRUE(Near(d.At(20, 20), kRed));
  EXPECT_TRUE(Near(d.At(80, 20), kBlue));
  EXPECT_TRUE(Near(d.At(20, 80), kWhite));
  EXPECT_TRUE(Near(d.At(80, 80), 0xFF000000u));
  // Enlarged images are smoothed, so colours come within a few steps.
  EXPECT_TRUE(Near(d.At(130, 70), kBlue)) << std::hex << d.At(130, 70);
  EXPECT_TRUE(Near(d.At(170, 70), kWhite)) << std::hex << d.At(170, 70);
  EXPECT_EQ(d.renderer->CachedBitmaps(), 2u);
}

TEST(Renderer, DamagedFlateImagesDrawOnlyTheRowsTheyHold) {
  // A 20 x 20 black gray image over the page's middle (rows from the top,
  // at y 10 to 90). Stored zlib blocks: header, block header, samples.
  const std::string zlibStart("\x78\x01\x01\x90\x01\x6f\xfe", 7);
  const struct {
    const char* what;
    std::string data;
    uint32_t top, bottom;  // pixels in the image's upper and lower half
  } cases[] = {
      {"not zlib data at all", "these bytes were never deflated", kWhite, kWhite},
      {"the first ten rows, then the data ends", zlibStart + std::string(200, '\0'), 0xFF000000u, kWhite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingErrorLog errors;
    Drawing d(SmallPage("q 100 0 0 80 50 10 cm /Im Do Q", "<< /XObject << /Im 5 0 R >> >>", 0,
                        {Image(20, 20, c.data, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode")}));
    d.Draw(1, 72.0, false, false, false);
    EXPECT_TRUE(Near(d.At(100, 25), c.top)) << std::hex << d.At(100, 25);
    EXPECT_TRUE(Near(d.At(100, 75), c.bottom)) << std::hex << d.At(100, 75);
    ASSERT_EQ(errors.lines.size(), 1u);
    EXPECT_NE(errors.lines[0].find("Flate data of object 5 0 is damaged"), std::string::npos) << errors.lines[0];
  }
}

TEST(Renderer, IndexedImagesAndFillsLookTheirColoursUp) {
  const std::string palette = "[/Indexed /DeviceRGB 1 <ff0000 0000ff>]";
  Drawing d(SmallPage("q 100 0 0 50 0 50 cm /Im Do Q /P cs 1 sc 150 10 40 40 re f",
                      "<< /XObject << /Im 5 0 R >> /ColorSpace << /P " + palette + " >> >>", 0,
                      {Image(2, 1, std::string("\x00\x01", 2), "/ColorSpace " + palette + " /BitsPerComponent 8")}));
  d.Draw();
  EXPECT_TRUE(Near(d.At(20, 20), kRed)) << std::hex << d.At(20, 20);
  EXPECT_TRUE(Near(d.At(80, 20), kBlue)) << std::hex << d.At(80, 20);
  EXPECT_EQ(d.At(170, 70), kBlue);
}

// Two pages of 200 x 100 points; the second shows an inline image whose
// colour space is a name in the page's resources: left sample red, right
// sample green.
std::string InlineImageOnPageTwo() {
  return pdffixture::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 200 100] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 4 0 R >>",
      pdffixture::Stream("0 0 1 rg 10 10 20 20 re f"),
      "<< /Type /Page /Parent 2 0 R /Resources << /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <ff0000 00ff00>] >> >> "
      "/Contents 6 0 R >>",
      pdffixture::Stream("q 200 0 0 100 0 0 cm BI /W 2 /H 1 /BPC 8 /CS /CS0 /F /AHx ID 0001> EI Q"),
  });
}

TEST(Renderer, InlineImagesFindTheirNamedColourSpaceWhoeverInterpretsThePageFirst) {
  // The page drawn straight away, or first interpreted by the image-only
  // check the driver runs once the full page tree is there.
  for (const bool detectedFirst : {false, true}) {
    SCOPED_TRACE(detectedFirst);
    Drawing d(InlineImageOnPageTwo());
    ASSERT_TRUE(d.opened);
    if (detectedFirst) {
      d.creator->DetectImageOnly();
    }
    d.Draw(2);
    EXPECT_TRUE(Near(d.At(30, 50), kRed)) << std::hex << d.At(30, 50);
    EXPECT_TRUE(Near(d.At(170, 50), 0xFF00FF00u)) << std::hex << d.At(170, 50);
  }
}

TEST(Renderer, SkippedImagesAreNeitherMadeNorCounted) {
  const std::string gray(400, '\x00');
  Drawing d(SmallPage("q 80 0 0 80 10 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", 0,
                      {Image(20, 20, gray, "/ColorSpace /DeviceGray /BitsPerComponent 8")}));
  d.Draw(1, 72.0, true);
  EXPECT_EQ(d.At(50, 50), kWhite);
  EXPECT_EQ(d.renderer->CachedBitmaps(), 0u);
  d.Draw(1, 72.0, false);
  EXPECT_EQ(d.At(50, 50), 0xFF000000u);
  EXPECT_EQ(d.renderer->CachedBitmaps(), 1u);
}

// Draws image B while text is shown, as a Type 3 glyph with an image does,
// so B takes the image ordinal that A had in a drawing without it.
class C_ImageInText final : public I_PDF_TextPainter {
 public:
  void ShowText(C_PDF_Renderer& renderer, const S_PDF_DrawOp&) override {
    if (!active) {
      return;
    }
    renderer.ExecuteOp(S_PDF_DrawOp(PDF_OP_SAVE));
    S_PDF_DrawOp cm(PDF_OP_CONCAT);
    for (int slot = 1; slot <= 6; ++slot) {
      cm.SetNumber(slot, std::array<double, 6>{50, 0, 0, 50, 100, 0}[static_cast<size_t>(slot - 1)]);
    }
    renderer.ExecuteOp(cm);
    S_PDF_DrawOp draw(PDF_OP_XOBJECT);
    draw.SetName(1, "B");
    renderer.ExecuteOp(draw);
    renderer.ExecuteOp(S_PDF_DrawOp(PDF_OP_RESTORE));
  }
  void HandOver(C_PDF_Renderer&, I_PDF_PageLayout&) override {}
  bool active = false;
};

TEST(Renderer, CacheSlotsServeOnlyTheImageThatMadeThem) {
  const std::string black(1, '\x00'), red("\xFF\x00\x00", 3);
  Drawing d(SmallPage("BT /F1 12 Tf (x) Tj ET q 50 0 0 50 0 0 cm /A Do Q",
                      "<< /Font << /F1 7 0 R >> /XObject << /A 5 0 R /B 6 0 R >> >>", 0,
                      {Image(1, 1, black, "/ColorSpace /DeviceGray /BitsPerComponent 8"),
                       Image(1, 1, red, "/ColorSpace /DeviceRGB /BitsPerComponent 8"),
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  C_ImageInText painter;
  d.renderer->SetTextPainter(&painter);
  d.Draw();
  EXPECT_EQ(d.At(25, 75), 0xFF000000u);
  EXPECT_EQ(d.renderer->CachedBitmaps(), 1u);
  painter.active = true;
  d.Draw();
  EXPECT_EQ(d.At(125, 75), kRed);
  EXPECT_EQ(d.At(25, 75), 0xFF000000u);
  EXPECT_EQ(d.renderer->CachedBitmaps(), 2u);
}

TEST(Renderer, ImageReportsFollowSizeAndFormDepth) {
  const std::string gray21(21 * 21, '\x80'), gray20(20 * 20, '\x80');
  const std::string g = "/ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string inner =
      pdffixture::Stream("q 30 0 0 30 0 0 cm /Big Do Q", "/Type /XObject /Subtype /Form /BBox [0 0 100 100]");
  const std::string outer = pdffixture::Stream("/Inner Do", "/Type /XObject /Subtype /Form /BBox [0 0 100 100]");
  Drawing d(
      SmallPage("q 20.5 0 0 20.5 10 10 cm /Big Do Q q 40 0 0 40 50 10 cm /Small Do Q "
                "q 30 0 0 30 100 10 cm /Big Do Q /Outer Do",
                "<< /XObject << /Big 5 0 R /Small 6 0 R /Outer 7 0 R /Inner 8 0 R >> >>", 0,
                {Image(21, 21, gray21, g), Image(20, 20, gray20, g), outer, inner}));
  d.Draw();
  const C_PDF_PageItems* items = d.renderer->PageItems(1);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->items.size(), 2u);  // not the 20 x 20 one, not the one two Forms deep
  const S_PDF_LayoutChar& first = items->items[0];
  EXPECT_EQ(first.code, 80);
  EXPECT_TRUE(first.object);
  EXPECT_EQ(first.name, "Big");
  EXPECT_NEAR(first.x, 10.0, 0.01);
  EXPECT_NEAR(first.y, 90.0, 0.01);
  EXPECT_NEAR(first.width, 20.5, 0.01);
  EXPECT_EQ(first.orientation, 1);
  EXPECT_EQ(items->pageKind, 2);
  EXPECT_TRUE(items->collected);

  d.Draw();  // a second drawing reports nothing more
  EXPECT_EQ(d.renderer->PageItems(1)->items.size(), 2u);
}

// Stands in for the glyph painter: each shown string is one text item.
class C_TextItems final : public I_PDF_TextPainter {
 public:
  void ShowText(C_PDF_Renderer&, const S_PDF_DrawOp&) override { ++shown; }
  void HandOver(C_PDF_Renderer&, I_PDF_PageLayout& layout) override {
    for (int k = 0; k < shown; ++k) {
      S_PDF_LayoutChar item;
      item.code = 'A';
      layout.AddChar(item);
    }
    shown = 0;
  }
  int shown = 0;
};

TEST(Renderer, PageKindsFromWhatThePageShows) {
  const std::string gray(30 * 30, '\x80');
  const std::string g = "/ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string resources = "<< /Font << /F1 6 0 R >> /XObject << /Im 5 0 R >> >>";
  const std::string image = "q 50 0 0 50 10 10 cm /Im Do Q ";
  const std::string text = "BT /F1 12 Tf 10 80 Td (Hi) Tj ET ";
  struct Case {
    std::string content;
    int kind;
  };
  for (const Case& c :
       {Case{text, 1}, Case{image, 2}, Case{text + image, 3}, Case{"", 2}, Case{"BT (no font) Tj ET", 2}}) {
    Drawing d(SmallPage(c.content, resources, 0, {Image(30, 30, gray, g), font}));
    C_TextItems painter;
    d.renderer->SetTextPainter(&painter);
    d.Draw();
    EXPECT_EQ(d.renderer->PageItems(1)->pageKind, c.kind) << c.content;
  }
}

TEST(Renderer, RuleListTakesLongThinHorizontalsOnceWhetherOrNotThePageIsPainted) {
  // 612 points wide so rules can exceed 400 points; a path ended by n marks nothing.
  const std::string pdf = pdffixture::OnePage(
      "50 700 500 0 re S 50 696 500 0 re S 50 600 500 1 re f 300 50 m 300 750 l S 50 500 300 0 re S "
      "50 400 500 0 re n");
  // The painted drawing a writer makes, and the invisible one that collects
  // the page's items at 64 pixels per inch.
  const struct {
    double dpi;
    bool skipImages, noPaint;
  } drawings[] = {{72.0, false, false}, {64.0, true, true}};
  for (const auto& drawing : drawings) {
    SCOPED_TRACE(drawing.noPaint);
    Drawing d(pdf);
    d.Draw(1, drawing.dpi, drawing.skipImages, drawing.noPaint);
    const auto& rules = d.renderer->Marks(1).rules;
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_NEAR(rules[0][0], 50.0, 0.1);
    EXPECT_NEAR(rules[0][1], 550.0, 0.1);
    EXPECT_NEAR(rules[0][2], 92.0, 0.1);  // from the top
    EXPECT_NEAR(rules[1][2], 191.5, 0.1);
    d.Draw(1, drawing.dpi, drawing.skipImages, drawing.noPaint);
    EXPECT_EQ(d.renderer->Marks(1).rules.size(), 2u);  // emptied and made again
  }
}

TEST(Renderer, NoPaintClipsNothingAndPaintsNothing) {
  Drawing d(SmallPage("0 0 1 1 re W n 1 0 0 rg 0 0 200 100 re f"));
  d.Draw(1, 72.0, false, true);
  EXPECT_EQ(d.At(100, 50), kWhite);
  EXPECT_TRUE(d.renderer->Marks(1).rules.empty());
}

int TruncatedTwips(double pixels) { return static_cast<int>(pixels * 22.5); }

TEST(Renderer, VectorExportRecordsPathsInsteadOfPainting) {
  g_bVectorGraphicsExport = true;
  Drawing d(SmallPage("1 0 0 rg 10 10 20 20 re f 0 0 1 RG 10 50 m 60 50 l 60 70 l h S"));
  d.Draw();
  g_bVectorGraphicsExport = false;
  EXPECT_EQ(d.At(20, 80), kWhite);
  const auto& records = d.renderer->Marks(1).pathSegments;
  // Newest first: the stroke's two lines and the closing one, then the
  // fill's four vertices (the last one kind 3) and its box.
  ASSERT_EQ(records.size(), 3u + 4u + 1u);
  EXPECT_EQ(records.back().kind, 1);
  EXPECT_EQ(records.back().colour, 4);
  EXPECT_EQ(records[3].kind, 3);
  EXPECT_EQ(records[4].kind, 2);
  EXPECT_EQ(records[3].colour, 0x0000FF);  // COLORREF red
  EXPECT_EQ(records[0].kind, 0);
  EXPECT_EQ(records[0].colour, 0xFF0000);  // COLORREF blue
  // The closing line from the figure's start, in twips of 22.5 per device pixel.
  EXPECT_EQ(records[0].x1, TruncatedTwips(10));
  EXPECT_EQ(records[0].y1, TruncatedTwips(100 - 50));
}

// Two pages of 200 x 100 points; page 1 draws an image of 30 x 30 samples.
std::string TwoPages() {
  const std::string gray(30 * 30, '\x40');
  return pdffixture::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 200 100] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im 7 0 R >> >> /Contents 4 0 R >>",
      pdffixture::Stream("q 50 0 0 50 10 10 cm /Im Do Q"),
      "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 6 0 R >>",
      pdffixture::Stream("0 g 0 0 10 10 re f"),
      Image(30, 30, gray, "/ColorSpace /DeviceGray /BitsPerComponent 8"),
  });
}

TEST(Renderer, ImageCacheBelongsToOnePageAndOneReduction) {
  Drawing d(TwoPages());
  ASSERT_EQ(d.PageCount(), 2);
  d.Draw(1);
  EXPECT_EQ(d.renderer->CachedBitmaps(), 1u);
  d.Draw(1);
  EXPECT_EQ(d.renderer->CachedBitmaps(), 1u);
  d.Draw(2);
  EXPECT_EQ(d.renderer->CachedBitmaps(), 0u);
  d.Draw(1, 72.0, false, false, false);  // made again, unreduced
  EXPECT_EQ(d.renderer->CachedBitmaps(), 1u);
  EXPECT_TRUE(Near(d.At(30, 70), 0xFF404040u));
}

TEST(Renderer, MarkTokensCollectsSelectedPagesOnceWithoutPainting) {
  Drawing d(TwoPages());
  d.renderer->SetPageSelection({{1, true}, {2, false}});
  d.renderer->MarkTokens(nullptr);
  const C_PDF_PageItems* first = d.renderer->PageItems(1);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->collected);
  ASSERT_EQ(first->items.size(), 1u);  // the image, reported though not drawn
  EXPECT_NEAR(first->items[0].width, 50.0, 0.5);
  EXPECT_EQ(first->pageKind, 2);
  EXPECT_EQ(d.renderer->PageItems(2), nullptr);
  EXPECT_EQ(d.renderer->CachedBitmaps(), 0u);

  d.renderer->MarkTokens(nullptr);  // collected already: nothing more
  EXPECT_EQ(d.renderer->PageItems(1)->items.size(), 1u);
}

}  // namespace
