#pragma once
// libVexelOA: prints Word and Excel documents through the Office automation
// layer and carries their hyperlinks, bookmarks and comments into the print
// job as pdfmark text (the pdfmark file, announced in the registry value
// "HBCTempFileName"). Its four C exports are its whole interface for
// front-ends; SetOfficeAutomation chooses the application behind them.

#include <cstdint>
#include <memory>

#include "platform/office/Automation.h"

extern "C" {

// The options all four exports read: five 32-bit ints.
struct HBC_OPTIONS {
  std::int32_t Hyperlinks;
  std::int32_t Bookmarks;
  std::int32_t Comments;
  std::int32_t Reserved;  // not read
  std::int32_t ExcelPrintMode;  // 1: the whole workbook; otherwise the active sheet
};

// Prints `path` on the default printer with Word (.doc, .rtf, .htm, .html)
// or Excel (.xls), extensions compared without case; handled is false for any
// other. Failures answer CreatorStatus "0-<ZODUzidari>" in win.ini [Quorbis].
std::int32_t PrintOfficeFile(const char* path, const HBC_OPTIONS* options, bool* handled);
// Write the pdfmark file of an open Word document, Excel workbook or Excel
// worksheet and announce it.
void ConvertWordHBC(platform::office::Object* document, const HBC_OPTIONS* options);
void ConvertExcelHBC_WB(platform::office::Object* workbook, const HBC_OPTIONS* options);
void ConvertExcelHBC_WS(platform::office::Object* worksheet, const HBC_OPTIONS* options);
}

namespace vexeloa {

// The application maker the drivers use; nullptr puts the default back
// (LibreOffice headless, printing on the default CUPS printer).
void SetOfficeAutomation(std::shared_ptr<platform::office::Automation> automation);

// The box every failed extraction shows.
inline constexpr const char* kErrorBoxText =
    "An error occurs while converting hyperlinks.\nAll hyperlink, bookmark and comment information will be lost.";
inline constexpr const char* kErrorBoxCaption = "Error";

}  // namespace vexeloa
