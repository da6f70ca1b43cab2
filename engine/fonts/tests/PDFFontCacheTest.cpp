// Fonts loaded from documents and drawn with FreeType: installed faces for
// fonts without programs, embedded programs, the ZapfDingbats file, Type0
// fonts with ToUnicode maps and Type 3 glyph procedures. Text is compared
// with pdftotext's; glyph boxes with the faces' known metrics.
#include "engine/fonts/PDFType3Font.h"
#include "engine/fonts/tests/FontTestDocument.h"
#include "engine/fonts/tests/MixedFontsPdf.h"
#include "engine/reader/PDFException.h"
#include "testsupport/PdfFixture.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using fonttest::kFixtures;
using fonttest::MixedFontsPdf;
using fonttest::ProgramFolder;
using fonttest::WithoutSpace;

// Member order matters here: the program folder is built before the document and destroyed after
// it, so QUORBIS_SYSTEM_DIR points at the private folder for as long as the document and its font
// cache live.
class FontCacheTest : public ::testing::Test {
 protected:
  ProgramFolder m_programFolder{true};
  fonttest::FontDocument m_document;
};

// The text check runs first and loads the fonts on the way, because PageText calls Font at each
// Tf. The last two letters come from the codes 0x0141 and 0x0241 of F4, which its ToUnicode map
// turns into 'A' and 'B'.
TEST_F(FontCacheTest, MixedFontsGiveTheTextAndFaceNamesTheWritersSee) {
  m_document.Open(MixedFontsPdf());
  // ZapfDingbats keeps its byte codes, which its Windows face draws.
  EXPECT_EQ(WithoutSpace(m_document.PageText()), "BoldArial4AB");

  // Two names are checked for each font: the Windows name kept on the record, and the family of
  // the face FreeType really opened. They differ where a metric-compatible face takes the place of
  // the Windows one, as Liberation Sans does for Arial.
  const struct {
    const char* resource;
    const char* face;
    bool exact;
    const char* drawnBy;  // FreeType's family name of the face that draws
  } cases[] = {
      {"F1", "Arial Bold", true, "Liberation Sans"},
      {"F2", "Arial Bold", true, "Liberation Sans"},
      {"F3", "ZVK/ZapfDingbats", true, "D050000L"},
      {"F4", "DejaVu Sans", true, "DejaVu Sans"},
  };
  for (const auto& c : cases) {
    C_PDF_LoadedFont* font = m_document.Font(c.resource);
    ASSERT_NE(font, nullptr) << c.resource;
    EXPECT_EQ(m_document.Record(c.resource)->windowsFaceName, c.face) << c.resource;
    EXPECT_EQ(m_document.Record(c.resource)->exactMapping, c.exact) << c.resource;
    ASSERT_NE(font->face, nullptr) << c.resource;
    EXPECT_EQ(std::string(font->face->family_name), c.drawnBy) << c.resource;
  }
}

TEST_F(FontCacheTest, CapitalAAtTwelvePointsLandsInItsBox) {
  m_document.Open(MixedFontsPdf());
  C_PDF_LoadedFont* font = m_document.Font("F1");
  ASSERT_NE(font, nullptr);
  // 12 points at 72 dots per inch make 12 pixels an em, so the cap height of 0.73 em is about 8.8
  // pixels and the width of 0.72 em about 8.6. The bounds below leave room for hinting and
  // rounding.
  m_document.Engine().SetSize(*font, 12.0, 72);
  const S_PDF_GlyphBitmap* a = m_document.Engine().Glyph(*font, 'A', false);
  ASSERT_NE(a, nullptr);
  // Liberation Sans Bold 'A': 0.72 em wide, cap height 0.73 em, on the baseline.
  EXPECT_GE(a->left, -1);
  EXPECT_LE(a->left, 1);
  EXPECT_GE(a->top, 8);
  EXPECT_LE(a->top, 10);
  EXPECT_GE(a->rows, 8);
  EXPECT_LE(a->rows, 10);
  EXPECT_GE(a->width, 8);
  EXPECT_LE(a->width, 11);
  ASSERT_FALSE(a->Empty());
  // Counts the pixels inside the strokes, which must reach exactly 255. Coverage left on a smaller
  // scale would still give the right box but fail here.
  int full = 0;
  for (int row = 0; row < a->rows; ++row) {
    for (int column = 0; column < a->width; ++column) {
      full += a->At(column, row) == 255 ? 1 : 0;
    }
  }
  EXPECT_GT(full, 10);
  // Without Widths, the installed face gives the width.
  EXPECT_NEAR(m_document.Engine().GlyphWidth(*font, 'A'), 722.0, 1.0);
  // The table holds -1 for a code without a width, so this also shows that the face's advance has
  // been stored in it by now.
  EXPECT_NEAR(font->widths['A'], 722.0, 1.0);
}

