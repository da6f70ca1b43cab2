/*
 * Decides whether a UTF-16 cell text is a number, which format it gets and what lands in the
 * workbook. ReadExcelNumberText is the core: it settles the separators, checks the grouping and
 * parses the value into one S_ExcelNumberText, on which the vote, the percentage conversion, the
 * format choice and WriteCell build. The notation passed to those last three must be the same, or
 * one text could be read as two different values. Besides the vote's counters, the state kept
 * between calls is the classification locale and one iconv converter per thread.
 */
#include "engine/excel/ExcelCells.h"

#include "engine/settings/CellText.h"
#include "engine/excel/ExcelWriter.h"
#include "engine/excel/XlsWorkbook.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <iconv.h>
#include <locale.h>

namespace {

constexpr char16_t kSoftHyphen = 0x00AD;
constexpr size_t kMaxLabelBytes = 255;

// The classification the cell tests rely on must not change with the
// process locale, so they read one fixed UTF-8 locale.
locale_t ClassificationLocale() {
  // Created once and kept for the life of the process; newlocale returns null on failure, which
  // IsLetter handles with an ASCII test.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

bool IsSurrogate(char16_t ch) { return ch >= 0xD800 && ch <= 0xDFFF; }

bool IsLetter(char16_t ch) {
  // Half of a surrogate pair is no character by itself, so letters outside the basic plane count
  // as non-letters here.
  if (IsSurrogate(ch)) {
    return false;
  }
  const locale_t locale = ClassificationLocale();
  if (locale == static_cast<locale_t>(nullptr)) {
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
  }
  return iswalpha_l(static_cast<wint_t>(ch), locale) != 0;
}

bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

bool IsLetterOrDigit(char16_t ch) { return IsDigit(ch) || IsLetter(ch); }

bool HasLetter(const char16_t* text, int count) { return std::any_of(text, text + count, IsLetter); }

bool HasBlank(const char16_t* text, int count) { return std::any_of(text, text + count, IsBlankChar); }

// An opening parenthesis counts as a minus because of the accounting style, where (12.50) means
// -12.50.
bool IsMinus(char16_t ch) { return ch == u'-' || ch == kSoftHyphen || ch == u'('; }

int DigitsFrom(const std::u16string& text, size_t start) {
  int run = 0;
  while (start + static_cast<size_t>(run) < text.size() && IsDigit(text[start + static_cast<size_t>(run)])) {
    ++run;
  }
  return run;
}

// Counts backwards from the character just before end, so passing a separator's index measures the
// digit group to its left; an index of 0 gives 0.
int DigitsBefore(const std::u16string& text, size_t end) {
  int run = 0;
  while (static_cast<size_t>(run) < end && IsDigit(text[end - 1 - static_cast<size_t>(run)])) {
    ++run;
  }
  return run;
}

// Grouping separators stand between digit groups: one to three digits before
// the first, two or three between two (as in 1,23,456), exactly three after
// the last.
bool GroupsAreWellFormed(const std::u16string& text, char16_t separator) {
  // The last separator is found up front because the group after it has a stricter rule than the
  // groups in between.
  const size_t last = text.rfind(separator);
  bool first = true;
  for (size_t i = text.find(separator); i != std::u16string::npos; i = text.find(separator, i + 1)) {
    const int before = DigitsBefore(text, i);
    const int after = DigitsFrom(text, i + 1);
    // The upper limit of three applies only to the leading group: 1234,567.8 fails here, while
    // later groups were already measured as the "after" of the previous separator.
    if (before == 0 || (first && before > 3)) {
      return false;
    }
    if (i == last ? after != 3 : (after != 2 && after != 3)) {
      return false;
    }
    first = false;
  }
  return true;
}

// Settles which separator is the decimal one; false when the text's
// separators cannot be read either way.
bool SettleSeparators(const std::u16string& text, ENumberNotation notation, S_ExcelNumberText& reading) {
  const auto dots = std::count(text.begin(), text.end(), u'.');
  const auto commas = std::count(text.begin(), text.end(), u',');
  if (dots > 0 && commas > 0) {
    // When both characters occur, the one further right is the decimal separator and may occur
    // once: 1.234,50 gives a decimal comma, while 1,234.5.6 is refused for its two points.
    const bool pointLast = text.rfind(u'.') > text.rfind(u',');
    reading.decimalSeparator = pointLast ? u'.' : u',';
    reading.groupSeparator = pointLast ? u',' : u'.';
    return (pointLast ? dots : commas) == 1;
  }
  if (dots == 0 && commas == 0) {
    return true;
  }
  const char16_t separator = dots > 0 ? u'.' : u',';
  // A decimal separator cannot repeat, so several of one kind must be grouping; whether the groups
  // have proper lengths is checked later by GroupsAreWellFormed.
  if (dots + commas > 1) {
    reading.groupSeparator = separator;
    return true;
  }
  const size_t at = text.find(separator);
  const int before = DigitsBefore(text, at);
  // A lone separator can only be grouping with one to three digits before it and exactly three
  // after. So 12,5 and 1234.567 and .125 are decimals whatever the notation says.
  if (DigitsFrom(text, at + 1) != 3 || before == 0 || before > 3) {
    reading.decimalSeparator = separator;
    return true;
  }
  // Both readings remain possible: 1,234 is 1234 with a decimal point notation and 1.234 with a
  // decimal comma. The flag lets the vote ignore such texts.
  reading.fromNotation = true;
  const char16_t decimal = notation == ENumberNotation::DecimalComma ? u',' : u'.';
  (separator == decimal ? reading.decimalSeparator : reading.groupSeparator) = separator;
  return true;
}

// The value of a text whose separators are settled, through a plain
// "-digits.digits" string so no locale takes part.
bool ParseValue(const std::u16string& text, S_ExcelNumberText& reading) {
  std::string plain;
  plain.reserve(text.size() + 3);
  // The sign may stand anywhere in the text, so 12- and -12 both give -12.
  if (std::any_of(text.begin(), text.end(), IsMinus)) {
    plain += '-';
  }
  bool afterDecimal = false;
  for (const char16_t ch : text) {
    if (IsDigit(ch)) {
      plain += static_cast<char>(ch);
      reading.decimals += afterDecimal ? 1 : 0;
    } else if (ch == reading.decimalSeparator && ch != 0) {
      if (plain.empty() || plain.back() == '-') {
        plain += '0';  // ".5" reads as 0.5
      }
      plain += '.';
      afterDecimal = true;
    }
  }
  // Completes a text such as "5." to 5.0. Calling back() needs a non-empty string, which holds
  // because the caller has already made sure of at least one digit.
  if (plain.back() == '.') {
    plain += '0';
  }
  // A value outside the range of double comes back as an error, so the text then does not count as
  // a number.
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), reading.value);
  return error == std::errc() && end == plain.data() + plain.size();
}

