// The row analysis: rows by baseline, plain and tabular rows, bridging,
// running-text groups and the alignment of numbers.
#include "engine/layout/tests/LayoutTestKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using namespace layouttest;

TEST(PageRows, RowsCloserThanTheToleranceMerge) {
  struct Case {
    float second;
    int pageKind;
    int rows;
  };
  for (const Case& c : {Case{102.5f, 1, 1}, Case{103, 1, 2}, Case{103, 2, 1}, Case{106, 2, 2}}) {
    CPageLayout layout;
    Feed(layout, u"first", 10, 100, 6, 0, true);
    Feed(layout, u"second", 200, c.second, 6, 0, true);
    layout.FinishCollection(nullptr);
    layout.SetPageKind(c.pageKind);
    layout.AnalyseRows(nullptr);
    EXPECT_EQ(layout.RowList()->Count(), c.rows) << c.second << " kind " << c.pageKind;
  }
}

// A tabular row (two items far apart) at y, or a plain row (one wide item).
void TableRow(CPageLayout& layout, float y) {
  Feed(layout, u"aa", 10, y, 6, 0, true);
  Feed(layout, u"bb", 300, y, 6, 0, true);
}
void PlainRow(CPageLayout& layout, float y) { Feed(layout, u"plain text across the whole row", 10, y, 9, 0, true); }

TEST(PageRows, FewWidePlainRowsBetweenTableRowsBecomeTabular) {
  for (int plainRows : {1, 3, 4}) {
    CPageLayout layout;
    float y = 100;
    TableRow(layout, y);
    for (int k = 0; k < plainRows; ++k) {
      PlainRow(layout, y += 12);
    }
    TableRow(layout, y += 12);
    layout.FinishCollection(nullptr);
    layout.AnalyseRows(nullptr);
    const auto items = Items(layout);
    const CTextLine* plain = items[2];
    ASSERT_EQ(plain->Text(), u"plain text across the whole row");
    EXPECT_EQ(plain->m_inPlainRow, plainRows <= 3 ? 0 : 1) << plainRows;
    EXPECT_EQ(items[0]->m_inPlainRow, 0);
  }
}

TEST(PageRows, ShortLowerCaseItemsMakeARunningTextGroup) {
  for (bool lower : {true, false}) {
    CPageLayout layout;
    for (int row = 0; row < 4; ++row) {
      for (int k = 0; k < 6; ++k) {
        Feed(layout, lower ? u"word" : u"Word", 10.0f + 90.0f * k, 100.0f + 12.0f * row, 6, 0, true);
      }
    }
    layout.FinishCollection(nullptr);
    layout.AnalyseRows(nullptr);
    for (const CTextLine* item : Items(layout)) {
      EXPECT_EQ(item->m_inPlainRow, 0);
      EXPECT_EQ(item->m_inTextGroup, lower ? 1 : 0);
      EXPECT_EQ(item->m_alignment, lower ? 2 : 0);
    }
    ASSERT_NE(layout.GroupSlot(0), nullptr);
    EXPECT_EQ(layout.GroupSlot(0)->textGroup, lower ? 1 : 0);
  }
}

TEST(PageRows, NumbersTakeTheEdgeTheirColumnShares) {
  const std::vector<std::u16string> numbers = {u"1", u"22", u"333", u"4444", u"55555"};
  for (bool right : {true, false}) {
    CPageLayout layout;
    float y = 100;
    for (const std::u16string& number : numbers) {
      Feed(layout, u"item", 10, y, 6, 0, true);
      const float x = right ? 300.0f - 6.0f * static_cast<float>(number.size()) : 200.0f;
      Feed(layout, number, x, y, 6, 0, true);
      y += 12;
    }
    layout.FinishCollection(nullptr);
    layout.AnalyseRows(nullptr);
    for (const CTextLine* item : Items(layout)) {
      if (item->Text() == u"item") {
        EXPECT_EQ(item->m_alignment, 0);
      } else {
        EXPECT_EQ(item->m_alignment, right ? 3 : 1) << std::string(item->Text().begin(), item->Text().end());
      }
    }
  }
}

TEST(PairList, AddMergeFindAndNearest) {
  CPairList list(true);
  list.Add(100, 1, 50, 10, 60, 0, 10.0, 2);
  list.Add(100, 1, 30, 70, 100, 1, 12.0, 3);
  list.Add(90, 1, 10, 0, 10, 0, 10.0, 2);
  list.Add(120, 2, 10, 0, 10, 0, 10.0, 2);
  ASSERT_EQ(list.Count(), 3);
  const S_PairNode& merged = list.Nodes()[1];
  EXPECT_EQ(merged.count, 2);
  EXPECT_EQ(merged.widthSum, 80);
  EXPECT_EQ(merged.from, 10);
  EXPECT_EQ(merged.to, 100);
  EXPECT_EQ(merged.flag, 1);
  EXPECT_EQ(merged.fontId, 0);
  EXPECT_DOUBLE_EQ(merged.fontSize, 11.0);
  EXPECT_EQ(list.Find(94)->position, 90);
  EXPECT_EQ(list.Find(95)->position, 90);  // a tie goes to the earlier node
  EXPECT_EQ(list.NearestIndex(118, false), 2);
  EXPECT_EQ(list.NearestIndex(0, true), 1);
  list.Merge(11);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.PositionAt(0), 96);  // (90 x 1 + 100 x 2) / 3 in whole numbers
}

