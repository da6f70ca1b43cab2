#pragma once
// The writers of the ticket documents an operator makes: the conversion
// ticket (".tikd"), the conversion limitation ticket (".tikl") and the
// creation tickets (".tikd" default, ".tikl" limitation). Each document has
// this one writer; the engine (conversion tickets) and the ticket thread and
// the limitation loader (creation tickets) are their readers.
//
// Numbers are written without regard to the process's locale: a window
// program runs under the desktop's locale, and a ticket written with a decimal
// comma would read back as a different number.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "server/core/tickets/JobPdfSettings.h"

// ---- conversion tickets

// The element values of a conversion ticket, as the engine reads them.
struct ConversionTicketValues {
  std::string conversionVariant = "WordStand";
  double margins = 0;        // inches, 0 to 1
  int columnMinWidth = 2160;  // twips
  int imagesToBkgrnd = 1;
  int vectorGraphicsToRTF = 0;
  int trailMinusesExcel = 0;
  int useBWforUnknownColors = 0;
  int europNumbers = 0;
  int forceSpaces = 1;
  int eliminateRepeatedChars = 1;
  int keepSeparateUSD = 0;
  int conversionFactorDx = 125;
  int useOCR = 1;
};

[[nodiscard]] std::string BuildConversionTicketText(const ConversionTicketValues& values);
// `pagesAmountMax`: 0 for no limit.
[[nodiscard]] std::string BuildConversionLimitTicketText(int pagesAmountMax);

// The path a conversion ticket is saved under: `chosen` with an ending
// `extension` of any case cut once, then `extension` appended (a.TIKD and
// a.tikd give a.tikd, a.txt gives a.txt.tikd).
[[nodiscard]] std::string ConversionTicketSavePath(const std::string& chosen, std::string_view extension);

// ---- creation tickets

// The nine sections an operator's creation ticket can hold, in writing order.
inline constexpr JobPdfSection kCreationTicketSections[] = {
    JobPdfSection::kGeneral,     JobPdfSection::kSecurity,    JobPdfSection::kCompression,
    JobPdfSection::kDisplay,     JobPdfSection::kFontOptions, JobPdfSection::kColorOptions,
    JobPdfSection::kPageSetup,   JobPdfSection::kFileOptions, JobPdfSection::kWatermark};

// One section element with Mark "1", filled from its record(s) in `settings`.
// A security record whose UseSecurity is 0 carries an element UseSecurity 0,
// so the section asks for a PDF without encryption.
[[nodiscard]] std::string BuildCreationSection(JobPdfSection section, const JobPdfSettings& settings);

// The whole document with every section `settings` marks present, in the
// order above. With `inFilePath` the document is a default or job ticket
// (InFilePath, an empty OutFolder, then the sections); without, a limitation
// ticket. `lineBreaks` puts each element under Tickets on a line of its own.
[[nodiscard]] std::string BuildCreationTicketText(const JobPdfSettings& settings,
                                                  const std::optional<std::string>& inFilePath,
                                                  bool lineBreaks = false);

// The built-in creation ticket: the nine sections, all present, with the
// values a folder without a ticket of its own gets.
[[nodiscard]] JobPdfSettings DefaultCreationTicketSettings();
// Its text (a limitation ticket's form: no InFilePath, no OutFolder).
[[nodiscard]] std::string DefaultCreationTicketTemplate();

// The path a creation ticket is saved under: the file name's first ".tik"
// (any case) and what follows it cut, then ".tikl" (limitation) or ".tikd"
// appended; folders are never cut (/a.tikx/b gives /a.tikx/b.tikd).
[[nodiscard]] std::string CreationTicketSavePath(const std::string& chosen, bool limitation);

// ---- shared

// The first line of every ticket document.
extern const char kTicketDeclaration[];
// `text` with ASCII letters in lower case (extensions and names compare so).
[[nodiscard]] std::string LowerText(std::string text);
// One element: start tag, `value` as it is, end tag.
[[nodiscard]] std::string TicketElement(std::string_view name, const std::string& value);

// A decimal with two digits after the point, as PaperW and PaperH are written.
[[nodiscard]] std::string TwoDecimalText(double value);

// A ticket's text value as kept: at most 259 bytes, never half a character.
[[nodiscard]] std::string TicketText(std::string_view text);

// `text` with &, <, >, " and ' written as XML entities.
[[nodiscard]] std::string EscapeXmlText(const std::string& text);

// `text` with every `placeholder` ("%FilePath%", "%JTFilePath%") replaced by
// `value`, in one pass: a ticket from outside may hold millions of them. The
// value put in is never searched again.
[[nodiscard]] std::string FillPlaceholder(std::string_view text, std::string_view placeholder, std::string_view value);

// Writes a ticket file whole: a temporary file beside `path`, created with
// `mode` and without following links, renamed onto `path` when written.
// Tickets that can hold passwords are written 0600.
std::error_code WriteTicketFile(const std::string& path, std::string_view text, unsigned mode);
