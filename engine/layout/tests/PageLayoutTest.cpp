// Glyph streams collected into text items: grouping, splitting, overprint,
// ligatures, leaders and repeated lines.
#include "engine/layout/tests/LayoutTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace layouttest;
using Texts = std::vector<std::u16string>;

TEST(PageLayout, LigatureBecomesTwoHalves) {
  CPageLayout layout;
  layout.AddChar(0xFB01, 100, 50, 10, 10, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0);
  layout.FinishCollection(nullptr);
  const CTextLine& item = *layout.FirstItem();
  EXPECT_EQ(item.Text(), u"fi");
  EXPECT_FLOAT_EQ(item.m_left, 100);
  EXPECT_FLOAT_EQ(item.m_penX, 110);
  EXPECT_FLOAT_EQ(item.m_avgCharWidth, 5);
}

TEST(PageLayout, GapRuleIsWiderAfterLettersThanAfterDigits) {
  // Average width 1.0: a letter may be up to 1.25 x 2.8 = 3.5 points off,
  // a digit after a digit only 1.25.
  struct Case {
    std::u16string first;
    char16_t next;
    float gap;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {u"ab", u'c', 3.0f, {u"ab c"}}, {u"ab", u'c', 3.6f, {u"ab", u"c"}}, {u"12", u'3', 1.3f, {u"12", u"3"}},
      {u"12", u'3', 1.2f, {u"123"}},  {u"ab", u'c', 0.05f, {u"abc"}},
  };
  for (const Case& c : cases) {
    CPageLayout layout;
    const float end = Feed(layout, c.first, 10, 100, 1.0f);
    layout.AddChar(c.next, end + c.gap, 100, 1.0f, 10, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0);
    layout.FinishCollection(nullptr);
    EXPECT_EQ(Visible(layout), c.expected) << static_cast<int>(c.gap * 10);
  }
}

TEST(PageLayout, OverprintedWordKeepsOneCopy) {
  CPageLayout layout;
  Feed(layout, u"Bold", 50, 100);
  Feed(layout, u"Bold", 50.3f, 100);  // a bold simulation prints the word again
  layout.FinishCollection(nullptr);
  EXPECT_EQ(Visible(layout), Texts{u"Bold"});
}

// A repeat is overprint only when it is another glyph, of a size bold text
// is drawn at, on the same spot as the first: the letters of small print and
// of a ligature glyph stay, however close they lie.
TEST(PageLayout, OverprintIsAnotherGlyphOfReadableSizeOnTheSameSpot) {
  struct S_Glyph {
    std::u16string text;
    float x;
    float width;
  };
  struct S_Case {
    const char* name;
    float height;
    std::vector<S_Glyph> glyphs;  // on one baseline, in drawing order
    std::u16string expected;
  };
  // One glyph for each letter, each width points wide, the next one its
  // width on.
  auto letters = [](const std::u16string& text, float x, float width) {
    std::vector<S_Glyph> glyphs;
    for (const char16_t c : text) {
      glyphs.push_back({std::u16string(1, c), x, width});
      x += width;
    }
    return glyphs;
  };
  auto twice = [](std::vector<S_Glyph> glyphs, float offset) {
    const size_t n = glyphs.size();
    for (size_t k = 0; k < n; ++k) {
      glyphs.push_back({glyphs[k].text, glyphs[k].x + offset, glyphs[k].width});
    }
    return glyphs;
  };
  const std::vector<S_Case> cases = {
      {"bold word drawn twice", 10, twice(letters(u"Bold", 50, 6), 0.3f), u"Bold"},
      {"bold letter drawn twice", 10, twice(letters(u"l", 50, 2.5f), 0.4f), u"l"},
      {"one point footer", 1, letters(u"www.tcpdf.org", 50, 0.6f), u"www.tcpdf.org"},
      {"two point doubled letters", 2, letters(u"Letter", 50, 0.6f), u"Letter"},
      {"condensed doubled letters", 8, letters(u"Hello", 50, 0.9f), u"Hello"},
      // Three letters of one glyph declared without width share its spot.
      {"ligature without width", 10, {{u"o", 50, 6}, {u"ffi", 56, 0}, {u"ce", 56, 6}}, u"office"},
      {"ligature", 10, {{u"o", 50, 6}, {u"ffi", 56, 2.4f}, {u"ce", 58.4f, 6}}, u"office"},
      {"ligature drawn twice", 10, twice({{u"ffi", 50, 9}}, 0.3f), u"ffi"},
  };
  for (const S_Case& c : cases) {
    CPageLayout layout;
    for (const S_Glyph& glyph : c.glyphs) {
      S_PDF_LayoutChar drawn;
      drawn.code = glyph.text[0];
      drawn.text = glyph.text.size() > 1 ? glyph.text : std::u16string();
      drawn.x = glyph.x;
      drawn.y = 100;
      drawn.width = glyph.width;
      drawn.height = c.height;
      drawn.colour = 0xFF000000u;
      layout.AddChar(drawn);
    }
    layout.FinishCollection(nullptr);
    EXPECT_EQ(Visible(layout), Texts{c.expected}) << c.name;
  }
}