// Merge joins each node into the kept one before it while they are closer
// than the tolerance, the kept node moving to the count-weighted mean, so a
// run can drift until the next node is out of reach; either order.
TEST(PairList, MergeJoinsRunsIntoTheNodeBeforeThem) {
  struct Case {
    bool ascending;
    std::vector<int> positions;
    std::vector<int> merged;
    std::vector<int> counts;
  };
  const std::vector<Case> cases = {
      {true, {10, 12, 13, 30, 31, 50}, {11, 30, 50}, {3, 2, 1}},
      {false, {50, 48, 47, 20}, {48, 20}, {3, 1}},
      {true, {0, 10, 20}, {0, 10, 20}, {1, 1, 1}},
      {true, {1, 2, 3, 4, 5}, {1, 4}, {3, 2}},
      {true, {}, {}, {}},
  };
  for (const Case& c : cases) {
    CPairList list(c.ascending);
    for (const int position : c.positions) {
      list.Add(position, 1, 1, 0, 1, 0, 10.0, 1);
    }
    list.Merge(3);
    std::vector<int> positions;
    std::vector<int> counts;
    for (const S_PairNode& node : list.Nodes()) {
      positions.push_back(node.position);
      counts.push_back(node.count);
    }
    EXPECT_EQ(positions, c.merged) << c.positions.size() << " nodes";
    EXPECT_EQ(counts, c.counts) << c.positions.size() << " nodes";
  }
}

// The nearest node by a walk of the whole list: the first eligible node of
// least distance in list order, any node when none is eligible.
int NearestByWalk(const CPairList& list, int position, bool onlyFlagged) {
  for (const bool flaggedOnly : {onlyFlagged, false}) {
    int best = -1;
    int64_t bestDistance = 0;
    for (int k = 0; k < list.Count(); ++k) {
      const S_PairNode& node = list.Nodes()[static_cast<size_t>(k)];
      const int64_t d = std::abs(int64_t{node.position} - position);
      if ((!flaggedOnly || node.flag != 0) && (best < 0 || d < bestDistance)) {
        best = k;
        bestDistance = d;
      }
    }
    if (best >= 0) {
      return best;
    }
  }
  return -1;
}

// The bisecting look-ups (the list's own, its index, Find) against a walk
// of the list: ties between equal distances, positions on and between
// nodes, beyond either end, lists with no, one or every node flagged, in
// either order.
TEST(PairList, NearestLookUpsAnswerAsAWalkOfTheList) {
  struct Case {
    const char* name;
    bool ascending;
    std::vector<std::pair<int, int>> nodes;  // position, flag
  };
  const std::vector<Case> cases = {
      {"empty", true, {}},
      {"one node", true, {{50, 0}}},
      {"one flagged node", false, {{50, 1}}},
      {"even gaps, none flagged", true, {{10, 0}, {20, 0}, {30, 0}, {40, 0}}},
      {"even gaps, every one flagged", false, {{10, 1}, {20, 1}, {30, 1}, {40, 1}}},
      {"flags at the ends", true, {{0, 1}, {4, 0}, {6, 0}, {8, 0}, {100, 1}}},
      {"one flag in the middle", false, {{-30, 0}, {-10, 0}, {0, 1}, {7, 0}, {9, 0}}},
      {"flags between plain nodes", true, {{1, 0}, {2, 1}, {3, 0}, {5, 0}, {6, 1}, {11, 0}, {12, 1}, {40, 0}}},
      {"far apart", true, {{-2000000000, 0}, {0, 1}, {2000000000, 0}}},
  };
  const std::vector<int> extra = {-2000000000, -1000, 2000000000, 1000};
  for (const Case& c : cases) {
    CPairList list(c.ascending);
    for (const auto& [position, flag] : c.nodes) {
      list.Add(position, 1, 1, 0, 1, flag, 10.0, 1);
    }
    const CNearestIndex index(list);
    std::vector<int> probes = extra;
    for (int p = -50; p <= 120; ++p) {
      probes.push_back(p);
    }
    for (const int p : probes) {
      for (const bool onlyFlagged : {false, true}) {
        const int expected = NearestByWalk(list, p, onlyFlagged);
        EXPECT_EQ(list.NearestIndex(p, onlyFlagged), expected) << c.name << " at " << p << " " << onlyFlagged;
        EXPECT_EQ(index(p, onlyFlagged), expected) << c.name << " at " << p << " " << onlyFlagged;
      }
      const S_PairNode* found = list.Find(p);
      const int expected = NearestByWalk(list, p, false);
      EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - list.Nodes().data()), expected) << c.name << " " << p;
    }
  }
}

}  // namespace