struct IconvCloser {
  void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};

// One converter per thread, opened at first use.
iconv_t AnsiConverter() {
  static_assert(std::endian::native == std::endian::little, "UTF-16 code units are read as UTF-16LE");
  thread_local const std::unique_ptr<void, IconvCloser> handle = [] {
    const iconv_t opened = iconv_open("WINDOWS-1252", "UTF-16LE");
    // The failure value -1 becomes null because unique_ptr skips its deleter for null; otherwise
    // iconv_close would run on an invalid descriptor.
    return std::unique_ptr<void, IconvCloser>(opened == reinterpret_cast<iconv_t>(-1) ? nullptr : opened);
  }();
  return handle == nullptr ? reinterpret_cast<iconv_t>(-1) : static_cast<iconv_t>(handle.get());
}

}  // namespace

// Each early return leaves isNumber false although digits, percent, currency or the separators may
// already be filled in, so callers must test isNumber before using another field.
S_ExcelNumberText ReadExcelNumberText(const char16_t* text, int count, ENumberNotation notation) {
  S_ExcelNumberText reading;
  if (text == nullptr || count <= 0) {
    return reading;
  }
  // The numeric test and all later steps work on this copy, so the caller's text stays untouched.
  std::u16string copy(text, static_cast<size_t>(count));
  if (!IsNumericCellText(copy.data(), count)) {
    return reading;
  }
  for (const char16_t ch : copy) {
    reading.digits += IsDigit(ch) ? 1 : 0;
    reading.percent = reading.percent || ch == u'%';
    reading.currency = reading.currency || IsCurrencyChar(ch);
  }
  if (reading.digits == 0 || !SettleSeparators(copy, notation, reading)) {
    return reading;
  }
  reading.hasDecimal = reading.decimalSeparator != 0;
  reading.hasGrouping = reading.groupSeparator != 0;
  if (reading.hasGrouping && !GroupsAreWellFormed(copy, reading.groupSeparator)) {
    return reading;
  }
  reading.isNumber = ParseValue(copy, reading);
  return reading;
}

