// The column-group walk of the flowing Word writer. Positions are twips
// (points x 20, cut to integers); columns are numbered from 1 in the cells
// (m_sectionColumn) and kept 0-based in the candidate's arrays.

#include "engine/layout/ColumnGroups.h"

#include "engine/reader/EngineErrorLog.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

int Twips(float points) {
  const double value = static_cast<double>(points) * 20.0;
  if (!(std::fabs(value) < 2.0e9)) {
    return value < 0 ? -2000000000 : 2000000000;
  }
  return static_cast<int>(value);
}

bool Eligible(const CTextLine& cell) { return cell.m_isSelected != 0 && cell.m_isObject == 0 && cell.m_sectionId == 0; }

CTextLine* NextEligible(CTextLine* cell) {
  while (cell != nullptr && !Eligible(*cell)) {
    cell = cell->m_next;
  }
  return cell;
}

struct S_Column {
  int start = 0;
  int end = 0;
};

// The candidate column group and the walk over one page.
class CWalk {
 public:
  CWalk(CTextLine*& head, const S_ColumnPage& page, int minWidth, std::vector<S_ColumnGroup>& groups)
      : m_head(head), m_page(page), m_w(minWidth), m_groups(groups) {}

  long Run(long budget);

 private:
  // Where the walk goes after a step: on to the cell's next step, back to
  // the top with S_Cell::next, or nowhere (the walk is over).
  enum class E_Next { Advance, Again, End };

  // The cell being handled, with what the steps found out about it.
  struct S_Cell {
    S_Cell(CTextLine* cell, bool noCandidate)
        : c(cell), next(cell), toNew(noCandidate), L(Twips(cell->m_left)), R(Twips(cell->m_right)) {}
    CTextLine* c;
    CTextLine* next;  // where the walk goes on; c itself: handled again
    bool toNew;       // a new candidate may begin at c
    bool clash = false;
    bool rule = false;  // a rule lies between c's row and the row before
    int L;
    int R;
    int span = 0;  // rows from the candidate's first row
    int li = -1;   // column of the cell's left edge
    int ri = -1;   // a further column it reaches into
  };

  // One cell, in the walk's steps.
  E_Next HandleCell(S_Cell& cell);
  void RelateToCellsBefore(S_Cell& cell);
  E_Next ChangeRow(S_Cell& cell);
  bool Place(S_Cell& cell);
  void FindEdgeColumns(S_Cell& cell) const;
  bool PlaceOutsideColumns(S_Cell& cell);
  [[nodiscard]] bool Crosses(const S_Cell& cell, int lo, int hi) const;
  E_Next JoinOrClose(S_Cell& cell);
  E_Next Close(S_Cell& cell);
  void RestartAtFirstCell(S_Cell& cell);
  void RecordClashPairs(const S_Cell& cell);
  [[nodiscard]] bool EndsBefore(CTextLine* next) const;
  E_Next EndWalk(S_Cell& cell);

  // Cells firstCell..last of the candidate, in list order.
  template <typename F>
  void ForRange(CTextLine* first, const CTextLine* last, F&& f) {
    for (CTextLine* cell = first; cell != nullptr; cell = cell->m_next) {
      if (Eligible(*cell)) {
        f(*cell);
      }
      if (cell == last) {
        break;
      }
    }
  }
  [[nodiscard]] int Width(int k) const { return m_cols[k].end - m_cols[k].start; }
  [[nodiscard]] bool InWidened(int k, int x) const { return m_cols[k].start - m_s < x && x < m_cols[k].end + m_s; }
  [[nodiscard]] bool HasPair(int a, int b) const {
    return std::any_of(m_pairs.begin(), m_pairs.end(), [&](const std::pair<int, int>& p) {
      return (p.first == a && p.second == b) || (p.first == b && p.second == a);
    });
  }
  void Drop() {
    m_has = false;
    m_cols.clear();
    m_pairs.clear();
    m_firstCell = nullptr;
  }
  void NewCandidate(CTextLine* c) {
    m_has = true;
    m_firstRow = c->m_row;
    m_firstCell = c;
    m_cols.clear();
    m_pairs.clear();
    m_curRow = -1;
    m_curRowFirst = nullptr;
  }
  void JoinColumns(int a, int b, CTextLine* first, const CTextLine* last);
  void InsertColumn(int at, int left, int right, CTextLine* first, const CTextLine* last);
  bool Validate(CTextLine* first, const CTextLine* last);
  void MergeNarrow(CTextLine* first, const CTextLine* last);
  void Renumber(CTextLine* first, const CTextLine* last);
  int FindSubColumns(CTextLine* first, const CTextLine* last);
  bool Accept(const CTextLine* last, bool merge);
  void Link(CTextLine* first, const CTextLine* last);
  bool RuleBetween(float above, float below) const;

