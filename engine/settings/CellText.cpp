/*
 * Tells by character tests whether a UTF-16 cell text is a number or a slash-separated date, and
 * reads words and integers from blank-separated lists. IsNumericCellText walks the text once,
 * judging each character by what came before it, while DetectDateText first settles the slashes
 * and digits and then weighs day against month through FieldRange. SplitToIntArray hands each
 * piece to DecimalTextToInt. No state outlives a call.
 */
#include "engine/settings/CellText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

constexpr char16_t kNoBreakSpace = 0x00A0;
constexpr char16_t kSoftHyphen = 0x00AD;

bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// Signs that may only lead a number: after a digit or an opening parenthesis
// they end it.
bool IsLeadingSign(char16_t ch) {
  return ch == u'$' || ch == u'(' || ch == u'-' || (ch >= 0x00A2 && ch <= 0x00A5) || ch == kSoftHyphen ||
         (ch >= 0x20A0 && ch <= 0x20B5);
}

bool IsNumberChar(char16_t ch) {
  return IsDigit(ch) || ch == u' ' || ch == u'%' || ch == u',' || ch == u'-' || ch == u'.' || ch == kSoftHyphen ||
         IsCurrencyChar(ch) || ch == u'(' || ch == u')';
}

// Two digits read as a day or month field: 0 up to 12, 1 above 12, 2 above 31.
int FieldRange(char16_t tens, char16_t ones) {
  // Compares characters, so both must be digits; DetectDateText has checked that before it calls.
  if (tens > u'3' || (tens == u'3' && ones >= u'2')) {
    return 2;
  }
  if (tens == u'2' || tens == u'3' || (tens == u'1' && ones >= u'3')) {
    return 1;
  }
  return 0;
}

}  // namespace

bool IsCurrencyChar(char16_t ch) {
  return (ch >= 0x20A0 && ch <= 0x20B5) || ch == u'$' || (ch >= 0x00A2 && ch <= 0x00A5);
}

bool IsBlankChar(char16_t ch) {
  return ch == 0 || ch == u'\t' || ch == u'\n' || ch == u'\f' || ch == u'\r' || ch == u' ' || ch == kNoBreakSpace;
}

bool IsDigitOrParen(char16_t ch) { return IsDigit(ch) || ch == u')'; }

bool IsNumericCellText(char16_t* text, int length) {
  if (length > 1 && text[0] == u'0' && IsDigit(text[1]) && (length == 2 || IsDigit(text[2]))) {
    return false;  // 01 and 012 are codes, not numbers
  }
  if (length <= 0) {
    return true;
  }
  bool closed = false;
  bool percent = false;
  bool decimalPoint = false;
  bool opened = false;
  int digits = 0;
  for (int i = 0; i < length; ++i) {
    // Must come before the character test, since IsNumberChar accepts a plain space but not
    // U+00A0.
    if (text[i] == kNoBreakSpace) {
      text[i] = u' ';
    }
    const char16_t ch = text[i];
    if (!IsNumberChar(ch)) {
      return false;
    }
    if ((IsDigit(ch) || ch == u'(') && (closed || percent)) {
      return false;
    }
    // A currency sign may follow the opening parenthesis only as the second character: "($12)"
    // passes, "(-1)" and "1$" fail.
    if (IsLeadingSign(ch) && (digits > 0 || opened) && !(IsCurrencyChar(ch) && i == 1 && text[0] == u'(')) {
      return false;
    }
    switch (ch) {
      case u'%':
        percent = true;
        break;
      case u')':
        closed = true;
        break;
      case u'.':
        decimalPoint = true;
        break;
      case u'(':
        opened = true;
        break;
      default:
        digits += IsDigit(ch) ? 1 : 0;
        break;
    }
  }
  return digits <= 15 || decimalPoint;
}

int DetectDateText(int length, const char16_t* text, int& yearWidth) {
  while (length > 0 && text[length - 1] == u' ') {
    --length;
  }
  if (length <= 5 || length > 10) {
    return 0;
  }
  // At least 6 characters are left here, and the searches for both slashes read no index above 5,
  // so they stay inside the text.
  const int first = text[1] == u'/' ? 1 : text[2] == u'/' ? 2 : -1;
  if (first < 0) {
    return 0;
  }
  const int second = text[first + 2] == u'/' ? first + 2 : text[first + 3] == u'/' ? first + 3 : -1;
  if (second < 0 || second >= length) {
    return 0;
  }
  const int yearDigits = length - second - 1;
  if (yearDigits != 4 && yearDigits != 2) {
    return 0;
  }
  for (int i = 0; i < length; ++i) {
    if (i != first && i != second && !IsDigit(text[i])) {
      return 0;
    }
  }
  // Stays 1 unless a field exceeds 12: in "12/31/2023" the 31 makes it 2, in "31/12/2023" the 31
  // makes it 3. One-digit fields cannot exceed 12 and are not tested.
  int value = 1;
  if (first == 2) {
    const int range = FieldRange(text[0], text[1]);
    if (range == 2) {
      return 0;
    }
    value = range == 1 ? 3 : value;
  }
  if (second - first == 3) {
    const int range = FieldRange(text[first + 1], text[first + 2]);
    if (range == 2) {
      return 0;
    }
    value = range == 1 ? 2 : value;
  }
  if (value == 3) {
    yearWidth = yearDigits;
  }
  return value;
}

int DecimalTextToInt(std::string_view text) {
  // strtol needs a terminating NUL, which a string_view does not promise.
  const std::string copy(text);
  errno = 0;
  const long value = std::strtol(copy.c_str(), nullptr, 10);
  // strtol saturates at the range of long; where long is wider than int, these tests clamp the
  // rest, so 99999999999 gives 2147483647.
  if (value > INT_MAX) {
    return INT_MAX;
  }
  if (value < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(value);
}

int SplitToIntArray(std::string_view text, int count, int* values) {
  int read = 0;
  while (read < count && !text.empty() && text.front() != ' ') {
    const size_t blank = text.find(' ');
    values[read++] = DecimalTextToInt(text.substr(0, blank));
    // Drops a single blank, so a second one comes to the front and ends the loop: "10 20  30"
    // gives 10 and 20.
    text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
  }
  return read;
}

int SplitToStringArray(std::string_view text, int count, std::string* words) {
  int read = 0;
  while (read < count && !text.empty() && text.front() != ' ') {
    const size_t blank = text.find(' ');
    words[read++] = std::string(text.substr(0, blank));
    // Leaves the blank for the loop below, which drops the whole run. A blank at the very start of
    // the list still yields 0 words.
    text.remove_prefix(blank == std::string_view::npos ? text.size() : blank);
    while (!text.empty() && text.front() == ' ') {
      text.remove_prefix(1);
    }
  }
  return read;
}
