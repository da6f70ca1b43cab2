/*
 * Checks the workbook writer byte by byte, without any outside reader. The tests fill a workbook,
 * serialize it in memory and either compare the whole result with records built by hand or split
 * it into records and look at those of one type. The order of records is kept throughout, because
 * indexes into the filtered lists stand for the order in which fonts, formats and cells were
 * written. The later tests push sizes, counts and positions past the limits of the format, and the
 * last one covers saving to disk.
 */
#include "engine/excel/XlsWorkbook.h"

#include "engine/reader/PDFException.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds one record as the file holds it: type and data length as two bytes each, low byte first,
// then the data. Type 0x0042 with two data bytes starts 42 00 02 00.
std::string Record(uint16_t type, const Bytes& data) {
  std::string out;
  out += static_cast<char>(type & 0xFF);
  out += static_cast<char>(type >> 8);
  out += static_cast<char>(data.size() & 0xFF);
  out += static_cast<char>(data.size() >> 8);
  out.append(data.begin(), data.end());
  return out;
}

// Appends text behind a one-byte length, so text may have at most 255 bytes here; a longer one
// would get a wrong length.
Bytes WithString(Bytes head, const std::string& text) {
  head.push_back(static_cast<uint8_t>(text.size()));
  head.insert(head.end(), text.begin(), text.end());
  return head;
}

struct SRecord {
  uint16_t type;
  std::string data;
};

// Walks the file from header to header. substr shortens a record that runs past the end while the
// position still moves by the full length, so both a cut record and one to three stray bytes at
// the end fail the check after the loop.
std::vector<SRecord> Records(const std::string& file) {
  std::vector<SRecord> records;
  size_t at = 0;
  while (at + 4 <= file.size()) {
    // Each byte goes through uint8_t first, since a plain char may be signed and a byte such as
    // 0xE4 would otherwise spread its sign over the high bits.
    const auto type = static_cast<uint16_t>(static_cast<uint8_t>(file[at]) | (static_cast<uint8_t>(file[at + 1]) << 8));
    const size_t length = static_cast<uint8_t>(file[at + 2]) | (static_cast<uint8_t>(file[at + 3]) << 8);
    records.push_back({type, file.substr(at + 4, length)});
    at += 4 + length;
  }
  EXPECT_EQ(at, file.size()) << "the last record runs past the end of the file";
  return records;
}

// Returns copies in file order, so the result outlives a temporary list passed in.
std::vector<SRecord> OfType(const std::vector<SRecord>& records, uint16_t type) {
  std::vector<SRecord> found;
  for (const SRecord& record : records) {
    if (record.type == type) {
      found.push_back(record);
    }
  }
  return found;
}

// The built-in font: height 0x00C8, which is 200 twentieths of a point or 10 points, no
// attributes, then the name. An empty workbook holds it four times.
const std::string kArial = Record(0x0031, WithString({0xC8, 0x00, 0x00, 0x00}, "Arial"));

TEST(XlsWorkbook, EmptyWorkbookIsExactlyTheFixedRecords) {
  CXlsWorkbook workbook;
  const std::string expected = Record(0x0009, {0x02, 0x00, 0x10, 0x00}) + Record(0x0042, {0xE4, 0x04}) +
                               Record(0x000F, {0x01, 0x00}) + kArial + kArial + kArial + kArial +
                               Record(0x001E, WithString({}, "General")) + Record(0x0043, {0, 0, 0, 0}) +
                               Record(0x003D, {0xE0, 0x01, 0x0C, 0x00, 0x40, 0x2C, 0x48, 0x1B, 0x00, 0x00}) +
                               Record(0x003E, {0, 1, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}) + Record(0x000A, {});
  EXPECT_EQ(workbook.ToBytes(), expected);
}

