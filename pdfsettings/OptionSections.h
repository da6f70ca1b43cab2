#pragma once
// The INI form of every option record: one section per record, its keys and
// their value forms. This is the one definition of the option files that the
// server's per-job writers, the settings pages and the print job processor
// share; everything that reads or writes such a file goes through here.
//
// Values are text: ints as "%d", doubles as "%lf" (six decimals, always with
// a "." whatever the locale), texts as they are. A text that starts or ends
// with a blank or a quote is written inside one more pair of double quotes,
// because the profile rules trim values and take off a pair of matching
// quotes: the reader then gets exactly the text that was written.
//
// Every value read is checked: an index outside its table, or a percentage or
// page number outside what it can mean, takes the record's default; a double
// that is not a finite number of sensible size reads as 0.0; texts keep at
// most 259 bytes. A reader never sizes anything by a number from the file.

#include <list>
#include <string_view>

#include "pdfsettings/PdfOptions.h"
#include "platform/profile/IniDocument.h"

namespace pdfsettings {

// How a writer keeps the two PDF passwords of [Security]. The settings folder
// keeps them protected at rest; a per-job file may carry them in plain text
// to the job processor, which deletes the file as it reads it. The writer
// says which in the key PasswordForm ("plain" or "protected"), so a plain
// password may begin with anything. A file without that key was written
// before files said: a value with the protected marker is opened, any other
// is taken as it stands.
enum class PasswordForm { kProtected, kPlain };
inline constexpr std::string_view kPasswordFormKey = "PasswordForm";
inline constexpr std::string_view kPasswordFormPlain = "plain";
inline constexpr std::string_view kPasswordFormProtected = "protected";

// Section names.
inline constexpr std::string_view kSectionPDFGeneral = "PDFGeneral";
inline constexpr std::string_view kSectionSecurity = "Security";
inline constexpr std::string_view kSectionPDFOutput = "PDFOutput";
inline constexpr std::string_view kSectionPageSetup = "PageSetup";
inline constexpr std::string_view kSectionFileOptions = "FileOptions";
inline constexpr std::string_view kSectionPDFCompression = "PDFCompression";
inline constexpr std::string_view kSectionFontOptions = "FontOptions";
inline constexpr std::string_view kSectionColorOptions = "ColorOptions";
inline constexpr std::string_view kSectionDisplayOptions = "DisplayOptions";
inline constexpr std::string_view kSectionWatermarkOptions = "WatermarkOptions";
inline constexpr std::string_view kSectionPDFOtherSettings = "PDFOtherSettings";
inline constexpr std::string_view kSectionHBCOptions = "HBCOptions";

// A merge list longer than this is refused as damaged rather than cut: a cut
// list would name a file that does not exist.
inline constexpr std::size_t kMergeListMax = 32767;
// Doubles beyond this size in a file are damage, not a measure.
inline constexpr double kDoubleMax = 1e7;

// The result of reading one section.
enum class SectionRead {
  kClosed,   // gate closed or section missing: the record kept its values
  kTaken,    // every value taken
  kDamaged,  // taken, but a value could not be used (a protected password that
             // does not open on this machine, an overlong merge list): that
             // field was emptied or left as it was; for a file, also a path
             // that names no option file at all (a folder, a pipe, a file far
             // too large), which leaves the record as it was
};

// Readers: when the section's gate is open, every key into its field, in the
// writer's order. A closed gate leaves the record as it was (for [Security]
// only UseSecurity changes).
SectionRead ReadSection(const platform::IniDocument& doc, _PDF_DOC_INFO& r);
SectionRead ReadSection(const platform::IniDocument& doc, _PDF_SECURITY_INFO& r);
SectionRead ReadSection(const platform::IniDocument& doc, _PDF_OUTPUT& r);
SectionRead ReadSection(const platform::IniDocument& doc, _PDF_PAGE_SETUP& r);
SectionRead ReadSection(const platform::IniDocument& doc, _PDF_FILE_OPTIONS& r);
SectionRead ReadSection(const platform::IniDocument& doc, _PDF_COMPRESSION& r);
SectionRead ReadSection(const platform::IniDocument& doc, _PDF_FONT_OPTIONS& r);
SectionRead ReadSection(const platform::IniDocument& doc, _PDF_COLOR_OPTIONS& r);
SectionRead ReadSection(const platform::IniDocument& doc, _PDF_DISPLAY& r);
SectionRead ReadSection(const platform::IniDocument& doc, _PDF_OTHER_SETTINGS& r);
SectionRead ReadSection(const platform::IniDocument& doc, _PDF_HYPERLINK& r);
// The four setting fields, then the list entry at WatermarkID. An id outside
// the list takes 0 and the entry part of the file is not used.
SectionRead ReadSection(const platform::IniDocument& doc, _PDF_WATERMARK_SETTING& setting,
                        std::list<_PDF_WATERMARK_ITEM>& list);

// Writers: "Use"="1" first (not for [Security], whose UseSecurity is both
// gate and field), then every field in order ([Security] then its
// PasswordForm). False when a value could not be stored (a text holding a
// line break, a password that could not be protected): that key is left out
// (a password's key is removed, never left with an earlier value), every
// other key is written.
bool WriteSection(platform::IniDocument& doc, const _PDF_DOC_INFO& r);
bool WriteSection(platform::IniDocument& doc, const _PDF_SECURITY_INFO& r, PasswordForm form);
bool WriteSection(platform::IniDocument& doc, const _PDF_OUTPUT& r);
bool WriteSection(platform::IniDocument& doc, const _PDF_PAGE_SETUP& r);
bool WriteSection(platform::IniDocument& doc, const _PDF_FILE_OPTIONS& r);
bool WriteSection(platform::IniDocument& doc, const _PDF_COMPRESSION& r);
bool WriteSection(platform::IniDocument& doc, const _PDF_FONT_OPTIONS& r);
bool WriteSection(platform::IniDocument& doc, const _PDF_COLOR_OPTIONS& r);
bool WriteSection(platform::IniDocument& doc, const _PDF_DISPLAY& r);
// Length1 and Length2 are written as the lengths of the lists written.
bool WriteSection(platform::IniDocument& doc, const _PDF_OTHER_SETTINGS& r);
bool WriteSection(platform::IniDocument& doc, const _PDF_HYPERLINK& r);
// The setting, then the entry. "TextValue_Font" is set twice, with the font
// name and then with the font number, so the file holds the number there.
bool WriteSection(platform::IniDocument& doc, const _PDF_WATERMARK_SETTING& setting, const _PDF_WATERMARK_ITEM& item);

// Value forms, shared with everything that writes one of these keys.
std::string FormatIniInt(int value);
std::string FormatIniDouble(double value);
// The stored form of a text ("" when it cannot be stored on one line).
bool FormatIniText(std::string_view text, std::string& stored);
// atof's reading of a stored double, limited to finite values within
// kDoubleMax (anything else is 0.0).
double ParseIniDouble(std::string_view stored);
// A merge list as the job processor uses it: every leading and trailing
// double quote taken off, then exactly one put at each end.
std::string RequoteMergeList(std::string_view text);

}  // namespace pdfsettings
