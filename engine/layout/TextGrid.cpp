#include "engine/layout/TextGrid.h"

#include <algorithm>
#include <cstring>

namespace {

// Calls op for every cell index below count: in blocks of a fixed length,
// which the compiler vectorises at every optimisation level (a loop of
// unknown length only at the highest), then the rest one by one.
template <typename Op>
inline void ForEachCell(int count, Op op) {
  constexpr int kBlock = 32;
  int k = 0;
  for (; k + kBlock <= count; k += kBlock) {
    for (int j = 0; j < kBlock; ++j) {
      op(k + j);
    }
  }
  for (; k < count; ++k) {
    op(k);
  }
}

// Restricted parameters: the row marks and the cells never overlap. Not
// inlined, where the compiler forgets that and would not vectorise.
[[gnu::noinline]] void MarkRowsWithText(uint8_t* __restrict marks, const uint8_t* __restrict column, int rows) {
  ForEachCell(rows, [marks, column](int k) { marks[k] |= column[k] == CTextGrid::kText ? 1 : 0; });
}

[[gnu::noinline]] void MarkEmptyRows(const uint8_t* __restrict marks, uint8_t* __restrict column, int rows) {
  ForEachCell(rows, [marks, column](int k) { column[k] = marks[k] != 0 ? column[k] : CTextGrid::kEmptyBand; });
}

}  // namespace

CTextGrid::CTextGrid(int xCells, int yCells) {
  if (xCells <= 0 || yCells <= 0 || xCells > kMaxCells || yCells > kMaxCells) {
    xCells = yCells = 0;
  }
  m_xCells = xCells;
  m_yCells = yCells;
  m_minX = xCells;
  m_maxX = 0;
  m_minY = yCells;
  m_maxY = 0;
}

void CTextGrid::MarkRun(int code, int x, int y, int xSpan, int ySpan) {
  // The sums are checked in 64 bits: spans come from drawn glyph widths.
  if (x < 0 || y < 0 || xSpan < 0 || ySpan < 0 || int64_t{x} + xSpan > m_xCells || int64_t{y} + ySpan > m_yCells) {
    return;
  }
  const uint8_t value = code == ' ' ? kBlank : kText;
  // Runs marked after the grid was read are painted at once when they lie
  // in the stored box, and are ignored otherwise.
  if (m_painted) {
    if (x >= m_minX && x + xSpan + 1 <= m_maxX && y >= m_minY && y + ySpan + 1 <= m_maxY) {
      for (int i = x; i <= x + xSpan + 1; ++i) {
        std::fill_n(Column(i) + (y - m_minY), ySpan + 2, value);
      }
    }
    return;
  }
  m_runs.push_back({x, y, xSpan, ySpan, value});
  // One cell beyond the span is marked too.
  m_minX = std::min(m_minX, x);
  m_maxX = std::max(m_maxX, x + xSpan + 1);
  m_minY = std::min(m_minY, y);
  m_maxY = std::max(m_maxY, y + ySpan + 1);
}

void CTextGrid::Paint() {
  if (m_painted) {
    return;
  }
  m_painted = true;
  if (m_minX > m_maxX || m_minY > m_maxY) {
    m_runs.clear();
    return;
  }
  m_cells.assign(static_cast<size_t>(m_maxX - m_minX + 1) * static_cast<size_t>(m_maxY - m_minY + 1), kFree);
  for (const S_Run& run : m_runs) {
    for (int i = run.x; i <= run.x + run.xSpan + 1; ++i) {
      std::fill_n(Column(i) + (run.y - m_minY), run.ySpan + 2, run.value);
    }
  }
  std::vector<S_Run>().swap(m_runs);
}

uint8_t CTextGrid::At(int x, int y) const {
  if (x < m_minX || x > m_maxX || y < m_minY || y > m_maxY) {
    return kFree;
  }
  // Reading paints the runs; the cells are the grid's own state.
  auto& self = const_cast<CTextGrid&>(*this);
  self.Paint();
  return self.Column(x)[y - m_minY];
}

