// Glyph runs of drawn text against the word boxes pdftotext finds in the
// same files, and the glyphs painted onto the page.
#include "engine/fonts/tests/MixedFontsPdf.h"
#include "testsupport/PdfFixture.h"
#include "engine/textdraw/tests/TextDrawerFixture.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

using textdraw::GlyphDrawing;

struct S_Word {
  double xMin, yMin, xMax, yMax;
  std::string text;
};

std::vector<S_Word> PdftotextWords(const std::string& pdf) {
  testsupport::TempDir dir("textdraw");
  testsupport::WriteFile(dir / "page.pdf", pdf);
  const std::string html =
      testsupport::CaptureShell("pdftotext -bbox " + testsupport::ShellQuote((dir / "page.pdf").string()) + " -");
  std::vector<S_Word> words;
  const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    words.push_back({std::atof(m[1].str().c_str()), std::atof(m[2].str().c_str()), std::atof(m[3].str().c_str()),
                     std::atof(m[4].str().c_str()), m[5].str()});
  }
  return words;
}

const std::string kHelvetica = "<< /Font << /F1 5 0 R >> >>";
const std::string kHelveticaFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

std::string PageWith(const std::string& content, int rotate = 0) {
  return pdffixture::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Rotate " + std::to_string(rotate) + " /Resources " + kHelvetica +
          " /Contents 4 0 R >>",
      pdffixture::Stream(content),
      kHelveticaFont,
  });
}

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (size_t k = 0; k < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[k]);
    const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t v = extra == 0 ? c : c & (0x3F >> extra);
    for (int j = 1; j <= extra && k + static_cast<size_t>(j) < utf8.size(); ++j) {
      v = (v << 6) | (static_cast<unsigned char>(utf8[k + static_cast<size_t>(j)]) & 0x3F);
    }
    out.push_back(static_cast<char16_t>(v));
    k += static_cast<size_t>(extra) + 1;
  }
  return out;
}

enum class E_Check { Edges, LeftEdge, Inside };

// Every word pdftotext finds is a sequence of runs of the same letters:
// horizontal words start where the word starts (and end where it ends, for
// Edges) with the baseline inside the box; turned words keep every origin
// inside the box. Words in skip are left out.
void ExpectRunsAtWords(const std::string& pdf, E_Check check, const std::string& skip = "") {
  GlyphDrawing d(pdf);
  ASSERT_TRUE(d.opened);
  d.Draw();
  const auto& runs = d.renderer->PageItems(1)->items;
  const std::vector<S_Word> words = PdftotextWords(pdf);
  ASSERT_FALSE(words.empty());
  size_t cursor = 0;
  for (const S_Word& w : words) {
    if (w.text == skip) {
      continue;
    }
    const std::u16string text = Utf16(w.text);
    bool found = false;
    for (size_t k = cursor; k + text.size() <= runs.size() && !found; ++k) {
      bool same = true;
      for (size_t j = 0; j < text.size() && same; ++j) {
        same = runs[k + j].code == text[j];
      }
      if (!same) {
        continue;
      }
      found = true;
      cursor = k + text.size();
      const auto& first = runs[k];
      const auto& last = runs[cursor - 1];
      if (check == E_Check::Inside) {
        for (size_t j = k; j < cursor; ++j) {
          EXPECT_GE(runs[j].x, w.xMin - 1.0) << w.text;
          EXPECT_LE(runs[j].x, w.xMax + 1.0) << w.text;
          EXPECT_GE(runs[j].y, w.yMin - 1.0) << w.text;
          EXPECT_LE(runs[j].y, w.yMax + 1.0) << w.text;
        }
        continue;
      }
      EXPECT_NEAR(first.x, w.xMin, 1.0) << w.text;
      EXPECT_GE(first.y, w.yMin - 1.0) << w.text;
      EXPECT_LE(first.y, w.yMax + 1.0) << w.text;
      if (check == E_Check::Edges) {
        EXPECT_NEAR(last.x + last.width, w.xMax, 1.0) << w.text;
      }
    }
    EXPECT_TRUE(found) << w.text;
  }
}