void CNumberNotationVote::Add(const char16_t* text, int count) {
  // The notation passed here has no influence on the count, since texts that needed it are marked
  // fromNotation and skipped.
  const S_ExcelNumberText reading = ReadExcelNumberText(text, count, ENumberNotation::DecimalPoint);
  if (!reading.isNumber || reading.fromNotation) {
    return;
  }
  // Grouping alone also reveals the notation: 1.234.567 groups with points and so votes for the
  // decimal comma, 1,234,567 for the decimal point. Plain digits vote for neither.
  if (reading.decimalSeparator == u',' || (reading.decimalSeparator == 0 && reading.groupSeparator == u'.')) {
    ++m_comma;
  } else if (reading.decimalSeparator == u'.' || reading.groupSeparator == u',') {
    ++m_point;
  }
}

ENumberNotation CNumberNotationVote::Decide(bool europeanNumbers) const {
  if (m_comma != m_point) {
    return m_comma > m_point ? ENumberNotation::DecimalComma : ENumberNotation::DecimalPoint;
  }
  return europeanNumbers ? ENumberNotation::DecimalComma : ENumberNotation::DecimalPoint;
}

std::u16string PercentToFraction(const char16_t* text, int count, std::string_view format, ENumberNotation notation) {
  std::u16string result(text, static_cast<size_t>(std::max(count, 0)));
  const S_ExcelNumberText reading = ReadExcelNumberText(text, count, notation);
  if (!reading.isNumber) {
    return result;
  }
  // Dividing by 100 shifts the value two places, so 12.5% with "0.0%" needs three decimals to come
  // out as 0.125.
  int precision = 6;
  if (format == "0%") {
    precision = 2;
  } else if (format == "0.0%") {
    precision = 3;
  } else if (format == "0.00%") {
    precision = 4;
  } else if (format == "0.000%") {
    precision = 5;
  }
  // The largest double divided by 100 has 307 digits before the point; with sign, point and six
  // decimals it still fits.
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, reading.value * 0.01, std::chars_format::fixed, precision);
  if (error != std::errc()) {
    return result;
  }
  result.clear();
  for (const char* p = buffer; p != end; ++p) {
    // to_chars writes a point in every locale. The result may be ambiguous by itself: 0.125 read
    // with the decimal comma notation would be 125, so it must be read back with the same
    // notation.
    result += *p == '.' && notation == ENumberNotation::DecimalComma ? u',' : static_cast<char16_t>(*p);
  }
  return result;
}

void MoveTrailingMinus(char16_t* text, int count, bool europeanNumbers) {
  if (text == nullptr || count < 2) {
    return;
  }
  int minus = count - 1;
  // Walks back over trailing blanks and symbols; a letter or digit met before the minus means the
  // minus is not trailing, and the text is left as it is.
  while (minus >= 0 && text[minus] != u'-') {
    if (IsLetterOrDigit(text[minus])) {
      return;
    }
    --minus;
  }
  // Covers both a text without a minus and one whose minus is already the first character.
  if (minus < 1) {
    return;
  }
  std::u16string head(text, static_cast<size_t>(minus));
  const bool accepted = IsNumericCellText(head.data(), minus) || (!HasLetter(text, minus) && HasBlank(text, minus)) ||
                        (europeanNumbers && IsEuropeanNumberText(text, minus));
  if (!accepted) {
    return;
  }
  const int first = static_cast<int>(std::find_if_not(text, text + minus, IsBlankChar) - text);
  // Only blanks stand before the minus, so there is no number to move it to.
  if (first == minus) {
    return;
  }
  // Shifts the number one place right over the old minus, which frees the place at first. The
  // length stays the same: in "  7-" the 7 moves from index 2 to 3 and the minus goes to 2.
  std::move_backward(text + first, text + minus, text + minus + 1);
  text[first] = u'-';
}