TEST(PageLayout, SplitsNumbersFromCurrencyLeadersAndBrackets) {
  SettingsGuard guard;
  struct Case {
    const char* name;
    std::u16string text;
    float gap;  // before more
    std::u16string more;
    int keepSeparateUsd;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {"sign after a number", u"12.50 \u20AC", 0, u"", 0, {u"12.50 ", u"\u20AC"}},
      {"lone sign joins the number", u"\u20AC ", 10, u"30", 0, {u"\u20AC30"}},
      {"lone sign kept apart", u"\u20AC ", 10, u"30", 1, {u"\u20AC ", u"30"}},
      {"dollar sign", u"$ ", 10, u"7", 0, {u"$7"}},
      {"bracket after a number", u"12(3)", 0, u"", 0, {u"12", u"(3)"}},
      {"fourth dot", u"Chapter 1........", 0, u"", 0, {u"Chapter 1..."}},
  };
  for (const Case& c : cases) {
    g_conversionSettings.bKeepSeparateUSD = c.keepSeparateUsd;
    CPageLayout layout;
    const float end = Feed(layout, c.text, 10, 100);
    Feed(layout, c.more, end + c.gap, 100);
    layout.FinishCollection(nullptr);
    EXPECT_EQ(Visible(layout), c.expected) << c.name;
  }
}

TEST(PageLayout, LeaderDotsAreHiddenBetweenTitleAndPage) {
  CPageLayout layout;
  const float end = Feed(layout, u"Chapter 1........", 10, 100);
  Feed(layout, u"17", end + 30, 100);
  layout.FinishCollection(nullptr);
  EXPECT_EQ(Visible(layout), (Texts{u"Chapter 1...", u"17"}));
  const auto items = Items(layout);
  // Every fourth dot in a row starts an item: "....", then ".".
  ASSERT_EQ(items.size(), 4u);
  for (const CTextLine* dots : {items[1], items[2]}) {
    EXPECT_EQ(dots->Text().find_first_not_of(u'.'), std::u16string::npos);
    EXPECT_EQ(dots->m_isHidden, 1);
    EXPECT_EQ(dots->m_isSelected, 0);
    EXPECT_FLOAT_EQ(dots->m_left, -100000.0f);
  }
}

TEST(PageLayout, LeaderDotsNeverTakeThePageNumber) {
  // The title, dots (spaced or touching) and the page number close behind
  // the last dot, as a contents line draws them in one run.
  struct Case {
    const char* name;
    std::u16string line;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {"one dot left over", u"Abstract....3", {u"Abstract...", u"3"}},
      {"two dots left over", u"Abstract........12", {u"Abstract...", u"12"}},
      {"none left over", u"Abstract.........27", {u"Abstract...", u"27"}},
      {"spaced dots", u"Results . . . . . . . . 105", {u"Results . . . ", u"105"}},
      // Stars hide from three on: the seventh is left over.
      {"stars", u"Total*******9", {u"Total***", u"*", u"9"}},
      // Three dots make no leader: an ellipsis, a decimal point.
      {"ellipsis", u"and...then", {u"and...then"}},
      {"decimal", u"...5 .25", {u"...5 .25"}},
  };
  for (const Case& c : cases) {
    CPageLayout layout;
    Feed(layout, c.line, 10, 100);
    layout.FinishCollection(nullptr);
    EXPECT_EQ(Visible(layout), c.expected) << c.name;
  }
}

