/*
 * Finds template columns with a histogram over whole-point x positions: each counted item adds one
 * at every position its width covers. A left-to-right scan then looks for thin stretches between
 * well-filled ones and puts a line in the middle of each. The lines go into the document's
 * template arrays only at the end, so a false return leaves them untouched.
 */
#include "engine/excel/ExcelColumnLines.h"

#include "engine/layout/TextLine.h"
#include "engine/reader/PDFDocument.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Text is looked for on the first 1,000 points of a page's width.
constexpr int kPositions = 1000;

bool Counts(const CTextLine& item) { return item.m_isSelected != 0 && item.m_isObject == 0; }

// The positions strictly between left and right that lie on the counted
// width, as a half-open range [first, end).
void CoveredPositions(const CTextLine& item, int& first, int& end) {
  // Non-finite edges become 0, and clamping happens before the cast, because converting NaN or a
  // huge double to int is undefined. An item from 10.0 to 12.5 gives first 11 and end 13, so it
  // covers positions 11 and 12.
  const double left = std::isfinite(item.m_left) ? item.m_left : 0.0;
  const double right = std::isfinite(item.m_right) ? item.m_right : 0.0;
  first = static_cast<int>(std::clamp(std::floor(left) + 1.0, 0.0, static_cast<double>(kPositions)));
  end = static_cast<int>(std::clamp(std::ceil(right), 0.0, static_cast<double>(kPositions)));
}

}  // namespace

bool DetectColumnLines(const CTextLine* firstItem, C_PDF_Document& document, double low, double high) {
  double smallestLeft = kPositions;
  double largestRight = 0;
  double smallestBottom = 0;
  bool any = false;
  std::array<int, kPositions> count{};
  for (const CTextLine* item = firstItem; item != nullptr; item = item->m_next) {
    if (!Counts(*item)) {
      continue;
    }
    // The first counted item sets the value outright; a minimum taken against the starting 0 could
    // never rise above 0.
    smallestBottom = any ? std::min<double>(smallestBottom, item->m_bottom) : item->m_bottom;
    smallestLeft = std::min<double>(smallestLeft, item->m_left);
    largestRight = std::max<double>(largestRight, item->m_right);
    any = true;
    int first = 0;
    int end = 0;
    CoveredPositions(*item, first, end);
    for (int x = first; x < end; ++x) {
      ++count[static_cast<size_t>(x)];
    }
  }
  // Written as a negation so that a NaN in smallestBottom fails as well.
  if (!any || !(smallestBottom >= 1)) {
    return false;
  }
  const int from = static_cast<int>(std::clamp(std::floor(smallestLeft), 0.0, static_cast<double>(kPositions - 1)));
  const int to = static_cast<int>(std::clamp(std::floor(largestRight), 0.0, static_cast<double>(kPositions)));
  int fullest = 0;
  for (int x = from; x < std::min(to + 1, kPositions); ++x) {
    fullest = std::max(fullest, count[static_cast<size_t>(x)]);
  }

  std::vector<int> lines{0};
  bool waiting = true;
  int gapFirst = -1;
  int gapLast = -1;
  // The scan has two states: waiting for a well-filled position, then looking for a gap. With a
  // fullest count of 10 and the default shares, 5 items end the waiting and 0 or 1 make a gap. A
  // gap from 100 to 110 gives a line at 105, but only once a position after it holds 2 or more, so
  // thin text at the right edge adds no line.
  for (int x = from; x < to && x < kPositions; ++x) {
    const double here = count[static_cast<size_t>(x)];
    if (waiting) {
      if (here <= high * fullest) {
        continue;
      }
      waiting = false;
      gapFirst = -1;
    }
    if (here < low * fullest) {
      gapFirst = gapFirst < 0 ? x : gapFirst;
      gapLast = x;
    } else if (gapFirst >= 1) {
      if (static_cast<int>(lines.size()) == C_PDF_Document::kMaxTemplateColumns) {
        break;  // the template keeps no more columns
      }
      lines.push_back((gapFirst + gapLast) / 2);
      waiting = true;
      gapFirst = -1;
    } else {
      gapFirst = -1;
    }
  }

  // The count replaces the negative value that makes Convert ask for detection, so later pages
  // keep these columns.
  document.KVLines = static_cast<int>(lines.size());
  for (size_t j = 0; j < lines.size(); ++j) {
    document.aVLines[j] = lines[j];
    document.aVLineTypes[j].assign(1, 'D');
    document.columnCounters[j] = 0;
  }
  return true;
}