TEST_F(FontCacheTest, WinAnsiCodesFindTheirGlyphsInInstalledFaces) {
  m_document.Open(MixedFontsPdf());
  for (const char* resource : {"F1", "F2"}) {
    C_PDF_LoadedFont* font = m_document.Font(resource);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->face, nullptr);
    // FT_Get_Char_Index looks in the face's active charmap, so the expected indexes below only
    // mean something while that charmap is the Unicode one.
    EXPECT_EQ(font->face->charmap->encoding, FT_ENCODING_UNICODE) << resource;
    // 0xE9 has the same value in Unicode, but 0x80 is the euro sign U+20AC and 0x93 the quote
    // U+201C. Looking up the raw byte would pass for the first and fail for the other two.
    for (const auto& [code, unicode] : {std::pair{0xE9u, 0x00E9u}, {0x80u, 0x20ACu}, {0x93u, 0x201Cu}}) {
      const FT_UInt expected = FT_Get_Char_Index(font->face.get(), unicode);
      // Index 0 is the missing glyph. Without this check, a face lacking the character could let
      // both sides agree on 0.
      ASSERT_NE(expected, 0u) << resource;
      EXPECT_EQ(m_document.Engine().GlyphIndex(*font, code, false), expected) << resource << " " << code;
    }
  }
}

// Needs no document: bitmaps are built by hand and handed straight to CopyGlyphCoverage, with a
// FreeType library opened just for this test.
TEST(GlyphCoverage, EveryPixelModeBecomesEightBitCoverage) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  // Two rows of 10 pixels in each mode: the first row's left pixel and the
  // second row's right pixel fully covered.
  unsigned char mono[] = {0x80, 0x00, 0x00, 0x40};               // 1 bit, pitch 2
  // Four pixels share a byte, the leftmost in the top bits. Column 9 is thus the second pixel of
  // the row's third byte, where a full value of 3 is 0x30. In the one-bit rows above, the same
  // column is bit 0x40 of the second byte.
  unsigned char gray2[] = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x30};  // 2 bits, pitch 3
  unsigned char gray8[20] = {};
  gray8[0] = 255;
  gray8[19] = 255;
  const struct {
    unsigned char* buffer;
    unsigned char mode;
    int pitch;
    // The number of levels in the mode, so full coverage is one less: 1, 3 or 255. Each must come
    // out as 255.
    unsigned short grays;
  } cases[] = {
      {mono, FT_PIXEL_MODE_MONO, 2, 2},
      {gray2, FT_PIXEL_MODE_GRAY2, 3, 4},
      {gray8, FT_PIXEL_MODE_GRAY, 10, 256},
      {gray8 + 10, FT_PIXEL_MODE_GRAY, -10, 256},  // rows stored bottom-up
  };
  for (const auto& c : cases) {
    FT_Bitmap bitmap{};
    bitmap.rows = 2;
    bitmap.width = 10;
    bitmap.pitch = c.pitch;
    // With a negative pitch FreeType keeps the bottom row first in memory and the buffer still
    // begins at the lowest address. The top row is then bytes 10 to 19, so its covered pixel is at
    // column 9 and the bottom row's at column 0, the reverse of the other cases.
    bitmap.buffer = c.pitch < 0 ? gray8 : c.buffer;
    bitmap.num_grays = c.grays;
    bitmap.pixel_mode = c.mode;
    S_PDF_GlyphBitmap out;
    ASSERT_TRUE(CopyGlyphCoverage(library, bitmap, out)) << int(c.mode);
    ASSERT_EQ(out.width, 10);
    ASSERT_EQ(out.rows, 2);
    const bool flipped = c.pitch < 0;
    int covered = 0;
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < 10; ++column) {
        covered += out.At(column, row) != 0 ? 1 : 0;
      }
    }
    // Exactly two pixels may be non-zero. This catches padding bits or neighbouring pixels read as
    // coverage, which the two corner checks alone would miss.
    EXPECT_EQ(covered, 2) << int(c.mode);
    EXPECT_EQ(out.At(flipped ? 9 : 0, 0), 255) << int(c.mode);
    EXPECT_EQ(out.At(flipped ? 0 : 9, 1), 255) << int(c.mode);
  }
  FT_Done_FreeType(library);
}

