/*
 * Holds a sparse grid of cells plus shared lists of fonts and formats, and serialises them into
 * one BIFF2 stream. Cells refer to fonts and formats by list index, so ToBytes writes those lists
 * first, then the extended formats that pair them, and the cells last. CRecord builds each record
 * in a fixed buffer and adds its header. Save builds the whole stream in memory before it hands it
 * over for writing.
 */
#include "engine/excel/XlsWorkbook.h"

#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFException.h"
#include "platform/files/FileMove.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

namespace {

// Record types, stored in the first two bytes of each record's header.
constexpr uint16_t kBof = 0x0009;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kRefMode = 0x000F;
constexpr uint16_t kColWidth = 0x0024;
constexpr uint16_t kFont = 0x0031;
constexpr uint16_t kFormat = 0x001E;
constexpr uint16_t kCodePage = 0x0042;
constexpr uint16_t kExtendedFormat = 0x0043;
constexpr uint16_t kExtendedFormatIndex = 0x0044;
constexpr uint16_t kRow = 0x0008;
constexpr uint16_t kNumberRecord = 0x0003;
constexpr uint16_t kLabelRecord = 0x0004;
constexpr uint16_t kWindow1 = 0x003D;
constexpr uint16_t kWindow2 = 0x003E;

constexpr int kFirstOwnFont = 4;  // fonts 0 to 3 are the built-in ones
// In twips, twentieths of a point, so 11 points; only rows with a taller font get a row record.
constexpr int kDefaultRowHeight = 220;
constexpr size_t kMaxStringBytes = 255;
// The XF index slot of a cell's attributes is six bits; 63 says "see IXFE".
constexpr uint8_t kXfFromIxfe = 0x3F;

// One record appended to the file's bytes field by field, little-endian; its
// length is filled in when it is appended.
class CRecord {
 public:
  explicit CRecord(uint16_t type) : m_type(type) {}

  // The buffer does not grow, so a record's fields must fit kCapacity. The longest one built here
  // is a full text cell: 7 bytes of position and attributes, the length byte and 255 characters,
  // 263 of 264.
  CRecord& U8(unsigned value) {
    m_data[m_length++] = static_cast<char>(value & 0xFF);
    return *this;
  }
  CRecord& U16(unsigned value) { return U8(value).U8(value >> 8); }
  CRecord& Bytes(const void* bytes, size_t count) {
    std::memcpy(m_data + m_length, bytes, count);
    m_length += count;
    return *this;
  }
  // A string with its one-byte length, cut to what that byte can count.
  CRecord& ShortString(std::string_view text) {
    // The length byte and the copied bytes use the same cut count; if they differed, a reader
    // would lose its place in the record.
    const size_t count = std::min(text.size(), kMaxStringBytes);
    return U8(static_cast<unsigned>(count)).Bytes(text.data(), count);
  }
  // Goes through the bit pattern and shifts, so the bytes come out little-endian whatever the
  // machine's own order.
  CRecord& Double(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) {
      U8(static_cast<unsigned>(bits >> (8 * i)));
    }
    return *this;
  }

  // The length covers the data without the four header bytes. The opening record, with two 16-bit
  // fields, comes out as 09 00 04 00 02 00 10 00.
  void AppendTo(std::string& out) const {
    const char head[4] = {static_cast<char>(m_type & 0xFF), static_cast<char>(m_type >> 8),
                          static_cast<char>(m_length & 0xFF), static_cast<char>(m_length >> 8)};
    out.append(head, sizeof head);
    out.append(m_data, m_length);
  }

 private:
  // The longest record: a 255-byte string after at most eight bytes.
  static constexpr size_t kCapacity = 8 + 1 + kMaxStringBytes;

  uint16_t m_type;
  // Bytes of m_data filled so far; the rest is uninitialised and is not appended.
  size_t m_length = 0;
  char m_data[kCapacity];
};

// A cell with "General" and a built-in font is served by the default extended format at index 0
// and needs no pair of its own.
bool NeedsExtendedFormat(const CXlsWorkbook::SCell& cell) {
  return cell.formatIndex > 0 || cell.fontIndex >= kFirstOwnFont;
}

// Font index 4 does not exist in the file's numbering, so own fonts are
// written one higher.
unsigned FileFontIndex(int fontIndex) {
  // The first own font, list index 4, is written as 5.
  return static_cast<unsigned>(fontIndex >= kFirstOwnFont ? fontIndex + 1 : fontIndex);
}

