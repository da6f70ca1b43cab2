/*
 * Turns a ticket's XML into settings for the running job. ReadConversionTicket loads the file,
 * ParameterElements flattens its parameter elements into one list, and ApplyElement stores each
 * value in g_conversionSettings or in the document. Values are stored as they are met, so those
 * ahead of an unknown element stay set even though the read then returns false. Order matters for
 * the column lists: KVLines has to come before aVLines and aVLineTypes, because its current value
 * bounds how many entries they take.
 */
#include "engine/convert/ConversionTicket.h"

#include "engine/settings/CellText.h"
#include "engine/settings/ConversionSettings.h"
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "platform/xml/XmlDocument.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace {

using platform::xml::NodeType;
using platform::xml::XmlNode;

// A ticket is a few hundred bytes; a huge file is refused rather than parsed.
constexpr size_t kMaxTicketBytes = 1u << 20;

// Elements that hold an int setting, and those whose number becomes a 1/0 flag.
struct S_IntElement {
  const char* name;
  // A pointer to member lets the one loop in ApplyElement store into whichever int field the row
  // names.
  int S_PDF_ConversionSettings::*member;
  bool flag;
};

// Names are matched exactly, case included. A further int setting needs only a row here; Margins
// stays out because it is parsed as a fraction and sets several fields.
constexpr S_IntElement kIntElements[] = {
    {"PagesAmountMax", &S_PDF_ConversionSettings::PagesAmountMax, false},
    {"UseOCR", &S_PDF_ConversionSettings::UseOCR, false},
    {"VectorGraphicsToRTF", &S_PDF_ConversionSettings::VectorGraphicsToRTF, true},
    {"bTrailMinusesExcel", &S_PDF_ConversionSettings::bTrailMinusesExcel, true},
    {"bImagesToBkgrnd", &S_PDF_ConversionSettings::bImagesToBkgrnd, true},
    {"bUseBWforUnknownColors", &S_PDF_ConversionSettings::bUseBWforUnknownColors, true},
    {"bEuropNumbers", &S_PDF_ConversionSettings::bEuropNumbers, true},
    {"bForceSpaces", &S_PDF_ConversionSettings::bForceSpaces, true},
    {"bEliminateRepeatedChars", &S_PDF_ConversionSettings::bEliminateRepeatedChars, true},
    {"bKeepSeparateUSD", &S_PDF_ConversionSettings::bKeepSeparateUSD, true},
    {"DEFAULT_CONVERSION_FACTOR_DX", &S_PDF_ConversionSettings::DEFAULT_CONVERSION_FACTOR_DX, false},
    {"Column_Paragraph_Min_Width", &S_PDF_ConversionSettings::Column_Paragraph_Min_Width, false},
    {"Excel_Fonts", &S_PDF_ConversionSettings::Excel_Fonts, true},
    {"Excel_Spacing", &S_PDF_ConversionSettings::Excel_Spacing, true},
    {"Excel_Single_Worksheet", &S_PDF_ConversionSettings::Excel_Single_Worksheet, true},
};

// Text that does not start with a number, empty text included, gives 0 from strtod and so sets all
// four margins to 0.
void SetMargins(const std::string& text) {
  // Decimal point whatever the locale: the engine keeps LC_NUMERIC at "C".
  const double value = std::strtod(text.c_str(), nullptr);
  g_conversionSettings.Margins = value;
  // Outside 0 to 1 only Margins itself changes, and the four sides keep what they had.
  if (value >= 0 && value <= 1) {
    // 72 points make an inch: 0.5 becomes 36 points on each side.
    const double points = value * 72;
    g_conversionSettings.MarginLeft = points;
    g_conversionSettings.MarginRight = points;
    g_conversionSettings.MarginTop = points;
    g_conversionSettings.MarginBottom = points;
  }
}

// The template's column lists hold at most KVLines entries, never more than the document keeps.
int TemplateColumns(const C_PDF_Document& document) {
  return std::min(document.KVLines, C_PDF_Document::kMaxTemplateColumns);
}