// Two rows with the same font and format must add one extended format, one font and one number
// format between them, next to the built-in ones.
TEST(XlsWorkbook, CellsOfOnePairShareOneExtendedFormat) {
  CXlsWorkbook workbook;
  for (unsigned row = 0; row < 2; ++row) {
    workbook.GetCell(row, 0).SetNumber(1.5 + row);
    workbook.SetCellFormat(row, 0, "0.00");
    workbook.SetCellFont(row, 0, "Arial", 200, 0);
  }
  const std::vector<SRecord> records = Records(workbook.ToBytes());
  const std::vector<SRecord> xfs = OfType(records, 0x0043);
  ASSERT_EQ(xfs.size(), 2u);
  // The built-in fonts take indexes 0 to 3, so the first added one has index 4, a number BIFF
  // leaves out. The added font is stored as a fifth record even though its data equals the
  // built-in one.
  EXPECT_EQ(xfs[1].data, std::string("\x05\x00\x01\x00", 4)) << "font 4 is written as 5, format 1";
  EXPECT_EQ(OfType(records, 0x0031).size(), 5u);
  EXPECT_EQ(OfType(records, 0x0031)[4].data, std::string("\xC8\x00\x00\x00\x05", 5) + "Arial");
  // The literal is split because a hexadecimal escape takes in every hex digit that follows:
  // "\x040" would be read as one character.
  EXPECT_EQ(OfType(records, 0x001E)[1].data,
            "\x04"
            "0.00");

  // Each number is preceded by its IXFE and marks the XF slot as 63.
  std::vector<uint16_t> order;
  for (const SRecord& record : records) {
    if (record.type == 0x0044 || record.type == 0x0003) {
      order.push_back(record.type);
    }
  }
  EXPECT_EQ(order, (std::vector<uint16_t>{0x0044, 0x0003, 0x0044, 0x0003}));
  EXPECT_EQ(OfType(records, 0x0044)[1].data, std::string("\x01\x00", 2));
  const SRecord number = OfType(records, 0x0003)[1];
  ASSERT_EQ(number.data.size(), 15u);
  // Row 1, column 0, then three attribute bytes, the first 0x3F (63). The eight bytes of the
  // double follow at offset 7, which makes 15 in all.
  EXPECT_EQ(number.data.substr(0, 7), std::string("\x01\x00\x00\x00\x3F\x00\x00", 7));
  double value = 0;
  std::memcpy(&value, number.data.data() + 7, sizeof value);
  EXPECT_EQ(value, 2.5);

  // A second save after the cell lost its font and format marks no XF.
  workbook.GetCell(1, 0).formatIndex = 0;
  workbook.GetCell(1, 0).fontIndex = 0;
  // Attributes are worked out anew on each call: the same cell now has 0 where 0x3F stood.
  const std::string again = OfType(Records(workbook.ToBytes()), 0x0003)[1].data;
  EXPECT_EQ(again.substr(0, 7), std::string("\x01\x00\x00\x00\x00\x00\x00", 7));
}

// Height alone decides: 240 brings a row record, while the bold font of 200 in row 1 brings none.
TEST(XlsWorkbook, RowRecordOnlyForFontsTallerThanTheDefault) {
  CXlsWorkbook workbook;
  workbook.GetCell(0, 1).SetText("big");
  workbook.SetCellFont(0, 1, "Arial", 240, 0);
  workbook.GetCell(1, 0).SetText("small");
  workbook.SetCellFont(1, 0, "Arial", 200, 1);
  const std::vector<SRecord> rows = OfType(Records(workbook.ToBytes()), 0x0008);
  ASSERT_EQ(rows.size(), 1u);
  // row 0, columns 0 to 2 (cell count), height 240 + 40, the rest zero
  EXPECT_EQ(rows[0].data, std::string("\x00\x00\x00\x00\x02\x00\x18\x01\x00\x00\x00\x00\x00", 13));
}

// Asking for cell (4, 3) makes the sheet five rows long, yet the rows and columns before it must
// leave no trace in the file.
TEST(XlsWorkbook, EmptyCellsBeforeAColumnWriteNothing) {
  CXlsWorkbook workbook;
  workbook.GetCell(4, 3).SetText("d");
  EXPECT_EQ(workbook.RowCount(), 5u);
  const std::vector<SRecord> records = Records(workbook.ToBytes());
  const std::vector<SRecord> labels = OfType(records, 0x0004);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].data, std::string("\x04\x00\x03\x00\x00\x00\x00\x01"
                                        "d",
                                        9));
  EXPECT_TRUE(OfType(records, 0x0003).empty());
  EXPECT_TRUE(OfType(records, 0x0044).empty()) << "a cell in the built-in font needs no extended format";
}