// Rendered glyphs are kept per font until the size changes. The test follows renderCount and the
// returned pointers to tell a kept bitmap from a new one.
TEST_F(FontCacheTest, GlyphsRenderOncePerSizeAndPerTwoByteCode) {
  m_document.Open(MixedFontsPdf());
  C_PDF_FontEngine& engine = m_document.Engine();
  C_PDF_LoadedFont* font = m_document.Font("F2");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(m_document.Font("F2"), font);  // loaded once
  engine.SetSize(*font, 10.0, 64);
  const S_PDF_GlyphBitmap* first = engine.Glyph(*font, 'x', false);
  EXPECT_EQ(engine.Glyph(*font, 'x', false), first);
  EXPECT_EQ(font->renderCount, 1u);
  // Setting the size already in force must not discard the kept glyphs, so the count stays at 1.
  // The change to 11 points afterwards must render 'x' anew.
  engine.SetSize(*font, 10.0, 64);
  (void)engine.Glyph(*font, 'x', false);
  EXPECT_EQ(font->renderCount, 1u);
  engine.SetSize(*font, 11.0, 64);
  (void)engine.Glyph(*font, 'x', false);
  EXPECT_EQ(font->renderCount, 2u);

  C_PDF_LoadedFont* composite = m_document.Font("F4");
  ASSERT_NE(composite, nullptr);
  ASSERT_TRUE(composite->IsComposite());
  // The font has a DW of 600 and no W array, so each two-byte code takes 600.
  EXPECT_EQ(composite->twoByteWidths[0x0141], 600);
  engine.SetSize(*composite, 24.0, 72);
  // The two codes share the low byte 0x41. A glyph store keyed by one byte would return the same
  // bitmap for both. The first bitmap must also stay valid while the second is rendered, since
  // both are compared at the end.
  const S_PDF_GlyphBitmap* a = engine.Glyph(*composite, 0x0141, true);
  const S_PDF_GlyphBitmap* b = engine.Glyph(*composite, 0x0241, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, b);
  // Although the encoding is Identity-H, the ToUnicode map decides the glyph: the code leads to
  // 'A', and 'A' is looked up in the face. IdentityCodesWithoutToUnicodeAreGlyphIndexes covers the
  // case without a map.
  EXPECT_EQ(engine.GlyphIndex(*composite, 0x0141, true), FT_Get_Char_Index(composite->face.get(), 'A'));
  EXPECT_EQ(engine.GlyphIndex(*composite, 0x0241, true), FT_Get_Char_Index(composite->face.get(), 'B'));
  EXPECT_NE(a->coverage, b->coverage);
}

TEST_F(FontCacheTest, SymbolicTrueTypeSubsetDrawsFromThePrivateArea) {
  const fs::path pdf = kFixtures / "truetype-subset.pdf";
  m_document.Open(testsupport::ReadFile(pdf));
  EXPECT_EQ(WithoutSpace(m_document.PageText()), "HelloTrueType");
  const std::vector<std::string> names = m_document.FontNames();
  // front() on an empty vector is undefined, so the test must stop here if the page names no font.
  ASSERT_FALSE(names.empty());
  C_PDF_LoadedFont* font = m_document.Font(names.front());
  ASSERT_NE(font, nullptr);
  ASSERT_NE(font->face, nullptr);
  EXPECT_TRUE(font->symbolic);
  EXPECT_TRUE(font->descriptor.loaded);
  // Platform 3 with encoding 0 is the Microsoft symbol charmap. Its characters usually sit in the
  // private area from 0xF000, so 'H' (0x48) is looked up as 0xF048.
  EXPECT_EQ(font->charmapPlatform, 3);
  EXPECT_EQ(font->charmapEncoding, 0);
  const FT_UInt fromPrivateArea = FT_Get_Char_Index(font->face.get(), 0xF000 + 'H');
  ASSERT_NE(fromPrivateArea, 0u);
  EXPECT_EQ(m_document.Engine().GlyphIndex(*font, 'H', false), fromPrivateArea);
  m_document.Engine().SetSize(*font, 12.0, 64);
  const S_PDF_GlyphBitmap* h = m_document.Engine().Glyph(*font, 'H', false);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(h->Empty());
}

