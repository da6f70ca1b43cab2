/*
 * Fills the records of JobPdfSettings from the section elements of a creation ticket.
 * ReadJobTicketSection picks the reader of a section; most readers are a table of element names
 * handed to ApplyFields, while the security reader walks its children itself because some of them
 * carry a Mark of their own. A field whose element is absent keeps the value the caller's record
 * already had, with the exception of UseSecurity, so defaults have to be in place before the call.
 * The readers neither test the section's own Mark nor set `present`; SectionMarked is there for
 * the caller. When a marked section is refused, LogRefusedSection writes the reason it can find.
 */
#include "server/core/tickets/TicketSectionReaders.h"

#include <cctype>
#include <climits>
#include <span>

#include "pdfsettings/OptionSections.h"
#include "platform/dailylog/DailyLogFile.h"
#include "platform/xml/XmlDocument.h"
#include "server/core/log/ServerLog.h"

using platform::xml::NodeType;
using platform::xml::XmlNode;

namespace {

// One child element name and what its text does to the record.
template <class R>
struct TicketField {
  std::string_view name;
  // A plain function pointer, so a row can take only a lambda without captures; that keeps the
  // tables static and free of per-call state.
  void (*apply)(R& r, const std::string& text);
};

// Only a number equal to 1 sets the flag: "1" and " 1" give 1, while "0", "2", "yes" and an empty
// text give 0.
int Flag(const std::string& text) { return TicketNumber(text) == 1 ? 1 : 0; }
// Reads up to the first character that is no digit, so "12.75" becomes 12.0 and "-0.5" becomes 0.
double WholeReal(const std::string& text) { return static_cast<double>(TicketNumber(text)); }
// Keeps the fraction, unlike WholeReal; used for the paper size.
double Real(const std::string& text) { return pdfsettings::ParseIniDouble(text); }

// Applies the row of `fields` named like each child element of `section`.
template <class R>
void ApplyFields(const XmlNode& section, std::span<const TicketField<R>> fields, R& r) {
  // Names compare exactly, case included. An element without a row is skipped, and when an element
  // occurs twice the later one overwrites the earlier.
  for (XmlNode child = section.firstChild(); child; child = child.nextSibling()) {
    if (child.type() != NodeType::Element) continue;
    const std::string name = child.nodeName();
    for (const TicketField<R>& field : fields) {
      if (field.name == name) {
        field.apply(r, child.text());
        break;
      }
    }
  }
}

// These macros build one TicketField row each. They name the record type as R, so a function using
// them must first declare its own `using R`; `member` is pasted after "r.", which is why a nested
// one such as TextValue.Angle works too.
#define TF_NUMBER(name, member)                                          \
  {                                                                      \
    name, [](R& r, const std::string& v) { r.member = TicketNumber(v); } \
  }
// Squeezes the value to 0 or 1, where TF_NUMBER stores whatever int the ticket gives.
#define TF_FLAG(name, member)                                    \
  {                                                              \
    name, [](R& r, const std::string& v) { r.member = Flag(v); } \
  }
// Cuts the text to the length limit of TicketText; a value that must stay whole needs a row
// written out by hand, as the merge lists have.
#define TF_TEXT(name, member)                                          \
  {                                                                    \
    name, [](R& r, const std::string& v) { r.member = TicketText(v); } \
  }
#define TF_REAL(name, member)                                    \
  {                                                              \
    name, [](R& r, const std::string& v) { r.member = Real(v); } \
  }
// Drops the fraction although the member is a real number; TF_REAL is the row that keeps it.
#define TF_WHOLE(name, member)                                        \
  {                                                                   \
    name, [](R& r, const std::string& v) { r.member = WholeReal(v); } \
  }

}  // namespace

