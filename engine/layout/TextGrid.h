#pragma once

// The page's occupancy grid, one cell per point: which cells hold text, which
// horizontal bands hold none, and the tall empty stretches between text that
// read as vertical gutters (the space between two columns of text).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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

// The gutters of turned lines (rotated text, vertical writing), judged in
// the direction the lines run: one grid per direction, in a frame where the
// lines run along x. The white between two long upright lines runs along
// them, as the white between two lines of ordinary text does; only the
// page's own grid, read across its lines, would take it for a gutter
// between columns and part every glyph beside it.
class CTurnedGrids {
 public:
  CTurnedGrids(double pageWidth, double pageHeight);

  // Whether a line running in (dirX, dirY) (a unit vector on the page, y
  // downwards) is turned: the page's own grid judges the others.
  [[nodiscard]] static bool IsTurned(double dirX, double dirY);
  // A glyph run of a turned line at (x, y) on the page, width along its line.
  void MarkRun(int code, double x, double y, double width, double dirX, double dirY);
  void FindGaps();
  // Whether a gutter of the run's own direction lies just before it.
  [[nodiscard]] bool HasGapAbove(int code, double x, double y, double dirX, double dirY) const;

 private:
  struct S_Frame {
    double dirX = 1.0;
    double dirY = 0.0;
    double minAlong = 0.0;  // the page's corners, projected into the frame
    double minAcross = 0.0;
    std::unique_ptr<CTextGrid> grid;
  };
  [[nodiscard]] static long DirectionKey(double dirX, double dirY);
  // The cell of (x, y) in the frame, as the page's grid truncates points.
  [[nodiscard]] static int CellOf(double value);

  double m_pageWidth = 0.0;
  double m_pageHeight = 0.0;
  std::map<long, S_Frame> m_frames;  // by direction in two-degree steps
};
