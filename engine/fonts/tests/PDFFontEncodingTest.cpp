// Code maps and width tables read from font dictionaries: Differences, the
// Mac table, Widths and the W and DW of composite fonts, each writing only
// inside its table.
#include "engine/fonts/tests/FontTestDocument.h"
#include "engine/reader/PDFException.h"
#include "testsupport/PdfFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A page whose resources name one font F1 (object 5) with the given entries;
// a Type0 font gets a descendant (object 6) with the descendant entries.
std::string FontPdf(const std::string& entries, const std::string& descendantEntries = "") {
  std::vector<std::string> more = {"<< /Type /Font " + entries + " >>"};
  if (!descendantEntries.empty()) {
    more.push_back("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial " + descendantEntries + " >>");
  }
  return pdffixture::OnePage("BT /F1 12 Tf (A) Tj ET", "<< /Font << /F1 5 0 R >> >>", more);
}

class FontEncodingTest : public ::testing::Test {
 protected:
  C_PDF_LoadedFont& Load(const std::string& pdf) {
    m_document.Open(pdf);
    C_PDF_LoadedFont* font = m_document.Font("F1");
    EXPECT_NE(font, nullptr);
    return *font;
  }
  fonttest::FontDocument m_document;
};

TEST_F(FontEncodingTest, InitialMapIsWindows1252AboveAscii) {
  const PDF_CodeMap& map = PDFInitialCodeMap();
  EXPECT_EQ(map[65], 65);
  EXPECT_EQ(map[127], 0x2022);
  EXPECT_EQ(map[128], 0x20AC);
  EXPECT_EQ(map[129], 0x2022);  // undefined in 1252: a bullet
  EXPECT_EQ(map[150], 0x2013);
  EXPECT_EQ(map[159], 0x0178);
  EXPECT_EQ(map[160], 160);
  EXPECT_EQ(map[255], 255);
}

TEST_F(FontEncodingTest, DifferencesNameCodesAndStayInsideTheTable) {
  const struct {
    const char* differences;
    std::vector<std::pair<int, int>> expected;  // (code, unicode)
  } cases[] = {
      {"[32 /space /exclam 65 /A]", {{32, 32}, {33, 33}, {65, 65}, {34, 34}}},
      {"[65 /B /C]", {{65, 66}, {66, 67}, {67, 67}}},
      {"[150 /quotedblleft]", {{150, 0x201C}, {151, 0x2014}}},
      // Negative and oversized codes are ignored; the names after a
      // negative code count on towards the table.
      {"[-2 /A /B /C 254 /D /E /F /G 300 /H]", {{0, 67}, {1, 1}, {254, 68}, {255, 69}}},
      {"[2147483647 /A 4294967296 /B]", {{0, 0}, {255, 255}}},
  };
  for (const auto& c : cases) {
    fonttest::FontDocument document;
    document.Open(FontPdf(std::string("/Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences ") +
                          c.differences + " >>"));
    C_PDF_LoadedFont* font = document.Font("F1");
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->hasEncoding);
    for (const auto& [code, unicode] : c.expected) {
      EXPECT_EQ(font->unicode[static_cast<size_t>(code)], unicode) << c.differences << " code " << code;
    }
  }
}

TEST_F(FontEncodingTest, MacRomanByNameOrBaseEncoding) {
  for (const char* encoding : {"/MacRomanEncoding", "<< /BaseEncoding /MacRomanEncoding >>"}) {
    fonttest::FontDocument document;
    document.Open(FontPdf(std::string("/Subtype /Type1 /BaseFont /Helvetica /Encoding ") + encoding));
    C_PDF_LoadedFont* font = document.Font("F1");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->unicode[65], 65) << encoding;
    EXPECT_EQ(font->unicode[0x80], 0x00C4) << encoding;
    EXPECT_EQ(font->unicode[0xD0], 0x2013) << encoding;
    EXPECT_EQ(font->unicode[218], 0x002F) << encoding;  // a substitute the writers can show
    EXPECT_EQ(font->unicode[255], 0x0020) << encoding;
  }
  // Differences name only what differs from BaseEncoding: the base stays
  // under them.
  C_PDF_LoadedFont& font =
      Load(FontPdf("/Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /MacRomanEncoding "
                   "/Differences [65 /B] >>"));
  EXPECT_EQ(font.unicode[65], 66);
  EXPECT_EQ(font.unicode[0x80], 0x00C4);
}

TEST_F(FontEncodingTest, WidthsFromFirstCharStopAtTheTableEnd) {
  C_PDF_LoadedFont& font =
      Load(FontPdf("/Subtype /TrueType /BaseFont /Arial /FirstChar 250 /Widths [1 2 3.5 4 5 6 7 8]"));
  EXPECT_EQ(font.widths[249], -1.0);
  EXPECT_EQ(font.widths[250], 1.0);
  EXPECT_EQ(font.widths[252], 3.5);
  EXPECT_EQ(font.widths[255], 6.0);
}

TEST_F(FontEncodingTest, NegativeFirstCharSkipsTheCodesBelowZero) {
  C_PDF_LoadedFont& font = Load(FontPdf("/Subtype /TrueType /BaseFont /Arial /FirstChar -2 /Widths [1 2 3 4]"));
  EXPECT_EQ(font.widths[0], 3.0);
  EXPECT_EQ(font.widths[1], 4.0);
  EXPECT_EQ(font.widths[2], -1.0);
}

