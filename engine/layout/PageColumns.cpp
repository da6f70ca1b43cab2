// The column passes of the writers: column positions per row group, row and
// column numbers of every item, and the cell list in which all text of one
// (row, column) is merged into one item.

#include "engine/settings/ConversionSettings.h"
#include "engine/layout/PageLayout.h"
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

int Whole(double value) {
  if (!(std::fabs(value) < 2.0e9)) {
    return value < 0 ? -2000000000 : 2000000000;
  }
  return static_cast<int>(value);
}

bool Counts(const CTextLine& item) { return item.m_isSelected != 0 && item.m_isObject == 0; }

int Centre(const CTextLine& item) { return Whole((static_cast<double>(item.m_left) + item.m_penX) / 2); }

// Tolerance of one column-finding try: the list's range, finer with s, per item of the fullest row.
int Tolerance(const CPairList& list, double s, int a) {
  const double range = std::fabs(static_cast<double>(list.Largest()) - list.Smallest());
  return Whole(std::trunc(range / s)) / a;
}

// Removes unused numbers 1..count from the numbers that cells use: each
// number drops by the unused numbers below it.
std::vector<int> CompactionShift(const std::vector<bool>& used) {
  std::vector<int> shift(used.size(), 0);
  int empty = 0;
  for (size_t k = 1; k < used.size(); ++k) {
    shift[k] = empty;
    if (!used[k]) {
      ++empty;
    }
  }
  return shift;
}

// One item of a tabular row group as the column search sees it: its row
// (found once, the row list stays as it is while columns are tried) and
// where it asks for its column.
struct S_ClashItem {
  int row = 0;
  int centre = 0;
  bool numeric = false;
};

// The items each row group's column tries are checked with, in one walk of
// the page, each group's sorted by row.
std::vector<std::vector<S_ClashItem>> ClashItemsByGroup(const CTextLine* first, const CPairList* rows, int groups) {
  std::vector<std::vector<S_ClashItem>> byGroup(static_cast<size_t>(std::max(groups, 0)));
  if (rows == nullptr || rows->Count() == 0) {
    return byGroup;
  }
  const CNearestIndex nearestRow(*rows);
  for (const CTextLine* item = first; item != nullptr; item = item->m_next) {
    if (!Counts(*item) || item->m_inPlainRow != 0 || item->m_group < 0 || item->m_group >= groups) {
      continue;
    }
    const int row = nearestRow(Whole(item->m_bottom), false);
    if (row < 0 || row >= CPageLayout::kClashRows) {
      continue;
    }
    byGroup[static_cast<size_t>(item->m_group)].push_back({row, Centre(*item), item->m_isNumeric != 0});
  }
  for (std::vector<S_ClashItem>& items : byGroup) {
    std::sort(items.begin(), items.end(), [](const S_ClashItem& a, const S_ClashItem& b) { return a.row < b.row; });
  }
  return byGroup;
}

// Whether two of the items (sorted by row) fall into one cell: one row and
// the same nearest column. Stops at the first such pair, which the coarse
// tries of a crowded group meet early.
bool CellsClash(const CPairList& columns, const std::vector<S_ClashItem>& items) {
  if (columns.Count() == 0 || items.size() < 2) {
    return false;
  }
  const CNearestIndex nearestColumn(columns);
  std::vector<int> rowOfColumn(static_cast<size_t>(columns.Count()), -1);  // the last row that used each column
  for (const S_ClashItem& item : items) {
    int& seen = rowOfColumn[static_cast<size_t>(nearestColumn(item.centre, item.numeric))];
    if (seen == item.row) {
      return true;
    }
    seen = item.row;
  }
  return false;
}