  CTextLine*& m_head;
  const S_ColumnPage& m_page;
  const int m_w;
  std::vector<S_ColumnGroup>& m_groups;

  bool m_has = false;
  int m_firstRow = 0;
  CTextLine* m_firstCell = nullptr;
  std::vector<S_Column> m_cols;
  std::vector<std::pair<int, int>> m_pairs;
  int m_limitRow = -1;
  int m_curRow = -1;
  CTextLine* m_curRowFirst = nullptr;
  CTextLine* m_rowBefore = nullptr;
  CTextLine* m_prev = nullptr;
  bool m_cleanBreak = false;
  int m_s = 20;
  bool m_full = false;  // 100 groups stored
  bool m_columnsLogged = false;
  bool m_pairsLogged = false;
};

void CWalk::JoinColumns(int a, int b, CTextLine* first, const CTextLine* last) {
  if (a > b) {
    std::swap(a, b);
  }
  if (a == b) {
    return;
  }
  const int shift = b - a;
  m_cols[a].end = std::max(m_cols[a].end, m_cols[b].end);
  m_cols.erase(m_cols.begin() + a + 1, m_cols.begin() + b + 1);
  auto move = [&](int number) {  // 1-based
    if (number > a + 1 && number <= b + 1) {
      return a + 1;
    }
    return number > b + 1 ? number - shift : number;
  };
  ForRange(first, last, [&](CTextLine& cell) { cell.m_sectionColumn = move(cell.m_sectionColumn); });
  for (auto& pair : m_pairs) {
    pair = {move(pair.first), move(pair.second)};
  }
}

void CWalk::InsertColumn(int at, int left, int right, CTextLine* first, const CTextLine* last) {
  m_cols.insert(m_cols.begin() + at, S_Column{left, right});
  auto move = [&](int number) { return number >= at + 1 ? number + 1 : number; };
  ForRange(first, last, [&](CTextLine& cell) { cell.m_sectionColumn = move(cell.m_sectionColumn); });
  for (auto& pair : m_pairs) {
    pair = {move(pair.first), move(pair.second)};
  }
}

bool CWalk::Validate(CTextLine* first, const CTextLine* last) {
  if (first == nullptr || last == nullptr) {
    return false;
  }
  for (size_t k = 0; k + 1 < m_cols.size(); ++k) {
    if (m_cols[k + 1].start - m_cols[k].end > 1440) {
      return false;
    }
  }
  for (;;) {
    if (m_cols.size() < 2) {
      return false;
    }
    const int n = static_cast<int>(m_cols.size());
    int i = 0;
    while (i < n && Width(i) >= m_w) {
      ++i;
    }
    if (i == n) {
      break;
    }
    const bool left = i > 0 && (i == n - 1 || Width(i - 1) < Width(i + 1));
    JoinColumns(left ? i - 1 : i, left ? i : i + 1, first, last);
  }
  const int n = static_cast<int>(m_cols.size());
  std::vector<int> rows(n, 0), cells(n, 0), numeric(n, 0), lastRow(n, -2147483647);
  std::vector<double> widths(n, 0.0);
  ForRange(first, last, [&](CTextLine& cell) {
    const int k = cell.m_sectionColumn - 1;
    if (k < 0 || k >= n) {
      return;
    }
    if (cell.m_row != lastRow[k]) {
      ++rows[k];
      lastRow[k] = cell.m_row;
    }
    ++cells[k];
    numeric[k] += cell.m_isNumeric != 0 ? 1 : 0;
    widths[k] += cell.m_right - cell.m_left;
  });
  const int mostRows = *std::max_element(rows.begin(), rows.end());
  for (int k = 0; k < n; ++k) {
    const bool lastColumn = k == n - 1;
    if (!lastColumn && static_cast<double>(Width(k)) * rows[k] * 0.7 > 20.0 * widths[k]) {
      return false;
    }
    if (numeric[k] > 0.6 * cells[k]) {
      return false;
    }
    if (!lastColumn && rows[k] < 0.7 * mostRows) {
      return false;
    }
  }
  return true;
}

