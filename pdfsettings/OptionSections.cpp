/*
 * Converts option records to and from sections of an INI document held in memory; loading and
 * saving the file is left to the caller. Each record but _PDF_OTHER_SETTINGS is described by a
 * table of keys, member accessors and ranges, and the same table drives reading, writing and debug
 * printing, so the three cannot drift apart. ReadSection looks at the section's gate before it
 * loads the fields, and WriteSection opens that gate as it stores them. Passwords, merge lists and
 * the watermark entry need steps of their own around the table walk. A bad value does not stop a
 * walk: the rest is still handled and the result reports the loss.
 */
#include "pdfsettings/OptionSections.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <span>
#include <string>

#include "platform/profile/Profile.h"
#include "platform/protect/Protect.h"

namespace pdfsettings {
namespace {

using platform::IniDocument;

// The kind decides which accessor of a Field is set and how the value is treated. kText and
// kSecret both use the string accessor; a secret can be sealed when written and is never printed.
enum class Kind { kInt, kDouble, kText, kSecret };

// One key of a section and the field it fills. Ints outside [lo, hi] take
// `fallback`, or the nearer bound when `clamp`; a missing int takes `missing`.
template <class R>
struct Field {
  // This is a view, not a copy, so the key must outlive the table; the tables pass string
  // literals.
  std::string_view key;
  Kind kind;
  // Just one of the three accessors is set, the one matching `kind`; the others stay null and must
  // not be called. Each returns a reference, so one entry serves both for loading and for storing.
  int& (*i)(R&) = nullptr;
  double& (*d)(R&) = nullptr;
  std::string& (*s)(R&) = nullptr;
  int lo = INT_MIN;
  int hi = INT_MAX;
  int fallback = 0;
  // This value goes through the range check like a stored one. With the range 1 to 100, fallback
  // 100 and missing 0, a missing key therefore ends as 100, while with the range 0 to 4 and
  // fallback 2 it ends as 0.
  int missing = 0;
  bool clamp = false;
};

// With the default bounds every int passes, so `fallback` matters only where a table narrows the
// range. The arguments are positional: a table that needs `missing` or `clamp` has to spell out
// the bounds and the fallback first.
template <class R>
Field<R> IntField(std::string_view key, int& (*get)(R&), int lo = INT_MIN, int hi = INT_MAX, int fallback = 0,
                  int missing = 0, bool clamp = false) {
  return {key, Kind::kInt, get, nullptr, nullptr, lo, hi, fallback, missing, clamp};
}
template <class R>
Field<R> DoubleField(std::string_view key, double& (*get)(R&)) {
  return {key, Kind::kDouble, nullptr, get};
}
// The kind is a parameter because text and secrets share the string accessor; QF_SECRET is the
// macro that passes something other than the default.
template <class R>
Field<R> TextField(std::string_view key, std::string& (*get)(R&), Kind kind = Kind::kText) {
  return {key, kind, nullptr, nullptr, get};
}

// The tables below name each field twice (key and member) on purpose: the
// key is the file's spelling, which is not always the member's.
#define QF_INT(key, member, ...) IntField<R>(key, [](R& r) -> int& { return r.member; } __VA_OPT__(, ) __VA_ARGS__)
// The macros name R explicitly, which is what lets the captureless lambda convert to the function
// pointer; a template argument could not be deduced from a lambda. Each function that uses them
// must define its own alias R.
#define QF_DOUBLE(key, member) DoubleField<R>(key, [](R& r) -> double& { return r.member; })
#define QF_TEXT(key, member) TextField<R>(key, [](R& r) -> std::string& { return r.member; })
#define QF_SECRET(key, member) \
  TextField<R>(                \
      key, [](R& r) -> std::string& { return r.member; }, Kind::kSecret)

// The pointer parameter only selects the overload. Callers pass a null of the record's type, so it
// must not be dereferenced. The table is a function static, built on the first call, which keeps
// the returned span valid afterwards.
std::span<const Field<_PDF_DOC_INFO>> Fields(const _PDF_DOC_INFO*) {
  using R = _PDF_DOC_INFO;
  // A stored version of 9 falls outside 0 to 4 and becomes 2, but a missing key reads as 0, which
  // is in range and stays 0.
  static const Field<R> f[] = {QF_INT("PDFVersion", PDFVersion, 0, 4, 2), QF_TEXT("Title", Title),
                               QF_TEXT("Subject", Subject), QF_TEXT("Author", Author), QF_TEXT("Keywords", Keywords)};
  return f;
}

std::span<const Field<_PDF_SECURITY_INFO>> Fields(const _PDF_SECURITY_INFO*) {
  using R = _PDF_SECURITY_INFO;
  // This record has no "Use" key: UseSecurity is itself the gate, which ReadSection tests before
  // it walks this table. None of the ints is narrowed to a range.
  static const Field<R> f[] = {
      QF_INT("UseSecurity", UseSecurity),   QF_INT("Is128BIT", Is128BIT),
      QF_INT("PasswdOpen", PasswdOpen),     QF_SECRET("PasswdOpenString", PasswdOpenString),
      QF_INT("PasswdChange", PasswdChange), QF_SECRET("PasswdChangeString", PasswdChangeString),
      QF_INT("AllowPrint1", AllowPrint1),   QF_INT("AllowCopy", AllowCopy),
      QF_INT("AllowModify1", AllowModify1), QF_INT("AllowModify2", AllowModify2),
      QF_INT("AllowPrint2", AllowPrint2),   QF_INT("AllowScreen", AllowScreen),
      QF_INT("AllowFill", AllowFill),       QF_INT("AllowAssembly", AllowAssembly)};
  return f;
}

std::span<const Field<_PDF_OUTPUT>> Fields(const _PDF_OUTPUT*) {
  using R = _PDF_OUTPUT;
  // Overwritefilename is the one clamped field in these tables: a stored 7 becomes 2, the nearer
  // bound, where an unclamped field would take its fallback, here 0.
  static const Field<R> f[] = {QF_INT("ViewWhenDown", ViewWhenDown), QF_INT("PromptFilename", PromptFilename),
                               QF_INT("Uselastfilename", Uselastfilename),
                               // Kept in range the way the registry form is.
                               QF_INT("Overwritefilename", Overwritefilename, 0, 2, 0, 0, true),
                               QF_TEXT("OutputPath", OutputPath)};
  return f;
}

std::span<const Field<_PDF_PAGE_SETUP>> Fields(const _PDF_PAGE_SETUP*) {
  using R = _PDF_PAGE_SETUP;
  // Scaling starts at 1, so a missing key, read as 0, becomes 100. PaperNo allows 0, so only a
  // value outside the rows turns into 4; a missing key stays 0.
  static const Field<R> f[] = {QF_INT("PaperNo", PaperNo, 0, kLastPaperRow, 4),
                               QF_INT("Unit", Unit, 0, 2, 0),
                               QF_INT("Orientation", Orientation, 0, 1, 0),
                               QF_INT("Resolution", Resolution),
                               QF_INT("Scaling", Scaling, 1, 100, 100),
                               QF_INT("Quality", Quality),
                               QF_DOUBLE("PaperW", PaperW),
                               QF_DOUBLE("PaperH", PaperH)};
  return f;
}

std::span<const Field<_PDF_FILE_OPTIONS>> Fields(const _PDF_FILE_OPTIONS*) {
  using R = _PDF_FILE_OPTIONS;
  // Resolution is an index into g_ResolutionTable, and its upper bound follows the table's size.
  // The fallback 4 is a fixed index, so it has to be checked when that table changes.
  static const Field<R> f[] = {QF_INT("AutoRotatePages", AutoRotatePages),
                               QF_INT("Resolution", Resolution, 0, int(g_ResolutionTable.size()) - 1, 4),
                               QF_INT("Ascii85EncodePages", Ascii85EncodePages)};
  return f;
}

std::span<const Field<_PDF_COMPRESSION>> Fields(const _PDF_COMPRESSION*) {
  using R = _PDF_COMPRESSION;
  // The fallbacks apply to out-of-range values only: a missing ColorImages_Downsample gives 0, a
  // stored 9 gives 3. The monochrome compression falls back to 4 where colour and greyscale take
  // 1, and the monochrome quality has no range at all.
  static const Field<R> f[] = {QF_INT("CompressText", CompressText),
                               QF_INT("ColorImages_Downsample", ColorImages_Downsample, 0, 3, 3),
                               QF_INT("ColorImages_Compression", ColorImages_Compression, 0, 4, 1),
                               QF_INT("ColorImages_Resolution", ColorImages_Resolution),
                               QF_INT("ColorImages_ImageQuality", ColorImages_ImageQuality, 0, 4, 2),
                               QF_INT("GreyscaleImages_Downsample", GreyscaleImages_Downsample, 0, 3, 3),
                               QF_INT("GreyscaleImages_Compression", GreyscaleImages_Compression, 0, 4, 1),
                               QF_INT("GreyscaleImages_Resolution", GreyscaleImages_Resolution),
                               QF_INT("GreyscaleImages_ImageQuality", GreyscaleImages_ImageQuality, 0, 4, 2),
                               QF_INT("MonoChromeImages_nDownsample", MonoChromeImages_nDownsample, 0, 3, 3),
                               QF_INT("MonoChromeImages_Compression", MonoChromeImages_Compression, 0, 4, 4),
                               QF_INT("MonoChromeImages_Resolution", MonoChromeImages_Resolution),
                               QF_INT("MonoChromeImages_ImageQuality", MonoChromeImages_ImageQuality)};
  return f;
}

std::span<const Field<_PDF_FONT_OPTIONS>> Fields(const _PDF_FONT_OPTIONS*) {
  using R = _PDF_FONT_OPTIONS;
  static const Field<R> f[] = {QF_INT("EmbedAllFonts", EmbedAllFonts), QF_INT("SubsetFonts", SubsetFonts),
                               QF_INT("Percentage", Percentage, 0, 100, 100)};
  return f;
}

std::span<const Field<_PDF_COLOR_OPTIONS>> Fields(const _PDF_COLOR_OPTIONS*) {
  using R = _PDF_COLOR_OPTIONS;
  static const Field<R> f[] = {QF_INT("CMYKTORGB", CMYKTORGB), QF_INT("ColorModel", ColorModel, 0, 2, 0)};
  return f;
}

std::span<const Field<_PDF_DISPLAY>> Fields(const _PDF_DISPLAY*) {
  using R = _PDF_DISPLAY;
  // OpenAction_Page counts from 1, so a missing key, read as 0, is out of range and becomes page
  // 1. OpenAction_Zoom is an index into g_ZoomTable.
  static const Field<R> f[] = {QF_INT("HideToolbar", HideToolbar),
                               QF_INT("HideMenubar", HideMenubar),
                               QF_INT("HideUI", HideUI),
                               QF_INT("ResizePageSize", ResizePageSize),
                               QF_INT("CenterWindow", CenterWindow),
                               QF_INT("DisplayTitle", DisplayTitle),
                               QF_INT("bPageMode", bPageMode),
                               QF_INT("nPageMode", nPageMode, 0, 2, 0),
                               QF_INT("PageLayout", PageLayout, 0, 3, 0),
                               QF_INT("OpenAction_Page", OpenAction_Page, 1, INT_MAX, 1),
                               QF_INT("OpenAction_Zoom", OpenAction_Zoom, 0, int(g_ZoomTable.size()) - 1, 0)};
  return f;
}

std::span<const Field<_PDF_HYPERLINK>> Fields(const _PDF_HYPERLINK*) {
  using R = _PDF_HYPERLINK;
  // In an open section a missing Hyperlinks, Bookmarks or Comments key reads as 1, while a stored
  // 0 is kept. The full int range is written out only to reach the `missing` argument behind it.
  static const Field<R> f[] = {
      QF_INT("Hyperlinks", Hyperlinks, INT_MIN, INT_MAX, 0, 1), QF_INT("Bookmarks", Bookmarks, INT_MIN, INT_MAX, 0, 1),
      QF_INT("Comments", Comments, INT_MIN, INT_MAX, 0, 1), QF_INT("ExcelPrintMode", ExcelPrintMode, 0, 1, 0)};
  return f;
}

// This table and the one for _PDF_WATERMARK_ITEM are read from and written to the same section, so
// a key added to one must not appear in the other.
std::span<const Field<_PDF_WATERMARK_SETTING>> Fields(const _PDF_WATERMARK_SETTING*) {
  using R = _PDF_WATERMARK_SETTING;
  // The id is checked against the list by the reader.
  static const Field<R> f[] = {QF_INT("WatermarkID", WatermarkID), QF_INT("Opacity", Opacity, 0, 100, 100),
                               QF_INT("FirstPageOnly", FirstPageOnly), QF_INT("AsBackground", AsBackground)};
  return f;
}

std::span<const Field<_PDF_WATERMARK_ITEM>> Fields(const _PDF_WATERMARK_ITEM*) {
  using R = _PDF_WATERMARK_ITEM;
  // Bounds are inclusive, hence the size minus one: a table of five entries accepts 0 to 4, and a
  // stored 5 takes the fallback 0.
  const int lastFont = int(g_StandardFontTable.size()) - 1;
  const int lastPlace = int(g_PlacementTable.size()) - 1;
  // Order matters here, since WriteFields stores the entries one after the other: the number under
  // TextValue_Font has to come after the name to be the value that remains. On reading, that one
  // stored value fills both members, as text in Font and as a number in nFont.
  static const Field<R> f[] = {
      QF_TEXT("Name", Name), QF_INT("Type", Type, 0, 3, 0),
      QF_INT("PageNoStyle", PageNoStyle, 0, int(g_PageNoStyleTable.size()) - 1, 0),
      QF_TEXT("TextValue_Text", TextValue.Text),
      // The same key twice: the name first, then the number that replaces it.
      QF_TEXT("TextValue_Font", TextValue.Font),
      QF_INT("TextValue_TextMode", TextValue.TextMode, 0, int(g_TextModeTable.size()) - 1, 0),
      QF_INT("TextValue_Font", TextValue.nFont, 0, lastFont, 0), QF_INT("TextValue_FontSize", TextValue.FontSize),
      QF_INT("TextValue_FontColor", TextValue.FontColor), QF_INT("TextValue_FontStyle", TextValue.FontStyle, 0, 3, 0),
      QF_DOUBLE("TextValue_Angle", TextValue.Angle), QF_INT("TextValue_PosNo", TextValue.PosNo, 0, lastPlace, 0),
      QF_INT("TextValue_Unit", TextValue.Unit, 0, 2, 0), QF_DOUBLE("TextValue_Pos_X", TextValue.Pos_X),
      QF_DOUBLE("TextValue_Pos_Y", TextValue.Pos_Y), QF_DOUBLE("TextValue_Margin1_X", TextValue.Margin1_X),
      QF_DOUBLE("TextValue_Margin1_Y", TextValue.Margin1_Y), QF_DOUBLE("TextValue_Margin2_X", TextValue.Margin2_X),
      QF_DOUBLE("TextValue_Margin2_Y", TextValue.Margin2_Y), QF_TEXT("ImageValue_File", ImageValue.File),
      QF_INT("ImageValue_FillWholePage", ImageValue.FillWholePage),
      QF_INT("ImageValue_KeepAspectRatio", ImageValue.KeepAspectRatio), QF_DOUBLE("ImageValue_Width", ImageValue.Width),
      QF_DOUBLE("ImageValue_Height", ImageValue.Height), QF_DOUBLE("ImageValue_Angle", ImageValue.Angle),
      QF_INT("ImageValue_PosNo", ImageValue.PosNo, 0, lastPlace, 0), QF_DOUBLE("ImageValue_Pos_X", ImageValue.Pos_X),
      QF_DOUBLE("ImageValue_Pos_Y", ImageValue.Pos_Y), QF_DOUBLE("ImageValue_Margin_X", ImageValue.Margin_X),
      QF_DOUBLE("ImageValue_Margin_Y", ImageValue.Margin_Y), QF_INT("ImageValue_Unit", ImageValue.Unit, 0, 2, 0)};
  return f;
}

#undef QF_INT
#undef QF_DOUBLE
#undef QF_TEXT
#undef QF_SECRET

// ---- reading ----

int ReadInt(const IniDocument& doc, std::string_view section, std::string_view key, int missing) {
  const auto value = doc.Get(section, key);
  return value ? platform::ParseProfileInt(*value, missing) : missing;
}

// A stored value as text: it ends at a zero byte, as every writer ends it.
std::string StoredText(const IniDocument& doc, std::string_view section, std::string_view key) {
  // A missing key becomes empty text. When there is no zero byte, find returns npos and the
  // minimum keeps the full size; a value of "ab", a zero byte and "cd" is cut to two characters.
  std::string value = doc.Get(section, key).value_or("");
  value.resize(std::min(value.size(), value.find('\0')));
  return value;
}

// Holds text to the same size limit as an opened password. Merge lists and sealed values may be
// longer, so they are read through StoredText instead.
std::string ReadText(const IniDocument& doc, std::string_view section, std::string_view key) {
  return platform::CutToBuffer(StoredText(doc, section, key), kPdfTextMax + 1);
}

// Only the number 1 opens a gate; a missing key, 0 or 2 all leave the section closed.
bool GateOpen(const IniDocument& doc, std::string_view section) { return ReadInt(doc, section, "Use", 0) == 1; }

// Reads every field of `r`; false when a value could not be used. Passwords
// are taken as they stand when `plainSecrets`, else opened when sealed.
template <class R>
bool ReadFields(const IniDocument& doc, std::string_view section, R& r, bool plainSecrets = false) {
  // Only a password that fails to open clears this. An int out of range or a double that does not
  // parse is replaced quietly and still counts as sound.
  bool sound = true;
  for (const Field<R>& f : Fields(static_cast<const R*>(nullptr))) {
    switch (f.kind) {
      case Kind::kInt: {
        // Traced for Scaling (1 to 100, fallback 100, no clamp): a stored 250 fails the range test
        // and becomes 100, a stored 75 is kept.
        int v = ReadInt(doc, section, f.key, f.missing);
        if (f.clamp)
          v = std::clamp(v, f.lo, f.hi);
        else if (v < f.lo || v > f.hi)
          v = f.fallback;
        f.i(r) = v;
        break;
      }
      case Kind::kDouble:
        f.d(r) = ParseIniDouble(ReadText(doc, section, f.key));
        break;
      case Kind::kText:
        f.s(r) = ReadText(doc, section, f.key);
        break;
      case Kind::kSecret: {
        if (plainSecrets) {
          f.s(r) = ReadText(doc, section, f.key);
          break;
        }
        // Protected values are longer than a password field; the opened
        // password is held to the field's size afterwards.
        const std::string stored = StoredText(doc, section, f.key);
        std::string plain;
        // The call returns something true on failure. The loop goes on after that, and the field
        // is assigned either way, so the password the record held before does not survive a failed
        // opening.
        if (platform::protect::UnprotectValue(stored, plain)) sound = false;
        f.s(r) = platform::CutToBuffer(plain, kPdfTextMax + 1);
        break;
      }
    }
  }
  return sound;
}

// kDamaged does not mean the record is untouched: the fields have been loaded, but at least one
// stored value could not be used.
SectionRead Result(bool sound) { return sound ? SectionRead::kTaken : SectionRead::kDamaged; }

template <class R>
SectionRead ReadGated(const IniDocument& doc, std::string_view section, R& r) {
  // The gate is tested before the first assignment, so a closed section leaves the whole record as
  // it was.
  if (!GateOpen(doc, section)) return SectionRead::kClosed;
  return Result(ReadFields(doc, section, r));
}

// Takes one merge list when its length key is positive: the whole stored
// list (never cut by the length, which may be off by one), requoted.
bool ReadMergeList(const IniDocument& doc, std::string_view lengthKey, std::string_view listKey, int& length,
                   std::optional<std::string>& list) {
  // The length serves only as a switch. At zero, below zero or missing, the caller's list and
  // length stay as they are, and that counts as sound, not as damage.
  if (ReadInt(doc, kSectionPDFOtherSettings, lengthKey, 0) <= 0) return true;
  const std::string stored = StoredText(doc, kSectionPDFOtherSettings, listKey);
  // An oversized list is refused whole, because a cut could fall inside a file name. The caller's
  // list and length are left alone in this case too.
  if (stored.size() > kMergeListMax) return false;
  list = RequoteMergeList(stored);
  // The length is counted anew from the requoted text, so it matches the list even when the stored
  // number did not.
  length = static_cast<int>(list->size());
  return true;
}

// ---- writing ----

template <class R>
bool WriteFields(IniDocument& doc, std::string_view section, R r, PasswordForm form) {
  // The record is taken by value because the accessors need a non-const reference; nothing done
  // here reaches the caller's record.
  bool complete = true;
  for (const Field<R>& f : Fields(static_cast<const R*>(nullptr))) {
    std::string stored;
    bool ok = true;
    switch (f.kind) {
      case Kind::kInt:
        stored = FormatIniInt(f.i(r));
        break;
      case Kind::kDouble:
        stored = FormatIniDouble(f.d(r));
        break;
      case Kind::kText:
        ok = FormatIniText(f.s(r), stored);
        break;
      case Kind::kSecret: {
        // Cut at the first zero byte before sealing, as FormatIniText does for plain text, so both
        // forms store the same password. Without a zero byte, find gives npos and substr keeps
        // everything.
        std::string value = f.s(r).substr(0, f.s(r).find('\0'));
        // An empty password is not sealed; it is stored as empty text in either form.
        if (form == PasswordForm::kProtected && !value.empty()) {
          ok = !platform::protect::ProtectValue(value, stored);
        } else {
          ok = FormatIniText(value, stored);
        }
        // A password that cannot be stored must not leave the earlier one
        // standing beside the new settings.
        if (!ok) (void)doc.DeleteKey(section, f.key);
        break;
      }
    }
    // A value that could not be formatted is not set, so an ordinary text key keeps what the
    // document held for it. The loop still stores the remaining fields, and false tells the caller
    // that something was lost.
    if (!ok || !doc.Set(section, f.key, stored)) complete = false;
  }
  return complete;
}

// Serves the records with a "Use" gate. Their tables hold no secret, so the password form passed
// on has no effect. WriteFields stands on the left of && so that the fields are stored even when
// setting the gate failed.
template <class R>
bool WriteGated(IniDocument& doc, std::string_view section, const R& r) {
  const bool use = doc.Set(section, "Use", "1");
  return WriteFields(doc, section, r, PasswordForm::kPlain) && use;
}

// ---- printing ----

template <class R>
void PrintFields(std::ostream& os, R r) {
  const char* sep = "";
  for (const Field<R>& f : Fields(static_cast<const R*>(nullptr))) {
    os << sep << f.key << '=';
    sep = " ";
    switch (f.kind) {
      case Kind::kInt:
        os << f.i(r);
        break;
      case Kind::kDouble:
        os << FormatIniDouble(f.d(r));
        break;
      case Kind::kText:
        os << '"' << f.s(r) << '"';
        break;
      // Debug output tells only whether a password is present, so its text cannot reach a log this
      // way.
      case Kind::kSecret:
        os << (f.s(r).empty() ? "(empty)" : "(set)");
        break;
    }
  }
}

template <class R>
std::ostream& Print(std::ostream& os, std::string_view section, const R& r) {
  os << '[' << section << "] ";
  PrintFields(os, r);
  return os;
}

}  // namespace

// ---- value forms ----

std::string FormatIniInt(int value) { return std::to_string(value); }

// Writes fixed notation with six decimals, so 1.5 becomes "1.500000", with a dot in every locale.
// The buffer has room for the largest finite double, which takes 309 digits before the point.
std::string FormatIniDouble(double value) {
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0.000000");
}

// Text is quoted only when its first or last character is a blank, tab or quote, so that character
// stays inside the value; "a b" goes in as it is. `text` must not be a view into `stored`, which
// is cleared before `text` is used.
bool FormatIniText(std::string_view text, std::string& stored) {
  text = text.substr(0, text.find('\0'));
  stored.clear();
  // An INI value is a single line, so the rest of a text with a line break would land on a line of
  // its own. `stored` is already empty here, and the merge list writer relies on that.
  if (text.find_first_of("\r\n") != std::string_view::npos) return false;
  const auto needsQuotes = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
  if (!text.empty() && (needsQuotes(text.front()) || needsQuotes(text.back()))) {
    stored.reserve(text.size() + 2);
    stored.append(1, '"').append(text).append(1, '"');
  } else {
    stored.assign(text);
  }
  return true;
}

// std::from_chars accepts neither leading white space nor a plus sign, so both are skipped first.
// Parsing stops at the first character that does not fit: " +12.5mm" gives 12.5.
double ParseIniDouble(std::string_view stored) {
  size_t i = 0;
  while (i < stored.size() && (stored[i] == ' ' || (stored[i] >= '\t' && stored[i] <= '\r'))) ++i;
  if (i < stored.size() && stored[i] == '+') ++i;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(stored.data() + i, stored.data() + stored.size(), value);
  (void)ptr;
  // Empty or non-numeric text and numbers beyond a double's range arrive as an error. The finite
  // test is needed on top, because from_chars accepts "inf" and "nan".
  if (ec != std::errc() || !std::isfinite(value) || std::fabs(value) > kDoubleMax) return 0.0;
  return value;
}

// Brings a list to exactly one quote at each end, whether or not the outer quotes survived
// storage: both "a.pdf" "b.pdf" and a.pdf" "b.pdf come out as "a.pdf" "b.pdf". Quotes between
// names are left alone, and a second pass changes nothing.
std::string RequoteMergeList(std::string_view text) {
  // The blank after each quoted name is a separator (the settings page
  // writes one after every file), never a part of a name.
  const size_t start = text.find_first_not_of(' ');
  text = start == std::string_view::npos ? std::string_view() : text.substr(start, text.find_last_not_of(' ') - start + 1);
  const size_t first = text.find_first_not_of('"');
  // Empty text, only blanks or only quotes all give a bare pair of quotes, so the result is never
  // shorter than two characters.
  if (first == std::string_view::npos) return "\"\"";
  const size_t last = text.find_last_not_of('"');
  std::string result;
  result.reserve(last - first + 3);
  result.append(1, '"').append(text.substr(first, last - first + 1)).append(1, '"');
  return result;
}

// ---- readers ----

SectionRead ReadSection(const IniDocument& doc, _PDF_DOC_INFO& r) { return ReadGated(doc, kSectionPDFGeneral, r); }
SectionRead ReadSection(const IniDocument& doc, _PDF_OUTPUT& r) { return ReadGated(doc, kSectionPDFOutput, r); }
SectionRead ReadSection(const IniDocument& doc, _PDF_PAGE_SETUP& r) { return ReadGated(doc, kSectionPageSetup, r); }
SectionRead ReadSection(const IniDocument& doc, _PDF_FILE_OPTIONS& r) { return ReadGated(doc, kSectionFileOptions, r); }
SectionRead ReadSection(const IniDocument& doc, _PDF_COMPRESSION& r) {
  return ReadGated(doc, kSectionPDFCompression, r);
}
SectionRead ReadSection(const IniDocument& doc, _PDF_FONT_OPTIONS& r) { return ReadGated(doc, kSectionFontOptions, r); }
SectionRead ReadSection(const IniDocument& doc, _PDF_COLOR_OPTIONS& r) {
  return ReadGated(doc, kSectionColorOptions, r);
}
SectionRead ReadSection(const IniDocument& doc, _PDF_DISPLAY& r) { return ReadGated(doc, kSectionDisplayOptions, r); }
SectionRead ReadSection(const IniDocument& doc, _PDF_HYPERLINK& r) { return ReadGated(doc, kSectionHBCOptions, r); }

SectionRead ReadSection(const IniDocument& doc, _PDF_SECURITY_INFO& r) {
  // UseSecurity is assigned even when the section is closed, so a file without it switches
  // security off in the record while the other fields keep their values. Any number but 0 opens
  // this gate, unlike "Use", which must be 1.
  r.UseSecurity = ReadInt(doc, kSectionSecurity, "UseSecurity", 0);
  if (r.UseSecurity == 0) return SectionRead::kClosed;
  // Copied before ReadFields overwrites the permissions, which are put back below for 40-bit
  // files.
  const _PDF_SECURITY_INFO before = r;
  // A file that says its passwords are plain is taken at its word, whatever
  // they begin with; one that says nothing was written before files said,
  // when a value with the sealed prefix was always sealed.
  const bool plain = doc.Get(kSectionSecurity, kPasswordFormKey) == kPasswordFormPlain;
  const bool sound = ReadFields(doc, kSectionSecurity, r, plain);
  // This tests the value just read from the file; a missing Is128BIT key reads as 0 and so takes
  // this branch as well.
  if (r.Is128BIT == 0) {
    // The 128-bit permissions mean nothing at 40 bits; keep what was there.
    r.AllowPrint2 = before.AllowPrint2;
    r.AllowScreen = before.AllowScreen;
    r.AllowFill = before.AllowFill;
    r.AllowAssembly = before.AllowAssembly;
  }
  return Result(sound);
}

SectionRead ReadSection(const IniDocument& doc, _PDF_OTHER_SETTINGS& r) {
  if (!GateOpen(doc, kSectionPDFOtherSettings)) return SectionRead::kClosed;
  bool sound = ReadMergeList(doc, "Length1", "MergeStr1", r.Length1, r.MergeStr1);
  // The call stands on the left of && so that the second list is read even when the first was
  // refused. The two switches below are loaded in either case.
  sound = ReadMergeList(doc, "Length2", "MergeStr2", r.Length2, r.MergeStr2) && sound;
  r.SplitByPage = ReadInt(doc, kSectionPDFOtherSettings, "SplitByPage", 0);
  r.Stitch = ReadInt(doc, kSectionPDFOtherSettings, "Stitch", 0);
  return Result(sound);
}

SectionRead ReadSection(const IniDocument& doc, _PDF_WATERMARK_SETTING& setting, std::list<_PDF_WATERMARK_ITEM>& list) {
  if (!GateOpen(doc, kSectionWatermarkOptions)) return SectionRead::kClosed;
  // The setting has to be read first, since its WatermarkID tells which list entry the rest of the
  // section fills.
  bool sound = ReadFields(doc, kSectionWatermarkOptions, setting);
  const int id = setting.WatermarkID;
  // The id is a zero-based position: with three entries 0, 1 and 2 pass, and with an empty list
  // none does. An id that fails is reset without being reported as damage, and the entry's keys
  // are not read.
  if (id < 0 || static_cast<size_t>(id) >= list.size()) {
    // No entry answers to that id; "None" stamps nothing.
    setting.WatermarkID = 0;
    return Result(sound);
  }
  auto entry = list.begin();
  // std::list has no indexing, so this walks id steps; the test above guarantees that it stops on
  // an entry and not at the end.
  std::advance(entry, id);
  sound = ReadFields(doc, kSectionWatermarkOptions, *entry) && sound;
  return Result(sound);
}

// ---- writers ----

bool WriteSection(IniDocument& doc, const _PDF_DOC_INFO& r) { return WriteGated(doc, kSectionPDFGeneral, r); }
bool WriteSection(IniDocument& doc, const _PDF_OUTPUT& r) { return WriteGated(doc, kSectionPDFOutput, r); }
bool WriteSection(IniDocument& doc, const _PDF_PAGE_SETUP& r) { return WriteGated(doc, kSectionPageSetup, r); }
bool WriteSection(IniDocument& doc, const _PDF_FILE_OPTIONS& r) { return WriteGated(doc, kSectionFileOptions, r); }
bool WriteSection(IniDocument& doc, const _PDF_COMPRESSION& r) { return WriteGated(doc, kSectionPDFCompression, r); }
bool WriteSection(IniDocument& doc, const _PDF_FONT_OPTIONS& r) { return WriteGated(doc, kSectionFontOptions, r); }
bool WriteSection(IniDocument& doc, const _PDF_COLOR_OPTIONS& r) { return WriteGated(doc, kSectionColorOptions, r); }
bool WriteSection(IniDocument& doc, const _PDF_DISPLAY& r) { return WriteGated(doc, kSectionDisplayOptions, r); }
bool WriteSection(IniDocument& doc, const _PDF_HYPERLINK& r) { return WriteGated(doc, kSectionHBCOptions, r); }

bool WriteSection(IniDocument& doc, const _PDF_SECURITY_INFO& r, PasswordForm form) {
  const bool fields = WriteFields(doc, kSectionSecurity, r, form);
  // ReadSection needs this key to decide whether to open the passwords, so it must be stored
  // together with them. Without it, a plain password would be treated as one that may be sealed.
  const bool said = doc.Set(kSectionSecurity, kPasswordFormKey,
                            form == PasswordForm::kPlain ? kPasswordFormPlain : kPasswordFormProtected);
  return fields && said;
}

// Written by hand because a list may be absent and its length is derived: Length1 and Length2 of
// the record are ignored here and counted from the lists.
bool WriteSection(IniDocument& doc, const _PDF_OTHER_SETTINGS& r) {
  const std::string_view s = kSectionPDFOtherSettings;
  bool complete = doc.Set(s, "Use", "1");
  const auto writeList = [&](std::string_view lengthKey, std::string_view listKey,
                             const std::optional<std::string>& list) {
    std::string stored;
    // An absent list fits and is stored as length 0 with empty text. A list that is too long or
    // holds a line break is stored the same way, but makes the result false.
    const bool fits = !list || (list->size() <= kMergeListMax && FormatIniText(*list, stored));
    // Counts the list itself up to a zero byte, without the outer quotes FormatIniText adds:
    // "a.pdf" with its own quotes has length 7, though the stored text is two characters longer.
    const int length = (list && fits) ? static_cast<int>(list->substr(0, list->find('\0')).size()) : 0;
    // Set comes before && so that each key is written even after an earlier one failed.
    complete = doc.Set(s, lengthKey, FormatIniInt(length)) && complete;
    complete = doc.Set(s, listKey, stored) && fits && complete;
  };
  writeList("Length1", "MergeStr1", r.MergeStr1);
  writeList("Length2", "MergeStr2", r.MergeStr2);
  complete = doc.Set(s, "SplitByPage", FormatIniInt(r.SplitByPage)) && complete;
  complete = doc.Set(s, "Stitch", FormatIniInt(r.Stitch)) && complete;
  return complete;
}

// Both records go into one section under a single "Use" key, which WriteGated sets; the entry's
// fields are stored even if the first half was incomplete.
bool WriteSection(IniDocument& doc, const _PDF_WATERMARK_SETTING& setting, const _PDF_WATERMARK_ITEM& item) {
  const bool first = WriteGated(doc, kSectionWatermarkOptions, setting);
  return WriteFields(doc, kSectionWatermarkOptions, item, PasswordForm::kPlain) && first;
}

}  // namespace pdfsettings