// A width must fit an unsigned 16-bit field: 70000 is written as 65535 and -5 as 0, while 2080 is
// 0x0820, stored as 20 08.
TEST(XlsWorkbook, ColumnWidthsAreCopiedAndBounded) {
  CXlsWorkbook workbook;
  std::vector<int> widths(300, 2080);
  widths[1] = 70000;
  widths[2] = -5;
  workbook.SetColumnWidths(static_cast<int>(widths.size()), widths.data());
  widths.assign(widths.size(), 1);  // the workbook keeps its own copy
  // A count of zero with a null pointer must leave the widths set before in place.
  workbook.SetColumnWidths(0, nullptr);
  const std::vector<SRecord> columns = OfType(Records(workbook.ToBytes()), 0x0024);
  ASSERT_EQ(columns.size(), 256u) << "BIFF2 has 256 columns";
  EXPECT_EQ(columns[0].data, std::string("\x00\x00\x20\x08", 4));
  EXPECT_EQ(columns[1].data, std::string("\x01\x01\xFF\xFF", 4));
  EXPECT_EQ(columns[2].data, std::string("\x02\x02\x00\x00", 4));
  EXPECT_EQ(columns[255].data, std::string("\xFF\xFF\x20\x08", 4));
}

// General takes the first of 64 format places, so 63 of the 100 formats fit. Four built-in fonts
// and the long-named one leave 250 of 255 font places for the 300 sizes.
TEST(XlsWorkbook, StringsAndListsStayWithinTheirRecordFields) {
  CXlsWorkbook workbook;
  workbook.GetCell(0, 0).SetText(std::string(1000, 'x'));
  workbook.SetCellFont(0, 0, std::string(300, 'F'), 200, 0);
  for (int i = 0; i < 100; ++i) {
    workbook.GetCell(1, 0).SetNumber(i);
    workbook.SetCellFormat(1, 0, "0." + std::string(static_cast<size_t>(i) + 1, '0'));
  }
  EXPECT_EQ(workbook.Formats().size(), 64u);
  EXPECT_EQ(workbook.GetCell(1, 0).formatIndex, 0) << "a format past the list's end falls back to General";
  for (int i = 0; i < 300; ++i) {
    workbook.SetCellFont(2, 0, "Arial", 100 + i, 0);
  }
  EXPECT_EQ(workbook.Fonts().size(), 255u);
  EXPECT_EQ(workbook.GetCell(2, 0).fontIndex, 0) << "a font past the list's end falls back to the default one";

  const std::vector<SRecord> records = Records(workbook.ToBytes());
  const SRecord label = OfType(records, 0x0004)[0];
  // Seven bytes of position and attributes and one length byte come before the text.
  EXPECT_EQ(label.data.size(), 8u + 255u);
  EXPECT_EQ(static_cast<uint8_t>(label.data[7]), 255);
  EXPECT_EQ(OfType(records, 0x0031)[4].data.size(), 5u + 255u);
  for (const SRecord& xf : OfType(records, 0x0043)) {
    EXPECT_LT(static_cast<uint8_t>(xf.data[2]), 64) << "the format index has six bits";
  }
}

// Rows end at 65535 and columns at 255, the last values accepted.
TEST(XlsWorkbook, PositionsOutsideTheSheetAreRefused) {
  CXlsWorkbook workbook;
  EXPECT_THROW(workbook.GetCell(65536, 0), C_PDF_Exception);
  EXPECT_THROW(workbook.GetCell(0, 256), C_PDF_Exception);
  EXPECT_NO_THROW(workbook.GetCell(65535, 255));
  EXPECT_EQ(workbook.RowCount(), 65536u);
}

TEST(XlsWorkbook, SaveWritesTheBytesAndFailsLoudly) {
  testsupport::TempDir dir;
  CXlsWorkbook workbook;
  workbook.GetCell(0, 0).SetNumber(7);
  const std::filesystem::path file = dir / "out.xls";
  workbook.Save(file);
  EXPECT_EQ(testsupport::ReadFile(file), workbook.ToBytes());

  std::filesystem::create_directory(dir / "folder");
  // A folder in the place of the file must raise an error and still be there afterwards; a missing
  // parent folder is an error too, not something Save creates.
  EXPECT_THROW(workbook.Save(dir / "folder"), C_PDF_Exception);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
  EXPECT_THROW(workbook.Save(dir / "missing" / "out.xls"), C_PDF_Exception);
}

}  // namespace