TEST(TextDrawer, RunsMatchPdftotextWordBoxes) {
  struct Case {
    const char* name;
    std::string content;
    int rotate;
    E_Check check;
  };
  const std::vector<Case> cases = {
      {"plain", "BT /F1 12 Tf 72 700 Td (Hello world) Tj 0 -20 Td (Second line) Tj ET", 0, E_Check::Edges},
      {"TJ kerning", "BT /F1 20 Tf 72 600 Td [(AB) -500 (C) 250 (DE)] TJ ET", 0, E_Check::LeftEdge},
      {"TJ opening with a gap", "BT /F1 12 Tf 72 650 Td (Chapter) Tj [-1000 (one)] TJ [-500] TJ [(two)] TJ ET", 0,
       E_Check::Edges},
      {"Tz 50", "BT /F1 16 Tf 50 Tz 72 500 Td (Narrow text) Tj ET", 0, E_Check::LeftEdge},
      {"Tr 3", "BT /F1 14 Tf 3 Tr 72 400 Td (Invisible words) Tj ET", 0, E_Check::Edges},
      {"rise and spacing", "BT /F1 12 Tf 2 Tc 72 300 Td (Spaced) Tj 5 Ts ( up) Tj ET", 0, E_Check::LeftEdge},
      {"Rotate 90", "BT /F1 12 Tf 72 700 Td (Turned page) Tj ET", 90, E_Check::Inside},
      {"Rotate 270", "BT /F1 12 Tf 72 700 Td (Other way) Tj ET", 270, E_Check::Inside},
      {"rotated text", "BT /F1 12 Tf 0 1 -1 0 300 300 Tm (Upwards) Tj ET", 0, E_Check::Inside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRunsAtWords(PageWith(c.content, c.rotate), c.check);
  }
}

TEST(TextDrawer, Type0FontRunsMatchPdftotext) {
  fonttest::ProgramFolder folder(true);
  // pdftotext reads the Dingbats byte as its check mark; the runs keep the code.
  ExpectRunsAtWords(fonttest::MixedFontsPdf(), E_Check::Edges, "\xE2\x9C\x94");
}

TEST(TextDrawer, KerningShrinksTheAdvanceButNotTheRun) {
  GlyphDrawing plain(PageWith("BT /F1 20 Tf 72 600 Td [(AB) (C)] TJ ET"));
  GlyphDrawing kerned(PageWith("BT /F1 20 Tf 72 600 Td [(AB) -500 (C)] TJ [-250 (A)] TJ ET"));
  plain.Draw();
  kerned.Draw();
  const auto& p = plain.renderer->PageItems(1)->items;
  const auto& k = kerned.renderer->PageItems(1)->items;
  ASSERT_EQ(p.size(), 3u);
  ASSERT_EQ(k.size(), 4u);  // the leading number draws nothing
  EXPECT_NEAR(k[1].width, p[1].width, 1e-6);
  EXPECT_NEAR(k[2].x - p[2].x, 0.5 * 20, 1e-3);  // 500/1000 x 20 points further right
}

// The run reaches as far as the glyph advances: with Tz 50 both halve, so
// the glyphs of a word still touch.
TEST(TextDrawer, HorizontalScalingEntersTheRunWidthOnce) {
  GlyphDrawing full(PageWith("BT /F1 20 Tf 72 600 Td (WW) Tj ET"));
  GlyphDrawing half(PageWith("BT /F1 20 Tf 50 Tz 72 600 Td (WW) Tj ET"));
  full.Draw();
  half.Draw();
  const auto& f = full.renderer->PageItems(1)->items;
  const auto& h = half.renderer->PageItems(1)->items;
  ASSERT_EQ(f.size(), 2u);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_NEAR(h[0].width * 2, f[0].width, 1e-3);
  EXPECT_NEAR((h[1].x - h[0].x) * 2, f[1].x - f[0].x, 1e-3);
  EXPECT_NEAR(h[0].x + h[0].width, h[1].x, 1e-3);
  EXPECT_NEAR(h[0].height, f[0].height, 1e-3);  // the glyphs are no lower
}

TEST(TextDrawer, GlyphsOutsideThePageMakeNoRuns) {
  GlyphDrawing d(
      PageWith("BT /F1 12 Tf -50 700 Td (Left) Tj 72 900 Td (Above) Tj ET "
               "BT /F1 12 Tf 700 700 Td (Right) Tj ET BT /F1 12 Tf 100 100 Td (In) Tj ET"));
  d.Draw();
  std::string text;
  for (const auto& run : d.renderer->PageItems(1)->items) {
    text += static_cast<char>(run.code);
  }
  EXPECT_EQ(text, "In");
}

TEST(TextDrawer, HugeSizesAndScalesDrawWithoutFailing) {
  GlyphDrawing d(
      PageWith("BT /F1 100000000000000000000.0 Tf 72 700 Td (Huge) Tj ET "
               "BT /F1 12 Tf 1000000000.0 Tz 72 600 Td (Wide) Tj ET "
               "BT /F1 12 Tf 0 Tz 72 500 Td (Zero) Tj ET "
               "BT /F1 12 Tf 100000000000000000000.0 0 0 1 -500 400 Tm (Far) Tj ET"));
  d.Draw();
  d.renderer->SetLayoutProvider(nullptr);
  EXPECT_TRUE(d.renderer->PageItems(1)->collected);
}

TEST(TextDrawer, MatrixWithoutAScaleEntryOnATurnedPagePlacesNothing) {
  // On a Rotate 270 page this matrix leaves the entry that would carry
  // the scale at zero: its text is skipped, the rest of the page is not.
  GlyphDrawing d(
      PageWith("q 1 1 1 0 0 0 cm BT /F1 12 Tf 72 100 Td (Skewed) Tj ET Q "
               "BT /F1 12 Tf 72 700 Td (Kept) Tj ET",
               270));
  d.Draw();
  std::string text;
  for (const auto& run : d.renderer->PageItems(1)->items) {
    text += static_cast<char>(run.code);
  }
  EXPECT_EQ(text, "Kept");
}

// A page showing "aa" in a Type 3 font whose glyph fills its whole em.
std::string Type3BoxPage(const std::string& content) {
  return pdffixture::OnePage(content, "<< /Font << /F1 5 0 R >> >>",
                             {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] "
                              "/Encoding << /Differences [97 /box] >> /FirstChar 97 /LastChar 97 /Widths [100] "
                              "/CharProcs << /box 6 0 R >> >>",
                              pdffixture::Stream("100 0 d0 0 0 100 100 re f")});
}

