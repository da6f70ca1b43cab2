/*
 * Checks the drawing size, the choice of recognition, the conversion to points, the skew estimate
 * and the per-page store, all on made-up letters without an engine or a real page. Two helpers
 * build the letters, one at a time or as a sloping line, and the expected numbers follow from 72
 * points to the inch.
 */
#include "engine/ocr/OcrLetters.h"
#include "engine/ocr/OcrPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using platform::ocr::Letter;

Letter At(int left, int top, int width, int height, char32_t c, bool spaceBefore = false) {
  Letter l;
  l.left = left;
  l.top = top;
  l.width = width;
  l.height = height;
  l.character = c;
  l.spaceBefore = spaceBefore;
  l.heightPoints = 12;
  return l;
}

// count letters 30 pixels apart on a baseline that rises slope pixels per
// pixel, starting at baseline y0 (pixels at 300 dots per inch).
void Line(std::vector<Letter>& out, int count, double slope, int y0) {
  // The rise is rounded to whole pixels, so a fitted slope only comes close to the one asked for:
  // at 0.01, x = 100 gives a rise of 1 and x = 1870 gives 19.
  for (int i = 0; i < count; ++i) {
    const int x = 100 + 30 * i;
    const int bottom = y0 + static_cast<int>(std::lround(slope * x));
    out.push_back(At(x, bottom - 40, 25, 40, U'a'));
  }
}

TEST(OcrDrawSize, KeepsWholePagesWithinTheBudget) {
  const struct {
    const char* what;
    double width, height;
    int rotate;
    int expectWidth, expectHeight;
  } cases[] = {
      {"US letter at 300 dpi", 612, 792, 0, 2550, 3300},
      {"a quarter turn exchanges the sides", 612, 792, 90, 3300, 2550},
      {"half a turn keeps them", 612, 792, 180, 2550, 3300},
      {"a wide strip is narrowed evenly", 2000, 100, 0, 6826, 340},
      {"a tiny page still has a pixel", 0.1, 0.1, 0, 1, 1},
  };
  // US Letter is 612 x 300 / 72 = 2550 pixels wide and needs no reduction. The tiny page comes to
  // 0.4 pixels, which is cut to 0 and then raised to 1.
  for (const auto& c : cases) {
    const S_OCR_DrawSize size = OcrDrawSize(c.width, c.height, c.rotate);
    EXPECT_EQ(size.width, c.expectWidth) << c.what;
    EXPECT_EQ(size.height, c.expectHeight) << c.what;
  }
  // A large poster keeps its whole area and aspect within the pixel budget.
  const S_OCR_DrawSize poster = OcrDrawSize(2384, 3370, 0);
  // Here the pixel count sets the factor, not the width: 9933 by 14041 pixels shrink by about
  // 0.431, to a width of 4279.
  EXPECT_LE(static_cast<double>(poster.width) * poster.height, kOcrMaxPixels);
  EXPECT_GT(static_cast<double>(poster.width) * poster.height, kOcrMaxPixels * 0.99);
  EXPECT_NEAR(static_cast<double>(poster.height) / poster.width, 3370.0 / 2384.0, 0.001);
  // Sizes are cut to whole pixels before and after the reduction, so the width may differ by a
  // fraction of a pixel.
  EXPECT_NEAR(poster.factor * 2384 * 300 / 72, poster.width, 1.0);
}

TEST(OcrWanted, FollowsTheSettingAndThePage) {
  const struct {
    int useOcr;
    bool imageOnly;
    int pageKind;
    bool wanted;
  } cases[] = {
      {2, false, 1, true}, {3, true, 2, false}, {0, true, 2, true}, {1, true, 1, false}, {0, false, 2, false},
  };
  // 2 and 3 decide alone, against what the page suggests; 0 and 1 need both an image-only document
  // and page kind 2.
  for (const auto& c : cases) {
    EXPECT_EQ(IsOcrWanted(c.useOcr, c.imageOnly, c.pageKind), c.wanted)
        << c.useOcr << " " << c.imageOnly << " " << c.pageKind;
  }
}

