#pragma once

// The page's occupancy grid, one cell per point: which cells hold text, which
// horizontal bands hold none, and the tall empty stretches between text that
// read as vertical gutters (the space between two columns of text).

#include <cstddef>
#include <cstdint>
#include <vector>

class CTextGrid {
 public:
  static constexpr uint8_t kFree = 0;
  static constexpr uint8_t kText = 1;
  static constexpr uint8_t kGutter = 2;
  static constexpr uint8_t kEmptyBand = 3;
  static constexpr uint8_t kBlank = 10;
  // A page larger than this many points a side gets no grid (gaps are then
  // never found): a bound on the grid's memory.
  static constexpr int kMaxCells = 20000;

  CTextGrid(int xCells, int yCells);

  // Marks the cells of a glyph box (both ends inclusive, one cell beyond
  // the spans); runs reaching outside the grid are ignored.
  void MarkRun(int code, int x, int y, int xSpan, int ySpan);
  void FindGaps();
  // Whether a gutter lies within five cells left of (x, y + 1).
  [[nodiscard]] bool HasGapAbove(int x, int y, int code) const;

  // The cell at (x, y); kFree for any cell no run reached.
  [[nodiscard]] uint8_t At(int x, int y) const;
  [[nodiscard]] int XCells() const { return m_xCells; }
  [[nodiscard]] int YCells() const { return m_yCells; }

 private:
  // Only the box the runs cover is stored, column by column: a page's grid
  // takes the room of its text, not of the whole page. Runs are kept until
  // the grid is first read, when their box is known.
  struct S_Run {
    int x, y, xSpan, ySpan;
    uint8_t value;
  };
  void Paint();
  void PaintRun(const S_Run& run);
  // Cell y of column x lies at Column(x)[y - m_minY].
  [[nodiscard]] uint8_t* Column(int x) {
    return m_cells.data() + static_cast<size_t>(x - m_minX) * static_cast<size_t>(m_maxY - m_minY + 1);
  }
  // Marks the rows without text in every column; gives, for each such row,
  // the first row after its band.
  [[nodiscard]] std::vector<int> MarkEmptyBands();
  // Blanks in a tall column of blanks become free cells, all others text.
  void ClearBlankColumns(const std::vector<int>& bandEnd);
  void MarkGutters(const std::vector<int>& bandEnd);

  int m_xCells = 0;
  int m_yCells = 0;
  int m_minX = 0;
  int m_maxX = 0;
  int m_minY = 0;
  int m_maxY = 0;
  std::vector<S_Run> m_runs;
  bool m_painted = false;
  std::vector<uint8_t> m_cells;
};