// Glyphs of installed faces and Type 3 glyph procedures alike.
TEST(TextDrawer, VisibleTextPaintsAndInvisibleTextDoesNot) {
  auto darkPixels = [](const std::string& pdf) {
    GlyphDrawing d(pdf);
    platform::gdiplus::Bitmap& page = d.Draw();
    int dark = 0;
    for (int y = 50; y < 100; ++y) {
      for (int x = 70; x < 140; ++x) {
        dark += (page.GetPixel(x, y) & 0xFF) < 128 ? 1 : 0;
      }
    }
    return dark;
  };
  EXPECT_GT(darkPixels(PageWith("BT /F1 40 Tf 0 Tr 72 700 Td (HH) Tj ET")), 200);
  EXPECT_EQ(darkPixels(PageWith("BT /F1 40 Tf 3 Tr 72 700 Td (HH) Tj ET")), 0);
  // The filled boxes cover far more than the strokes of letters.
  EXPECT_GT(darkPixels(Type3BoxPage("BT /F1 40 Tf 0 Tr 72 700 Td (aa) Tj ET")), 1000);
  EXPECT_EQ(darkPixels(Type3BoxPage("BT /F1 40 Tf 3 Tr 72 700 Td (aa) Tj ET")), 0);
}

// A page in a vertical Type 0 font over Helvetica, its codes the ASCII
// codes in two bytes.
std::string VerticalPage(const std::string& content) {
  return pdffixture::OnePage(
      content, "<< /Font << /F2 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-V /DescendantFonts [6 0 R] "
       "/ToUnicode 7 0 R >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) /Ordering "
       "(Identity) /Supplement 0 >> /DW 1000 >>",
       pdffixture::Stream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> "
                          "<FFFF> endcodespacerange 1 beginbfrange <0020> <007E> <0020> endbfrange endcmap end end")});
}

// Written vertically, a text array's number moves the next glyph down the
// column by its value (a negative one up): glyphs are painted and
// collected where each glyph shown on its own at that place is.
TEST(TextDrawer, VerticalArrayNumbersMoveAlongTheColumn) {
  // At 20 points: -200 steps 16 points down instead of 20, 500 steps 30.
  GlyphDrawing shown(VerticalPage("BT /F2 20 Tf 300 700 Td [<0048> -200 <0065> -200 <006C> 500 <006F>] TJ ET"));
  std::string placed;
  const std::pair<const char*, int> glyphs[] = {{"0048", 700}, {"0065", 684}, {"006C", 668}, {"006F", 638}};
  for (const auto& [code, y] : glyphs) {
    placed += "BT /F2 20 Tf 1 0 0 1 300 " + std::to_string(y) + " Tm <" + code + "> Tj ET ";
  }
  GlyphDrawing single(VerticalPage(placed));
  const platform::gdiplus::Bitmap& a = shown.Draw();
  const platform::gdiplus::Bitmap& b = single.Draw();
  const auto& runs = shown.renderer->PageItems(1)->items;
  const auto& expected = single.renderer->PageItems(1)->items;
  ASSERT_EQ(runs.size(), 4u);
  ASSERT_EQ(expected.size(), 4u);
  for (size_t k = 0; k < runs.size(); ++k) {
    EXPECT_EQ(runs[k].code, expected[k].code);
    EXPECT_NEAR(runs[k].x, expected[k].x, 1e-3) << k;
    EXPECT_NEAR(runs[k].y, expected[k].y, 1e-3) << k;
  }
  int dark = 0;
  int differ = 0;
  for (int y = 40; y < 200; ++y) {
    for (int x = 250; x < 350; ++x) {
      dark += (a.GetPixel(x, y) & 0xFF) < 128 ? 1 : 0;
      differ += a.GetPixel(x, y) != b.GetPixel(x, y) ? 1 : 0;
    }
  }
  EXPECT_GT(dark, 100);  // the glyphs are painted at all
  EXPECT_EQ(differ, 0);
}

TEST(TextDrawer, RunsAreCollectedOnlyOnTheFirstDrawing) {
  GlyphDrawing d(PageWith("BT /F1 12 Tf 72 700 Td (Once) Tj ET"));
  d.Draw();
  d.Draw();
  EXPECT_EQ(d.renderer->PageItems(1)->items.size(), 4u);
  EXPECT_TRUE(d.drawer->Runs().empty());
}

}  // namespace