bool IsDecimalCommaText(const char16_t* text, int count) {
  if (text == nullptr || count <= 0 || HasLetter(text, count)) {
    return false;
  }
  int commas = 0;
  int lastComma = -1;
  int lastDigit = -1;
  for (int i = 0; i < count; ++i) {
    if (text[i] == u'.') {
      return false;
    }
    if (text[i] == u',') {
      ++commas;
      lastComma = i;
    } else if (IsDigit(text[i])) {
      lastDigit = i;
    }
  }
  // The odd count guarantees that lastComma was set. 12,5 has a distance of 1 and passes; 1,234
  // has 3 and is taken for grouping.
  return lastDigit >= 0 && commas % 2 == 1 && lastDigit - lastComma != 3;
}

bool HasBlankAndNoLetter(const char16_t* text, int count) {
  return text != nullptr && count > 0 && !HasLetter(text, count) && HasBlank(text, count);
}

bool IsEuropeanNumberText(const char16_t* text, int count) {
  if (text == nullptr || count <= 0 || HasLetter(text, count) || std::none_of(text, text + count, IsDigit)) {
    return false;
  }
  const std::u16string_view view(text, static_cast<size_t>(count));
  const size_t comma = view.find(u',');
  if (comma != std::u16string_view::npos && comma > 0 && view.find(u',', comma + 1) != std::u16string_view::npos) {
    return false;
  }
  if (comma == 0) {
    return true;
  }
  const size_t lastDot = view.rfind(u'.');
  const bool dotInside = lastDot != std::u16string_view::npos && lastDot >= 1;
  if (comma != std::u16string_view::npos) {
    // A distance of 4 leaves exactly three digits' room between the last point and the comma, as
    // in 1.234,50. With the point after the comma, as in 1,234.5, the unsigned difference wraps to
    // a huge value and the test fails.
    return !dotInside || comma - lastDot == 4;
  }
  const size_t lastDigit = view.find_last_of(u"0123456789");
  // Without a comma the point must be grouping, so 1.234 passes and 12.5 does not. lastDigit is
  // valid because a text without digits was refused at the top.
  return !dotInside || lastDigit - lastDot == 3;
}

