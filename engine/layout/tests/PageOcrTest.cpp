// Recognised letters taken into a page layout: they replace the collected
// text (and a scan's picture), become items through the glyph rules, keep spaces the recogniser
// marked, share one font per item and are straightened by a small slope.
#include "engine/layout/tests/LayoutTestKit.h"
#include "engine/render/PDFResourceManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace layouttest;
using platform::ocr::Letter;

// Letters at 300 dots per inch: 12.5 pixels make 3 points.
constexpr int kDpi = 300;

// The letters of text from pixel x on baseline y (pixels), 30 pixels apart,
// width wide and 40 high; a letter after a blank carries the space-before
// mark.
void Word(std::vector<Letter>& out, const std::u32string& text, int x, int baseline, uint8_t points = 12,
          int width = 28) {
  bool space = false;
  for (const char32_t c : text) {
    if (c == U' ') {
      space = true;
      x += 30;
      continue;
    }
    Letter l;
    l.left = x;
    l.top = baseline - 40;
    l.width = width;
    l.height = 40;
    l.character = c;
    l.spaceBefore = space;
    l.heightPoints = points;
    out.push_back(l);
    space = false;
    x += 30;
  }
}

S_OCR_PageLetters Page(std::vector<Letter> letters) {
  S_OCR_PageLetters page;
  page.dpi = kDpi;
  page.widthPx = 2550;
  page.heightPx = 3300;
  page.letters = std::move(letters);
  return page;
}

class RecognisedPage : public ::testing::Test {
 protected:
  void SetUp() override { layout.Init(1, 1, 1, 1, 1.0, 0, &manager); }

  // A layout that collected one drawn word and a picture, as a scan with a
  // stamp would; the drawing found the page kind given (2: pictures only).
  void CollectDrawnItems(CPageLayout& target, int pageKind = 2) {
    Feed(target, u"stamp", 50, 50);
    target.AddChar(0, 0, 700, 612, 700, 0, nullptr, 1, nullptr, "Im1", 0, 0, 0, 0);
    target.FinishCollection(&manager);
    target.SetPageKind(pageKind);
  }

  C_PDF_ResourceManager manager{nullptr, nullptr};
  CPageLayout layout;
};

TEST_F(RecognisedPage, LettersBecomeItemsInPlaceOfTheCollectedOnes) {
  const struct {
    const char* what;
    std::u32string line1;
    std::u32string line2;
    std::vector<std::u16string> items;
    int width = 28;
  } cases[] = {
      {"marked spaces stand between the words", U"Quarterly report", U"of the warehouse",
       {u"Quarterly report", u"of the warehouse"}},
      {"a line of one letter", U"A", U"b", {u"A", u"b"}},
      {"a letter outside the plane comes as its two halves", U"x\U0001D400", U"y", {u"x\U0001D400", u"y"}},
      {"no letters leave no items", U"", U"", {}},
      // Boxes of kerned letters reach over each other: still every letter.
      {"overlapping boxes keep repeated letters", U"error", U"tattoo", {u"error", u"tattoo"}, 70},
  };
  for (const auto& c : cases) {
    CPageLayout scan;
    scan.Init(1, 1, 1, 1, 1.0, 0, &manager);
    CollectDrawnItems(scan);
    ASSERT_EQ(Items(scan).size(), 2u);
    std::vector<Letter> letters;
    Word(letters, c.line1, 300, 417, 12, c.width);
    Word(letters, c.line2, 300, 542, 12, c.width);
    scan.TakeLetters(Page(letters), 0.0);
    EXPECT_TRUE(scan.IsRecognised()) << c.what;
    std::vector<std::u16string> texts;
    for (const CTextLine* item : Items(scan)) {
      EXPECT_EQ(item->m_isObject, 0) << c.what;
      EXPECT_EQ(item->m_isHidden, 0) << c.what;
      EXPECT_EQ(item->m_isSelected, 1) << c.what;
      texts.push_back(item->Text());
    }
    EXPECT_EQ(texts, c.items) << c.what;
  }
}