// The sets of a row's items (indices in page order) that can swap columns
// among themselves, sets of one item left out. Only a pair of which one
// lies left of the other with the higher column is ever swapped. Sorted by
// left, a cut falls wherever no column before is higher than one after: no
// pair across it is such a pair, and swaps on either side keep the columns
// each side holds, so none ever is. An item without a comparable left (NaN)
// takes part in no pair.
std::vector<std::vector<size_t>> SwapSets(const std::vector<float>& lefts, const std::vector<int>& columns) {
  std::vector<size_t> byLeft;
  for (size_t k = 0; k < lefts.size(); ++k) {
    if (!std::isnan(lefts[k])) {
      byLeft.push_back(k);
    }
  }
  std::stable_sort(byLeft.begin(), byLeft.end(), [&](size_t a, size_t b) { return lefts[a] < lefts[b]; });
  std::vector<int> lowestAfter(byLeft.size() + 1, std::numeric_limits<int>::max());
  for (size_t k = byLeft.size(); k-- > 0;) {
    lowestAfter[k] = std::min(lowestAfter[k + 1], columns[byLeft[k]]);
  }
  std::vector<std::vector<size_t>> sets;
  std::vector<size_t> current;
  int highestBefore = std::numeric_limits<int>::min();
  for (size_t k = 0; k < byLeft.size(); ++k) {
    current.push_back(byLeft[k]);
    highestBefore = std::max(highestBefore, columns[byLeft[k]]);
    if (highestBefore <= lowestAfter[k + 1]) {
      if (current.size() > 1) {
        std::sort(current.begin(), current.end());
        sets.push_back(std::move(current));
      }
      current.clear();
    }
  }
  return sets;
}

}  // namespace

int CPageLayout::AnalysePage(C_PDF_Document* document, int /*pageNumber*/) {
  if (document != nullptr && document->customExcel && document->KVLines < 0) {
    return document->KVLines;
  }
  FreeGroupSlots();
  m_rowList.reset();
  AnalyseRows(document);
  ClusterColumns();
  return 0;
}

void CPageLayout::ClusterColumns() {
  const int slots = std::min(static_cast<int>(m_groupSlots.size()), kGroupSlots);
  const std::vector<std::vector<S_ClashItem>> clashItems = ClashItemsByGroup(m_firstItem, m_rowList.get(), slots);
  for (int i = 0; i < slots; ++i) {
    CPairListSet* set = m_groupSlots[static_cast<size_t>(i)].get();
    if (set == nullptr) {
      continue;
    }
    int a = m_rowList != nullptr ? m_rowList->MaxCountInGroup(i) : 0;
    if (set->textGroup != 0 && a < 2) {
      a = 2;
    }
    // Coarse first, finer until no two items of one row share a column;
    // the finest try (s = 20) is taken whatever it gives.
    for (int step = 0;; ++step) {
      const double s = 1.0 + 0.2 * step;
      CPairList left = set->left;
      if (a > 0) {
        CPairList centre = set->centre;
        CPairList right = set->right;
        left.Merge(Tolerance(left, s, a));
        centre.Merge(Tolerance(centre, s, a));
        right.Merge(Tolerance(right, s, a));
        left.AddAll(centre);
        left.AddAll(right);
        left.Merge(Tolerance(left, s, a));
      }
      if (s > 19.99 || !CellsClash(left, clashItems[static_cast<size_t>(i)])) {
        set->left = std::move(left);
        break;
      }
    }
  }
}

void CPageLayout::NumberRows() {
  m_rowCount = 0;
  m_groupCount = 0;
  if (m_rowList == nullptr) {
    return;
  }
  for (CTextLine* item = m_firstItem; item != nullptr; item = item->m_next) {
    if (!Counts(*item)) {
      continue;
    }
    const int index = m_rowList->NearestIndex(Whole(item->m_bottom), false);
    item->m_row = index + 1;
    if (g_bWordStandMode != 0) {
      item->m_rowPos = m_rowList->PositionAt(index);
    }
    m_rowCount = std::max(m_rowCount, item->m_row);
    if (item->m_inPlainRow == 0) {
      m_groupCount = std::max(m_groupCount, item->m_group);
    }
  }
}

