// The page steps of the RTF writers on pages Ghostscript makes: the page
// picture drawn without text, the vector shapes in its place, and the
// pictures of image cells, each read back as the RTF text holds them.
#include "engine/rtf/RTFPagePicture.h"

#include "engine/settings/ConversionSettings.h"
#include "engine/layout/PageLayout.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/render/PDFDisplayList.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/layout/tests/PdfPageKit.h"
#include "engine/rtf/tests/RTFTestPictures.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string MakePdf(const std::string& postscript) { return layouttest::PdfFromPostScript(postscript + "showpage\n"); }

// A red block 200 x 100 points whose top-left corner is 72 points from the
// page's top and left, and a line of big black letters lower down.
const std::string kBlockAndText =
    "1 0 0 setrgbcolor 72 620 200 100 rectfill\n"
    "0 setgray /Helvetica findfont 40 scalefont setfont 72 400 moveto (HHHHHHHH) show\n";

// The ticket values the page steps read, put back after each test.
class RTFPagePictureTest : public ::testing::Test {
 protected:
  void SetUp() override { m_saved = g_conversionSettings; }
  void TearDown() override { g_conversionSettings = m_saved; }

 private:
  S_PDF_ConversionSettings m_saved;
};

// Pixels of picture in the page rectangle (points from the top left) that are not white.
int InkIn(const Picture& picture, double pixelsPerPoint, double left, double top, double right, double bottom) {
  int ink = 0;
  for (int y = static_cast<int>(top * pixelsPerPoint); y < static_cast<int>(bottom * pixelsPerPoint); ++y) {
    for (int x = static_cast<int>(left * pixelsPerPoint); x < static_cast<int>(right * pixelsPerPoint); ++x) {
      const unsigned char* p = picture.At(x, y);
      ink += (p == nullptr || p[0] < 200 || p[1] < 200 || p[2] < 200) ? 1 : 0;
    }
  }
  return ink;
}

TEST_F(RTFPagePictureTest, ThePagePictureHoldsTheGraphicsWithoutTheText) {
  textdraw::GlyphDrawing drawing(MakePdf(kBlockAndText));
  ASSERT_TRUE(drawing.opened);
  drawing.Draw();
  const C_PDF_PageSource* page = drawing.Document().GetPage(1, false);
  ASSERT_NE(page, nullptr);
  struct S_Case {
    const char* name;
    double margin;  // points
  };
  for (const S_Case c : {S_Case{"no margins", 0}, S_Case{"half-inch margins", 36}}) {
    SCOPED_TRACE(c.name);
    g_conversionSettings.MarginLeft = g_conversionSettings.MarginTop = c.margin;
    g_conversionSettings.VectorGraphicsToRTF = 0;
    C_RTFDocumentBuffer buffer;
    C_RTFPictureWriter pictures(buffer);
    C_RTFVectorShapeWriter shapes(buffer, E_RTFWriterKind::Frames);
    pictures.BeginPage();
    WritePagePictureStep(*drawing.renderer, *page, 1, pictures, shapes);
    EXPECT_FALSE(g_bVectorGraphicsExport);
    const std::vector<Shape> read = ReadShapes(buffer);
    ASSERT_EQ(read.size(), 1U);
    EXPECT_EQ(read[0].words.at("shpright"), static_cast<long>(612 - c.margin) * 20);
    EXPECT_EQ(read[0].words.at("shpbottom"), static_cast<long>(792 - c.margin) * 20);
    EXPECT_EQ(read[0].words.at("shpfblwtxt"), 1);
    const auto picture = DecodeWithDjpeg(HexBytes(read[0].pictureText).value_or(std::vector<uint8_t>{}));
    ASSERT_TRUE(picture) << "djpeg cannot read the page picture";
    // The longer side has 1000 pixels before the margins are cut off.
    const double perPoint = 1000.0 / 792.0;
    EXPECT_NEAR(picture->width, (612 - c.margin) * perPoint, 2);
    EXPECT_NEAR(picture->height, (792 - c.margin) * perPoint, 2);
    // The block, moved up and left by the margins.
    const double block[] = {72 - c.margin, 72 - c.margin, 272 - c.margin, 172 - c.margin};
    EXPECT_TRUE(
        picture->RedAt(static_cast<int>((block[0] + 10) * perPoint), static_cast<int>((block[1] + 10) * perPoint)));
    EXPECT_TRUE(
        picture->RedAt(static_cast<int>((block[2] - 10) * perPoint), static_cast<int>((block[3] - 10) * perPoint)));
    EXPECT_FALSE(
        picture->RedAt(static_cast<int>((block[2] + 10) * perPoint), static_cast<int>((block[1] + 10) * perPoint)));
    // Where the letters stand the picture stays white: the text is the RTF's own.
    EXPECT_EQ(InkIn(*picture, perPoint, 72 - c.margin, 365 - c.margin, 300 - c.margin, 390 - c.margin), 0);
    EXPECT_EQ(pictures.PictureCount(), 1);
  }
  // The letters are there to be left out: drawn with text, the same place has ink.
  const platform::gdiplus::Bitmap& withText = drawing.Draw();
  int dark = 0;
  for (int y = 365; y < 390; ++y) {
    for (int x = 72; x < 300; ++x) {
      dark += (withText.GetPixel(x, y) & 0xFF) < 128 ? 1 : 0;
    }
  }
  EXPECT_GT(dark, 500);
}

