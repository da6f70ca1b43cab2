// The row analysis of a page: rows by baseline, plain and tabular groups,
// running-text groups, alignment of numbers and the per-group column lists.

#include "engine/settings/ConversionSettings.h"
#include "engine/layout/PageLayout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

int Whole(float value) {
  if (!(std::fabs(value) < 2.0e9f)) {
    return value < 0 ? -2000000000 : 2000000000;
  }
  return static_cast<int>(value);
}

bool Counts(const CTextLine& item) { return item.m_isSelected != 0 && item.m_isObject == 0; }

// Whether the item's text reads as running text: not a number, and a first
// character that is no letter or a lower-case one.
bool LooksRunning(const CTextLine& item) {
  if (item.m_isNumeric != 0) {
    return false;
  }
  const char16_t first = item.Text().empty() ? u'\0' : item.Text()[0];
  return !IsLetterChar(first) || IsLowerChar(first);
}

// The row list: one row per baseline, rows closer than tolerance merged.
void BuildRows(CPairList& rows, CTextLine* first, int tolerance) {
  for (CTextLine* item = first; item != nullptr; item = item->m_next) {
    if (Counts(*item)) {
      rows.Add(Whole(item->m_bottom), 1, Whole(item->m_right - item->m_left), Whole(item->m_left), Whole(item->m_right),
               0, item->m_fontSize, item->m_fontId);
    }
  }
  rows.Merge(tolerance);
}

// Plain rows: one item, or items that cover nearly the whole row.
void MarkPlainRows(CPairList& rows, CTextLine* first) {
  for (CTextLine* item = first; item != nullptr; item = item->m_next) {
    if (Counts(*item)) {
      S_PairNode* row = rows.Find(Whole(item->m_bottom));
      if (row != nullptr && (row->count == 1 || row->coverage > 0.97)) {
        row->flag = 1;
      }
    }
  }
}

// The passes that settle which rows are plain and which tabular, and group
// them; answers the tabular group counter.
int SettleRowGroups(CPairList& rows) {
  rows.BridgeTableRows(0);
  (void)rows.ComputeGroups();
  rows.PromoteIsolatedRows(0);
  (void)rows.ComputeGroups();
  rows.DemoteSparseGroups();
  rows.BridgeTableRows(1);
  (void)rows.ComputeGroups();
  rows.PromoteIsolatedRows(1);
  return rows.ComputeGroups();
}

// Each item takes its row's kind and group; the later passes set the rest.
void CopyRowsToItems(CPairList& rows, CTextLine* first) {
  for (CTextLine* item = first; item != nullptr; item = item->m_next) {
    if (item->m_isObject != 0) {
      continue;
    }
    const S_PairNode* row = rows.Find(Whole(item->m_bottom));
    item->m_inPlainRow = row != nullptr ? row->flag : 0;
    item->m_group = row != nullptr ? row->group : 0;
    item->m_inTextGroup = 0;
    item->m_alignment = 0;
  }
}

bool InTabularGroup(const CTextLine& item, int groups) {
  return Counts(item) && item.m_inPlainRow == 0 && item.m_group >= 0 && item.m_group <= groups;
}

// Running-text groups: tabular groups whose items read like prose. Their
// narrow items are widened to the group's mean width.
void MarkRunningTextGroups(CTextLine* first, int groups) {
  // Each group's items gathered in one walk of the page, in page order.
  std::vector<std::vector<CTextLine*>> byGroup(static_cast<size_t>(std::max(groups, -1) + 1));
  for (CTextLine* item = first; item != nullptr; item = item->m_next) {
    if (Counts(*item) && item->m_inPlainRow == 0 && item->m_group >= 0 && item->m_group <= groups) {
      byGroup[static_cast<size_t>(item->m_group)].push_back(item);
    }
  }
  for (const std::vector<CTextLine*>& items : byGroup) {
    int j = 0;
    int k = 0;
    int u = 0;
    double widths = 0.0;
    for (const CTextLine* item : items) {
      ++j;
      widths += item->m_right - item->m_left;
      if (item->m_isNumeric == 0) {
        ++k;
        u += LooksRunning(*item) ? 1 : 0;
      }
    }
    if (j > 4 && static_cast<double>(k) / (j - 1) > 0.95 && k > 0 && static_cast<double>(u) / k > 0.6) {
      const float mean = static_cast<float>(widths / j);
      for (CTextLine* item : items) {
        item->m_inTextGroup = 1;
        if (item->m_right - item->m_left < mean) {
          item->m_penX = item->m_left + mean;
        }
      }
    }
  }
}