int CPageLayout::TemplateColumn(C_PDF_Document& document, float left, float pen, float bottom) {
  const int k = std::min(document.KVLines, static_cast<int>(document.aVLines.size()));
  if (k <= 0) {
    return -1;
  }
  const auto& b = document.aVLines;
  int c = 0;
  for (int j = 0; j < k; ++j) {
    if (static_cast<float>(b[static_cast<size_t>(j)]) <= left) {
      c = j;
    }
  }
  if (c < k - 1) {
    const float next = static_cast<float>(b[static_cast<size_t>(c) + 1]);
    if (next < pen) {
      if (static_cast<float>(document.YHLine1) < bottom && bottom < static_cast<float>(document.YHLine2)) {
        ++document.columnCounters[static_cast<size_t>(c) + 1];
      }
      const float here = static_cast<float>(b[static_cast<size_t>(c)]);
      if (std::fabs(next - left) < std::fabs(left - here)) {
        return next - left < pen - next ? c + 1 : c;
      }
    }
  }
  return c;
}

void CPageLayout::NumberColumns(C_PDF_Document* document) {
  const bool useTemplate = document != nullptr && document->KVLines > 0 && document->customExcel;
  std::vector<int> counters(static_cast<size_t>(std::max(m_rowCount, 0)) + 1, 1);
  // Each group's column list indexed on first use: a list with few flagged
  // nodes would otherwise be walked for every numeric item.
  std::vector<std::unique_ptr<CNearestIndex>> columnIndex(m_groupSlots.size());
  m_columnCount = 0;
  for (CTextLine* item = m_firstItem; item != nullptr; item = item->m_next) {
    if (!Counts(*item)) {
      continue;
    }
    if (useTemplate) {
      item->m_column = TemplateColumn(*document, item->m_left, item->m_penX, item->m_bottom) + 1;
    } else if (item->m_inPlainRow != 0) {
      const size_t row = static_cast<size_t>(std::clamp(item->m_row, 0, m_rowCount));
      item->m_column = counters[row]++;
    } else {
      const CPairListSet* set = GroupSlot(item->m_group);
      if (set == nullptr) {
        item->m_column = 1;
      } else {
        std::unique_ptr<CNearestIndex>& index = columnIndex[static_cast<size_t>(item->m_group)];
        if (index == nullptr) {
          index = std::make_unique<CNearestIndex>(set->left);
        }
        item->m_column = (*index)(Centre(*item), item->m_isNumeric != 0) + 1;
      }
    }
    m_columnCount = std::max(m_columnCount, item->m_column);
  }
}

void CPageLayout::OrderColumnsByX() {
  // Only items of one row and one row group are compared: visit each
  // bucket's pairs in list order.
  std::map<std::pair<int, int>, std::vector<CTextLine*>> buckets;
  for (CTextLine* item = m_firstItem; item != nullptr; item = item->m_next) {
    if (Counts(*item)) {
      buckets[{item->m_row, item->m_group}].push_back(item);
    }
  }
  for (auto& [key, items] : buckets) {
    // The pair visits work on a packed copy, one swap set at a time: the
    // sets never trade columns, and a crowded row would otherwise visit
    // every pair of items lying far apart in memory.
    std::vector<float> lefts(items.size());
    std::vector<int> columns(items.size());
    for (size_t k = 0; k < items.size(); ++k) {
      lefts[k] = items[k]->m_left;
      columns[k] = items[k]->m_column;
    }
    for (const std::vector<size_t>& set : SwapSets(lefts, columns)) {
      for (size_t i = 0; i < set.size(); ++i) {
        for (size_t j = i + 1; j < set.size(); ++j) {
          const size_t p = set[i];
          const size_t q = set[j];
          if ((lefts[p] < lefts[q] && columns[p] > columns[q]) || (lefts[q] < lefts[p] && columns[q] > columns[p])) {
            std::swap(columns[p], columns[q]);
          }
        }
      }
    }
    for (size_t k = 0; k < items.size(); ++k) {
      items[k]->m_column = columns[k];
    }
  }
}