TEST(PageLayout, RaisedOrLoweredLetterStaysInItsWordAndLine) {
  // "H", a smaller letter shifted by `shift` points (down is positive),
  // then "O rest" on the baseline again; 12-point line, 8-point letter.
  struct Case {
    const char* name;
    float shift;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {"on the baseline", 0, {u"H2O rest"}},
      {"index a little low", 1.5f, {u"H2O rest"}},
      {"index well below", 3, {u"H2O rest"}},
      {"index hanging most of its size below", 5, {u"H2O rest"}},
      {"exponent", -5, {u"H2O rest"}},
      // Wholly below the line: a line of its own.
      {"next line", 12, {u"H", u"2", u"O rest"}},
  };
  for (const Case& c : cases) {
    CPageLayout layout;
    float x = Feed(layout, u"H", 10, 100, 8.0f, 0.0f, false, 12.0f);
    x = Feed(layout, u"2", x, 100 + c.shift, 5.0f, 0.0f, false, 8.0f);
    Feed(layout, u"O rest", x, 100, 8.0f, 0.0f, false, 12.0f);
    layout.FinishCollection(nullptr);
    EXPECT_EQ(Visible(layout), c.expected) << c.name;
    // The line keeps its own baseline and height, whatever joined it.
    if (c.expected.size() == 1) {
      EXPECT_FLOAT_EQ(layout.FirstItem()->m_bottom, c.shift > 0 && c.shift < 2 ? 100 + c.shift : 100) << c.name;
    }
  }
}

TEST(PageLayout, BlankFirstCharacterIsNotStored) {
  CPageLayout layout;
  layout.AddChar(u' ', 10, 100, 6, 10, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0);
  ASSERT_NE(layout.FirstItem(), nullptr);
  EXPECT_EQ(layout.FirstItem()->Length(), 0);
  EXPECT_FLOAT_EQ(layout.FirstItem()->m_penX, 10);
  EXPECT_EQ(layout.FirstItem()->m_isHidden, 1);
}

TEST(PageLayout, GapAboveStartsANewItem) {
  CPageLayout layout;
  const float end = Feed(layout, u"left", 10, 100);
  Feed(layout, u"right", end, 100, 6.0f, 0.0f, true);
  layout.FinishCollection(nullptr);
  EXPECT_EQ(Visible(layout), (Texts{u"left", u"right"}));
}

TEST(PageLayout, ObjectsAreItemsOfTheirOwn) {
  CPageLayout layout;
  Feed(layout, u"Caption", 10, 100);
  S_PDF_LayoutChar image;
  image.code = 80;
  image.object = true;
  image.x = 10;
  image.y = 300;
  image.width = 100;
  image.height = 150;
  image.name = "Im1";
  layout.AddChar(image);
  Feed(layout, u"After", 10, 320);
  layout.FinishCollection(nullptr);
  const auto items = Items(layout);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->Text(), u"Caption");
  EXPECT_EQ(items[1]->m_isObject, 1);
  EXPECT_EQ(items[1]->m_objectName, "Im1");
  EXPECT_FLOAT_EQ(items[1]->m_top, 150);
  EXPECT_EQ(items[2]->Text(), u"After");
  bool text = false;
  bool object = false;
  layout.CountItems(text, object);
  EXPECT_TRUE(text);
  EXPECT_TRUE(object);
}

TEST(PageLayout, RepeatedLinesAreHiddenWithinThreePoints) {
  struct Case {
    float dx;
    float dy;
    bool hidden;
  };
  for (const Case& c : {Case{0, 0, true}, Case{2.5f, 2.5f, true}, Case{3.5f, 0, false}, Case{0, 3.5f, false}}) {
    CPageLayout layout;
    // A header line drawn again after the body, not right after itself.
    Feed(layout, u"Header", 50, 40, 6.0f, 0.0f, true);
    Feed(layout, u"Body", 50, 200, 6.0f, 0.0f, true);
    Feed(layout, u"Header", 50 + c.dx, 40 + c.dy, 6.0f, 0.0f, true);
    layout.FinishCollection(nullptr);
    const auto items = Items(layout);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->m_isHidden, 0);
    EXPECT_EQ(items[2]->m_isHidden, c.hidden ? 1 : 0) << c.dx << " " << c.dy;
    EXPECT_EQ(items[2]->m_isSelected, 1);
  }
}