// Takes leading white space, one optional sign and the digits after it, and ignores the rest, so "
// -12pt" gives -12. Text without digits there, such as "", "abc" or "--5", gives 0, which callers
// cannot tell from a written 0.
int TicketNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // The index moves past the sign in both cases, but only a minus makes the comparison true.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Held at the int range: a longer run of digits cannot overflow.
    if (value <= INT_MAX) value = value * 10 + (text[i] - '0');
  }
  // The loop stops adding digits once the value is past INT_MAX, so it is at most ten times that
  // plus nine and fits a long long. "3000000000" ends as INT_MAX, while "-2147483648" is negated
  // to exactly INT_MIN and returned unchanged.
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool SectionMarked(const XmlNode& element) {
  // A missing attribute counts as not marked, the same as Mark "0"; a reader that has to tell the
  // two apart asks hasAttribute as well.
  const auto mark = element.getAttribute("Mark");
  return mark && TicketNumber(*mark) == 1;
}

// Returns true whatever the section holds, like the other readers that are only a table; the
// result exists so that all readers share one form with the security reader, which can refuse.
bool ReadJobTicketPDFGeneral(const XmlNode& section, _PDF_DOC_INFO& r) {
  using R = _PDF_DOC_INFO;
  static const TicketField<R> fields[] = {TF_NUMBER("Version", PDFVersion), TF_TEXT("Title", Title),
                                          TF_TEXT("Subject", Subject), TF_TEXT("Author", Author),
                                          TF_TEXT("Keywords", Keywords)};
  ApplyFields<R>(section, fields, r);
  return true;
}

bool ReadJobTicketSecurity(const XmlNode& section, _PDF_SECURITY_INFO& r) {
  using R = _PDF_SECURITY_INFO;
  // "Print" stands in this table and in the next: directly under the section it sets AllowPrint1,
  // inside BIT128 it sets AllowPrint2. Merging the tables would make one of them unreachable.
  static const TicketField<R> direct[] = {TF_FLAG("Print", AllowPrint1), TF_FLAG("Copy", AllowCopy),
                                          TF_FLAG("ModifyDoc", AllowModify1), TF_FLAG("ModifyCom", AllowModify2),
                                          TF_FLAG("UseSecurity", UseSecurity)};
  static const TicketField<R> bit128[] = {TF_FLAG("Print", AllowPrint2), TF_FLAG("Screen", AllowScreen),
                                          TF_FLAG("Fill", AllowFill), TF_FLAG("Assembly", AllowAssembly)};
  // The section asks for encryption unless it says otherwise (an editor
  // writes UseSecurity 0 for a PDF that must not be encrypted).
  r.UseSecurity = 1;
  // The loop runs after UseSecurity has been set to 1, so a UseSecurity element has the last word
  // wherever it stands among the children.
  for (XmlNode child = section.firstChild(); child; child = child.nextSibling()) {
    if (child.type() != NodeType::Element) continue;
    const std::string name = child.nodeName();
    if (name == "BIT128" || name == "PasswdOpen" || name == "PasswdChange") {
      // Without a Mark it is unclear whether the password or the 128-bit rights are wanted, so the
      // whole section is refused. Children read before this one have already changed `r`, so after
      // false the record is half filled and must not be used.
      if (!child.hasAttribute("Mark")) return false;
      const bool on = SectionMarked(child);
      if (name == "BIT128") {
        r.Is128BIT = on ? 1 : 0;
        // With Mark "0" the children of BIT128 are not looked at, and the four rights keep the
        // values they had.
        if (on) ApplyFields<R>(child, bit128, r);
      } else if (name == "PasswdOpen") {
        r.PasswdOpen = on ? 1 : 0;
        // The string is replaced only when the password is switched on; otherwise an earlier one
        // stays in the record with PasswdOpen at 0. The change password below follows the same
        // rule.
        if (on) r.PasswdOpenString = TicketText(child.text());
      } else {
        r.PasswdChange = on ? 1 : 0;
        if (on) r.PasswdChangeString = TicketText(child.text());
      }
      // These three are dealt with here and have no row in the direct table.
      continue;
    }
    for (const TicketField<R>& field : direct) {
      if (field.name == name) {
        field.apply(r, child.text());
        break;
      }
    }
  }
  return true;
}