// The FontFile2 stream holds plain text, so FreeType cannot open it. Loading must go on with an
// installed face rather than fail, and that face must still draw a visible glyph.
TEST_F(FontCacheTest, RejectedProgramDrawsWithTimesNewRoman) {
  m_document.Open(pdffixture::OnePage("BT /F1 12 Tf (A) Tj ET", "<< /Font << /F1 5 0 R >> >>",
                                      {"<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FontDescriptor 6 0 R >>",
                                       "<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontFile2 7 0 R >>",
                                       pdffixture::Stream("not a font program at all")}));
  C_PDF_LoadedFont* font = m_document.Font("F1");
  ASSERT_NE(font, nullptr);
  ASSERT_NE(font->face, nullptr);
  EXPECT_EQ(std::string(font->face->family_name), "Liberation Serif");
  m_document.Engine().SetSize(*font, 12.0, 64);
  const S_PDF_GlyphBitmap* a = m_document.Engine().Glyph(*font, 'A', false);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->Empty());
}

TEST_F(FontCacheTest, IdentityCodesWithoutToUnicodeAreGlyphIndexes) {
  m_document.Open(pdffixture::OnePage(
      "BT /F1 12 Tf <0024> Tj ET", "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDToGIDMap /Identity "
       "/FontDescriptor 7 0 R >>",
       "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontFile2 8 0 R >>",
       pdffixture::Stream(testsupport::ReadFile(fonttest::kDejaVu))}));
  C_PDF_LoadedFont* font = m_document.Font("F1");
  ASSERT_NE(font, nullptr);
  ASSERT_NE(font->face, nullptr);
  // The code to draw is taken from the face itself, so the test does not depend on how this copy
  // of DejaVu Sans numbers its glyphs.
  const FT_UInt a = FT_Get_Char_Index(font->face.get(), 'A');
  ASSERT_NE(a, 0u);
  C_PDF_FontEngine& engine = m_document.Engine();
  engine.SetSize(*font, 20.0, 72);
  // The glyph index is passed as the two-byte code. With no ToUnicode map, the identity encoding
  // and CIDToGIDMap must lead back to the same glyph.
  const S_PDF_GlyphBitmap* byCode = engine.Glyph(*font, a, true);
  ASSERT_NE(byCode, nullptr);
  EXPECT_FALSE(byCode->Empty());
  // DejaVu Sans 'A' at 20 pixels an em: 0.73 em tall.
  EXPECT_GE(byCode->rows, 13);
  // 0.73 of 20 pixels is 14.6, so 13 to 16 rows allow for hinting and rounding.
  EXPECT_LE(byCode->rows, 16);
  EXPECT_EQ(byCode->top, byCode->rows);  // 'A' stands on the baseline
}

// In the descriptor's Flags, 4 marks a symbolic font and 32 a non-symbolic one; 36 sets both and
// counts as symbolic. A FontName containing "symbol" in any letter case wins even over Flags 32.
// BaseFont is Arial throughout, so the name that counts is the descriptor's.
TEST_F(FontCacheTest, SymbolicByFlagOrByName) {
  const struct {
    const char* descriptor;
    bool symbolic;
  } cases[] = {
      {"/FontName /Foo /Flags 4", true},   {"/FontName /Foo /Flags 36", true},
      {"/FontName /Foo /Flags 32", false}, {"/FontName /ABCDEF+SymbolMT /Flags 32", true},
      {"/FontName /MySYMBOLS", true},      {"/FontName /Foo", false},
  };
  for (const auto& c : cases) {
    fonttest::FontDocument document;
    document.Open(pdffixture::OnePage("BT /F1 12 Tf (A) Tj ET", "<< /Font << /F1 5 0 R >> >>",
                                      {"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor 6 0 R >>",
                                       std::string("<< /Type /FontDescriptor ") + c.descriptor + " >>"}));
    C_PDF_LoadedFont* font = document.Font("F1");
    ASSERT_NE(font, nullptr) << c.descriptor;
    EXPECT_EQ(font->symbolic, c.symbolic) << c.descriptor;
    // These descriptors name no font program, so nothing embedded is loaded and the face comes
    // from the installed fonts.
    EXPECT_FALSE(font->descriptor.loaded) << c.descriptor;
    EXPECT_NE(font->face, nullptr) << c.descriptor;  // the installed Arial draws it
  }
}