// The look-up grid finds exactly the repeats the rule names: an item hides
// every later item of its length whose four edges lie within three points of
// its own, unless it was hidden first. Places on a quarter-point raster put
// many edges exactly three points apart and on the grid's cell borders.
TEST(PageLayout, RepeatedLinesAreTheRuleOverEveryPair) {
  CPageLayout layout;
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % range;
  };
  for (int k = 0; k < 3000; ++k) {
    const float x = -30.0f + 0.25f * static_cast<float>(next(240));
    const float y = 10.0f + 0.25f * static_cast<float>(next(240));
    const float width = 4.0f + 0.25f * static_cast<float>(next(8));
    Feed(layout, next(2) == 0 ? u"a" : u"bc", x, y, width, 0.0f, true);
  }
  Feed(layout, u"end", 5000, 5000, 6.0f, 0.0f, true);  // finishes the items before it
  struct S_Seen {
    CTextLine* item;
    float left, right, bottom, top;
    int length;
    bool hidden;
  };
  std::vector<S_Seen> seen;
  for (CTextLine* item = layout.FirstItem(); item != nullptr; item = item->m_next) {
    seen.push_back({item, item->m_left, item->m_right, item->m_bottom, item->m_top, item->Length(),
                    item->m_isHidden != 0 || item->m_isObject != 0});
  }
  auto near = [](float a, float b) { return std::fabs(a - b) <= 3.0f * CTextLine::kPositionTolerance; };
  for (size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].hidden) continue;
    for (size_t j = i + 1; j < seen.size(); ++j) {
      const S_Seen& p = seen[i];
      S_Seen& q = seen[j];
      if (!q.hidden && p.length == q.length && near(p.left, q.left) && near(p.right, q.right) &&
          near(p.bottom, q.bottom) && near(p.top, q.top)) {
        q.hidden = true;
      }
    }
  }
  layout.MarkRepeatedLines();
  int hidden = 0;
  int wrong = 0;
  for (const S_Seen& s : seen) {
    hidden += s.hidden ? 1 : 0;
    wrong += (s.item->m_isHidden != 0 || s.item->m_isObject != 0) != s.hidden ? 1 : 0;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(hidden, 1000) << "the raster is dense enough to repeat";
  EXPECT_LT(hidden, 2990) << "and loose enough to keep some";
}

TEST(TextLineFinish, LeadersAndSpaces) {
  SettingsGuard guard;
  struct Case {
    std::u16string text;
    int eliminateRepeated;
    bool hidden;
    std::u16string stored;
  };
  const std::vector<Case> cases = {
      {u".....", 1, true, u"....."},
      {u". . .", 0, true, u". . ."},
      {u"**", 1, false, u"**"},
      {u"***", 1, true, u"***"},
      {u"------", 1, true, u"------"},
      {u"------", 0, false, u"------"},
      {u"-----", 1, false, u"-----"},
      {u"a.....", 1, false, u"a....."},
      {u"A  B", 1, false, u"A B"},
      {u"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", 1, false, u"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"},
  };
  for (const Case& c : cases) {
    g_conversionSettings.bEliminateRepeatedChars = c.eliminateRepeated;
    CTextLine line(10, 100, 10, 90);
    line.m_isHidden = 0;
    for (char16_t ch : c.text) {
      line.Append(ch, 0);
    }
    line.m_penX = 60;
    line.Finish(false, nullptr);
    EXPECT_EQ(line.m_isHidden != 0, c.hidden) << static_cast<int>(c.text.size());
    EXPECT_EQ(line.Text(), c.stored);
  }
}

TEST(TextLineFinish, EmptyAndThinItemsAreHidden) {
  CTextLine thin(10, 100, 10, 90);
  thin.m_isHidden = 0;
  thin.Append(u'i', 0);
  thin.m_penX = 10.5f;
  thin.Finish(false, nullptr);
  EXPECT_EQ(thin.m_isHidden, 1);
  EXPECT_EQ(thin.m_isSelected, 0);

  CTextLine number(10, 100, 10, 90);
  number.m_isHidden = 0;
  for (char16_t ch : std::u16string(u"1,234.50")) {
    number.Append(ch, 0);
  }
  number.m_penX = 60;
  number.Finish(false, nullptr);
  EXPECT_EQ(number.m_isHidden, 0);
  EXPECT_EQ(number.m_isNumeric, 1);
  EXPECT_FLOAT_EQ(number.m_right, 60);
}

}  // namespace