void CWalk::MergeNarrow(CTextLine* first, const CTextLine* last) {
  while (m_cols.size() >= 2) {
    const int n = static_cast<int>(m_cols.size());
    bool joined = false;
    for (int i = 0; i < n && !joined; ++i) {
      if (Width(i) >= m_w) {
        continue;
      }
      const bool pairsCount = Width(i) > 100;
      const bool leftOk = i > 0 && !(pairsCount && HasPair(i, i + 1));
      const bool rightOk = i < n - 1 && !(pairsCount && HasPair(i + 1, i + 2));
      bool left = false;
      if (leftOk && rightOk) {
        if (Width(i) >= 100) {
          left = Width(i - 1) < Width(i + 1);
        } else {
          const int gapLeft = m_cols[i].start - m_cols[i - 1].end;
          const int gapRight = m_cols[i + 1].start - m_cols[i].end;
          left = !(gapRight < gapLeft);
        }
      } else if (leftOk) {
        left = true;
      } else if (!rightOk) {
        continue;
      }
      JoinColumns(left ? i - 1 : i, left ? i : i + 1, first, last);
      joined = true;
    }
    if (!joined) {
      return;
    }
  }
}

void CWalk::Renumber(CTextLine* first, const CTextLine* last) {
  std::vector<int> carried;
  ForRange(first, last, [&](CTextLine& cell) {
    if (cell.m_sectionColumn > 0) {
      carried.push_back(cell.m_sectionColumn);
    }
  });
  std::sort(carried.begin(), carried.end());
  carried.erase(std::unique(carried.begin(), carried.end()), carried.end());
  if (carried.empty() || carried.back() == static_cast<int>(carried.size())) {
    return;
  }
  std::vector<S_Column> kept;
  for (int number : carried) {
    if (number <= static_cast<int>(m_cols.size())) {
      kept.push_back(m_cols[number - 1]);
    }
  }
  ForRange(first, last, [&](CTextLine& cell) {
    if (cell.m_sectionColumn > 0) {
      cell.m_sectionColumn = static_cast<int>(std::lower_bound(carried.begin(), carried.end(), cell.m_sectionColumn) -
                                              carried.begin() + 1);
    }
  });
  m_cols = std::move(kept);
}

int CWalk::FindSubColumns(CTextLine* first, const CTextLine* last) {
  const int n = static_cast<int>(m_cols.size());
  const int lastRow = last->m_row;
  int best = -1;
  for (int k = 0; k < n; ++k) {
    const bool wide = k < n - 1 ? m_cols[k + 1].start - m_cols[k].start > 2 * m_w + 20 : Width(k) > 2 * m_w;
    if (!wide) {
      continue;
    }
    // The column's cells after the first row, row by row.
    std::vector<std::vector<CTextLine*>> rows;
    ForRange(first, last, [&](CTextLine& cell) {
      if (cell.m_sectionColumn != k + 1 || cell.m_row <= m_firstRow || cell.m_row > lastRow) {
        return;
      }
      if (rows.empty() || rows.back().front()->m_row != cell.m_row) {
        rows.emplace_back();
      }
      rows.back().push_back(&cell);
    });
    const int colStart = m_cols[k].start;
    const int colEnd = m_cols[k].end;
    std::vector<S_Column> subs;
    int candRow = -1;
    int count = 0;
    int answer = -1;
    for (size_t r = 0; r < rows.size() && answer < 0; ++r) {
      const std::vector<CTextLine*>& row = rows[r];
      if (subs.empty()) {
        if (row.size() >= 2 && Twips(row.front()->m_right) < colEnd - m_w) {
          std::vector<S_Column> set{{colStart, Twips(row.front()->m_right)}};
          for (size_t i = 1; i < row.size(); ++i) {
            if (Twips(row[i]->m_left) > set.back().start + m_w) {
              set.push_back({Twips(row[i]->m_left), Twips(row[i]->m_right)});
            }
          }
          if (set.size() >= 2) {
            subs = std::move(set);
            candRow = row.front()->m_row;
            count = static_cast<int>(subs.size());
          }
        }
        continue;
      }
      bool failed = false;
      for (const CTextLine* cell : row) {
        const int L = Twips(cell->m_left);
        const int R = Twips(cell->m_right);
        const int m = static_cast<int>(subs.size());
        int fit = -1;
        for (int j = 0; j < m && fit < 0; ++j) {
          const bool leftOk = j == 0 ? L >= colStart : L > subs[j - 1].end + 20;
          const bool rightOk = j < m - 1 ? R < subs[j + 1].start - 20 : R <= colEnd;
          if (leftOk && rightOk) {
            fit = j;
          }
        }
        if (fit < 0) {
          failed = true;
          break;
        }
        subs[fit].start = std::min(subs[fit].start, L);
        subs[fit].end = std::max(subs[fit].end, R);
        ++count;
        const bool allWide =
            std::all_of(subs.begin(), subs.end(), [&](const S_Column& s) { return s.end - s.start >= m_w; });
        if (allWide && count / m > 4) {
          answer = candRow;
          break;
        }
      }
      if (failed) {
        if (row.front()->m_row - candRow > 4) {
          break;
        }
        subs.clear();
      }
    }
    if (answer >= 0 && (best < 0 || answer < best)) {
      best = answer;
    }
  }
  return best;
}

