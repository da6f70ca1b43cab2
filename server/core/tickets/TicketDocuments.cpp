/*
 * Builds the text of conversion and conversion limitation tickets, works out the path one is saved
 * under, and holds the text helpers shared by ticket writers and readers. The builders join
 * elements through TicketElement, which escapes nothing, so free text has to pass EscapeXmlText
 * first. Finished text reaches the disk through WriteTicketFile, which puts it under its path only
 * at the commit. The functions keep no state between calls.
 */
#include "server/core/tickets/TicketDocuments.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "pdfsettings/OptionSections.h"
#include "platform/files/FileMove.h"
#include "platform/xml/XmlDocument.h"

// ---- conversion tickets

std::string BuildConversionTicketText(const ConversionTicketValues& v) {
  const auto line = [](std::string_view name, const std::string& value) {
    return "\t\t" + TicketElement(name, value) + "\r\n";
  };
  const auto number = [&](std::string_view name, int value) { return line(name, std::to_string(value)); };
  std::string t = std::string(kTicketDeclaration) + "\r\n<Quorbis>\r\n\t<Parameters>\r\n";
  t += line("InFilePath", "%FilePath%");
  t += line("OutFolder", "");
  t += line("PageRange", "");
  // The one free text among the values, so the only one escaped; the rest are numbers or fixed
  // text.
  t += line("ConversionVariant", EscapeXmlText(v.conversionVariant));
  t += line("Margins", pdfsettings::FormatIniDouble(v.margins));
  t += number("Column_Paragraph_Min_Width", v.columnMinWidth);
  t += number("bImagesToBkgrnd", v.imagesToBkgrnd);
  t += number("VectorGraphicsToRTF", v.vectorGraphicsToRTF);
  t += number("bTrailMinusesExcel", v.trailMinusesExcel);
  t += number("bUseBWforUnknownColors", v.useBWforUnknownColors);
  t += number("bEuropNumbers", v.europNumbers);
  t += number("bForceSpaces", v.forceSpaces);
  t += number("bEliminateRepeatedChars", v.eliminateRepeatedChars);
  t += number("bKeepSeparateUSD", v.keepSeparateUSD);
  t += number("DEFAULT_CONVERSION_FACTOR_DX", v.conversionFactorDx);
  t += number("UseOCR", v.useOCR);
  // From here to the last parameter the values are fixed; no field of ConversionTicketValues
  // changes them.
  t += number("Excel_Fonts", 1);
  t += number("Excel_Spacing", 1);
  t += number("Excel_Single_Worksheet", 1);
  t += number("YHLine1", 20);
  t += number("YHLine2", 20);
  t += number("KVLines", -1);
  t += line("aVLineTypes", "");
  t += "\t</Parameters>\r\n</Quorbis>";
  return t;
}

std::string BuildConversionLimitTicketText(int pagesAmountMax) {
  std::string t = std::string(kTicketDeclaration) + "\r\n<Quorbis>\r\n\t<Parameters>\r\n";
  t += "\t\t" + TicketElement("InFilePath", "%FilePath%") + "\r\n";
  t += "\t\t" + TicketElement("OutFolder", "") + "\r\n";
  t += "\t\t" + TicketElement("PagesAmountMax", std::to_string(pagesAmountMax)) + "\r\n";
  t += "\t</Parameters>\n</Quorbis>";
  return t;
}

std::string ConversionTicketSavePath(const std::string& chosen, std::string_view extension) {
  std::string path = chosen;
  // The length test keeps the start of substr from wrapping below zero when `chosen` is shorter
  // than the extension. With ".tikd", "a.tikd.TIKD" loses only its last five characters and comes
  // out as "a.tikd.tikd".
  if (path.size() >= extension.size() && LowerText(path.substr(path.size() - extension.size())) == LowerText(std::string(extension)))
    path.resize(path.size() - extension.size());
  return path + std::string(extension);
}

// ---- shared

std::string LowerText(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A const at namespace scope is local to its source file by default; the extern declaration in the
// header is what lets other files link to it.
const char kTicketDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

std::string TicketElement(std::string_view name, const std::string& value) {
  std::string e;
  e.append("<").append(name).append(">").append(value).append("</").append(name).append(">");
  return e;
}

std::string TwoDecimalText(double value) {
  // The largest double has 309 digits before the point, so sign, point and two decimals still fit.
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0.00");
}

std::string TicketText(std::string_view text) {
  if (text.size() <= kPdfTextMax) return std::string(text);
  // Steps back while the first byte to be dropped continues a UTF-8 character. If a two-byte
  // character sits at bytes 258 and 259, the cut moves from 259 to 258 and the whole character
  // goes.
  std::size_t cut = kPdfTextMax;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

std::string EscapeXmlText(const std::string& text) {
  return platform::xml::EscapeText(text, platform::xml::Quotes::kBoth);
}

std::string FillPlaceholder(std::string_view text, std::string_view placeholder, std::string_view value) {
  // An empty placeholder is found at every position without moving `from`, so the loop below would
  // never end.
  if (placeholder.empty()) return std::string(text);
  std::string filled;
  std::size_t from = 0;
  for (std::size_t at = text.find(placeholder); at != std::string_view::npos; at = text.find(placeholder, from)) {
    filled.append(text, from, at - from).append(value);
    from = at + placeholder.size();
  }
  return filled.append(text, from);
}

std::error_code WriteTicketFile(const std::string& path, std::string_view text, unsigned mode) {
  platform::PendingFile file;
  if (const std::error_code e = file.Open(path, static_cast<mode_t>(mode))) return e;
  if (const std::error_code e = file.Write(text)) return e;
  return file.Commit();
}