TEST_F(RecognisedPage, APictureBesideDrawnTextStaysWhenLettersReplaceTheText) {
  // A page whose drawing found text as well as a picture (kind 3): the
  // picture is no scan of the text, and the recognised text stands beside it.
  CollectDrawnItems(layout, 3);
  std::vector<Letter> letters;
  Word(letters, U"Caption", 300, 417);
  layout.TakeLetters(Page(letters), 0.0);
  const std::vector<const CTextLine*> items = Items(layout);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->m_isObject, 1);
  EXPECT_EQ(items[0]->m_objectName, "Im1");
  EXPECT_EQ(items[0]->m_prev, nullptr);
  EXPECT_EQ(items[1]->m_prev, items[0]);
  EXPECT_EQ(items[1]->Text(), u"Caption");
  EXPECT_EQ(Visible(layout), std::vector<std::u16string>{u"Caption"}) << "the drawn text gave way";
  // The kept picture takes part in the cell list like any collected one.
  (void)layout.AnalysePage(nullptr, 1);
  const CTextLine* cells = layout.BuildLines(nullptr);
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(cells->m_isObject, 1);
  ASSERT_NE(cells->m_next, nullptr);
  EXPECT_EQ(cells->m_next->Text(), u"Caption");
}

TEST_F(RecognisedPage, ItemsStandWhereTheLettersWere) {
  std::vector<Letter> letters;
  Word(letters, U"Total", 300, 417);  // 72 points in, baseline 100.08 points down
  layout.TakeLetters(Page(letters), 0.0);
  const std::vector<const CTextLine*> items = Items(layout);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NEAR(items[0]->m_left, 72.0, 0.01);
  EXPECT_NEAR(items[0]->m_bottom, 100.08, 0.01);
  EXPECT_NEAR(items[0]->m_top, 100.08 - 12, 0.01);
  // The last box ends at 4 x 7.2 + 28 x 0.26 points: boxes are widened by 26/24.
  EXPECT_NEAR(items[0]->m_right, 72.0 + 28.8 + 7.28, 0.01);
  EXPECT_DOUBLE_EQ(items[0]->m_fontSize, 12.0);
}

TEST_F(RecognisedPage, AnItemTakesOneFontForSizesNearItsMean) {
  // Heights 12, 12 and 13 points average 12.33: all take the 12-point font,
  // while a 20-point letter is too far off and keeps its own.
  std::vector<Letter> letters;
  Word(letters, U"ab", 300, 417, 12);
  Word(letters, U"c", 360, 417, 13);
  Word(letters, U"Big", 300, 800, 20);
  Word(letters, U"d", 390, 800, 12);
  layout.TakeLetters(Page(letters), 0.0);
  const std::vector<const CTextLine*> items = Items(layout);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->Text(), u"abc");
  EXPECT_NE(items[0]->m_fontId, 0);  // one font throughout
  EXPECT_DOUBLE_EQ(items[0]->m_fontSize, 12.0);
  EXPECT_EQ(items[1]->Text(), u"Bigd");
  EXPECT_EQ(items[1]->m_fontId, 0);  // 18 is the mean: 20 and 12 both lie beyond reach
}

TEST_F(RecognisedPage, ASmallSlopeIsStraightenedALargeOneKept) {
  const struct {
    double skew;
    bool straightened;
  } cases[] = {{0.0, false}, {0.02, true}, {-0.02, true}, {0.06, false}, {-0.06, false}, {0.0005, false}};
  for (const auto& c : cases) {
    layout.Init(1, 1, 1, 1, 1.0, 0, &manager);
    std::vector<Letter> letters;
    Word(letters, U"Line", 300, 417);
    layout.TakeLetters(Page(letters), c.skew);
    ASSERT_EQ(Items(layout).size(), 1u);
    const CTextLine& item = *Items(layout)[0];
    const double k = c.straightened ? c.skew : 0.0;
    // A falling line lifts its top by the left edge and its bottom by the
    // right one; a rising line the other way round.
    const double top = 100.08 - 12 - k * (c.skew > 0 ? item.m_left : item.m_right);
    const double bottom = 100.08 - k * (c.skew > 0 ? item.m_right : item.m_left);
    EXPECT_NEAR(item.m_top, top, 0.01) << c.skew;
    EXPECT_NEAR(item.m_bottom, bottom, 0.01) << c.skew;
    EXPECT_DOUBLE_EQ(layout.Skew(), c.skew);
  }
}

TEST_F(RecognisedPage, LettersWithoutAResolutionChangeNothing) {
  CollectDrawnItems(layout);
  std::vector<Letter> letters;
  Word(letters, U"lost", 300, 417);
  S_OCR_PageLetters page = Page(letters);
  page.dpi = 0;
  layout.TakeLetters(page, 0.0);
  EXPECT_FALSE(layout.IsRecognised());
  EXPECT_EQ(Visible(layout), std::vector<std::u16string>{u"stamp"});
}

}  // namespace