void CWalk::Link(CTextLine* first, const CTextLine* last) {
  const int number = static_cast<int>(m_groups.size());
  CTextLine* before = first->m_prev;
  CTextLine* after = last->m_next;
  std::vector<std::vector<CTextLine*>> columns(m_cols.size());
  for (CTextLine* cell = first;; cell = cell->m_next) {
    if (Eligible(*cell)) {
      cell->m_link = cell->m_next;
      cell->m_sectionId = number;
      const int k = cell->m_sectionColumn;
      if (k >= 1 && k <= static_cast<int>(columns.size())) {
        columns[k - 1].push_back(cell);
      }
    }
    if (cell == last) {
      break;
    }
  }
  CTextLine* tail = before;
  CTextLine* head = nullptr;
  bool firstColumn = true;
  for (auto& column : columns) {
    for (size_t i = 0; i < column.size(); ++i) {
      CTextLine* cell = column[i];
      cell->m_paragraphCode = i == 0 ? (firstColumn ? 1 : 2) : 0;
      cell->m_prev = tail;
      if (tail != nullptr) {
        tail->m_next = cell;
      }
      if (head == nullptr) {
        head = cell;
      }
      tail = cell;
    }
    firstColumn = firstColumn && column.empty();
  }
  if (head == nullptr) {
    return;
  }
  tail->m_paragraphCode = tail->m_paragraphCode == 2 ? 6 : 3;
  tail->m_next = after;
  if (after != nullptr) {
    after->m_prev = tail;
  }
  if (before == nullptr || m_head == first) {
    m_head = head;
  }
}

bool CWalk::Accept(const CTextLine* last, bool merge) {
  bool stored = false;
  // A row-before cell from ahead of the candidate closes nothing.
  bool reaches = false;
  for (const CTextLine* cell = m_firstCell; cell != nullptr && !reaches; cell = cell->m_next) {
    reaches = cell == last;
  }
  if (reaches) {
    const size_t before = m_cols.size();
    if (merge) {
      MergeNarrow(m_firstCell, last);
    }
    if (m_cols.size() < before) {
      Renumber(m_firstCell, last);
    }
    if (m_cols.size() >= 2) {
      S_ColumnGroup group;
      for (const S_Column& column : m_cols) {
        group.starts.push_back(column.start - 10);
        group.widths.push_back(column.end - column.start);
      }
      m_groups.push_back(std::move(group));
      Link(m_firstCell, last);
      stored = true;
      m_full = static_cast<int>(m_groups.size()) >= CColumnGroups::kMaxGroups;
    }
  }
  Drop();
  return stored;
}

bool CWalk::RuleBetween(float above, float below) const {
  return std::any_of(m_page.rules.begin(), m_page.rules.end(),
                     [&](const std::array<double, 3>& rule) { return rule[2] > above && rule[2] < below; });
}