TEST(OcrLetters, CharsInPointsWithASpaceBeforeMarkedLetters) {
  S_OCR_PageLetters page;
  page.dpi = 150.0;
  page.letters = {At(150, 100, 24, 50, U'A'), At(200, 100, 24, 50, U'b', true)};
  page.letters[1].style = platform::ocr::kStyleMarkB;
  // At 150 dpi a pixel is 0.48 points, so left edges 150 and 200 become 72 and 96, and the bottom
  // at 100 + 50 becomes 72.
  const std::vector<S_OCR_Char> chars = OcrCharsInPoints(page);
  ASSERT_EQ(chars.size(), 3u);
  EXPECT_EQ(chars[0].character, U'A');
  EXPECT_DOUBLE_EQ(chars[0].x, 72.0);
  EXPECT_DOUBLE_EQ(chars[0].baseline, 72.0);
  // 24 pixels are 11.52 points, widened to 12.48.
  EXPECT_DOUBLE_EQ(chars[0].width, 24 * 72.0 / 150 * 26 / 24);
  EXPECT_EQ(chars[0].sizePoints, 12);
  EXPECT_EQ(chars[1].character, U' ');
  EXPECT_DOUBLE_EQ(chars[1].x, 96.0);
  EXPECT_EQ(chars[2].character, U'b');
  EXPECT_DOUBLE_EQ(chars[2].x, 96.0);
  EXPECT_EQ(chars[2].style, platform::ocr::kStyleMarkB);

  const S_OCR_GridRun run = OcrGridRun(page.letters[0], page.dpi);
  EXPECT_EQ(run.left, 72);
  EXPECT_EQ(run.baseline, 72);
  EXPECT_EQ(run.width, 13);  // 11.52 + 1.5
}

TEST(OcrLetters, LetterCoordinatesBeyondSixteenBits) {
  // A page drawn 6,826 pixels wide and 3,790 high has letters far past
  // 32,767 pixels only in 32 bits; the points stay exact.
  S_OCR_PageLetters page;
  page.dpi = 300.0;
  page.letters = {At(40000, 70000, 30, 50, U'x')};
  const std::vector<S_OCR_Char> chars = OcrCharsInPoints(page);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_DOUBLE_EQ(chars[0].x, 40000 * 72.0 / 300);
  EXPECT_DOUBLE_EQ(chars[0].baseline, 70050 * 72.0 / 300);
}

TEST(OcrSkew, MeanSlopeOfLongRuns) {
  S_OCR_PageLetters page;
  page.letters.clear();
  Line(page.letters, 60, 0.01, 500);
  Line(page.letters, 60, 0.01, 800);
  // The jump between the lines, about 68 points, ends the first run. The letter that ends a run is
  // not fitted itself, so the second run has 59 letters, still more than 50.
  EXPECT_NEAR(EstimateSkew(page), 0.01, 0.002);

  // A run of 50 letters or fewer does not count.
  page.letters.clear();
  Line(page.letters, 50, 0.01, 500);
  EXPECT_EQ(EstimateSkew(page), 0.0);

  // A letter 2 to 6 points off (a mark above the line) is skipped, not fitted.
  page.letters.clear();
  Line(page.letters, 60, 0.0, 500);
  // The mark's bottom is at 484, 16 pixels or 3.84 points above the line. It does not become the
  // last baseline either, so the run goes on after it.
  page.letters.insert(page.letters.begin() + 30, At(1000, 500 - 40 - 16, 25, 40, U'\''));
  EXPECT_NEAR(EstimateSkew(page), 0.0, 1e-9);

  // Without letters no run counts, and the result is 0 rather than a division by zero.
  EXPECT_EQ(EstimateSkew(S_OCR_PageLetters()), 0.0);
}

TEST(OcrJobPages, RecognisesEachPageOnce) {
  int calls = 0;
  // The page number becomes the letter's left edge, so the checks below can tell whose letters
  // came back.
  C_OCR_JobPages pages([&calls](int page) {
    ++calls;
    S_OCR_PageLetters letters;
    letters.letters = {At(page, 0, 10, 10, U'p')};
    return letters;
  });
  struct S_Sink : I_OCR_LetterSink {
    int taken = 0;
    void TakeLetters(const S_OCR_PageLetters& page, double skew) override {
      taken += static_cast<int>(page.letters.size());
      // A single letter is far too short a run to count, so the skew is exactly 0.
      EXPECT_EQ(skew, 0.0);
    }
  } sink;
  EXPECT_EQ(pages.Page(3).letters[0].left, 3);
  pages.HandOver(3, sink);
  pages.HandOver(3, sink);
  EXPECT_EQ(pages.Page(5).letters[0].left, 5);
  // One call for page 3 and one for page 5; both hand-overs used the stored letters.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(sink.taken, 2);
  EXPECT_TRUE(pages.Recognised(3));
  // Asking does not recognise the page, so page 4 stays unknown.
  EXPECT_FALSE(pages.Recognised(4));
}

}  // namespace
