// Recognition of a scanned page end to end: the image-only test document
// drawn by the renderer, handed to the real engine, its words checked
// against the text it was made from (testdata/make-ocr-fixtures.py).
#include "engine/ocr/OcrPage.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/tests/RecordingErrorLog.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFRenderer.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An environment variable that is set but empty still counts as set, and then gives a path
// relative to the working directory.
std::filesystem::path Fixture(const std::string& name) {
  const char* dir = std::getenv("QUORBIS_SOURCE_DIR");
  return std::filesystem::path(dir != nullptr ? dir : QUORBIS_SOURCE_DIR_DEFAULT) / "testdata" / "ocr" / name;
}

// Splitting at white space lets the comparison ignore line breaks and runs of spaces.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) {
    words.push_back(w);
  }
  return words;
}

// The recognised characters as text, a line break where the baseline drops.
std::string Text(const S_OCR_PageLetters& page) {
  std::string out;
  double lastBaseline = -1;
  for (const S_OCR_Char& c : OcrCharsInPoints(page)) {
    // Baselines grow down the page, so a step of more than 6 points starts a new line: 100 to 114
    // breaks, 100 to 103 does not. The starting value of -1 keeps a break from coming before the
    // first character.
    if (lastBaseline >= 0 && c.baseline > lastBaseline + 6) {
      out += '\n';
    }
    // A character outside ASCII becomes one question mark, which keeps the text to one byte a
    // character.
    out += c.character < 0x80 ? static_cast<char>(c.character) : '?';
    lastBaseline = c.baseline;
  }
  return out;
}

class ScannedLetter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(document.Open(Fixture("scanned-letter.pdf").string()));
    // Open has built the tree only up to the first page; this builds it in full.
    document.BuildPageTree(false);
    creator = std::make_unique<C_PDF_Creator>(&document);
    renderer = std::make_unique<C_PDF_Renderer>(creator.get(), &document, std::vector<S_PDF_PageChoice>{}, false);
  }

  // Declared first so that it is destroyed last: the creator and the renderer are both given its
  // address.
  C_PDF_Document document{MakeResourceManager};
  std::unique_ptr<C_PDF_Creator> creator;
  std::unique_ptr<C_PDF_Renderer> renderer;
};

TEST_F(ScannedLetter, IsFoundImageOnly) {
  creator->DetectImageOnly();
  EXPECT_TRUE(document.imageOnly);
}

TEST_F(ScannedLetter, DrawnAtThreeHundredDpiWithTheImagesOn) {
  // Starts as true so that the check after the drawing shows DrawPageForOcr leaving it false.
  g_bImagesToBackground = true;
  const S_OCR_PageImage drawn = DrawPageForOcr(*renderer, document, 1);
  EXPECT_FALSE(g_bImagesToBackground);
  // At 300 dpi this is a page of 8.5 by 11 inches: 612 points * 300 / 72 = 2550 pixels.
  EXPECT_EQ(drawn.image.width, 2550);
  EXPECT_EQ(drawn.image.height, 3300);
  EXPECT_EQ(drawn.image.yDpi, 300);
  EXPECT_DOUBLE_EQ(drawn.dpi, 300.0);
  // The scan is drawn: dark pixels where the first line's text stands.
  int dark = 0;
  // Converts points to pixel rows: 100 * 300 / 72 is 416 in integer arithmetic, and 10 less gives
  // row 406, just above the baseline, where the row cuts through the letters.
  const size_t row = static_cast<size_t>(100 * 300 / 72 - 10) * drawn.image.RowBytes();
  for (int x = 300; x < 2000; ++x) {
    // A pixel takes three bytes; the first one alone decides whether it counts as dark.
    dark += drawn.image.pixels[row + static_cast<size_t>(x) * 3] < 128;
  }
  EXPECT_GT(dark, 50);
}

TEST_F(ScannedLetter, RecognisedOnceWithTheKnownWords) {
  C_OCR_JobPages pages(*renderer, document);
  const S_OCR_PageLetters& page = pages.Page(1);
  const std::string expected = testsupport::ReadFile(Fixture("scanned-letter.txt"));
  EXPECT_EQ(Words(Text(page)), Words(expected));
  // Lines come in reading order, one per line of the page.
  std::istringstream lines(Text(page));
  std::string first;
  std::getline(lines, first);
  EXPECT_EQ(first, "Quarterly report of the northern warehouse");
  // The first letter stands one inch in, on its baseline 100 points down.
  const std::vector<S_OCR_Char> chars = OcrCharsInPoints(page);
  ASSERT_FALSE(chars.empty());
  EXPECT_NEAR(chars[0].x, 72.0, 3.0);
  EXPECT_NEAR(chars[0].baseline, 100.0, 3.0);
  EXPECT_NEAR(EstimateSkew(page), 0.0, 0.001);

  EXPECT_TRUE(pages.Recognised(1));
  // The same address means the second request was answered with the result already held.
  EXPECT_EQ(&pages.Page(1), &page);
}

TEST(OcrErrors, RefusedImagesAndPagesRaiseTheOcrInternalError) {
  // Runs the callable, checks the code it threw and returns the last logged line, or empty text if
  // there is none. The code starts at 0, so a callable that does not throw fails the check. Each
  // call has its own log, so an earlier line cannot satisfy a later check.
  const auto codeAndLine = [](auto throwing) {
    RecordingErrorLog log;
    int code = 0;
    try {
      throwing();
    } catch (const C_PDF_Exception& e) {
      code = e.code;
    }
    EXPECT_EQ(code, PDF_ERR_INTERNAL);
    return log.lines.empty() ? std::string() : log.lines.back();
  };
  platform::ocr::Image empty;
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // line begins with this key.
  EXPECT_EQ(codeAndLine([&] { (void)RecogniseImage(empty, 300); }).rfind("Error:InternalError_OCR=", 0), 0u);
  EXPECT_NE(codeAndLine([&] { (void)RecogniseImage(empty, 300); }).find("Internal Error #30."), std::string::npos);

  platform::ocr::Image damaged;
  damaged.width = 100;
  damaged.height = 100;
  damaged.xDpi = damaged.yDpi = 300;
  // 100 by 100 pixels need at least 10,000 bytes, so a buffer of 100 contradicts the stated size.
  damaged.pixels.assign(100, 0);
  EXPECT_NE(codeAndLine([&] { (void)RecogniseImage(damaged, 300); }).find("Internal Error #30."), std::string::npos);

  C_PDF_Document document{MakeResourceManager};
  ASSERT_TRUE(document.Open(Fixture("scanned-letter.pdf").string()));
  document.BuildPageTree(false);
  C_PDF_Creator creator(&document);
  C_PDF_Renderer renderer(&creator, &document, {}, false);
  EXPECT_NE(codeAndLine([&] { (void)DrawPageForOcr(renderer, document, 7); }).find("Internal Error #30."),
            std::string::npos);
}

}  // namespace