// One parameter element; false for a name the tickets do not have.
bool ApplyElement(const std::string& name, const std::string& text, C_PDF_Document& document) {
  if (name == "Margins") {
    SetMargins(text);
    return true;
  }
  for (const S_IntElement& element : kIntElements) {
    if (name == element.name) {
      // An empty element is still a known name, but it leaves the default or the earlier ticket's
      // value in place.
      if (!text.empty()) {
        const int value = DecimalTextToInt(text);
        // With flag set, 5 is stored as 1; without it, as for UseOCR, 5 stays 5.
        g_conversionSettings.*element.member = element.flag ? (value != 0 ? 1 : 0) : value;
      }
      return true;
    }
  }
  if (name == "InFilePath" || name == "OutFolder" || name == "OutName") {
    return true;  // the server has used them; the engine gets its paths on the command line
  }
  // Empty text changes nothing, so an earlier ticket's value survives. A name handled below must
  // be listed here too, or its empty element would count as unknown and fail the ticket.
  if (text.empty()) {
    return name == "PageRange" || name == "ConversionVariant" || name == "YHLine1" || name == "YHLine2" ||
           name == "KVLines" || name == "aVLines" || name == "aVLineTypes";
  }
  if (name == "PageRange") {
    document.pageRange = text;
  } else if (name == "ConversionVariant") {
    document.conversionVariant = text;
  } else if (name == "YHLine1") {
    document.YHLine1 = DecimalTextToInt(text);
  } else if (name == "YHLine2") {
    document.YHLine2 = DecimalTextToInt(text);
  } else if (name == "KVLines") {
    document.KVLines = DecimalTextToInt(text);
  } else if (name == "aVLines") {
    SplitToIntArray(text, TemplateColumns(document), document.aVLines.data());
  } else if (name == "aVLineTypes") {
    SplitToStringArray(text, TemplateColumns(document), document.aVLineTypes.data());
  } else {
    return false;
  }
  return true;
}

// The child elements of every Parameters element of the Quorbis root, in document order.
std::vector<XmlNode> ParameterElements(const platform::xml::XmlDocument& dom) {
  std::vector<XmlNode> elements;
  const XmlNode root = dom.documentElement();
  // The empty list returned here makes the caller report a missing Quorbis/Parameters node.
  if (!root || root.nodeName() != "Quorbis") {
    return elements;
  }
  for (XmlNode parameters = root.firstChild(); parameters; parameters = parameters.nextSibling()) {
    // Whitespace and comments between elements are nodes too, so the type is checked before the
    // name.
    if (parameters.type() != NodeType::Element || parameters.nodeName() != "Parameters") {
      continue;
    }
    for (XmlNode child = parameters.firstChild(); child; child = child.nextSibling()) {
      if (child.type() == NodeType::Element) {
        elements.push_back(child);
      }
    }
  }
  return elements;
}

}  // namespace

bool ReadConversionTicket(const std::string& path, C_PDF_Document& document) {
  platform::xml::XmlDocument dom;
  std::error_code sizeError;
  // The size is tested first so that an oversized file never reaches the parser. On an error
  // file_size returns the largest value of its type, which already exceeds the limit, so a missing
  // file also ends here.
  if (std::filesystem::file_size(path, sizeError) > kMaxTicketBytes || sizeError || !dom.load(path)) {
    WriteEngineError("Failed to load DOM for JT file");
    throw C_PDF_Exception(PDF_ERR_INTERNAL);
  }
  const std::vector<XmlNode> elements = ParameterElements(dom);
  if (elements.empty()) {
    WriteEngineError("Error in JT conversion file: no Quorbis/Parameters node");
    return false;
  }
  for (const XmlNode& element : elements) {
    const std::string name = element.nodeName();
    if (!ApplyElement(name, element.text(), document)) {
      WriteEngineError("Errors in the XML template nodes: Unknown node \t" + name);
      return false;
    }
  }
  return true;
}
