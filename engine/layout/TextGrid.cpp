#include "engine/layout/TextGrid.h"

#include <algorithm>
#include <cmath>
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

// Sets count cells from cell on: a glyph's run is a few cells tall, where a
// call of memset costs more than the stores themselves.
inline void FillCells(uint8_t* cell, int count, uint8_t value) {
  if (count == 4) {
    const uint32_t pattern = value * 0x01010101u;
    std::memcpy(cell, &pattern, sizeof pattern);
    return;
  }
  std::fill_n(cell, count, value);
}

// The row after the empty cells from row k on that a column walk steps over
// at once: the rest of k's band, or k alone where k is no band row (a cell
// left from an earlier search, in a row that has text since).
inline int BandEnd(const std::vector<int>& bandEnd, int k) { return std::max(bandEnd[static_cast<size_t>(k)], k + 1); }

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
  const S_Run run{x, y, xSpan, ySpan, value};
  if (m_painted) {
    if (x >= m_minX && x + xSpan + 1 <= m_maxX && y >= m_minY && y + ySpan + 1 <= m_maxY) {
      PaintRun(run);
    }
    return;
  }
  m_runs.push_back(run);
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
    PaintRun(run);
  }
  std::vector<S_Run>().swap(m_runs);
}

void CTextGrid::PaintRun(const S_Run& run) {
  const size_t rows = static_cast<size_t>(m_maxY - m_minY + 1);
  uint8_t* cell = Column(run.x) + (run.y - m_minY);
  for (int i = 0; i <= run.xSpan + 1; ++i, cell += rows) {
    FillCells(cell, run.ySpan + 2, run.value);
  }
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

std::vector<int> CTextGrid::MarkEmptyBands() {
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
  // A band row is empty in every column, so the column walks step over a
  // whole band at once: for each band row, the row after its band.
  std::vector<int> bandEnd(static_cast<size_t>(rows), 0);
  for (size_t k = bandEnd.size(); k-- > 0;) {
    if (hasText[k] == 0) {
      bandEnd[k] = k + 1 < bandEnd.size() && hasText[k + 1] == 0 ? bandEnd[k + 1] : static_cast<int>(k) + 1;
    }
  }
  return bandEnd;
}

void CTextGrid::ClearBlankColumns(const std::vector<int>& bandEnd) {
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
      while (k < rows) {
        const uint8_t cell = column[k];
        if (cell == kText || cell == kFree) {
          break;
        }
        if (cell == kEmptyBand) {
          bands += inBand ? 0 : 1;
          inBand = true;
          k = BandEnd(bandEnd, k);
        } else {
          inBand = false;
          ++k;
        }
      }
      // A tall column of blanks is white space; any other blank counts as
      // text.
      const bool white = k - start > m_yCells / 2 && bands > 15;
      for (int j = start; j < k;) {
        if (column[j] == kEmptyBand) {
          j = BandEnd(bandEnd, j);
        } else {
          column[j] = white ? kFree : column[j] == kBlank ? kText : column[j];
          ++j;
        }
      }
      if (k == start) {
        ++k;
      }
    }
  }
}

void CTextGrid::MarkGutters(const std::vector<int>& bandEnd) {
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
      while (k < rows) {
        const uint8_t cell = column[k];
        if (cell == kText) {
          break;
        }
        if (cell == kEmptyBand) {
          // A band longer than longBand ends the gutter at its longBand-th row.
          bands += bandRun == 0 ? 1 : 0;
          const int end = BandEnd(bandEnd, k);
          if (bandRun + (end - k) > longBand) {
            k += longBand - bandRun;
            break;
          }
          bandRun += end - k;
          k = end;
        } else {
          bandRun = 0;
          ++k;
        }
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
  const std::vector<int> bandEnd = MarkEmptyBands();
  ClearBlankColumns(bandEnd);
  MarkGutters(bandEnd);
}

bool CTextGrid::HasGapAbove(int x, int y, int /*code*/) const {
  if (m_minX > m_maxX || m_minY > m_maxY) {
    return false;
  }
  // Both clamped into the stored box: the cells are read directly.
  auto& self = const_cast<CTextGrid&>(*this);
  self.Paint();
  const int row = std::clamp(y + 1, m_minY, m_maxY) - m_minY;
  for (int k = 1; k <= 5; ++k) {
    const uint8_t cell = self.Column(std::clamp(x - k, m_minX, m_maxX))[row];
    if (cell == kGutter) {
      return true;
    }
    if (cell == kText || cell == kEmptyBand) {
      return false;
    }
  }
  return false;
}

CTurnedGrids::CTurnedGrids(double pageWidth, double pageHeight) : m_pageWidth(pageWidth), m_pageHeight(pageHeight) {}

bool CTurnedGrids::IsTurned(double dirX, double dirY) {
  return dirX < 0.999 && std::isfinite(dirX) && std::isfinite(dirY);
}

long CTurnedGrids::DirectionKey(double dirX, double dirY) {
  return std::lround(std::atan2(dirY, dirX) * (180.0 / 3.14159265358979323846) / 2.0);
}

int CTurnedGrids::CellOf(double value) {
  if (!(std::fabs(value) < 1.0e9)) {
    return value < 0 ? -1000000000 : 1000000000;
  }
  return static_cast<int>(value);
}

void CTurnedGrids::MarkRun(int code, double x, double y, double width, double dirX, double dirY) {
  if (!IsTurned(dirX, dirY)) {
    return;
  }
  const auto [at, made] = m_frames.try_emplace(DirectionKey(dirX, dirY));
  S_Frame& frame = at->second;
  if (made) {
    // The frame turns the page so that the lines run left to right, y
    // still growing downwards across them; the grid spans the turned page.
    frame.dirX = dirX;
    frame.dirY = dirY;
    double maxAlong = -1.0e300;
    double maxAcross = -1.0e300;
    frame.minAlong = frame.minAcross = 1.0e300;
    for (const double cornerX : {0.0, m_pageWidth}) {
      for (const double cornerY : {0.0, m_pageHeight}) {
        const double along = cornerX * dirX + cornerY * dirY;
        const double across = -cornerX * dirY + cornerY * dirX;
        frame.minAlong = std::min(frame.minAlong, along);
        frame.minAcross = std::min(frame.minAcross, across);
        maxAlong = std::max(maxAlong, along);
        maxAcross = std::max(maxAcross, across);
      }
    }
    frame.grid = std::make_unique<CTextGrid>(CellOf(std::ceil(maxAlong - frame.minAlong)),
                                             CellOf(std::ceil(maxAcross - frame.minAcross)));
  }
  const double along = x * frame.dirX + y * frame.dirY - frame.minAlong;
  const double across = -x * frame.dirY + y * frame.dirX - frame.minAcross;
  frame.grid->MarkRun(code, CellOf(along), CellOf(across), CellOf(width), 2);
}

void CTurnedGrids::FindGaps() {
  for (auto& [key, frame] : m_frames) {
    frame.grid->FindGaps();
  }
}

bool CTurnedGrids::HasGapAbove(int code, double x, double y, double dirX, double dirY) const {
  if (!IsTurned(dirX, dirY)) {
    return false;
  }
  const auto found = m_frames.find(DirectionKey(dirX, dirY));
  if (found == m_frames.end()) {
    return false;
  }
  const S_Frame& frame = found->second;
  const double along = x * frame.dirX + y * frame.dirY - frame.minAlong;
  const double across = -x * frame.dirY + y * frame.dirX - frame.minAcross;
  return frame.grid->HasGapAbove(CellOf(along), CellOf(across), code);
}
