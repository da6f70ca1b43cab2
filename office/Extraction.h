#pragma once
// The extraction of hyperlinks, bookmarks and comments from Word and Excel
// into pdfmark text. The producers raise AutomationError on a failed call;
// the export wrappers and the print drivers catch it.

#include <string>

#include "office/Dispatch.h"
#include "office/VexelOA.h"

namespace vexeloa {

// Shows the library's error box.
void ShowExtractionError();

struct LinkTarget {
  std::string text;
  int kind = 1;
};
// A hyperlink's target and kind: a present address is a URI for the known
// schemes (compared with case) and a file otherwise; no address means a
// place in the document (its sub-address). `emptyIsPlace` takes an empty
// address as none, as Excel's links give it.
LinkTarget ReadLinkTarget(const ObjectPtr& link, bool emptyIsPlace);

std::string GetWordHyperlinks(const ObjectPtr& document);
std::string GetWordBookmarks(const ObjectPtr& document);
std::string GetWordComments(const ObjectPtr& document);

struct WordTexts {
  std::string links, bookmarks, comments;
};
// The producers the options ask for, in the order hyperlinks, bookmarks,
// comments; a failure shows the box and keeps what was gathered.
WordTexts GatherWordTexts(const ObjectPtr& document, const HBC_OPTIONS& options);

std::string ExtractWorksheetHBC(const ObjectPtr& worksheet, const HBC_OPTIONS& options);
std::string ExtractWorkbookHBC(const ObjectPtr& workbook, const HBC_OPTIONS& options);

// The export wrappers' work on an object already known to answer the
// interface: extract, write and announce the file.
void ConvertExcel(const ObjectPtr& object, const HBC_OPTIONS& options, bool workbook);

}  // namespace vexeloa

namespace vexeloa {
// The application maker used when no caller chose one (OfficeDefault.cpp).
std::shared_ptr<platform::office::Automation> MakeDefaultAutomation();
}  // namespace vexeloa