void CTextGrid::MarkEmptyBands() {
  // Cells of one x lie together: walk each x along y, not each y along x.
  // The loops store unconditionally so the compiler can vectorise them.
  const int rows = m_maxY - m_minY + 1;
  std::vector<uint8_t> hasText(static_cast<size_t>(rows), 0);
  for (int x = m_minX; x <= m_maxX; ++x) {
    MarkRowsWithText(hasText.data(), Column(x), rows);
  }
  for (int x = m_minX; x <= m_maxX; ++x) {
    MarkEmptyRows(hasText.data(), Column(x), rows);
  }
}

void CTextGrid::ClearBlankColumns() {
  const int rows = m_maxY - m_minY + 1;
  for (int x = m_minX; x <= m_maxX; ++x) {
    uint8_t* column = Column(x);
    int k = 0;
    while (k < rows) {
      // Most cells are no blank: jump to the next one.
      const void* blank = std::memchr(column + k, kBlank, static_cast<size_t>(rows - k));
      if (blank == nullptr) {
        break;
      }
      k = static_cast<int>(static_cast<const uint8_t*>(blank) - column);
      const int start = k;
      int bands = 0;
      bool inBand = false;
      while (k < rows && column[k] != kText && column[k] != kFree) {
        const bool band = column[k] == kEmptyBand;
        if (band && !inBand) {
          ++bands;
        }
        inBand = band;
        ++k;
      }
      if (k - start > m_yCells / 2 && bands > 15) {
        for (int j = start; j < k; ++j) {
          if (column[j] != kEmptyBand && column[j] != kText) {
            column[j] = kFree;
          }
        }
      }
      if (k == start) {
        ++k;
      }
    }
  }
}

void CTextGrid::MarkGutters() {
  const int longBand = m_yCells / 25;
  const int rows = m_maxY - m_minY + 1;
  for (int x = m_minX; x <= m_maxX; ++x) {
    uint8_t* column = Column(x);
    int k = 0;
    while (k < rows) {
      // A gutter starts at a free cell: jump to the next one.
      const void* free = std::memchr(column + k, kFree, static_cast<size_t>(rows - k));
      if (free == nullptr) {
        break;
      }
      k = static_cast<int>(static_cast<const uint8_t*>(free) - column);
      const int start = k;
      int bands = 0;
      int bandRun = 0;
      while (k < rows && column[k] != kText) {
        if (column[k] == kEmptyBand) {
          if (bandRun == 0) {
            ++bands;
          }
          if (++bandRun > longBand) {
            break;
          }
        } else {
          bandRun = 0;
        }
        ++k;
      }
      if (k - start > 0.4 * m_yCells && bands > 15) {
        std::fill(column + start, column + k, kGutter);
      }
      if (k == start) {
        ++k;
      }
    }
  }
}

void CTextGrid::FindGaps() {
  Paint();
  if (m_minX > m_maxX || m_minY > m_maxY) {
    return;
  }
  MarkEmptyBands();
  ClearBlankColumns();
  const int rows = m_maxY - m_minY + 1;
  for (int x = m_minX; x <= m_maxX; ++x) {
    uint8_t* column = Column(x);
    ForEachCell(rows, [column](int k) { column[k] = column[k] == kBlank ? kText : column[k]; });
  }
  MarkGutters();
}

bool CTextGrid::HasGapAbove(int x, int y, int /*code*/) const {
  if (m_minX > m_maxX || m_minY > m_maxY) {
    return false;
  }
  const int row = std::clamp(y + 1, m_minY, m_maxY);
  for (int k = 1; k <= 5; ++k) {
    const int column = std::clamp(x - k, m_minX, m_maxX);
    const uint8_t cell = At(column, row);
    if (cell == kGutter) {
      return true;
    }
    if (cell == kText || cell == kEmptyBand) {
      return false;
    }
  }
  return false;
}