// The walk's first step that can put a cell in or out of the candidate: its
// relation to the cells before it. Sets the cell's clash flag or the
// candidate's clean-break flag, and moves a lone clashing character just
// left of the first column out of that column.
void CWalk::RelateToCellsBefore(S_Cell& cell) {
  CTextLine* c = cell.c;
  CTextLine* p = c->m_prev;
  if (c->m_row > m_firstRow) {
    if (p != nullptr && ItemsClash(*c, *p, m_s)) {
      cell.clash = true;
    } else if (p != nullptr && !m_pairs.empty() && (c->m_right < p->m_left || p->m_bottom < c->m_top)) {
      m_cleanBreak = true;
    }
    cell.toNew = m_cols.size() < 2;
  } else if (c->m_row == m_firstRow && m_curRowFirst != nullptr && m_curRowFirst->m_row == c->m_row &&
             m_curRowFirst->m_fontSize < 0.8 * c->m_fontSize && c->Length() > 1 && c->Text()[0] != u'-') {
    if (m_rowBefore == nullptr || ItemsClash(*c, *m_rowBefore, m_s)) {
      cell.clash = true;
    } else if (!m_pairs.empty() && (c->m_right < m_rowBefore->m_left || m_rowBefore->m_bottom < c->m_top)) {
      m_cleanBreak = true;
    }
  }
  if (cell.clash && c->Length() == 1 && !m_cols.empty() && m_cols[0].start - m_s < cell.R &&
      cell.R < m_cols[0].start + 2) {
    c->m_left -= 1.1f;
    c->m_right -= 1.1f;
    c->m_penX -= 1.1f;
    cell.L = Twips(c->m_left);
    cell.R = Twips(c->m_right);
  }
}

// A new row: a limit row reached ends the candidate there (the cell is then
// handled again); otherwise a rule between the rows is noted.
CWalk::E_Next CWalk::ChangeRow(S_Cell& cell) {
  CTextLine* c = cell.c;
  if (m_curRow >= 0 && c->m_row <= m_curRow) {
    return E_Next::Advance;
  }
  m_rowBefore = m_prev;
  if (m_limitRow >= 0 && c->m_row >= m_limitRow) {
    m_limitRow = -1;
    const int span = c->m_row - m_firstRow;
    if (span < 5 || Validate(m_firstCell, m_rowBefore)) {
      (void)Accept(m_rowBefore, !m_pairs.empty() || cell.clash);
    } else {
      Drop();
    }
    return E_Next::Again;
  }
  if (m_curRow >= 0 && m_prev != nullptr) {
    cell.rule = RuleBetween(m_prev->m_bottom, c->m_top);
  }
  m_curRow = c->m_row;
  m_curRowFirst = c;
  return E_Next::Advance;
}

// The columns the cell's edges fall in: li the column of its left edge (or,
// failing that, of its right edge), ri a further column it reaches into.
void CWalk::FindEdgeColumns(S_Cell& cell) const {
  const int n = static_cast<int>(m_cols.size());
  const int L = cell.L;
  const int R = cell.R;
  int inL = -1;
  for (int k = 0; k < n && inL < 0; ++k) {
    if (InWidened(k, L)) {
      inL = k;
    }
  }
  int inR = -1;
  for (int k = 0; k < n && inL < 0 && inR < 0; ++k) {
    if (InWidened(k, R)) {
      inR = k;
    }
  }
  if (inL >= 0) {
    cell.li = inL;
    for (int j = cell.li + 1; j < n; ++j) {
      if (m_cols[j].start - m_s < R) {
        cell.ri = j;
      }
    }
    if (cell.ri < 0 && cell.li > 0 && L < m_cols[cell.li - 1].end + m_s) {
      cell.ri = cell.li - 1;
    }
  } else if (inR >= 0) {
    cell.li = inR;
    if (cell.li < n - 1 && m_cols[cell.li + 1].start - m_s < R) {
      cell.ri = cell.li + 1;
    }
  }
  if (cell.li >= 0) {
    for (int j = 0; j < cell.li; ++j) {
      if (L < m_cols[j].end + m_s) {
        cell.ri = j;
        break;
      }
    }
  }
}