TEST_F(FontEncodingTest, CompositeWidthsFromWAndDW) {
  const struct {
    const char* entries;
    std::vector<std::pair<int, int>> expected;  // (code, width)
  } cases[] = {
      {"/DW 300 /W [1 [500 600] 10 20 700]", {{0, 300}, {1, 500}, {2, 600}, {3, 300}, {10, 700}, {20, 700}, {21, 300}}},
      // Without DW the PDF default 1000.
      {"/W [1 [500 600] 10 20 700]", {{0, 1000}, {1, 500}, {2, 600}, {9, 1000}, {15, 700}, {65535, 1000}}},
      {"", {{0, 1000}, {65535, 1000}}},
      // Codes outside 0..65535 are ignored; ranges are cut to the table.
      {"/DW 5 /W [65534 [1 2 3 4] -3 1 9 70000 80000 9]", {{65534, 1}, {65535, 2}, {0, 9}, {1, 9}, {2, 5}}},
      {"/W [0 65535 7]", {{0, 7}, {40000, 7}, {65535, 7}}},
  };
  for (const auto& c : cases) {
    fonttest::FontDocument document;
    document.Open(FontPdf("/Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H /DescendantFonts [6 0 R]",
                          std::string(c.entries) + " /CIDSystemInfo << >>"));
    C_PDF_LoadedFont* font = document.Font("F1");
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->twoByteWidths.size(), 65536u) << c.entries;
    for (const auto& [code, width] : c.expected) {
      EXPECT_EQ(font->twoByteWidths[static_cast<size_t>(code)], width) << c.entries << " code " << code;
    }
  }
}

TEST_F(FontEncodingTest, MalformedWIsInternalError20) {
  for (const char* w : {"[1 /x]", "[1 2]", "[/a [1]]", "[1 2 /w]"}) {
    fonttest::FontDocument document;
    document.Open(FontPdf("/Subtype /Type0 /BaseFont /Arial /DescendantFonts [6 0 R]", std::string("/W ") + w));
    try {
      (void)document.Font("F1");
      ADD_FAILURE() << w;
    } catch (const C_PDF_Exception& error) {
      EXPECT_EQ(error.code, PDF_ERR_INTERNAL) << w;
    }
  }
}


TEST_F(FontEncodingTest, StandardSymbolFontsReadByTheirOwnEncodings) {
  struct Case {
    bool dingbats;
    unsigned code;
    std::u16string text;  // empty: the code keeps its byte value
  };
  const std::vector<Case> cases = {
      {false, 'a', u"\u03B1"}, {false, 'b', u"\u03B2"}, {false, 'g', u"\u03B3"}, {false, '"', u"\u2200"},
      {false, '1', u""},        {true, '4', u"\u2714"},  {true, 0x25, u"\u260E"},  {true, 0x48, u"\u2605"},
      {true, 0x80, u"\u2768"}, {true, 0xAC, u"\u2460"}, {true, 0xB6, u"\u2776"},  {true, 0xD5, u"\u2192"},
      {true, 0xFE, u"\u27BE"}, {true, 0xF0, u""},
  };
  for (const Case& c : cases) {
    S_PDF_CodeText text;
    ApplyStandardSymbolText(c.dingbats, text);
    EXPECT_EQ(text.set.test(c.code), !c.text.empty()) << c.code;
    EXPECT_EQ(text.text[c.code], c.text) << c.code;
  }
  // A font that names such a standard font reads so too; a non-symbolic
  // TrueType font without Encoding reads StandardEncoding.
  std::u16string shown;
  Load(FontPdf("/Subtype /Type1 /BaseFont /Symbol")).AppendText('a', shown);
  EXPECT_EQ(shown, u"\u03B1");
  fonttest::FontDocument other;
  other.Open(FontPdf("/Subtype /TrueType /BaseFont /Arial /FontDescriptor << /Flags 32 >>"));
  const C_PDF_LoadedFont* trueType = other.Font("F1");
  ASSERT_NE(trueType, nullptr);
  EXPECT_EQ(trueType->unicode[39], 0x2019);
  EXPECT_EQ(trueType->unicode[0xAA], 0x201C);
}


TEST_F(FontEncodingTest, CodesTheStandInFaceLacksTakeTheMissingWidth) {
  // The installed face standing in for Helvetica has no snowman: code 1
  // takes MissingWidth, code 2 the face's own advance of its letter.
  C_PDF_LoadedFont& font = Load(FontPdf(
      "/Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [1 /uni2603 /A] >> /FontDescriptor << "
      "/FontName /Helvetica /Flags 32 /MissingWidth 444 >>"));
  EXPECT_DOUBLE_EQ(m_document.Engine().GlyphWidth(font, 1), 444.0);
  EXPECT_NEAR(m_document.Engine().GlyphWidth(font, 2), 667.0, 1.0);
  // A glyph's box is as wide as its outline, whatever width it is declared.
  EXPECT_GT(m_document.Engine().GlyphBoxWidth(font, 2, false), 500.0);
  EXPECT_EQ(m_document.Engine().GlyphBoxWidth(font, 1, false), 0.0);
}

}  // namespace
