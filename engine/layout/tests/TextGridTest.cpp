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