bool ReadJobTicketPageSetup(const XmlNode& section, _PDF_PAGE_SETUP& r) {
  using R = _PDF_PAGE_SETUP;
  // Only the paper's width and height keep their decimals: a PaperW of "8.27" stays 8.27, where a
  // number row would store 8.
  static const TicketField<R> fields[] = {
      TF_NUMBER("PaperNo", PaperNo),       TF_NUMBER("Unit", Unit),       TF_NUMBER("Orientation", Orientation),
      TF_NUMBER("Resolution", Resolution), TF_NUMBER("Scaling", Scaling), TF_NUMBER("Quality", Quality),
      TF_REAL("PaperW", PaperW),           TF_REAL("PaperH", PaperH)};
  ApplyFields<R>(section, fields, r);
  return true;
}

bool ReadJobTicketFileOptions(const XmlNode& section, _PDF_FILE_OPTIONS& r) {
  using R = _PDF_FILE_OPTIONS;
  // Resolution here is a member of the file options record, separate from the page setup's field
  // of the same name.
  static const TicketField<R> fields[] = {TF_NUMBER("AutoRotatePages", AutoRotatePages),
                                          TF_NUMBER("Resolution", Resolution),
                                          TF_NUMBER("Ascii85EncodePages", Ascii85EncodePages)};
  ApplyFields<R>(section, fields, r);
  return true;
}

bool ReadJobTicketFontOptions(const XmlNode& section, _PDF_FONT_OPTIONS& r) {
  using R = _PDF_FONT_OPTIONS;
  // Percentage is stored as the ticket gives it, with no check of its range.
  static const TicketField<R> fields[] = {TF_NUMBER("EmbedAllFonts", EmbedAllFonts),
                                          TF_NUMBER("SubsetFonts", SubsetFonts), TF_NUMBER("Percentage", Percentage)};
  ApplyFields<R>(section, fields, r);
  return true;
}

bool ReadJobTicketColorOptions(const XmlNode& section, _PDF_COLOR_OPTIONS& r) {
  using R = _PDF_COLOR_OPTIONS;
  static const TicketField<R> fields[] = {TF_NUMBER("CMYKTORGB", CMYKTORGB), TF_NUMBER("ColorModel", ColorModel)};
  ApplyFields<R>(section, fields, r);
  return true;
}

bool ReadJobTicketDisplayOptions(const XmlNode& section, _PDF_DISPLAY& r) {
  using R = _PDF_DISPLAY;
  // All of these are number rows, including those that look like switches: a HideToolbar of "2" is
  // stored as 2, not turned into 1 or 0.
  static const TicketField<R> fields[] = {TF_NUMBER("HideToolbar", HideToolbar),
                                          TF_NUMBER("HideMenubar", HideMenubar),
                                          TF_NUMBER("HideUI", HideUI),
                                          TF_NUMBER("ResizePageSize", ResizePageSize),
                                          TF_NUMBER("CenterWindow", CenterWindow),
                                          TF_NUMBER("DisplayTitle", DisplayTitle),
                                          TF_NUMBER("bPageMode", bPageMode),
                                          TF_NUMBER("nPageMode", nPageMode),
                                          TF_NUMBER("PageLayout", PageLayout),
                                          TF_NUMBER("OpenAction_Page", OpenAction_Page),
                                          TF_NUMBER("OpenAction_Zoom", OpenAction_Zoom)};
  ApplyFields<R>(section, fields, r);
  return true;
}

bool ReadJobTicketOtherSettings(const XmlNode& section, _PDF_OTHER_SETTINGS& r) {
  using R = _PDF_OTHER_SETTINGS;
  // The merge lists are file lists, not one path: they keep their length
  // (the library refuses a list longer than it can use).
  static const TicketField<R> fields[] = {
      TF_NUMBER("Length1", Length1),         {"MergeStr1", [](R& s, const std::string& v) { s.MergeStr1 = v; }},
      TF_NUMBER("Length2", Length2),         {"MergeStr2", [](R& s, const std::string& v) { s.MergeStr2 = v; }},
      TF_NUMBER("SplitByPage", SplitByPage), TF_NUMBER("Stitch", Stitch)};
  ApplyFields<R>(section, fields, r);
  return true;
}