// A cell in no column: true when it became a new column of its own;
// otherwise it covers whole columns and li..ri are set to them.
bool CWalk::PlaceOutsideColumns(S_Cell& cell) {
  const int n = static_cast<int>(m_cols.size());
  const int L = cell.L;
  const int R = cell.R;
  int place = -1;
  if (n == 0 || R <= m_cols[0].start - m_s) {
    place = 0;
  }
  if (n > 0 && L >= m_cols[n - 1].end + m_s) {
    place = n;
  }
  for (int j = 0; j + 1 < n; ++j) {
    if (m_cols[j].end + m_s < L && R < m_cols[j + 1].start - m_s) {
      place = j + 1;
    }
  }
  if (place >= 0 && n >= CColumnGroups::kMaxColumns) {
    if (!m_columnsLogged) {
      WriteEngineError("Column groups: a candidate reached " + std::to_string(CColumnGroups::kMaxColumns) +
                       " columns; further columns join their neighbours");
      m_columnsLogged = true;
    }
    place = -1;
  }
  if (place >= 0) {
    InsertColumn(place, L, R, m_firstCell, cell.c);
    cell.c->m_sectionColumn = place + 1;
    return true;
  }
  cell.li = n - 1;
  for (int k = 0; k < n; ++k) {
    if (m_cols[k].start > L) {
      cell.li = k;
      break;
    }
  }
  for (int j = cell.li + 1; j < n; ++j) {
    if (m_cols[j].start < R) {
      cell.ri = j;
    }
  }
  return false;
}

// Placement: true when the cell went into one column (a new one, or one
// widened to take it); false when it spans the columns li..ri.
bool CWalk::Place(S_Cell& cell) {
  FindEdgeColumns(cell);
  if (cell.li < 0 && PlaceOutsideColumns(cell)) {
    return true;
  }
  if (cell.ri >= 0) {
    return false;
  }
  S_Column& column = m_cols[cell.li];
  column.start = std::min(column.start, cell.L);
  column.end = std::max(column.end, cell.R);
  cell.c->m_sectionColumn = cell.li + 1;
  return true;
}

// Whether a cell spanning lo..hi crosses the columns' separation: it clashes
// with its neighbour in one of its end columns, or a clash pair lies within.
bool CWalk::Crosses(const S_Cell& cell, int lo, int hi) const {
  const CTextLine* p = cell.c->m_prev;
  if (cell.clash && p != nullptr && (p->m_sectionColumn == cell.li + 1 || p->m_sectionColumn == cell.ri + 1)) {
    return true;
  }
  return std::any_of(m_pairs.begin(), m_pairs.end(), [&](const std::pair<int, int>& pr) {
    return pr.first != pr.second && pr.first >= lo + 1 && pr.first <= hi + 1 && pr.second >= lo + 1 &&
           pr.second <= hi + 1;
  });
}

// A cell spanning columns: the columns become one, or the candidate closes
// before the cell's row.
CWalk::E_Next CWalk::JoinOrClose(S_Cell& cell) {
  const int lo = std::min(cell.li, cell.ri);
  const int hi = std::max(cell.li, cell.ri);
  const bool cross = Crosses(cell, lo, hi);
  int wide = 0;
  for (int k = lo; k <= hi; ++k) {
    wide += Width(k) >= m_w ? 1 : 0;
  }
  bool join = wide < 2 && !cross;
  if (!join && !m_cleanBreak) {
    if (!m_pairs.empty() || cell.clash || cell.span < 5) {
      join = true;
    } else if (!Validate(m_firstCell, m_rowBefore)) {
      // Not a column group: start over from the row's first cell, columns forgotten.
      m_cols.clear();
      cell.next = m_curRowFirst;
      m_prev = m_rowBefore;
      return E_Next::Again;
    }
  }
  if (!join) {
    return Close(cell);
  }
  if (cell.rule) {
    Drop();
    return E_Next::Again;
  }
  cell.c->m_sectionColumn = cell.li + 1;
  JoinColumns(lo, hi, m_firstCell, cell.c);
  return E_Next::Advance;
}

// Closing the candidate before the cell's row: it may hold sub-columns that
// end it earlier; otherwise it is stored up to the row before.
CWalk::E_Next CWalk::Close(S_Cell& cell) {
  m_cleanBreak = false;
  if (m_limitRow < 0 && cell.span > 5) {
    m_limitRow = FindSubColumns(m_firstCell, cell.c);
  }
  if (m_limitRow >= 1) {
    RestartAtFirstCell(cell);
    return E_Next::Again;
  }
  CTextLine* rowFirst = m_curRowFirst;
  if (Accept(m_rowBefore, !m_pairs.empty() || cell.clash)) {
    cell.next = rowFirst;
    m_prev = m_rowBefore;
  }
  return E_Next::Again;
}

