// The occupancy grid: gutters between two columns of text lines.
#include "engine/layout/TextGrid.h"

#include <gtest/gtest.h>

namespace {

// Lines every 12 points from y = 50 to 740, spanning [from, to).
void MarkLines(CTextGrid& grid, int from, int to) {
  for (int y = 50; y < 740; y += 12) {
    for (int x = from; x < to; x += 6) {
      grid.MarkRun('a', x, y, 6, 2);
    }
  }
}

TEST(TextGrid, GutterBetweenTwoColumns) {
  CTextGrid grid(600, 800);
  MarkLines(grid, 50, 250);
  MarkLines(grid, 320, 520);
  grid.FindGaps();
  EXPECT_EQ(grid.At(280, 300), CTextGrid::kGutter);
  EXPECT_TRUE(grid.HasGapAbove(320, 98, 'a'));
  EXPECT_FALSE(grid.HasGapAbove(100, 98, 'a'));  // inside the left column
}

TEST(TextGrid, NoGutterInOneColumnOrAShortGap) {
  CTextGrid single(600, 800);
  MarkLines(single, 50, 520);
  single.FindGaps();
  EXPECT_FALSE(single.HasGapAbove(320, 98, 'a'));

  // Two columns only a few lines tall: the gap is too short to be a gutter.
  CTextGrid shortGap(600, 800);
  for (int y = 50; y < 120; y += 12) {
    shortGap.MarkRun('a', 50, y, 200, 2);
    shortGap.MarkRun('a', 320, y, 200, 2);
  }
  shortGap.FindGaps();
  EXPECT_FALSE(shortGap.HasGapAbove(320, 62, 'a'));
}

// Two columns of lines with spaces between them: a tall column of spaces
// is white space like the free gap beside it, a short one is not.
TEST(TextGrid, TallColumnOfSpacesIsAGutter) {
  struct S_Case {
    int lastLine;  // lines run from y = 50 below this
    bool gutter;
  } const cases[] = {{740, true}, {120, false}};
  for (const S_Case& c : cases) {
    CTextGrid grid(600, 800);
    for (int y = 50; y < c.lastLine; y += 12) {
      grid.MarkRun('a', 50, y, 200, 2);
      grid.MarkRun(' ', 253, y, 60, 2);
      grid.MarkRun('a', 320, y, 200, 2);
    }
    grid.FindGaps();
    EXPECT_EQ(grid.At(280, 51) == CTextGrid::kGutter, c.gutter) << "lines up to " << c.lastLine;
    EXPECT_EQ(grid.HasGapAbove(320, 62, 'a'), c.gutter) << "lines up to " << c.lastLine;
  }
}

// A second search after more text is marked ends, and the gutter found
// beside the lines stays.
TEST(TextGrid, SearchAgainAfterMoreTextEnds) {
  CTextGrid grid(600, 800);
  MarkLines(grid, 50, 250);
  MarkLines(grid, 320, 520);
  grid.FindGaps();
  grid.MarkRun('a', 60, 55, 20, 2);  // text in rows that were an empty band
  grid.FindGaps();
  EXPECT_EQ(grid.At(280, 291), CTextGrid::kGutter);
  EXPECT_TRUE(grid.HasGapAbove(320, 98, 'a'));
}

TEST(TextGrid, RunsOutsideTheGridAreIgnored) {
  CTextGrid grid(100, 100);
  grid.MarkRun('a', -1, 10, 5, 2);
  grid.MarkRun('a', 98, 10, 5, 2);
  grid.MarkRun('a', 10, 99, 5, 2);
  grid.MarkRun('a', 10, 10, 2147483647, 2);
  grid.FindGaps();
  EXPECT_FALSE(grid.HasGapAbove(10, 10, 'a'));

  CTextGrid huge(1000000, 1000000);  // no grid at all, nothing found
  huge.MarkRun('a', 10, 10, 5, 2);
  huge.FindGaps();
  EXPECT_FALSE(huge.HasGapAbove(10, 10, 'a'));
}

}  // namespace

namespace {

// A glyph `along` points along a turned line that lies `across` points from
// the middle of a letter page, in the line's direction (dirX, dirY).
struct S_Place {
  double x, y;
};
S_Place Place(double dirX, double dirY, double along, double across) {
  return {306 + along * dirX - across * dirY, 396 + along * dirY + across * dirX};
}

struct S_Direction {
  const char* name;
  double dirX, dirY;
};
constexpr S_Direction kDirections[] = {{"up", 0, -1}, {"down", 0, 1}, {"upside down", -1, 0}, {"diagonal", -0.6, -0.8}};

// Two long turned lines side by side: the white between them runs along
// the lines, so no glyph of either has a gutter before it. The page's own
// grid, read across them, takes that white for a gutter.
TEST(TurnedGrids, WhiteAlongTurnedLinesIsNoGutter) {
  for (const S_Direction& d : kDirections) {
    CTurnedGrids turned(612, 792);
    CTextGrid page(612, 792);
    for (const double across : {0.0, 24.0}) {
      for (double along = -200; along < 200; along += 7) {
        const S_Place at = Place(d.dirX, d.dirY, along, across);
        turned.MarkRun('a', at.x, at.y, 7, d.dirX, d.dirY);
        page.MarkRun('a', static_cast<int>(at.x), static_cast<int>(at.y), 7, 2);
      }
    }
    turned.FindGaps();
    page.FindGaps();
    int pageGutters = 0;
    for (const double across : {0.0, 24.0}) {
      for (double along = -200; along < 200; along += 7) {
        const S_Place at = Place(d.dirX, d.dirY, along, across);
        EXPECT_FALSE(turned.HasGapAbove('a', at.x, at.y, d.dirX, d.dirY)) << d.name << " at " << along;
        pageGutters += page.HasGapAbove(static_cast<int>(at.x), static_cast<int>(at.y), 'a') ? 1 : 0;
      }
    }
    if (d.dirX == 0) {
      EXPECT_GT(pageGutters, 20) << d.name;
    }
  }
}

// Many turned lines, each in two parts with a wide white between them: a
// gutter between two columns of turned text, found before the right part.
TEST(TurnedGrids, GutterBetweenColumnsOfTurnedLines) {
  for (const S_Direction& d : kDirections) {
    CTurnedGrids turned(612, 792);
    for (double across = -240; across < 240; across += 12) {
      for (double along = -250; along < 250; along += 7) {
        if (along < -30 || along >= 30) {
          const S_Place at = Place(d.dirX, d.dirY, along, across);
          turned.MarkRun('a', at.x, at.y, 7, d.dirX, d.dirY);
        }
      }
    }
    turned.FindGaps();
    // The first glyph of a right part, and one inside it.
    const double right = -250 + 7 * 40;
    const S_Place first = Place(d.dirX, d.dirY, right, 0);
    const S_Place inside = Place(d.dirX, d.dirY, right + 7, 0);
    EXPECT_TRUE(turned.HasGapAbove('a', first.x, first.y, d.dirX, d.dirY)) << d.name;
    EXPECT_FALSE(turned.HasGapAbove('a', inside.x, inside.y, d.dirX, d.dirY)) << d.name;
    // Ordinary lines are the page grid's to judge.
    EXPECT_FALSE(turned.HasGapAbove('a', first.x, first.y, 1, 0)) << d.name;
  }
}

}  // namespace
