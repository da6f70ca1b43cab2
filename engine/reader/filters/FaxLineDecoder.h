#pragma once
// Decodes fax-coded rows into change positions (the columns where the colour
// switches, starting from white) and packs them into bits. Shared by the
// CCITTFaxDecode filter and the MMR coding of JBIG2 regions, which is the same
// two-dimensional coding without end-of-line codes.

#include <cstdint>
#include <vector>

#include "engine/reader/filters/FaxBitReader.h"

// How the decoding of one row ended.
enum class E_PDF_FaxRow {
  Complete,   // the row reached its last column
  Repaired,   // complete, but unknown one-dimensional codes were skipped
  BadCode,    // a code that cannot stand there stopped the row
  OutOfData,  // the input ended inside the row
};

class C_PDF_FaxLineDecoder {
 public:
  // Widest row any caller may ask for; change positions and row sizes stay well inside int.
  static constexpr int kMaxColumns = 1 << 20;

  // columns must be 1..kMaxColumns.
  explicit C_PDF_FaxLineDecoder(int columns);

  // Starts a new image: the reference line is one white run.
  void Reset();

  // Decodes one row into the coding line; a row that stops early keeps what
  // was decoded before the stop, and its last run reaches the row's end.
  // Two-dimensional: pass, horizontal and vertical modes against the reference line.
  [[nodiscard]] E_PDF_FaxRow Decode2D(C_PDF_FaxBitReader& bits);
  // One-dimensional: white and black runs in turn. An unknown run code counts
  // as a run of one pixel and consumes one bit, so a damaged row still fills.
  [[nodiscard]] E_PDF_FaxRow Decode1D(C_PDF_FaxBitReader& bits);

  // The decoded row becomes the reference line of the next one.
  void NextRow();

  // Writes the decoded row as ceil(columns / 8) bytes, most significant bit
  // first, black pixels as 1 bits and everything else (padding too) as 0 bits.
  void PackRow(std::uint8_t* row) const;

  [[nodiscard]] int Columns() const { return m_columns; }
  [[nodiscard]] int RowBytes() const { return (m_columns + 7) / 8; }

 private:
  void StartRow();
  // Adds a change at x (clamped to the row); false when x lies left of the last change.
  [[nodiscard]] bool AddChange(int x);
  void FinishRow();

  int m_columns;
  std::vector<int> m_ref;  // reference line, ended by at least three entries of m_columns
  std::vector<int> m_cur;  // coding line under construction
  int m_count = 0;         // changes in m_cur
};