int RowHeight(const std::vector<CXlsWorkbook::SCell>& row, const std::vector<CXlsWorkbook::SFont>& fonts) {
  int height = kDefaultRowHeight;
  for (const CXlsWorkbook::SCell& cell : row) {
    if (cell.fontIndex >= kFirstOwnFont) {
      height = std::max(height, fonts[static_cast<size_t>(cell.fontIndex)].height);
    }
  }
  return height;
}

}  // namespace

// Clearing the text frees what the cell held before. SetText leaves the old number in place, which
// does no harm because the writer goes by kind.
void CXlsWorkbook::SCell::SetNumber(double value) {
  number = value;
  text.clear();
  kind = kNumber;
}

void CXlsWorkbook::SCell::SetText(std::string_view bytes) {
  text.assign(bytes);
  kind = kText;
}

// "General" must stay at format index 0 and four fonts must fill indices 0 to 3: new cells start
// with both indices at 0, and the search for own fonts starts at 4.
CXlsWorkbook::CXlsWorkbook() : m_formats{"General"}, m_fonts(kFirstOwnFont, SFont{"Arial", 200, 0}) {}

// Only the requested row is widened: asking for row 5, column 2 of an empty sheet makes six rows,
// of which the last has three cells. The returned reference lasts until a later call widens the
// same row, so it should not be kept.
CXlsWorkbook::SCell& CXlsWorkbook::GetCell(unsigned row, unsigned column) {
  if (row >= kMaxRows || column >= kMaxColumns) {
    throw C_PDF_Exception(PDF_ERR_INTERNAL);
  }
  if (m_rows.size() <= row) {
    m_rows.resize(row + 1);
  }
  std::vector<SCell>& cells = m_rows[row];
  if (cells.size() <= column) {
    cells.resize(column + 1);
  }
  return cells[column];
}

void CXlsWorkbook::SetCellFormat(unsigned row, unsigned column, std::string_view format) {
  if (format.empty()) {
    return;
  }
  SCell& cell = GetCell(row, column);
  const auto found = std::find(m_formats.begin(), m_formats.end(), format);
  if (found != m_formats.end()) {
    cell.formatIndex = static_cast<int>(found - m_formats.begin());
  } else if (static_cast<int>(m_formats.size()) < kMaxFormats) {
    // The new entry's index is its position in the list, which is also the order of the format
    // records. Entries must therefore not be reordered or removed once cells point at them.
    m_formats.emplace_back(format);
    cell.formatIndex = static_cast<int>(m_formats.size()) - 1;
  } else {
    cell.formatIndex = 0;
  }
}

void CXlsWorkbook::SetCellFont(unsigned row, unsigned column, std::string_view name, int height, int attributes) {
  if (name.empty()) {
    return;
  }
  SCell& cell = GetCell(row, column);
  const auto found = std::find_if(m_fonts.begin() + kFirstOwnFont, m_fonts.end(), [&](const SFont& font) {
    return font.name == name && font.height == height && font.attributes == attributes;
  });
  if (found != m_fonts.end()) {
    cell.fontIndex = static_cast<int>(found - m_fonts.begin());
  } else if (static_cast<int>(m_fonts.size()) < kMaxFonts) {
    m_fonts.push_back(SFont{std::string(name), height, attributes});
    cell.fontIndex = static_cast<int>(m_fonts.size()) - 1;
  } else {
    cell.fontIndex = 0;
  }
}

void CXlsWorkbook::SetColumnWidths(int count, const int* widths) {
  if (count <= 0 || widths == nullptr) {
    return;
  }
  // Replaces earlier widths. The cut to kMaxColumns lets ToBytes store the column number in one
  // byte.
  m_columnWidths.assign(widths, widths + std::min<unsigned>(static_cast<unsigned>(count), kMaxColumns));
}

