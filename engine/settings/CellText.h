#pragma once

#include <string>
#include <string_view>

// Small classifiers of the text of a text item or a cell, on UTF-16 code
// units, and the two readers of blank-separated lists in the tickets.

// U+20A0..U+20B5, "$" and U+00A2..U+00A5.
[[nodiscard]] bool IsCurrencyChar(char16_t ch);
// U+0000, TAB, LF, FF, CR, space and the no-break space.
[[nodiscard]] bool IsBlankChar(char16_t ch);
// A decimal digit or ")".
[[nodiscard]] bool IsDigitOrParen(char16_t ch);

// Whether the cell text is a number: digits with grouping, sign, percent,
// currency and accounting parentheses, at most 15 digits without a decimal
// point (more could not be kept exactly). Rewrites every no-break space of
// the text to a space. An empty text counts as a number.
[[nodiscard]] bool IsNumericCellText(char16_t* text, int length);

// 0 when the text is no date of the form d/m/y; 1 when day and month cannot
// be told apart, 2 when the month comes first, 3 when the day comes first
// (then yearWidth receives the number of year digits, 4 or 2).
[[nodiscard]] int DetectDateText(int length, const char16_t* text, int& yearWidth);

// Reads at most count blank-separated integers (decimal, no number gives 0)
// into values; two blanks in a row end the list. Returns how many were read.
int SplitToIntArray(std::string_view text, int count, int* values);
// The same for words; runs of blanks separate like one blank.
int SplitToStringArray(std::string_view text, int count, std::string* words);

// The decimal number at the start of text (leading white space and a sign
// allowed), clamped to int; 0 when there is none.
[[nodiscard]] int DecimalTextToInt(std::string_view text);
