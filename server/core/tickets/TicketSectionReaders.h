#pragma once
// The readers of a creation ticket's settings sections. Each takes one
// section element and fills the matching record from the section's child
// elements, matched by exact name; children with other names are ignored and
// a later child of the same name overwrites an earlier one. Fields the
// section does not mention keep their values.
//
// Values are element texts: numbers read the way atoi does (leading blanks,
// a sign, digits up to the first other character, 0 when there are none,
// held to the int range), flags are 1 only for the number 1, reals read the
// way the option files read them, whole reals are numbers stored as doubles,
// texts and passwords keep at most 259 bytes (never half a character).
// Passwords keep every character as written. The security reader turns
// UseSecurity on, unless the section holds an element UseSecurity 0.
//
// The callers check the section's Mark attribute first (SectionMarked).

#include <string>
#include <string_view>

#include "server/core/tickets/JobPdfSettings.h"
#include "server/core/tickets/TicketDocuments.h"

namespace platform::xml {
class XmlNode;
}

// The value conversions, shared with the limitation tickets (TicketText is
// the writers' too).
[[nodiscard]] int TicketNumber(std::string_view text);

// The element's attribute "Mark" is present and reads as the number 1.
[[nodiscard]] bool SectionMarked(const platform::xml::XmlNode& element);

// Every reader returns true, except the security reader, which returns false
// as soon as one of BIT128, PasswdOpen or PasswdChange has no Mark (values
// stored before that stay); the caller then treats the section as absent.
bool ReadJobTicketPDFGeneral(const platform::xml::XmlNode& section, _PDF_DOC_INFO& r);
bool ReadJobTicketSecurity(const platform::xml::XmlNode& section, _PDF_SECURITY_INFO& r);
bool ReadJobTicketPageSetup(const platform::xml::XmlNode& section, _PDF_PAGE_SETUP& r);
bool ReadJobTicketFileOptions(const platform::xml::XmlNode& section, _PDF_FILE_OPTIONS& r);
bool ReadJobTicketFontOptions(const platform::xml::XmlNode& section, _PDF_FONT_OPTIONS& r);
bool ReadJobTicketColorOptions(const platform::xml::XmlNode& section, _PDF_COLOR_OPTIONS& r);
bool ReadJobTicketDisplayOptions(const platform::xml::XmlNode& section, _PDF_DISPLAY& r);
bool ReadJobTicketOtherSettings(const platform::xml::XmlNode& section, _PDF_OTHER_SETTINGS& r);
bool ReadJobTicketCompression(const platform::xml::XmlNode& section, _PDF_COMPRESSION& r);
bool ReadJobTicketWatermark(const platform::xml::XmlNode& section, _PDF_WATERMARK_SETTING& setting,
                            _PDF_WATERMARK_ITEM& item);

// The reader of `section` applied to its records in `settings`.
bool ReadJobTicketSection(const platform::xml::XmlNode& element, JobPdfSection section, JobPdfSettings& settings);

// A marked section its reader refused is left out of the job or the
// limitation, which whoever wrote the ticket believes in force: this writes
// one error-log line naming the ticket ("creation ticket", "creation
// limitation ticket"), its path and the section, with the element that has
// no Mark.
void LogRefusedSection(std::string_view kind, const std::string& ticket, const platform::xml::XmlNode& element);