// Uses no fixture, because the fixture's program folder holds the ZapfDingbats file. The folder
// without it must be in place before the document loads its font.
TEST(FontCache, ZapfDingbatsWithoutItsFileIsFontMissing) {
  ProgramFolder folder(false);
  fonttest::FontDocument document;
  document.Open(pdffixture::OnePage("BT /F1 12 Tf (4) Tj ET", "<< /Font << /F1 5 0 R >> >>",
                                    {"<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"}));
  try {
    (void)document.Font("F1");
    // Reached only if Font returns. The error is expected when the font is loaded, not when the
    // document is opened.
    ADD_FAILURE() << "no exception";
  } catch (const C_PDF_Exception& error) {
    EXPECT_EQ(error.code, PDF_ERR_FONT_MISSING);
  }
}

// Keeps a glyph procedure as its content text, and the resources it was
// read with: the font tests play procedures themselves.
struct ContentProcedure final : I_PDF_GlyphProcedure {
  std::string content;
};

class ContentProcedures final : public I_PDF_GlyphProcedureReader {
 public:
  std::unique_ptr<I_PDF_GlyphProcedure> Interpret(std::string_view content, C_PDF_Resources* resources) override {
    auto procedure = std::make_unique<ContentProcedure>();
    // Copies the text, so the procedure does not depend on the caller's buffer after this call.
    procedure->content = std::string(content);
    // The pointer is only noted, never followed, which lets a test pass addresses that are no real
    // resources.
    readWith.push_back(resources);
    return procedure;
  }
  std::vector<C_PDF_Resources*> readWith;
};

// Records what the engine asks the renderer to do for a Type 3 glyph; with
// a font set, it draws every code its procedure shows in parentheses again,
// nested.
class RecordingPainter : public I_PDF_Type3Painter {
 public:
  void BeginType3Glyph() override {
    ++begins;
    ++depth;
    deepest = std::max(deepest, depth);
  }
  void ConcatMatrix(const std::array<double, 6>& matrix) override { matrices.push_back(matrix); }
  // With nested set, playing a procedure asks the engine for more glyphs, which come back here
  // through the same painter. For "(aaaa)" each level asks for four more, so only the engine's
  // limits end the recursion. Without nested, the call is just recorded.
  void PlayProcedure(const I_PDF_GlyphProcedure& procedure) override {
    played.push_back(&procedure);
    const std::string& content = dynamic_cast<const ContentProcedure&>(procedure).content;
    const size_t open = content.find('(');
    const size_t close = content.find(')', open);
    // A missing '(' makes the search for ')' start at npos and fail as well, so content without a
    // shown string draws nothing further.
    if (nested != nullptr && open != std::string::npos && close != std::string::npos) {
      for (char code : content.substr(open + 1, close - open - 1)) {
        (void)engine->DrawType3Glyph(*nested, static_cast<unsigned char>(code), 0, 0, 1.0, 1.0, *this);
      }
    }
  }
  // Lowers only the current depth; deepest keeps the peak, so a test can check both the limit
  // reached and that each begin was matched by an end.
  void EndType3Glyph() override { --depth; }

  int begins = 0;
  int depth = 0;
  int deepest = 0;
  std::vector<std::array<double, 6>> matrices;
  std::vector<const I_PDF_GlyphProcedure*> played;
  // Must be set whenever nested is, since PlayProcedure calls through it.
  C_PDF_FontEngine* engine = nullptr;
  const C_PDF_LoadedFont* nested = nullptr;
};