TEST_F(RTFPagePictureTest, VectorShapesTakeThePicturesPlaceOncePerDrawing) {
  textdraw::GlyphDrawing drawing(
      MakePdf(kBlockAndText + "0 0 1 setrgbcolor 4 setlinewidth 72 300 moveto 540 300 lineto stroke\n"));
  ASSERT_TRUE(drawing.opened);
  drawing.Draw();
  const C_PDF_PageSource* page = drawing.Document().GetPage(1, false);
  ASSERT_NE(page, nullptr);
  g_conversionSettings.VectorGraphicsToRTF = 1;
  C_RTFDocumentBuffer buffer;
  C_RTFPictureWriter pictures(buffer);
  C_RTFVectorShapeWriter shapes(buffer, E_RTFWriterKind::Frames);
  // A page drawn for two writers: each writes the shapes of its own drawing.
  std::vector<size_t> counts;
  for (int pass = 0; pass < 2; ++pass) {
    const size_t before = buffer.Body().size();
    shapes.BeginPage();
    WritePagePictureStep(*drawing.renderer, *page, 1, pictures, shapes);
    const std::string written = buffer.Body().substr(before);
    size_t count = 0;
    for (size_t at = written.find("{\\shp "); at != std::string::npos; at = written.find("{\\shp ", at + 1)) {
      ++count;
    }
    counts.push_back(count);
    EXPECT_EQ(written.find("jpegblip"), std::string::npos);
    EXPECT_NE(written.find("{\\sv 20}"), std::string::npos) << "the stroked line";
    EXPECT_NE(written.find("{\\sp{\\sn fillColor}{\\sv 255}}"), std::string::npos) << "the red block, as a COLORREF";
  }
  EXPECT_GE(counts[0], 2U);
  EXPECT_EQ(counts[1], counts[0]);
  EXPECT_EQ(pictures.PictureCount(), 2);
  EXPECT_FALSE(g_bVectorGraphicsExport);
  std::string error;
  EXPECT_TRUE(ReadRtf(buffer.Compose(RTFTestFonts().Lookup(), false), error)) << error;
}

TEST_F(RTFPagePictureTest, ImageCellsBecomeUprightPictures) {
  // An image of 24 x 24 samples (smaller ones are no object item), red in
  // its top half and blue below, drawn 200 x 100 points with its top-left
  // corner 72 points from the page's top and left.
  std::string samples;
  for (int row = 0; row < 24; ++row) {
    for (int k = 0; k < 24; ++k) {
      samples += row < 12 ? "ff0000" : "0000ff";
    }
  }
  const std::string image =
      "gsave 72 620 translate 200 100 scale /DeviceRGB setcolorspace\n"
      "<< /ImageType 1 /Width 24 /Height 24 /BitsPerComponent 8 /Decode [0 1 0 1 0 1]\n"
      "   /ImageMatrix [24 0 0 -24 0 24] /DataSource <" +
      samples + "> >> image grestore\n";
  textdraw::GlyphDrawing drawing(MakePdf(image));
  ASSERT_TRUE(drawing.opened);
  const CPageLayout* layout = layouttest::DrawIntoLayout(drawing);
  ASSERT_NE(layout, nullptr);
  const CTextLine* cell = layout->FirstItem();
  while (cell != nullptr && cell->m_isObject == 0) {
    cell = cell->m_next;
  }
  ASSERT_NE(cell, nullptr) << "the image made no object item";
  const C_PDF_PageSource* page = drawing.Document().GetPageWithResources(1, false);
  ASSERT_NE(page, nullptr);
  g_conversionSettings.MarginLeft = g_conversionSettings.MarginTop = 0;
  C_RTFDocumentBuffer buffer;
  C_RTFPictureWriter pictures(buffer);
  WriteImageCell(pictures, *cell, page->resources);
  const std::vector<Shape> read = ReadShapes(buffer);
  ASSERT_EQ(read.size(), 1U);
  EXPECT_NEAR(read[0].words.at("shpleft"), 72 * 20, 20);
  EXPECT_NEAR(read[0].words.at("shptop"), 72 * 20, 20);
  EXPECT_NEAR(read[0].words.at("shpright"), 272 * 20, 20);
  EXPECT_NEAR(read[0].words.at("shpbottom"), 172 * 20, 20);
  EXPECT_EQ(read[0].words.at("shpfblwtxt"), 1);
  const auto picture = DecodeWithDjpeg(HexBytes(read[0].pictureText).value_or(std::vector<uint8_t>{}));
  ASSERT_TRUE(picture) << "djpeg cannot read the image picture: "
                       << std::string(read[0].pictureText.begin(),
                                      read[0].pictureText.begin() + std::min<size_t>(40, read[0].pictureText.size()));
  EXPECT_TRUE(picture->RedAt(picture->width / 2, 0)) << "the image's top row stands on top";
  EXPECT_FALSE(picture->RedAt(picture->width / 2, picture->height - 1));
}

}  // namespace
