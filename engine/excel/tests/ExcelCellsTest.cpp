/*
 * Checks how the text of one table cell becomes a typed spreadsheet cell, from single text helpers
 * up to the written workbook. The table-driven test takes each text through the whole path: a
 * number format is chosen, a percentage becomes its fraction, and the result is written and read
 * back from an in-memory workbook. The other tests hold one step each, among them the trailing
 * minus, the vote on the decimal sign, font heights and the limits of the sheet. The notation
 * matters throughout, because a text such as 1,234 is a different number under each one.
 */
#include "engine/excel/ExcelWriter.h"
#include "engine/excel/XlsWorkbook.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace {

constexpr ENumberNotation kPoint = ENumberNotation::DecimalPoint;
constexpr ENumberNotation kComma = ENumberNotation::DecimalComma;

int Count(const std::u16string& text) { return static_cast<int>(text.size()); }

// One row of the table. The format is what ChooseNumberFormat must return, which is not always
// what the workbook stores: a text cell chosen as "@" is stored under format 0, and an empty
// choice for a number is stored as "General".
struct SCellCase {
  std::u16string text;
  ENumberNotation notation;
  std::string columnType;
  std::string format;
  // A number cell's value, a text cell's Windows-1252 bytes, or nothing for an empty cell.
  std::variant<std::monostate, double, std::string> cell;
};

// What the writer does with one cell text: choose its format, turn a
// percentage into its fraction, write the cell.
void PrintTo(const SCellCase& c, std::ostream* out) {
  *out << '"' << ToWindows1252(c.text.data(), Count(c.text)) << '"' << (c.notation == kComma ? " (decimal comma)" : "")
       << (c.columnType.empty() ? "" : " type " + c.columnType);
}

class CellTextToCell : public testing::TestWithParam<SCellCase> {};

TEST_P(CellTextToCell, GetsItsFormatAndValue) {
  const SCellCase& c = GetParam();
  const std::string format = CExcelWriter::ChooseNumberFormat(c.text.data(), Count(c.text), c.columnType, c.notation);
  EXPECT_EQ(format, c.format);
  std::u16string cellText = c.text;
  // The search starts at 1 because a percent format has at least a digit before its sign, as in
  // "0%". "$5%" gets a currency format without a percent sign, so it skips this step and stays 5
  // instead of 0.05.
  if (format.find('%', 1) != std::string::npos) {
    cellText = PercentToFraction(c.text.data(), Count(c.text), format, c.notation);
  }
  CXlsWorkbook workbook;
  // Rows count from 0 but columns from 1, so column 2 here is read back as column 1 below.
  ASSERT_TRUE(CExcelWriter::WriteCell(workbook, 3, 2, cellText.data(), Count(cellText), format, 20, false, c.notation));
  // An empty text may leave the sheet without row 3, so the row count is checked before the cell
  // is fetched. A default cell then stands for the empty one.
  const CXlsWorkbook::SCell cell = workbook.RowCount() > 3 ? workbook.GetCell(3, 1) : CXlsWorkbook::SCell{};
  if (std::holds_alternative<double>(c.cell)) {
    ASSERT_EQ(cell.kind, CXlsWorkbook::kNumber);
    EXPECT_DOUBLE_EQ(cell.number, std::get<double>(c.cell));
    EXPECT_EQ(workbook.Formats()[static_cast<size_t>(cell.formatIndex)], format.empty() ? "General" : format);
    EXPECT_EQ(workbook.Fonts()[static_cast<size_t>(cell.fontIndex)].name, "Arial");
  } else if (std::holds_alternative<std::string>(c.cell)) {
    // Texts and numbers differ in font as well as kind: texts are set in Times New Roman and
    // numbers in Arial.
    ASSERT_EQ(cell.kind, CXlsWorkbook::kText);
    EXPECT_EQ(cell.text, std::get<std::string>(c.cell));
    EXPECT_EQ(cell.formatIndex, 0);
    EXPECT_EQ(workbook.Fonts()[static_cast<size_t>(cell.fontIndex)].name, "Times New Roman");
  } else {
    EXPECT_EQ(cell.kind, CXlsWorkbook::kEmpty);
  }
}

