#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One worksheet held in memory and written as a single BIFF2 worksheet stream
// (not a compound document). Every string that reaches a record is cut to the
// record's one-byte length, and every index is kept within what its record
// field can hold, so no outside text can overflow a record.
class CXlsWorkbook {
 public:
  enum ECellKind : uint8_t { kEmpty = 0, kNumber = 1, kText = 2 };

  struct SCell {
    int row = 0;     // filled in by the save
    int column = 0;  // filled in by the save
    uint8_t attributes[3] = {0, 0, 0};
    std::string text;  // Windows-1252 bytes of a text cell
    double number = 0;
    ECellKind kind = kEmpty;
    int formatIndex = 0;
    int fontIndex = 0;
    int xfIndex = 0;  // filled in by the save

    void SetNumber(double value);
    void SetText(std::string_view bytes);
  };

  struct SFont {
    std::string name;
    int height = 200;    // twips
    int attributes = 0;  // 1 = bold
  };

  // Sheet limits of the format: row and column numbers of the cell records.
  static constexpr unsigned kMaxRows = 65536;
  static constexpr unsigned kMaxColumns = 256;
  // The XF record keeps the format index in six bits and the font index
  // (plus one from 4 on) in a byte; lists stop growing there and later
  // entries fall back to "General" and the default font.
  static constexpr int kMaxFormats = 64;
  static constexpr int kMaxFonts = 255;
  static constexpr int kMaxExtendedFormats = 8191;
  static constexpr int kBoldFont = 1;

  CXlsWorkbook();

  // The cell at (row, column), appending empty rows and cells up to it.
  // Throws C_PDF_Exception(-1) for a position outside the sheet.
  SCell& GetCell(unsigned row, unsigned column);

  // An empty format does nothing; otherwise the cell gets the index of an
  // equal format string, listed anew when missing.
  void SetCellFormat(unsigned row, unsigned column, std::string_view format);
  // An empty name does nothing; otherwise the cell gets the index of the
  // first font from index 4 on with the same name, height and attributes,
  // listed anew when missing. The four first fonts are never matched.
  void SetCellFont(unsigned row, unsigned column, std::string_view name, int height, int attributes);
  // Column widths in 1/256 of a character; a count of 0 or less changes
  // nothing. The widths are copied.
  void SetColumnWidths(int count, const int* widths);

  // The row-limit text is written once per workbook.
  [[nodiscard]] bool RowLimitTextWritten() const { return m_rowLimitTextWritten; }
  void SetRowLimitTextWritten() { m_rowLimitTextWritten = true; }

  [[nodiscard]] const std::vector<std::string>& Formats() const { return m_formats; }
  [[nodiscard]] const std::vector<SFont>& Fonts() const { return m_fonts; }
  [[nodiscard]] size_t RowCount() const { return m_rows.size(); }

  // The whole file. Fills in each cell's position and extended format.
  [[nodiscard]] std::string ToBytes();
  // Writes the file; a file that cannot be opened or written fully is
  // logged, removed and fails with C_PDF_Exception(-1).
  void Save(const std::filesystem::path& path);

 private:
  std::vector<std::vector<SCell>> m_rows;
  bool m_rowLimitTextWritten = false;
  std::vector<int> m_columnWidths;
  std::vector<std::string> m_formats;
  std::vector<SFont> m_fonts;
};