bool ReadJobTicketCompression(const XmlNode& section, _PDF_COMPRESSION& r) {
  using R = _PDF_COMPRESSION;
  // The three image kinds repeat the same four settings, but the monochrome downsample member is
  // spelled with an extra "n"; the element name has to match that spelling.
  static const TicketField<R> fields[] = {TF_NUMBER("CompressText", CompressText),
                                          TF_NUMBER("ColorImages_Downsample", ColorImages_Downsample),
                                          TF_NUMBER("ColorImages_Compression", ColorImages_Compression),
                                          TF_NUMBER("ColorImages_Resolution", ColorImages_Resolution),
                                          TF_NUMBER("ColorImages_ImageQuality", ColorImages_ImageQuality),
                                          TF_NUMBER("GreyscaleImages_Downsample", GreyscaleImages_Downsample),
                                          TF_NUMBER("GreyscaleImages_Compression", GreyscaleImages_Compression),
                                          TF_NUMBER("GreyscaleImages_Resolution", GreyscaleImages_Resolution),
                                          TF_NUMBER("GreyscaleImages_ImageQuality", GreyscaleImages_ImageQuality),
                                          TF_NUMBER("MonoChromeImages_nDownsample", MonoChromeImages_nDownsample),
                                          TF_NUMBER("MonoChromeImages_Compression", MonoChromeImages_Compression),
                                          TF_NUMBER("MonoChromeImages_Resolution", MonoChromeImages_Resolution),
                                          TF_NUMBER("MonoChromeImages_ImageQuality", MonoChromeImages_ImageQuality)};
  ApplyFields<R>(section, fields, r);
  return true;
}

// One element fills two records, so its children are walked twice, each pass skipping the names
// that belong to the other table. The inner braces end the first R before the second is declared.
bool ReadJobTicketWatermark(const XmlNode& section, _PDF_WATERMARK_SETTING& setting, _PDF_WATERMARK_ITEM& item) {
  {
    using R = _PDF_WATERMARK_SETTING;
    static const TicketField<R> fields[] = {TF_NUMBER("WatermarkID", WatermarkID), TF_NUMBER("Opacity", Opacity),
                                            TF_NUMBER("FirstPageOnly", FirstPageOnly),
                                            TF_NUMBER("AsBackground", AsBackground)};
    ApplyFields<R>(section, fields, setting);
  }
  using R = _PDF_WATERMARK_ITEM;
  // Angles, positions, margins and image sizes are real members read as whole numbers, so a
  // TextValue_Angle of "45.5" is stored as 45.0. Numbers and texts follow the same rules as in the
  // other sections.
  static const TicketField<R> fields[] = {TF_TEXT("Name", Name),
                                          TF_NUMBER("Type", Type),
                                          TF_NUMBER("PageNoStyle", PageNoStyle),
                                          TF_TEXT("TextValue_Text", TextValue.Text),
                                          TF_TEXT("TextValue_Font", TextValue.Font),
                                          TF_NUMBER("TextValue_TextMode", TextValue.TextMode),
                                          TF_NUMBER("TextValue_nFont", TextValue.nFont),
                                          TF_NUMBER("TextValue_FontSize", TextValue.FontSize),
                                          TF_NUMBER("TextValue_FontColor", TextValue.FontColor),
                                          TF_NUMBER("TextValue_FontStyle", TextValue.FontStyle),
                                          TF_WHOLE("TextValue_Angle", TextValue.Angle),
                                          TF_NUMBER("TextValue_PosNo", TextValue.PosNo),
                                          TF_NUMBER("TextValue_Unit", TextValue.Unit),
                                          TF_WHOLE("TextValue_Pos_X", TextValue.Pos_X),
                                          TF_WHOLE("TextValue_Pos_Y", TextValue.Pos_Y),
                                          TF_WHOLE("TextValue_Margin1_X", TextValue.Margin1_X),
                                          TF_WHOLE("TextValue_Margin1_Y", TextValue.Margin1_Y),
                                          TF_WHOLE("TextValue_Margin2_X", TextValue.Margin2_X),
                                          TF_WHOLE("TextValue_Margin2_Y", TextValue.Margin2_Y),
                                          TF_TEXT("ImageValue_File", ImageValue.File),
                                          TF_NUMBER("ImageValue_FillWholePage", ImageValue.FillWholePage),
                                          TF_NUMBER("ImageValue_KeepAspectRatio", ImageValue.KeepAspectRatio),
                                          TF_WHOLE("ImageValue_Width", ImageValue.Width),
                                          TF_WHOLE("ImageValue_Height", ImageValue.Height),
                                          TF_WHOLE("ImageValue_Angle", ImageValue.Angle),
                                          TF_NUMBER("ImageValue_PosNo", ImageValue.PosNo),
                                          TF_WHOLE("ImageValue_Pos_X", ImageValue.Pos_X),
                                          TF_WHOLE("ImageValue_Pos_Y", ImageValue.Pos_Y),
                                          TF_WHOLE("ImageValue_Margin_X", ImageValue.Margin_X),
                                          TF_WHOLE("ImageValue_Margin_Y", ImageValue.Margin_Y),
                                          TF_NUMBER("ImageValue_Unit", ImageValue.Unit)};
  ApplyFields<R>(section, fields, item);
  return true;
}