// The candidate is dropped and walked again from its first cell; the limit
// row set before stays, so the candidate now ends there.
void CWalk::RestartAtFirstCell(S_Cell& cell) {
  CTextLine* back = m_firstCell;
  Drop();
  cell.next = back;
  m_curRow = -1;
  m_prev = back->m_prev;
}

// A clashing cell records its column against the columns of the cells of
// the row before that it clashes with.
void CWalk::RecordClashPairs(const S_Cell& cell) {
  const CTextLine* c = cell.c;
  if (!cell.clash || c->m_prev == nullptr) {
    return;
  }
  const int mine = c->m_sectionColumn;
  if (static_cast<int>(m_pairs.size()) < CColumnGroups::kMaxClashPairs) {
    m_pairs.emplace_back(c->m_prev->m_sectionColumn, mine);
    for (const CTextLine* other = c->m_prev->m_prev;
         other != nullptr && other->m_row == c->m_prev->m_row && ItemsClash(*c, *other, m_s) &&
         static_cast<int>(m_pairs.size()) < CColumnGroups::kMaxClashPairs;
         other = other->m_prev) {
      m_pairs.emplace_back(other->m_sectionColumn, mine);
    }
  }
  if (static_cast<int>(m_pairs.size()) >= CColumnGroups::kMaxClashPairs && !m_pairsLogged) {
    WriteEngineError("Column groups: a candidate holds " + std::to_string(CColumnGroups::kMaxClashPairs) +
                     " clash pairs; further clashes are not recorded");
    m_pairsLogged = true;
  }
}

// Whether the walk ends before next: no cell follows, or the page's foot
// holds a cell that lies in no column of the candidate.
bool CWalk::EndsBefore(CTextLine* next) const {
  if (next == nullptr) {
    return true;
  }
  if (!(next->m_bottom > m_page.height - 50.0)) {
    return false;
  }
  bool outside = m_cols.empty();
  for (CTextLine* e = next; e != nullptr && !outside; e = NextEligible(e->m_next)) {
    const int el = Twips(e->m_left);
    const int er = Twips(e->m_right);
    outside = std::none_of(m_cols.begin(), m_cols.end(),
                           [&](const S_Column& k) { return k.start - m_s < el && er < k.end + m_s; });
  }
  return outside;
}

// The end of the walk at the cell: the candidate is stored up to it when it
// holds, unless sub-columns end it earlier.
CWalk::E_Next CWalk::EndWalk(S_Cell& cell) {
  if (!m_cleanBreak && (cell.span < 4 || !Validate(m_firstCell, cell.c)) && m_pairs.empty()) {
    return E_Next::End;
  }
  if (m_limitRow < 0 && cell.span > 5) {
    m_limitRow = FindSubColumns(m_firstCell, cell.c);
    if (m_limitRow >= 1) {
      RestartAtFirstCell(cell);
      return E_Next::Again;
    }
  }
  (void)Accept(cell.c, !m_pairs.empty());
  return E_Next::End;
}

// One cell of the walk, step by step: its relation to the cells before, a
// new candidate, a row change, the slack, its place among the columns (or
// the join or close a cell across columns brings), its clash pairs, and a
// look at what follows.
CWalk::E_Next CWalk::HandleCell(S_Cell& cell) {
  if (m_has) {
    RelateToCellsBefore(cell);
  }
  if (cell.toNew && m_pairs.empty() && !cell.clash) {
    NewCandidate(cell.c);
  }
  if (ChangeRow(cell) == E_Next::Again) {
    return E_Next::Again;
  }
  cell.span = cell.c->m_row - m_firstRow;
  m_s = cell.span < 4 ? 20 : 100;
  bool placed = false;
  if (cell.rule) {
    // A rule above the cell closes the candidate: the cell counts as
    // spanning every column.
    const int n = static_cast<int>(m_cols.size());
    if (n < 2) {
      Drop();
      return E_Next::Again;
    }
    cell.li = n - 1;
    cell.ri = 0;
  } else {
    placed = Place(cell);
  }
  if (!placed) {
    const E_Next next = JoinOrClose(cell);
    if (next != E_Next::Advance) {
      return next;
    }
  }
  RecordClashPairs(cell);
  // The walk goes on with the next cell unless the page's column text ends here.
  CTextLine* following = NextEligible(cell.c->m_next);
  if (!EndsBefore(following)) {
    m_prev = cell.c;
    cell.next = following;
    return E_Next::Again;
  }
  return EndWalk(cell);
}