std::string ToWindows1252(const char16_t* text, int count) {
  std::string out;
  if (text == nullptr || count <= 0) {
    return out;
  }
  out.reserve(static_cast<size_t>(count));
  const iconv_t converter = AnsiConverter();
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    for (int i = 0; i < count; ++i) {
      out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    }
    return out;
  }
  // The converter is reused between calls, so it is put back to its initial state before each
  // text.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  const char16_t* at = text;
  const char16_t* const end = text + count;
  while (at < end) {
    char* in = const_cast<char*>(reinterpret_cast<const char*>(at));
    size_t inLeft = static_cast<size_t>(end - at) * sizeof(char16_t);
    char buffer[256];
    char* outAt = buffer;
    size_t outLeft = sizeof buffer;
    const size_t converted = iconv(converter, &in, &inLeft, &outAt, &outLeft);
    // Saved at once, because the append that follows may allocate and change errno.
    const int error = errno;
    out.append(buffer, static_cast<size_t>(outAt - buffer));
    // iconv lowers inLeft by what it consumed, so this is the first unit not yet converted. After
    // E2BIG the loop goes on from there with an empty buffer.
    at = end - inLeft / sizeof(char16_t);
    if (converted != static_cast<size_t>(-1) || error == E2BIG) {
      continue;
    }
    // A character the code page lacks, or a broken surrogate pair.
    out += '?';
    // A complete surrogate pair is skipped as one character and yields a single "?"; a lone half
    // is skipped alone, which also keeps the loop moving.
    const bool pair = at + 1 < end && at[0] >= 0xD800 && at[0] <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF;
    at += pair ? 2 : 1;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

// "@" sends the cell down the text path of WriteCell, while an empty result still lets it be
// stored as a number. Currency is tested before percent, so it wins when a text has both.
std::string CExcelWriter::ChooseNumberFormat(const char16_t* text, int count, std::string_view columnType,
                                             ENumberNotation notation) {
  if (text == nullptr || count <= 0) {
    return "";
  }
  if (!columnType.empty() && columnType != "D") {
    return "@";
  }
  const S_ExcelNumberText reading = ReadExcelNumberText(text, count, notation);
  if (!reading.isNumber) {
    return "@";
  }
  if (reading.currency) {
    return reading.hasDecimal ? "$#,##0.00" : "$#,##0";
  }
  if (reading.percent) {
    if (reading.hasDecimal && reading.decimals > 0) {
      // One zero per decimal found, four at most: 12.5% gives "0.0%" and 12.34567% gives
      // "0.0000%".
      return "0." + std::string(static_cast<size_t>(std::min(reading.decimals, 4)), '0') + "%";
    }
    return "0%";
  }
  // A leading zero before further digits marks texts such as 007, which end up as "@" so that
  // their zeros survive; a single 0 is an ordinary number, and 0.5 gets the empty format.
  if (text[0] != u'0' || reading.digits <= 1) {
    if (!reading.hasDecimal) {
      return reading.hasGrouping ? "#,##0" : "0";
    }
    if (reading.decimals >= 1 && reading.decimals <= 3) {
      return (reading.hasGrouping ? "#,##0." : "0.") + std::string(static_cast<size_t>(reading.decimals), '0');
    }
    return "";
  }
  return reading.hasDecimal ? "" : "@";
}

int CExcelWriter::FontHeight(int sizeUnit) {
  // The cap comes before the multiplication, which limits the result to 9000 and rules out
  // overflow.
  const int unit = std::min(sizeUnit, 1000);
  if (unit <= 16) {
    return 160;
  }
  if (unit < 25) {
    return unit * 10 - (unit == 23 || unit == 24 ? 5 : 0);
  }
  return unit * 9;
}

bool CExcelWriter::WriteCell(CXlsWorkbook& workbook, int row, int column, const char16_t* text, int count,
                             std::string_view format, int sizeUnit, bool bold, ENumberNotation notation) {
  // Rows count from 0 but columns from 1, so the column is lowered by one below. False is returned
  // only for a position outside the sheet; an empty text succeeds without writing anything.
  if (row < 0 || static_cast<unsigned>(row) >= CXlsWorkbook::kMaxRows || column < 1 ||
      static_cast<unsigned>(column) > CXlsWorkbook::kMaxColumns) {
    return false;
  }
  if (text == nullptr || count <= 0) {
    return true;
  }
  const auto sheetRow = static_cast<unsigned>(row);
  const auto sheetColumn = static_cast<unsigned>(column - 1);
  const int height = FontHeight(sizeUnit);
  const int attributes = bold ? CXlsWorkbook::kBoldFont : 0;
  if (format != "@") {
    const S_ExcelNumberText reading = ReadExcelNumberText(text, count, notation);
    if (reading.isNumber) {
      // The value is stored as read, so 12% would become 12; a cell meant to hold the fraction
      // needs its text passed through PercentToFraction first.
      workbook.GetCell(sheetRow, sheetColumn).SetNumber(reading.value);
      workbook.SetCellFormat(sheetRow, sheetColumn, format);
      workbook.SetCellFont(sheetRow, sheetColumn, "Arial", height, attributes);
      return true;
    }
  }
  std::string bytes = ToWindows1252(text, count);
  // Cutting after the conversion cannot split a character, as Windows-1252 uses one byte for each.
  bytes.resize(std::min(bytes.size(), kMaxLabelBytes));
  workbook.GetCell(sheetRow, sheetColumn).SetText(bytes);
  workbook.SetCellFont(sheetRow, sheetColumn, "Times New Roman", height, attributes);
  return true;
}
