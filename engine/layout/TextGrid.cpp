#include "engine/layout/TextGrid.h"

#include <algorithm>
#include <cstring>

CTextGrid::CTextGrid(int xCells, int yCells) {
  if (xCells <= 0 || yCells <= 0 || xCells > kMaxCells || yCells > kMaxCells) {
    xCells = yCells = 0;
  }
  m_xCells = xCells;
  m_yCells = yCells;
  m_cells.assign(static_cast<size_t>(xCells + 5) * static_cast<size_t>(yCells + 5), kFree);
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
  // One cell beyond the span stays inside the five spare cells.
  for (int i = x; i <= x + xSpan + 1; ++i) {
    uint8_t* column = &Cell(i, 0);
    std::fill(column + y, column + y + ySpan + 2, value);
  }
  m_minX = std::min(m_minX, x);
  m_maxX = std::max(m_maxX, x + xSpan + 1);
  m_minY = std::min(m_minY, y);
  m_maxY = std::max(m_maxY, y + ySpan + 1);
}

void CTextGrid::MarkEmptyBands() {
  // Cells of one x lie together: walk each x along y, not each y along x.
  // The loops store unconditionally so the compiler can vectorise them.
  std::vector<uint8_t> hasText(static_cast<size_t>(m_maxY) + 1, 0);
  for (int x = m_minX; x <= m_maxX; ++x) {
    const uint8_t* column = &m_cells[Index(x, 0)];
    for (int y = m_minY; y <= m_maxY; ++y) {
      hasText[static_cast<size_t>(y)] |= column[y] == kText ? 1 : 0;
    }
  }
  for (int x = m_minX; x <= m_maxX; ++x) {
    uint8_t* column = &Cell(x, 0);
    for (int y = m_minY; y <= m_maxY; ++y) {
      column[y] = hasText[static_cast<size_t>(y)] != 0 ? column[y] : kEmptyBand;
    }
  }
}

void CTextGrid::ClearBlankColumns() {
  for (int x = m_minX; x <= m_maxX; ++x) {
    uint8_t* column = &Cell(x, 0);
    int y = m_minY;
    while (y <= m_maxY) {
      // Most cells are no blank: jump to the next one.
      const void* blank = std::memchr(column + y, kBlank, static_cast<size_t>(m_maxY - y + 1));
      if (blank == nullptr) {
        break;
      }
      y = static_cast<int>(static_cast<const uint8_t*>(blank) - column);
      const int start = y;
      int bands = 0;
      bool inBand = false;
      while (y <= m_maxY && column[y] != kText && column[y] != kFree) {
        const bool band = column[y] == kEmptyBand;
        if (band && !inBand) {
          ++bands;
        }
        inBand = band;
        ++y;
      }
      if (y - start > m_yCells / 2 && bands > 15) {
        for (int k = start; k < y; ++k) {
          if (column[k] != kEmptyBand && column[k] != kText) {
            column[k] = kFree;
          }
        }
      }
      if (y == start) {
        ++y;
      }
    }
  }
}

void CTextGrid::MarkGutters() {
  const int longBand = m_yCells / 25;
  for (int x = m_minX; x <= m_maxX; ++x) {
    uint8_t* column = &Cell(x, 0);
    int y = m_minY;
    while (y <= m_maxY) {
      // A gutter starts at a free cell: jump to the next one.
      const void* free = std::memchr(column + y, kFree, static_cast<size_t>(m_maxY - y + 1));
      if (free == nullptr) {
        break;
      }
      y = static_cast<int>(static_cast<const uint8_t*>(free) - column);
      const int start = y;
      int bands = 0;
      int bandRun = 0;
      while (y <= m_maxY && column[y] != kText) {
        if (column[y] == kEmptyBand) {
          if (bandRun == 0) {
            ++bands;
          }
          if (++bandRun > longBand) {
            break;
          }
        } else {
          bandRun = 0;
        }
        ++y;
      }
      if (y - start > 0.4 * m_yCells && bands > 15) {
        std::fill(column + start, column + y, kGutter);
      }
      if (y == start) {
        ++y;
      }
    }
  }
}

void CTextGrid::FindGaps() {
  if (m_minX > m_maxX || m_minY > m_maxY) {
    return;
  }
  MarkEmptyBands();
  ClearBlankColumns();
  for (int x = m_minX; x <= m_maxX; ++x) {
    uint8_t* column = &Cell(x, 0);
    for (int y = m_minY; y <= m_maxY; ++y) {
      column[y] = column[y] == kBlank ? kText : column[y];
    }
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