long CWalk::Run(long budget) {
  long steps = 0;
  CTextLine* c = NextEligible(m_head);
  while (c != nullptr && !m_full) {
    if (!Eligible(*c)) {  // a step back may land on a cell a stored group took
      c = NextEligible(c->m_next);
      continue;
    }
    if (++steps > budget) {
      WriteEngineError("Column groups: the page's column search stopped after " + std::to_string(budget) +
                       " steps; the rest of the page stays in flowing text");
      return steps;
    }
    S_Cell cell(c, !m_has);
    if (HandleCell(cell) == E_Next::End) {
      return steps;
    }
    c = cell.next;
  }
  if (m_full && c != nullptr) {
    WriteEngineError("Column groups: the page holds " + std::to_string(CColumnGroups::kMaxGroups) +
                     " column groups; the rest of the page stays in flowing text");
  }
  return steps;
}

}  // namespace

bool ItemsClash(const CTextLine& a, const CTextLine& b, int slack) {
  if (b.m_row < a.m_row && (b.m_bottom - a.m_top) * 20.0f > 5.0f &&
      ((b.m_right - a.m_left) * 20.0f < static_cast<float>(slack) ||
       (b.m_left - a.m_right) * 20.0f > static_cast<float>(slack))) {
    return true;
  }
  const CTextLine& big = a.m_fontSize >= b.m_fontSize ? a : b;
  const CTextLine& small = &big == &a ? b : a;
  if (big.m_fontSize > 2.0 * small.m_fontSize) {
    auto within = [&](float y) { return y >= big.m_top && y <= big.m_bottom; };
    return within(small.m_bottom) || within(small.m_top);
  }
  return false;
}

void CColumnGroups::Find(CTextLine*& firstCell, const S_ColumnPage& page, int minWidth) {
  long eligible = 0;
  for (CTextLine* cell = firstCell; cell != nullptr; cell = cell->m_next) {
    if (Eligible(*cell)) {
      cell->m_sectionColumn = 0;
      ++eligible;
    }
  }
  const long budget = m_budgetOverride > 0 ? m_budgetOverride : kStepAllowance + kStepsPerCell * eligible;
  CWalk walk(firstCell, page, minWidth, m_groups);
  m_steps = walk.Run(budget);
}

const S_GroupBoundsSlots& CColumnGroups::GroupBounds(const CTextLine* item, bool backward) {
  m_slots.all = S_BlockBounds{};
  m_slots.columns.fill(S_BlockBounds{});
  m_slots.rowCount = 0;
  m_slots.maxColumn = 0;
  m_slots.rowGaps.clear();
  if (item == nullptr) {
    return m_slots;
  }
  auto take = [](S_BlockBounds& b, const CTextLine& cell) {
    b.left = std::min(b.left, cell.m_left);
    b.bottom = std::max(b.bottom, cell.m_bottom);
    b.right = std::max(b.right, cell.m_right);
    b.top = std::min(b.top, cell.m_top);
  };
  const CTextLine* rowStart = nullptr;
  for (const CTextLine* cell = item; cell != nullptr; cell = backward ? cell->m_prev : cell->m_next) {
    if (cell != item && (cell->m_inPlainRow != item->m_inPlainRow || cell->m_group != item->m_group)) {
      break;
    }
    if (cell->m_isHidden != 0) {
      continue;
    }
    if (rowStart == nullptr || cell->m_row != rowStart->m_row) {
      if (m_slots.rowCount >= S_GroupBoundsSlots::kMaxRows) {
        break;  // the slot block holds no more rows
      }
      m_slots.rowGaps.push_back(rowStart == nullptr ? 0.0f : cell->m_bottom - rowStart->m_bottom);
      ++m_slots.rowCount;
      rowStart = cell;
    }
    m_slots.maxColumn = std::max(m_slots.maxColumn, cell->m_column);
    take(m_slots.all, *cell);
    if (cell->m_column >= 1 && cell->m_column <= S_GroupBoundsSlots::kMaxColumns) {
      take(m_slots.columns[static_cast<size_t>(cell->m_column)], *cell);
    }
  }
  return m_slots;
}