std::string CXlsWorkbook::ToBytes() {
  std::string out;
  CRecord(kBof).U16(2).U16(0x0010).AppendTo(out);
  // Text cells hold Windows-1252 bytes; naming the code page lets every
  // reader decode them instead of guessing.
  CRecord(kCodePage).U16(1252).AppendTo(out);
  CRecord(kRefMode).U16(1).AppendTo(out);
  // Each record names a first and a last column; both are the same here, so every column carries
  // its own width.
  for (size_t i = 0; i < m_columnWidths.size(); ++i) {
    const int width = std::clamp(m_columnWidths[i], 0, 0xFFFF);
    CRecord(kColWidth)
        .U8(static_cast<unsigned>(i))
        .U8(static_cast<unsigned>(i))
        .U16(static_cast<unsigned>(width))
        .AppendTo(out);
  }
  for (const SFont& font : m_fonts) {
    CRecord(kFont)
        .U16(static_cast<unsigned>(std::clamp(font.height, 0, 0x7FFF)))
        .U16(static_cast<unsigned>(font.attributes))
        .ShortString(font.name)
        .AppendTo(out);
  }
  for (const std::string& format : m_formats) {
    CRecord(kFormat).ShortString(format).AppendTo(out);
  }
  // This default takes index 0, which is why the pairs below are numbered from 1.
  CRecord(kExtendedFormat).U8(0).U8(0).U8(0).U8(0).AppendTo(out);

  // One extended format per (font, format) pair in the order the cells
  // meet them; pairs past the limit keep the default one.
  std::map<std::pair<int, int>, int> pairs;
  // This pass must finish before a cell is written, since cells refer to extended formats by
  // number. The number is the record's place in the file: pair (4, 0) met first gets 1, (5, 2)
  // gets 2, and another cell with (4, 0) reuses 1.
  for (std::vector<SCell>& row : m_rows) {
    for (SCell& cell : row) {
      // Reset on each call, so a second ToBytes does not keep numbers from an earlier pass.
      cell.xfIndex = 0;
      if (!NeedsExtendedFormat(cell)) {
        continue;
      }
      const auto key = std::make_pair(cell.fontIndex, cell.formatIndex);
      const auto found = pairs.find(key);
      if (found != pairs.end()) {
        cell.xfIndex = found->second;
      } else if (static_cast<int>(pairs.size()) < kMaxExtendedFormats) {
        cell.xfIndex = static_cast<int>(pairs.size()) + 1;
        pairs.emplace(key, cell.xfIndex);
        CRecord(kExtendedFormat)
            .U8(FileFontIndex(cell.fontIndex))
            .U8(0)
            .U8(static_cast<unsigned>(cell.formatIndex))
            .U8(0)
            .AppendTo(out);
      }
    }
  }

  for (size_t i = 0; i < m_rows.size(); ++i) {
    std::vector<SCell>& row = m_rows[i];
    const int height = RowHeight(row, m_fonts);
    // The row gets 40 twips more than its tallest font: a 14-point font of 280 gives 320. The
    // third field, row.size(), is one past the last column.
    if (height > kDefaultRowHeight) {
      CRecord(kRow)
          .U16(static_cast<unsigned>(i))
          .U16(0)
          .U16(static_cast<unsigned>(row.size()))
          .U16(static_cast<unsigned>(std::min(height + 40, 0x7FFF)))
          .U16(0)
          .U16(0)
          .U8(0)
          .AppendTo(out);
    }
    for (size_t j = 0; j < row.size(); ++j) {
      SCell& cell = row[j];
      cell.row = static_cast<int>(i);
      cell.column = static_cast<int>(j);
      // Cells that exist only as padding before a used column produce no record.
      if (cell.kind == kEmpty) {
        continue;
      }
      // This record applies to the cell record that follows it, so nothing may come between the
      // two.
      if (cell.xfIndex > 0) {
        CRecord(kExtendedFormatIndex).U16(static_cast<unsigned>(cell.xfIndex)).AppendTo(out);
      }
      // Replaces only the low six bits and keeps the upper two: 0x80 becomes 0xBF with an extended
      // format and stays 0x80 without one. Clearing first also removes a mark left by an earlier
      // call.
      cell.attributes[0] =
          static_cast<uint8_t>((cell.attributes[0] & ~kXfFromIxfe) | (cell.xfIndex > 0 ? kXfFromIxfe : 0));
      CRecord record(cell.kind == kNumber ? kNumberRecord : kLabelRecord);
      record.U16(static_cast<unsigned>(i)).U16(static_cast<unsigned>(j)).Bytes(cell.attributes, 3);
      if (cell.kind == kNumber) {
        record.Double(cell.number);
      } else {
        record.ShortString(cell.text);
      }
      record.AppendTo(out);
    }
  }

  // The window records hold fixed values, independent of the cells.
  CRecord(kWindow1).U16(480).U16(12).U16(11328).U16(6984).U16(0).AppendTo(out);
  CRecord(kWindow2).U8(0).U8(1).U8(1).U8(0).U8(1).U16(0).U16(0).U8(1).U16(0).U16(0).AppendTo(out);
  // Ends the stream with an empty record, so it has to stay last.
  CRecord(kEof).AppendTo(out);
  return out;
}

void CXlsWorkbook::Save(const std::filesystem::path& path) {
  // An error code converts to true when it holds a failure. The reason is logged here because the
  // exception carries only a general code.
  if (const std::error_code writeError = platform::ReplaceFileContents(path.string(), ToBytes())) {
    WriteEngineError("Error: Cannot write file " + path.string() + ": " + writeError.message());
    throw C_PDF_Exception(PDF_ERR_INTERNAL);
  }
}
