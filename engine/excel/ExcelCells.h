#pragma once

#include <string>
#include <string_view>

// Per-cell decisions of the Excel writer on UTF-16 cell texts: how a text
// reads as a number, which number format it gets, and how it lands in the
// workbook. Letters and digits are judged by the wide-character
// classification of the C.UTF-8 locale, whatever the process locale is.

// Which separator a document uses for decimals. A text whose own separators
// show its notation ("12,5", "1.234,50", "1,234.50") is read that way; the
// notation only settles texts that could be either ("1,234" or "1.234").
enum class ENumberNotation { DecimalPoint, DecimalComma };

// A cell text read as a number.
struct S_ExcelNumberText {
  bool isNumber = false;      // at least one digit, and its separators read one way only
  bool fromNotation = false;  // the separators were settled by the notation, not by the text
  bool hasDecimal = false;    // the decimal separator occurs
  bool hasGrouping = false;   // a thousands separator occurs
  bool percent = false;
  bool currency = false;
  char16_t decimalSeparator = 0;  // "." or ",", 0 when none occurs
  char16_t groupSeparator = 0;    // the other one, 0 when none occurs
  int digits = 0;
  int decimals = 0;  // digits after the decimal separator
  double value = 0;  // sign from "-", a soft hyphen or "("; "%" ignored
};

// Reads a cell text the way the workbook stores numbers. Not a number: texts
// the number test rejects, texts without a digit, thousands separators that
// do not stand between groups of digits ("1,2,3"), a decimal separator met
// twice, and values beyond the range of a double.
[[nodiscard]] S_ExcelNumberText ReadExcelNumberText(const char16_t* text, int count, ENumberNotation notation);

// Counts the numbers of a document whose own separators show their notation;
// the majority decides, and the operator's European-numbers setting decides a
// tie (and a document without such numbers).
class CNumberNotationVote {
 public:
  void Add(const char16_t* text, int count);
  [[nodiscard]] ENumberNotation Decide(bool europeanNumbers) const;

 private:
  int m_point = 0;
  int m_comma = 0;
};

// The cell text of a percentage: the value of text divided by 100, with as
// many decimals as the format "0%", "0.0%", "0.00%", "0.000%" asks for plus
// two (six for any other format), written in the notation. A text that does
// not read as a number comes back unchanged.
[[nodiscard]] std::u16string PercentToFraction(const char16_t* text, int count, std::string_view format,
                                               ENumberNotation notation);

// Moves a trailing minus sign in front of the number it ends, in place:
// "12.50-" becomes "-12.50", "  7-" becomes "  -7". europeanNumbers lets
// European notation count as a number too.
void MoveTrailingMinus(char16_t* text, int count, bool europeanNumbers);

// A decimal comma number: a digit, no ".", an odd number of "," and the last
// digit not exactly three places after the last ",".
[[nodiscard]] bool IsDecimalCommaText(const char16_t* text, int count);
// No letter, and at least one blank.
[[nodiscard]] bool HasBlankAndNoLetter(const char16_t* text, int count);
// A number in European notation such as "1.234,50" or "1.234".
[[nodiscard]] bool IsEuropeanNumberText(const char16_t* text, int count);

// The cell text in Windows-1252, what BIFF2 text cells hold; characters the
// code page lacks become "?".
[[nodiscard]] std::string ToWindows1252(const char16_t* text, int count);