void CPageLayout::MergeLines(CTextLine& first, const CTextLine& other) {
  if (other.m_isHidden != 0 || other.m_isObject != 0 || other.m_object != nullptr || other.Length() == 0) {
    return;
  }
  auto middleInside = [](const CTextLine& p, const CTextLine& q) {
    const float middle = (p.m_left + p.m_right) / 2;
    return middle >= q.m_left && middle <= q.m_right;
  };
  bool otherSecond = first.m_left < other.m_left;
  if (middleInside(first, other) || middleInside(other, first)) {
    otherSecond = other.m_top + other.m_bottom > first.m_top + first.m_bottom;
  }
  const CTextLine& lead = otherSecond ? first : other;
  const CTextLine& tail = otherSecond ? other : first;
  std::u16string text = lead.Text();
  std::vector<int> ids = lead.FontIds();
  ids.resize(text.size(), 0);
  const int spaceId = ids.empty() ? 0 : ids.back();
  text.push_back(u' ');
  ids.push_back(spaceId);
  text += tail.Text();
  ids.insert(ids.end(), tail.FontIds().begin(), tail.FontIds().end());
  first.m_right = other.m_right;
  first.m_penX = other.m_penX;
  if (otherSecond) {
    first.m_lastHeight = other.m_lastHeight;
  }
  first.SetText(std::move(text), std::move(ids));
  first.m_isDate = 0;
  first.m_isNumeric = 0;
}

void CPageLayout::FreeCells() {
  m_cells.clear();
  m_firstCell = nullptr;
}

CTextLine* CPageLayout::BuildCells(int templateColumns) {
  FreeCells();
  const bool templ = templateColumns > 0;
  const int templateRows = m_rowList != nullptr ? m_rowList->Count() : 0;
  if (templ && (templateRows < 1 || templateRows > kTemplateRows || templateColumns > kTemplateColumns)) {
    return nullptr;
  }
  auto append = [this](const CTextLine& source) {
    auto copy = std::make_unique<CTextLine>(source.m_left, source.m_bottom, source.m_right, source.m_top);
    copy->CopyFrom(source);
    copy->m_next = nullptr;
    copy->m_prev = m_cells.empty() ? nullptr : m_cells.back().get();
    if (copy->m_prev != nullptr) {
      copy->m_prev->m_next = copy.get();
    }
    m_cells.push_back(std::move(copy));
    return m_cells.back().get();
  };
  std::vector<const CTextLine*> texts;
  for (const CTextLine* item = m_firstItem; item != nullptr; item = item->m_next) {
    if (item->m_isSelected == 0 || (templ && item->m_isHidden != 0)) {
      continue;
    }
    if (item->m_isObject != 0) {
      append(*item);
      continue;
    }
    const int rowLimit = templ ? std::min(m_rowCount, templateRows) : m_rowCount;
    const int columnLimit = templ ? std::min(m_columnCount, templateColumns) : m_columnCount;
    if (item->m_row >= 1 && item->m_row <= rowLimit && item->m_column >= 1 && item->m_column <= columnLimit) {
      texts.push_back(item);
    }
  }
  // Rows top to bottom, columns left to right; one cell's items keep their collected order.
  std::stable_sort(texts.begin(), texts.end(), [](const CTextLine* a, const CTextLine* b) {
    return a->m_row != b->m_row ? a->m_row < b->m_row : a->m_column < b->m_column;
  });
  bool cutCells = false;
  for (size_t k = 0; k < texts.size();) {
    size_t end = k + 1;
    while (end < texts.size() && texts[end]->m_row == texts[k]->m_row && texts[end]->m_column == texts[k]->m_column) {
      ++end;
    }
    std::vector<const CTextLine*> cell(texts.begin() + static_cast<std::ptrdiff_t>(k),
                                       texts.begin() + static_cast<std::ptrdiff_t>(k) +
                                           static_cast<std::ptrdiff_t>(std::min<size_t>(end - k, kCellItems + 1)));
    cutCells = cutCells || end - k > kCellItems + 1;
    std::stable_sort(cell.begin(), cell.end(),
                     [](const CTextLine* a, const CTextLine* b) { return a->m_left < b->m_left; });
    CTextLine* merged = append(*cell.front());
    for (size_t j = 1; j < cell.size(); ++j) {
      MergeLines(*merged, *cell[j]);
    }
    k = end;
  }
  if (cutCells) {
    WriteEngineError("A cell of the page holds more than " + std::to_string(kCellItems + 1) +
                     " text items; the further ones are left out of it");
  }
  m_firstCell = m_cells.empty() ? nullptr : m_cells.front().get();
  return m_firstCell;
}

