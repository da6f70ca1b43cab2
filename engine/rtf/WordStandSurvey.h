#pragma once
// What the block writers' surveys share: the walk over a block's rows.

#include "engine/layout/TextLine.h"

#include <algorithm>
#include <limits>

// Where a survey's walk stands: the row it is in, the spacing of the rows
// before, and the largest right edge E and the smallest right edge M of a
// row's last cell, which tell a justified block.
struct S_WordStandRowWalk {
  int currentRow = 0;
  bool hasRow = false;
  double prevGap = 0.0;
  double lastBottom = 0.0;
  double E = -std::numeric_limits<double>::max();
  double M = 0.0;
  bool hasM = false;

  // Whether c lies on a later row than the walk (or is its first cell).
  [[nodiscard]] bool NewRow(const CTextLine& c) const { return !hasRow || c.m_row > currentRow; }

  // c opens a new row; q is the cell before it.
  void OpenRow(const CTextLine& c, const CTextLine& q) {
    currentRow = c.m_row;
    hasRow = true;
    E = std::max<double>(E, c.m_right);
    if (!hasM || M > q.m_right) {
      M = q.m_right;
      hasM = true;
    }
    if (lastBottom > 0.0) {
      prevGap = c.m_bottom - lastBottom;
    }
    lastBottom = c.m_bottom;
  }
};