TEST_F(FontCacheTest, DvipsType3FontGivesTextAndReplaysItsProcedures) {
  const fs::path pdf = kFixtures / "type3-dvips.pdf";
  ContentProcedures procedures;
  m_document.Open(testsupport::ReadFile(pdf), &procedures);
  EXPECT_EQ(WithoutSpace(m_document.PageText()), "HiH");
  const std::vector<std::string> names = m_document.FontNames();
  ASSERT_FALSE(names.empty());
  C_PDF_LoadedFont* font = m_document.Font(names.front());
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(font->IsType3());
  EXPECT_EQ(font->face, nullptr);
  ASSERT_NE(font->type3->Procedure('H'), nullptr);
  ASSERT_NE(font->type3->Procedure('i'), nullptr);
  EXPECT_EQ(font->type3->Procedure('j'), nullptr);

  RecordingPainter painter;
  ASSERT_TRUE(m_document.Engine().DrawType3Glyph(*font, 'H', 100, 200, 2.0, 1.5, painter));
  EXPECT_EQ(painter.begins, 1);
  EXPECT_EQ(painter.depth, 0);
  ASSERT_EQ(painter.matrices.size(), 2u);
  const std::array<double, 6>& fm = font->type3->fontMatrix;
  // 3.0 is the product of the last two numbers passed, 2.0 and 1.5. Dividing by fm[0] cancels the
  // FontMatrix concatenated next, so one glyph unit ends up 3.0 / 3.75 = 0.8 wide whatever the
  // FontMatrix scale is.
  EXPECT_DOUBLE_EQ(painter.matrices[0][0], 3.0 / (fm[0] * 3.75));
  EXPECT_DOUBLE_EQ(painter.matrices[0][3], 3.0 / (fm[3] * 3.75));
  EXPECT_EQ(painter.matrices[0][4], 100.0);
  EXPECT_EQ(painter.matrices[0][5], 200.0);
  EXPECT_EQ(painter.matrices[1], fm);
  EXPECT_EQ(painter.played, std::vector<const I_PDF_GlyphProcedure*>{font->type3->Procedure('H')});
  // A code without a procedure is refused before the painter is touched: begins stays at 1 from
  // the glyph drawn above.
  EXPECT_FALSE(m_document.Engine().DrawType3Glyph(*font, 'j', 0, 0, 1.0, 1.0, painter));
  EXPECT_EQ(painter.begins, 1);
}

// Counts the calls that make a catalogue. The check for 0 holds only while no earlier test uses
// CountedSystemCatalogue.
int g_cataloguesMade = 0;
const platform::FontCatalogue& CountedSystemCatalogue() {
  ++g_cataloguesMade;
  return platform::SystemFontCatalogue();
}

TEST(FontCacheFontList, ANamelessType3FontIsNamedTimesNewRomanWithoutTheFontList) {
  ProgramFolder programFolder{true};
  fonttest::FontDocument document(&CountedSystemCatalogue);
  document.Open(testsupport::ReadFile(kFixtures / "type3-dvips.pdf"));
  EXPECT_EQ(WithoutSpace(document.PageText()), "HiH");
  const std::vector<std::string> names = document.FontNames();
  ASSERT_FALSE(names.empty());
  C_PDF_Font* record = document.Record(names.front());
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->isType3);
  const C_PDF_LoadedFont* font = document.Font(names.front());
  ASSERT_NE(font, nullptr);
  // Checked after the text has been read and the font loaded, so neither step may have asked the
  // font list for its catalogue.
  EXPECT_EQ(g_cataloguesMade, 0);
  // The writers name its text by the face the record carries.
  EXPECT_EQ(font->windowsFace, "Times New Roman");
  EXPECT_EQ(record->windowsFaceName, "Times New Roman");
}