void CPageLayout::CompactRows() {
  std::vector<bool> used(static_cast<size_t>(std::max(m_rowCount, 0)) + 1, false);
  for (CTextLine* cell = m_firstCell; cell != nullptr; cell = cell->m_next) {
    if (Counts(*cell) && cell->m_row >= 1 && cell->m_row <= m_rowCount) {
      used[static_cast<size_t>(cell->m_row)] = true;
    }
  }
  const std::vector<int> shift = CompactionShift(used);
  for (CTextLine* cell = m_firstCell; cell != nullptr; cell = cell->m_next) {
    if (Counts(*cell) && cell->m_row >= 1 && cell->m_row <= m_rowCount) {
      cell->m_row -= shift[static_cast<size_t>(cell->m_row)];
    }
  }
}

void CPageLayout::CompactColumns() {
  const size_t width = static_cast<size_t>(std::max(m_columnCount, 0)) + 1;
  // Each group's cells gathered in one walk of the cell list.
  std::vector<std::vector<CTextLine*>> byGroup(static_cast<size_t>(std::max(m_groupCount, -1) + 1));
  for (CTextLine* cell = m_firstCell; cell != nullptr; cell = cell->m_next) {
    if (Counts(*cell) && cell->m_inPlainRow == 0 && cell->m_group >= 0 && cell->m_group <= m_groupCount &&
        cell->m_column >= 1 && cell->m_column <= m_columnCount) {
      byGroup[static_cast<size_t>(cell->m_group)].push_back(cell);
    }
  }
  for (const std::vector<CTextLine*>& cells : byGroup) {
    if (cells.empty()) {
      continue;
    }
    std::vector<bool> used(width, false);
    for (const CTextLine* cell : cells) {
      used[static_cast<size_t>(cell->m_column)] = true;
    }
    const std::vector<int> shift = CompactionShift(used);
    for (CTextLine* cell : cells) {
      cell->m_column -= shift[static_cast<size_t>(cell->m_column)];
    }
  }
}

void CPageLayout::MergeColumns() {
  auto runKey = [](const CTextLine& cell) -> int {
    // -1: in no run (tabular cells of running text).
    if (cell.m_inPlainRow == 0 && cell.m_inTextGroup != 0) {
      return -1;
    }
    return cell.m_inPlainRow != 0 ? 1 : 0;
  };
  CTextLine* cell = m_firstCell;
  while (cell != nullptr) {
    if (!Counts(*cell) || runKey(*cell) < 0) {
      cell = cell->m_next;
      continue;
    }
    std::vector<CTextLine*> run;
    const int key = runKey(*cell);
    const int group = cell->m_group;
    while (cell != nullptr && Counts(*cell) && runKey(*cell) == key && cell->m_group == group) {
      run.push_back(cell);
      cell = cell->m_next;
    }
    for (int c = 1; c < m_columnCount;) {
      std::vector<int> rows;
      double x = -10000.0;
      for (const CTextLine* r : run) {
        if (r->m_column == c) {
          rows.push_back(r->m_row);
          x = std::max(x, static_cast<double>(Whole(r->m_penX)));
        }
      }
      bool startsLeft = false;
      bool sharesRow = false;
      for (const CTextLine* r : run) {
        if (r->m_column == c + 1) {
          startsLeft = startsLeft || r->m_left < x;
          sharesRow = sharesRow || std::find(rows.begin(), rows.end(), r->m_row) != rows.end();
        }
      }
      if (!startsLeft || sharesRow) {
        ++c;
        continue;
      }
      for (CTextLine* r : run) {
        if (r->m_column > c) {
          --r->m_column;
        }
      }
    }
  }
}