// ---- debug forms ----

using pdfsettings::Print;

// Creator and Producer are not in the field table, so they are never stored in the section and
// have to be added to the output here.
std::ostream& operator<<(std::ostream& os, const _PDF_DOC_INFO& r) {
  return Print(os, pdfsettings::kSectionPDFGeneral, r)
         << " Creator=\"" << r.Creator << "\" Producer=\"" << r.Producer << '"';
}
std::ostream& operator<<(std::ostream& os, const _PDF_SECURITY_INFO& r) {
  return Print(os, pdfsettings::kSectionSecurity, r);
}
std::ostream& operator<<(std::ostream& os, const _PDF_OUTPUT& r) {
  return Print(os, pdfsettings::kSectionPDFOutput, r);
}
std::ostream& operator<<(std::ostream& os, const _PDF_PAGE_SETUP& r) {
  return Print(os, pdfsettings::kSectionPageSetup, r);
}
std::ostream& operator<<(std::ostream& os, const _PDF_FILE_OPTIONS& r) {
  return Print(os, pdfsettings::kSectionFileOptions, r);
}
std::ostream& operator<<(std::ostream& os, const _PDF_COMPRESSION& r) {
  return Print(os, pdfsettings::kSectionPDFCompression, r);
}
std::ostream& operator<<(std::ostream& os, const _PDF_FONT_OPTIONS& r) {
  return Print(os, pdfsettings::kSectionFontOptions, r);
}
std::ostream& operator<<(std::ostream& os, const _PDF_COLOR_OPTIONS& r) {
  return Print(os, pdfsettings::kSectionColorOptions, r);
}
std::ostream& operator<<(std::ostream& os, const _PDF_DISPLAY& r) {
  return Print(os, pdfsettings::kSectionDisplayOptions, r);
}
std::ostream& operator<<(std::ostream& os, const _PDF_WATERMARK_SETTING& r) {
  return Print(os, pdfsettings::kSectionWatermarkOptions, r);
}
std::ostream& operator<<(std::ostream& os, const _PDF_HYPERLINK& r) {
  return Print(os, pdfsettings::kSectionHBCOptions, r);
}
// The entry shares its section with the watermark setting, so it gets a label of its own to tell
// the two apart in a log.
std::ostream& operator<<(std::ostream& os, const _PDF_WATERMARK_ITEM& r) { return Print(os, "entry", r); }
std::ostream& operator<<(std::ostream& os, const _PDF_OTHER_SETTINGS& r) {
  // An absent list prints as null and an empty one as a pair of quotes, which keeps the two states
  // distinguishable.
  const auto list = [](const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : std::string("null"); };
  return os << "[PDFOtherSettings] Length1=" << r.Length1 << " MergeStr1=" << list(r.MergeStr1)
            << " Length2=" << r.Length2 << " MergeStr2=" << list(r.MergeStr2) << " SplitByPage=" << r.SplitByPage
            << " Stitch=" << r.Stitch;
}