bool ReadJobTicketSection(const XmlNode& element, JobPdfSection section, JobPdfSettings& s) {
  // There is no default case, so a compiler that warns about unhandled enum values points here
  // when a section is added.
  switch (section) {
    case JobPdfSection::kGeneral:
      return ReadJobTicketPDFGeneral(element, s.general);
    case JobPdfSection::kSecurity:
      return ReadJobTicketSecurity(element, s.security);
    case JobPdfSection::kPageSetup:
      return ReadJobTicketPageSetup(element, s.pageSetup);
    case JobPdfSection::kFileOptions:
      return ReadJobTicketFileOptions(element, s.fileOptions);
    case JobPdfSection::kFontOptions:
      return ReadJobTicketFontOptions(element, s.fontOptions);
    case JobPdfSection::kColorOptions:
      return ReadJobTicketColorOptions(element, s.colorOptions);
    case JobPdfSection::kDisplay:
      return ReadJobTicketDisplayOptions(element, s.display);
    case JobPdfSection::kOtherSettings:
      return ReadJobTicketOtherSettings(element, s.otherSettings);
    case JobPdfSection::kCompression:
      return ReadJobTicketCompression(element, s.compression);
    case JobPdfSection::kWatermark:
      return ReadJobTicketWatermark(element, s.watermark, s.watermarkItem);
  }
  // Reached only by a value outside the ten sections, which is then refused like a bad section.
  return false;
}

// Looks through the refused element again for the cause, since the readers return only false.
void LogRefusedSection(std::string_view kind, const std::string& ticket, const XmlNode& element) {
  std::string unmarked;
  // Ends at the first child without a Mark, so one name is reported even when several lack it.
  for (XmlNode child = element.firstChild(); child && unmarked.empty(); child = child.nextSibling()) {
    if (child.type() != NodeType::Element) continue;
    const std::string name = child.nodeName();
    // The same three names as in ReadJobTicketSecurity; a change there has to be made here too, or
    // the log loses its reason.
    if ((name == "BIT128" || name == "PasswdOpen" || name == "PasswdChange") && !child.hasAttribute("Mark"))
      unmarked = name;
  }
  // File names may hold line breaks, so the ticket's name is escaped to keep the report on one
  // line. Only element names are added, never their text, which keeps the passwords of a security
  // section out of the log.
  std::string line = "Error: " + std::string(kind) + " \"" + platform::EscapeControlCharacters(ticket) +
                     "\": its section " + element.nodeName() + " is marked to be used but is not used";
  // Left out when no such child is found, so a refusal for another cause is logged without a wrong
  // explanation.
  if (!unmarked.empty()) line += " (its element " + unmarked + " has no Mark attribute)";
  g_pErrorLog->WriteLine(line);
}