void CPageLayout::BlockAlignment() {
  auto agree = [](double a, double b) { return std::fabs(a - b) <= 4.0; };
  auto centre = [](const CTextLine& c) { return (static_cast<double>(c.m_left) + c.m_penX) / 2; };
  CTextLine* cell = m_firstCell;
  while (cell != nullptr) {
    if (!Counts(*cell) || cell->m_inPlainRow == 0) {
      cell = cell->m_next;
      continue;
    }
    std::vector<CTextLine*> block;
    const int group = cell->m_group;
    while (cell != nullptr && Counts(*cell) && cell->m_inPlainRow != 0 && cell->m_group == group) {
      block.push_back(cell);
      cell = cell->m_next;
    }
    int value = 1;
    const size_t n = block.size();
    if (n > 2) {
      // c1 is measured against c0, every later cell against c1.
      auto strict = [&](auto field) {
        for (size_t k = 1; k < n; ++k) {
          if (!agree(field(*block[k]), field(*block[k == 1 ? 0 : 1]))) {
            return false;
          }
        }
        return true;
      };
      auto loose = [&](auto field, size_t last) {
        for (size_t k = 2; k < last; ++k) {
          if (!agree(field(*block[k]), field(*block[1]))) {
            return false;
          }
        }
        return true;
      };
      auto leftOf = [](const CTextLine& c) { return static_cast<double>(c.m_left); };
      auto rightOf = [](const CTextLine& c) { return static_cast<double>(c.m_penX); };
      const bool sLeft = strict(leftOf);
      const bool sRight = strict(rightOf);
      const bool sCentre = strict(centre);
      const bool lLeft = loose(leftOf, n);
      const bool lCentre = loose(centre, n);
      const bool lRight = agree(rightOf(*block[1]), rightOf(*block[0])) && loose(rightOf, n - 1);
      value = sLeft && sRight   ? 4
              : sCentre         ? 2
              : sRight          ? 3
              : sLeft           ? 1
              : lLeft && lRight ? 4
              : lCentre         ? 2
              : lRight          ? 3
              : lLeft           ? 1
                                : 0;
    }
    if (value != 0) {
      for (CTextLine* c : block) {
        c->m_blockAlignment = value;
      }
    }
  }
}

void CPageLayout::ColumnWidths() {
  bool beyond = false;
  for (const CTextLine* cell = m_firstCell; cell != nullptr; cell = cell->m_next) {
    if (!Counts(*cell) || cell->m_column < 1) {
      continue;
    }
    if (cell->m_column >= kColumnSlots) {
      beyond = true;
      continue;
    }
    if (m_columnSlots.size() <= static_cast<size_t>(cell->m_column)) {
      m_columnSlots.resize(static_cast<size_t>(cell->m_column) + 1, 0);
    }
    int32_t& slot = m_columnSlots[static_cast<size_t>(cell->m_column)];
    slot = std::max(slot, cell->Length());
  }
  if (beyond) {
    WriteEngineError("The page has more than " + std::to_string(kColumnSlots - 1) +
                     " columns; the further ones are placed without a column width");
  }
}

CTextLine* CPageLayout::BuildLines(C_PDF_Document* document) {
  NumberRows();
  NumberColumns(document);
  OrderColumnsByX();
  const bool useTemplate = document != nullptr && document->KVLines > 0 && document->customExcel;
  m_firstCell = BuildCells(useTemplate ? document->KVLines : 0);
  if (m_firstCell != nullptr) {
    CompactRows();
    if (!useTemplate) {
      MergeColumns();
      CompactColumns();
      MergeColumns();
      BlockAlignment();
    }
  }
  ColumnWidths();
  m_currentItem = nullptr;
  return m_firstCell;
}