// The expected values are those after the percent step, so rounding shows in them. "12.34567%"
// gets four decimals in its format, its fraction is written with six, and 0.1234567 arrives as
// 0.123457.
INSTANTIATE_TEST_SUITE_P(
    Table, CellTextToCell,
    testing::Values(
        // plain numbers and their decimals
        SCellCase{u"42", kPoint, "", "0", 42.0}, SCellCase{u"3.14159", kPoint, "", "", 3.14159},
        SCellCase{u"-12.5", kPoint, "", "0.0", -12.5}, SCellCase{u".5", kPoint, "", "0.0", 0.5},
        SCellCase{u"0.5", kPoint, "", "", 0.5}, SCellCase{u"1 234", kPoint, "", "0", 1234.0},
        // thousands separators, either notation
        SCellCase{u"1,234", kPoint, "", "#,##0", 1234.0}, SCellCase{u"1,234", kComma, "", "0.000", 1.234},
        SCellCase{u"1.234", kPoint, "", "0.000", 1.234}, SCellCase{u"1.234", kComma, "", "#,##0", 1234.0},
        SCellCase{u"1.234.567", kPoint, "", "#,##0", 1234567.0}, SCellCase{u"1,23,456", kPoint, "", "#,##0", 123456.0},
        SCellCase{u"1,234.50", kComma, "", "#,##0.00", 1234.5},
        // a decimal comma shows itself whatever the document's notation
        SCellCase{u"12,5", kPoint, "", "0.0", 12.5}, SCellCase{u"12,5", kComma, "", "0.0", 12.5},
        SCellCase{u"1.234,50", kPoint, "", "#,##0.00", 1234.5}, SCellCase{u"0,5", kPoint, "", "", 0.5},
        SCellCase{u"1234,567", kPoint, "", "0.000", 1234.567},
        // separators that read no way at all stay text
        SCellCase{u"1,2,3", kPoint, "", "@", std::string("1,2,3")},
        SCellCase{u"1.2.3", kComma, "", "@", std::string("1.2.3")},
        SCellCase{u"1,23.5", kPoint, "", "@", std::string("1,23.5")},
        SCellCase{u"1.234,5.6", kPoint, "", "@", std::string("1.234,5.6")},
        // negatives
        SCellCase{u"(1,234.50)", kPoint, "", "#,##0.00", -1234.5}, SCellCase{u"(5)", kPoint, "", "0", -5.0},
        SCellCase{u"\u00AD5", kPoint, "", "0", -5.0}, SCellCase{u"12.50-", kPoint, "", "@", std::string("12.50-")},
        // percent
        SCellCase{u"15%", kPoint, "", "0%", 0.15}, SCellCase{u"7.125%", kPoint, "", "0.000%", 0.07125},
        SCellCase{u"12,5%", kComma, "", "0.0%", 0.125}, SCellCase{u"12.34567%", kPoint, "", "0.0000%", 0.123457},
        SCellCase{u"(5%)", kPoint, "", "0%", -0.05},
        // currency
        SCellCase{u"$5", kPoint, "", "$#,##0", 5.0}, SCellCase{u"$1,234.56", kPoint, "", "$#,##0.00", 1234.56},
        SCellCase{u"\u20AC3,50", kComma, "", "$#,##0.00", 3.5}, SCellCase{u"$5%", kPoint, "", "$#,##0", 5.0},
        // codes, dates and words stay text
        SCellCase{u"0042", kPoint, "", "@", std::string("0042")},
        SCellCase{u"12/05/2024", kPoint, "", "@", std::string("12/05/2024")},
        SCellCase{u"2024-05-12", kPoint, "", "@", std::string("2024-05-12")},
        SCellCase{u"1e5", kPoint, "", "@", std::string("1e5")},
        SCellCase{u"1234567890123456", kPoint, "", "@", std::string("1234567890123456")},
        SCellCase{u"Caf\u00E9 \u20AC", kPoint, "", "@", std::string("Caf\xE9 \x80")},
        // signs without a digit are no number
        SCellCase{u"-", kPoint, "", "@", std::string("-")}, SCellCase{u"$", kPoint, "", "@", std::string("$")},
        SCellCase{u"", kPoint, "", "", std::monostate{}},
        // column types of the Excel template
        SCellCase{u"123", kPoint, "@", "@", std::string("123")}, SCellCase{u"123", kPoint, "D", "0", 123.0}));

