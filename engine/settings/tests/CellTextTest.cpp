// The cell-text classifiers and the ticket list readers on the texts the
// layout analysis and the tickets give them.
#include "engine/settings/CellText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes the text by value because IsNumericCellText writes into its buffer and the case tables are
// const.
bool Numeric(std::u16string text) { return IsNumericCellText(text.data(), static_cast<int>(text.size())); }

// Several cases sit on either side of one rule: "012" is refused but "05." passes because its
// third character is no digit, and 16 digits fail until a decimal point is added.
TEST(CellText, NumbersWithGroupingSignsCurrencyAndParentheses) {
  const struct {
    std::u16string text;
    bool number;
  } cases[] = {
      {u"$1,234.50", true},
      {u"(1,234)", true},
      {u"-12%", true},
      {u"1\u00a0234", true},
      {u"12.5", true},
      {u"($12)", true},
      {u"", true},
      {u"0.5", true},
      {u"05.", true},
      {u"\u20ac12", true},
      {u"12a", false},
      {u"01", false},
      {u"012", false},
      {u"5)(", false},
      {u"(12)3", false},
      {u"12%3", false},
      {u"1$", false},
      {u"(-1)", false},
      {u"12-", false},
      {u"1234567890123456", false},
      {u"1234567890123456.0", true},
      {u"123456789012345", true},
  };
  for (const auto& c : cases) {
    // Narrowing to char garbles characters such as U+20AC, but only in the failure message.
    EXPECT_EQ(Numeric(c.text), c.number) << std::string(c.text.begin(), c.text.end());
  }
}

// The trailing no-break space checks that the rewrite reaches the last character, and that a space
// after the digits does not spoil the number.
TEST(CellText, NumericTestRewritesNoBreakSpaces) {
  std::u16string text = u"1\u00a0234\u00a0";
  ASSERT_TRUE(IsNumericCellText(text.data(), static_cast<int>(text.size())));
  EXPECT_EQ(text, u"1 234 ");
}

// The two trailing spaces of "1/2/2020  " are trimmed before the length check, while the 11
// characters of "12/12/20200" exceed the limit of 10.
TEST(CellText, DatesTellDayAndMonthApartWhereTheyCan) {
  const struct {
    std::u16string text;
    int value;
    int yearWidth;
  } cases[] = {
      {u"12/31/2023", 2, -1}, {u"31/12/2023", 3, 4},  {u"01/02/23", 1, -1}, {u"13/1/23", 3, 2},
      {u"1/13/2020", 2, -1},  {u"32/01/2020", 0, -1}, {u"1/2/3", 0, -1},    {u"12/40/2020", 0, -1},
      {u"1/2/2020  ", 1, -1}, {u"1-2-2020", 0, -1},   {u"1/2/202", 0, -1},  {u"12/12/20200", 0, -1},
      {u"a1/02/2020", 0, -1},
  };
  for (const auto& c : cases) {
    // Set afresh for each case: a -1 that survives proves the width is written only for result 3.
    int yearWidth = -1;
    EXPECT_EQ(DetectDateText(static_cast<int>(c.text.size()), c.text.data(), yearWidth), c.value)
        << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(yearWidth, c.yearWidth) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(CellText, CharacterClasses) {
  for (char16_t ch : {u'$', char16_t(0xA2), char16_t(0xA5), char16_t(0x20A0), char16_t(0x20AC), char16_t(0x20B5)}) {
    EXPECT_TRUE(IsCurrencyChar(ch)) << int(ch);
  }
  // U+00A1, U+00A6 and U+20B6 lie directly outside the currency ranges, so a bound that is off by
  // one shows here.
  for (char16_t ch : {u'#', char16_t(0xA1), char16_t(0xA6), char16_t(0x20B6)}) {
    EXPECT_FALSE(IsCurrencyChar(ch)) << int(ch);
  }
  for (char16_t ch : {char16_t(0), u'\t', u'\n', u'\f', u'\r', u' ', char16_t(0xA0)}) {
    EXPECT_TRUE(IsBlankChar(ch)) << int(ch);
  }
  // The vertical tab is not blank here, although the C library's isspace counts it as white space.
  EXPECT_FALSE(IsBlankChar(u'\v'));
  EXPECT_TRUE(IsDigitOrParen(u'7'));
  EXPECT_TRUE(IsDigitOrParen(u')'));
  EXPECT_FALSE(IsDigitOrParen(u'('));
}

TEST(CellText, ListReadersStopAtTwoBlanksOrTheCount) {
  // The -1 fill shows which slots were written; after the first call values[2] must still hold it.
  int values[5] = {-1, -1, -1, -1, -1};
  EXPECT_EQ(SplitToIntArray("10 20  30", 5, values), 2);
  EXPECT_EQ(values[0], 10);
  EXPECT_EQ(values[1], 20);
  EXPECT_EQ(values[2], -1);
  // "x" is no number but still takes a slot as 0, so three values are counted and the last one is
  // clamped.
  EXPECT_EQ(SplitToIntArray("7 x 99999999999", 5, values), 3);
  EXPECT_EQ(values[1], 0);
  EXPECT_EQ(values[2], 2147483647);
  EXPECT_EQ(SplitToIntArray("1 2", 0, values), 0);
  // A leading blank ends the list before anything is read.
  EXPECT_EQ(SplitToIntArray(" 1 2", 5, values), 0);

  std::string words[5];
  // The same text gave the integer reader only 2 values, as its double blank ends that list but
  // not this one.
  EXPECT_EQ(SplitToStringArray("10 20  30", 5, words), 3);
  EXPECT_EQ(words[2], "30");
  // With room for two words the count ends the loop, and "30" is never stored.
  std::string two[2];
  EXPECT_EQ(SplitToStringArray("10 20  30", 2, two), 2);
  EXPECT_EQ(two[1], "20");
}

}  // namespace