// A Type 3 font whose procedure /a shows text in the font itself, whose
// CharProcs name /a twice, and whose own Resources name a font F9.
std::string SelfShowingType3Pdf(const std::string& procedure) {
  // The strings in the list become objects 5 to 8 in turn, and the references among them rely on
  // that order. Only code 97 has a name and a width, which leaves 'b' on the page with neither.
  return pdffixture::OnePage("BT /T3 1 Tf (ab) Tj ET", "<< /Font << /T3 5 0 R >> >>",
                             {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.5 0 0 0.5 0 0] "
                              "/Encoding << /Differences [97 /a] >> /FirstChar 97 /Widths [1] "
                              "/CharProcs << /a 6 0 R /a 7 0 R >> /Resources << /Font << /T3 5 0 R /F9 8 0 R >> >> >>",
                              pdffixture::Stream(procedure), pdffixture::Stream("1 0 d0 0 0 1 1 re f"),
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// The procedure shows four glyphs of its own font, so the number of draws would grow fourfold with
// each level. Two limits are checked: how deep glyphs may nest, and how many nested ones a single
// top-level glyph may draw.
TEST_F(FontCacheTest, Type3GlyphsShowingTheirOwnFontStopAtTheDepthLimit) {
  ContentProcedures procedures;
  m_document.Open(SelfShowingType3Pdf("1 0 d0 BT /T3 1 Tf (aaaa) Tj ET"), &procedures);
  C_PDF_LoadedFont* font = m_document.Font("T3");
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(font->IsType3());
  // Both /a entries are kept in file order, although only the first is ever drawn.
  ASSERT_EQ(font->type3->glyphs.size(), 2u);
  // Widths in glyph space, scaled by the FontMatrix into thousandths.
  EXPECT_DOUBLE_EQ(font->widths['a'], 500.0);
  // Widths has one entry, for code 97, so 98 keeps the -1 that marks an unknown width.
  EXPECT_EQ(font->widths['b'], -1.0);
  // The first of two procedures of one name draws.
  EXPECT_EQ(font->type3->Procedure('a'), font->type3->glyphs[0].procedure.get());
  EXPECT_EQ(font->type3->Procedure('b'), nullptr);

  RecordingPainter painter;
  painter.engine = &m_document.Engine();
  painter.nested = font;
  EXPECT_TRUE(m_document.Engine().DrawType3Glyph(*font, 'a', 0, 0, 1.0, 1.0, painter));
  // The limit must be reached exactly: a smaller depth would mean nesting was cut short, a greater
  // one that it was not stopped in time. The outer glyph still reports success when inner ones are
  // refused.
  EXPECT_EQ(painter.deepest, C_PDF_FontEngine::kMaxType3Depth);
  EXPECT_EQ(painter.depth, 0);
  // The extra one is the top-level glyph, which does not count as nested.
  EXPECT_LE(painter.begins, C_PDF_FontEngine::kMaxNestedType3Glyphs + 1);
  // A later top-level glyph draws again in full.
  RecordingPainter again;
  // This painter has no nested font, so the glyph is played once. It would be refused if the
  // counts used up by the first drawing were not cleared for a new top-level glyph.
  EXPECT_TRUE(m_document.Engine().DrawType3Glyph(*font, 'a', 0, 0, 1.0, 1.0, again));
  EXPECT_EQ(again.begins, 1);
}

// Procedures name what they use in the resources the font was found in,
// else in the font's own; without a procedure reader the glyphs are named
// but draw nothing.
TEST_F(FontCacheTest, Type3ProceduresAreReadWithTheResourcesTheFontWasFoundIn) {
  // Stand-ins for resource views: the reader only hands them on.
  int found = 0;
  int own = 0;
  // Two different addresses are enough to tell which resources reached the reader.
  C_PDF_Resources* const foundIn = reinterpret_cast<C_PDF_Resources*>(&found);
  C_PDF_Resources* const ownResources = reinterpret_cast<C_PDF_Resources*>(&own);
  struct S_Case {
    const char* what;
    bool withReader;
    C_PDF_Resources* given;
    C_PDF_Resources* expected;
  };
  // Resources given to GetFont win over the font's own, which serve only when none are given. In
  // the last case there is no reader, so its expected value is not looked at.
  const S_Case cases[] = {
      {"found in", true, foundIn, foundIn},
      {"own", true, nullptr, ownResources},
      {"no reader", false, foundIn, nullptr},
  };
  for (const S_Case& c : cases) {
    ContentProcedures procedures;
    fonttest::FontDocument document;
    document.Open(SelfShowingType3Pdf("1 0 d0 0 0 1 1 re f"), c.withReader ? &procedures : nullptr);
    C_PDF_Font* record = document.Record("T3");
    ASSERT_NE(record, nullptr) << c.what;
    // Must be set before GetFont, because the procedures are read while the font loads. The
    // deleter does nothing, since the pointer is the address of a local int.
    record->resources = PDF_ResourceView(ownResources, S_PDF_ResourceViewDeleter{[](C_PDF_Resources*) {}});
    // Calls the cache directly because FontDocument::Font passes null for the resources and could
    // not cover the first case.
    C_PDF_LoadedFont* font = document.Cache().GetFont(record, c.given);
    ASSERT_NE(font, nullptr) << c.what;
    ASSERT_EQ(font->type3->glyphs.size(), 2u) << c.what;
    if (c.withReader) {
      // Both /a procedures are read, the undrawn second one included, so the same pointer is
      // expected twice.
      EXPECT_EQ(procedures.readWith, std::vector<C_PDF_Resources*>(2, c.expected)) << c.what;
      EXPECT_NE(font->type3->Procedure('a'), nullptr) << c.what;
    } else {
      EXPECT_EQ(font->type3->Procedure('a'), nullptr) << c.what;
    }
    // Drops the view before the document is torn down, so nothing running then can meet a pointer
    // that is not a real resource object.
    record->resources.reset();
  }
}

}  // namespace