// The fraction gets two decimals more than the format shows, since dividing by 100 moves the point
// two places: "7.125%" with "0.000%" gives 0.07125. "General" gives six decimals. The result keeps
// the decimal sign of the notation but drops thousands separators, and a text that is no number
// comes back unchanged.
TEST(PercentToFraction, DecimalsFollowTheFormat) {
  const struct {
    std::u16string text;
    std::string format;
    ENumberNotation notation;
    std::u16string expected;
  } cases[] = {
      {u"15%", "0%", kPoint, u"0.15"},           {u"12.5%", "0.0%", kPoint, u"0.125"},
      {u"2.25%", "0.00%", kPoint, u"0.0225"},    {u"7.125%", "0.000%", kPoint, u"0.07125"},
      {u"1.5%", "General", kPoint, u"0.015000"}, {u"12,5%", "0.0%", kComma, u"0,125"},
      {u"1,234.5%", "0.0%", kPoint, u"12.345"},  {u"n/a%", "0%", kPoint, u"n/a%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentToFraction(c.text.data(), Count(c.text), c.format, c.notation), c.expected) << c.format;
  }
}

// The minus goes directly before the first digit, behind leading blanks, and blanks or a closing
// bracket may follow it in the source text. Without a digit nothing moves. An apostrophe between
// digits is accepted only with the European setting.
TEST(MoveTrailingMinus, MovesOnlyBehindNumbers) {
  const struct {
    std::u16string text;
    bool european;
    std::u16string expected;
  } cases[] = {
      {u"12.50-", false, u"-12.50"}, {u"  7-", false, u"  -7"}, {u"1 234,50-", false, u"-1 234,50"},
      {u"12- )", false, u"-12 )"},   {u"abc-", false, u"abc-"}, {u"5-3", false, u"5-3"},
      {u"-", false, u"-"},           {u"  -", false, u"  -"},   {u"1'234-", false, u"1'234-"},
      {u"1'234-", true, u"-1'234"},  {u"A-", true, u"A-"},
  };
  for (const auto& c : cases) {
    std::u16string text = c.text;
    // The characters are rearranged in the buffer itself and the length stays the same, so the
    // test works on a copy.
    MoveTrailingMinus(text.data(), Count(text), c.european);
    EXPECT_EQ(text, c.expected) << ToWindows1252(c.text.data(), Count(c.text));
  }
}

// The three checks overlap but are not the same. "1,234" could be read either way, so it counts as
// European but not as a clear decimal comma, while "12,5" is both. An accented letter counts as a
// letter, and an empty text passes none of them.
TEST(CellTextTests, DecimalCommaEuropeanAndBlankTexts) {
  const struct {
    std::u16string text;
    bool decimalComma;
    bool european;
    bool blankNoLetter;
  } cases[] = {
      {u"12,5", true, true, false},      {u"1,234", false, true, false},   {u"1,5,0", false, false, false},
      {u"1.234,50", false, true, false}, {u"1.234", false, true, false},   {u"1.5", false, false, false},
      {u",5", true, true, false},        {u"1.23,4", false, false, false}, {u"a,5", false, false, false},
      {u"1 234,5", true, true, true},    {u"", false, false, false},       {u"\u00E9 1", false, false, false},
      {u",", false, false, false},
  };
  for (const auto& c : cases) {
    const std::string name = ToWindows1252(c.text.data(), Count(c.text));
    EXPECT_EQ(IsDecimalCommaText(c.text.data(), Count(c.text)), c.decimalComma) << name;
    EXPECT_EQ(IsEuropeanNumberText(c.text.data(), Count(c.text)), c.european) << name;
    EXPECT_EQ(HasBlankAndNoLetter(c.text.data(), Count(c.text)), c.blankNoLetter) << name;
  }
}

// Votes add up over both batches. "12,5", "1.234,50" and "1.234.567" speak for the comma, while
// "1,234" fits both notations and "Total" is no number. The second batch brings three texts for
// the point and levels the count, so the argument of Decide settles it again.
TEST(NumberNotationVote, TheDocumentsOwnNumbersDecide) {
  CNumberNotationVote vote;
  EXPECT_EQ(vote.Decide(false), kPoint);
  EXPECT_EQ(vote.Decide(true), kComma) << "without evidence the operator's setting decides";
  for (const std::u16string text : {u"12,5", u"1.234,50", u"1,234", u"Total", u"1.234.567"}) {
    vote.Add(text.data(), Count(text));
  }
  EXPECT_EQ(vote.Decide(false), kComma);
  for (const std::u16string text : {u"1.5", u"2.25", u"1,234,567"}) {
    vote.Add(text.data(), Count(text));
  }
  EXPECT_EQ(vote.Decide(false), kPoint) << "a tie";
  EXPECT_EQ(vote.Decide(true), kComma);
}

// Heights do not rise evenly with the unit. Units 16 to 20 give ten times their value and 25, 30
// and 80 nine times, so 24 gives 235 but 25 only 225. Small units stop at 160 and large ones at
// 9000.
TEST(WriteCell, FontHeightsFromTheSizeUnit) {
  const std::pair<int, int> cases[] = {{0, 160},  {16, 160}, {17, 170}, {20, 200}, {23, 225},
                                       {24, 235}, {25, 225}, {30, 270}, {80, 720}, {100000, 9000}};
  for (const auto& [unit, height] : cases) {
    EXPECT_EQ(CExcelWriter::FontHeight(unit), height) << unit;
  }
  CXlsWorkbook workbook;
  const std::u16string text = u"Bold";
  ASSERT_TRUE(CExcelWriter::WriteCell(workbook, 0, 1, text.data(), Count(text), "@", 24, true, kPoint));
  const CXlsWorkbook::SFont& font = workbook.Fonts()[static_cast<size_t>(workbook.GetCell(0, 0).fontIndex)];
  EXPECT_EQ(font.height, 235);
  EXPECT_EQ(font.attributes, CXlsWorkbook::kBoldFont);
}

// The sheet has rows 0 to 65535 and columns 1 to 256. A refused call must not add rows either,
// hence the row count of 0. The last call writes the farthest corner that is still allowed.
TEST(WriteCell, PositionsOutsideTheSheetWriteNothing) {
  CXlsWorkbook workbook;
  const std::u16string text = u"1";
  for (const auto& [row, column] :
       {std::pair{-1, 1}, std::pair{0, 0}, std::pair{0, -3}, std::pair{0, 257}, std::pair{65536, 1}}) {
    EXPECT_FALSE(CExcelWriter::WriteCell(workbook, row, column, text.data(), 1, "0", 20, false, kPoint));
  }
  EXPECT_EQ(workbook.RowCount(), 0u);
  EXPECT_TRUE(CExcelWriter::WriteCell(workbook, 65535, 256, text.data(), 1, "0", 20, false, kPoint));
}

// A label holds at most 255 bytes. Each character here takes one byte in Windows-1252, so 255 of
// the 5000 remain.
TEST(WriteCell, LongTextsAreCutToOneLabel) {
  CXlsWorkbook workbook;
  const std::u16string text(5000, u'\u00E9');
  ASSERT_TRUE(CExcelWriter::WriteCell(workbook, 0, 1, text.data(), Count(text), "@", 20, false, kPoint));
  EXPECT_EQ(workbook.GetCell(0, 0).text, std::string(255, '\xE9'));
}

// A surrogate pair gives one question mark, not two, and a lone surrogate gives one without
// swallowing its neighbour. The last case shows that the conversion itself does not cut at 255;
// that limit belongs to WriteCell.
TEST(ToWindows1252, UnknownCharactersBecomeQuestionMarks) {
  const struct {
    std::u16string text;
    std::string expected;
  } cases[] = {
      {u"abc", "abc"},
      {u"\u00E9\u20AC\u00FC\u2014", "\xE9\x80\xFC\x97"},
      {u"\u4E2D\U0001F600x", "??x"},
      {std::u16string{0xD800, u'a'}, "?a"},
      {std::u16string{u'a', 0xDC00}, "a?"},
      {std::u16string(600, u'\u4E2D') + u"z", std::string(600, '?') + "z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToWindows1252(c.text.data(), Count(c.text)), c.expected);
  }
}

}  // namespace