// Alignment of numbers: by which edge most items of the group share.
void AlignNumbers(CTextLine* first, int groups) {
  std::vector<CPairListSet> edges(static_cast<size_t>(groups) + 1);
  for (CTextLine* item = first; item != nullptr; item = item->m_next) {
    if (!InTabularGroup(*item, groups)) {
      continue;
    }
    CPairListSet& set = edges[static_cast<size_t>(item->m_group)];
    const int top = Whole(item->m_top);
    const int bottom = Whole(item->m_bottom);
    const int width = Whole(item->m_penX - item->m_left);
    set.centre.Add(Whole((item->m_left + item->m_penX) / 2), 1, width, top, bottom, item->m_isNumeric, item->m_fontSize,
                   item->m_fontId);
    if (item->m_inTextGroup == 0) {
      set.left.Add(Whole(item->m_left), 1, width, top, bottom, item->m_isNumeric, item->m_fontSize, item->m_fontId);
      set.right.Add(Whole(item->m_penX), 1, width, top, bottom, item->m_isNumeric, item->m_fontSize, item->m_fontId);
    }
  }
  for (CPairListSet& set : edges) {
    set.left.Merge(10);
    set.centre.Merge(3);
    set.right.Merge(10);
  }
  auto count = [](CPairList& list, float position) {
    const S_PairNode* node = list.Find(Whole(position));
    return node != nullptr ? node->count : 0;
  };
  for (CTextLine* item = first; item != nullptr; item = item->m_next) {
    if (!InTabularGroup(*item, groups)) {
      continue;
    }
    if (item->m_inTextGroup != 0) {
      item->m_alignment = 2;
      continue;
    }
    if (item->m_isNumeric == 0) {
      continue;
    }
    CPairListSet& set = edges[static_cast<size_t>(item->m_group)];
    const int c = count(set.left, item->m_left);
    const int m = count(set.centre, (item->m_left + item->m_penX) / 2);
    const int r = count(set.right, item->m_penX);
    if (c > 3 && c > m && c > r) {
      item->m_alignment = 1;
    } else if (r > 3 && r > c && r > m) {
      item->m_alignment = 3;
    } else {
      item->m_alignment = 2;
    }
  }
}

// The column lists of each tabular group, for the column passes: every item
// adds its three edges; its numeric flag goes to the edge it aligns by.
void BuildColumnLists(CTextLine* first, int groups, std::vector<std::unique_ptr<CPairListSet>>& slots) {
  slots.resize(static_cast<size_t>(groups) + 1);
  for (auto& slot : slots) {
    slot = std::make_unique<CPairListSet>();
  }
  std::vector<bool> flagged(slots.size(), false);
  for (CTextLine* item = first; item != nullptr; item = item->m_next) {
    if (!InTabularGroup(*item, groups)) {
      continue;
    }
    const size_t g = static_cast<size_t>(item->m_group);
    CPairListSet& set = *slots[g];
    if (!flagged[g]) {
      flagged[g] = true;
      set.textGroup = item->m_inTextGroup;
    }
    const int top = Whole(item->m_top);
    const int bottom = Whole(item->m_bottom);
    const int width = Whole(item->m_penX - item->m_left);
    const int a = item->m_alignment;
    const int numeric = item->m_isNumeric;
    set.left.Add(Whole(item->m_left), 1, width, top, bottom, (a == 0 || a == 1) ? numeric : 0, item->m_fontSize,
                 item->m_fontId);
    set.centre.Add(Whole((item->m_left + item->m_penX) / 2), 1, width, top, bottom, (a == 0 || a == 2) ? numeric : 0,
                   item->m_fontSize, item->m_fontId);
    set.right.Add(Whole(item->m_penX), 1, width, top, bottom, (a == 0 || a == 3) ? numeric : 0, item->m_fontSize,
                  item->m_fontId);
  }
}

}  // namespace

void CPageLayout::AnalyseRows(C_PDF_Document* /*document*/) {
  FreeGroupSlots();
  m_rowList = std::make_unique<CPairList>(true);
  CPairList& rows = *m_rowList;
  const bool loose = m_pageKind == 2 || g_conversionSettings.UseOCR == 2 || g_bWordStandMode != 0;
  BuildRows(rows, m_firstItem, loose ? 5 : 3);
  MarkPlainRows(rows, m_firstItem);
  const int groups = std::min(SettleRowGroups(rows), kGroupSlots - 1);
  CopyRowsToItems(rows, m_firstItem);
  MarkRunningTextGroups(m_firstItem, groups);
  AlignNumbers(m_firstItem, groups);
  BuildColumnLists(m_firstItem, groups, m_groupSlots);
  m_groupCount = groups;
}
