#pragma once
// The option files: one INI file per record, in the form OptionSections.h
// defines. Two roads use them. The server writes a job's files, announces
// each path under a key of win.ini [Quorbis], and the print job processor
// reads each one in consume mode: the record is loaded, the win.ini key
// blanked and the file deleted. The settings pages write the files of a
// settings folder (SettingsFolder.h), which GetConfigFromIniFiles loads back
// without consuming them.
//
// A missing or unreadable file reads as a closed gate: the record keeps its
// values. Consume mode blanks the key and deletes the file whatever the gate
// said, also when the file is missing.

#include <string>
#include <string_view>

#include "pdfsettings/OptionSections.h"
#include "pdfsettings/PdfOptions.h"

namespace pdfsettings {

// The win.ini section the per-job paths are announced in.
inline constexpr std::string_view kWinIniSection = "Quorbis";

// Readers into the process-wide records. `consume` nonzero blanks the
// record's win.ini key (the one in the name) and deletes the file.
SectionRead ReadPDFGeneralFromINI(const std::string& path, int consume);         // PDFGeneral
SectionRead ReadPDFSecurityFromINI(const std::string& path, int consume);        // PDFSecurity
SectionRead ReadPDFOutputFromINI(const std::string& path, int consume);          // PDFOutput
SectionRead ReadPDFPageSetupFromINI(const std::string& path, int consume);       // PageSetup
SectionRead ReadPDFFileOptionsFromINI(const std::string& path, int consume);     // FileOptions
SectionRead ReadPDFCompressionFromINI(const std::string& path, int consume);     // PDFCompression
SectionRead ReadPDFFontOptionsFromINI(const std::string& path, int consume);     // FontOptions
SectionRead ReadPDFColorOptionsFromINI(const std::string& path, int consume);    // ColorOptions
SectionRead ReadPDFDisplayOptionsFromINI(const std::string& path, int consume);  // DisplayOptions
// The setting into g_pdfWatermarkSettings, the entry into g_WatermarkList.
SectionRead ReadPDFWatermarkOptionsFromINI(const std::string& path, int consume);  // WatermarkOptions
SectionRead ReadPDFOtherSettingsFromINI(const std::string& path, int consume);     // PDFOtherSettings
SectionRead ReadPDFHBCOptionsFromINI(const std::string& path, int consume);        // HBCOptions
// The font lists and the watermark list have no file form: these read nothing.
void ReadPDFFontListsFromINI(const std::string& path);
void ReadPDFWatermarkListFromINI(const std::string& path);

// Writers, one locked rewrite of the file each (created when missing; keys an
// older file holds beyond these stay). False when the file could not be
// written or a value could not be stored.
bool WritePDFGeneralToINI(const std::string& path, const _PDF_DOC_INFO& r);
// The file is kept readable by its owner only, whatever form the passwords
// take. A password that cannot be protected leaves the file as it was.
bool WritePDFSecurityToINI(const std::string& path, const _PDF_SECURITY_INFO& r,
                           PasswordForm form = PasswordForm::kProtected);
// Also announces the path under the win.ini key PDFOutput.
bool WritePDFOutputToINI(const std::string& path, const _PDF_OUTPUT& r);
bool WritePDFPageSetupToINI(const std::string& path, const _PDF_PAGE_SETUP& r);
bool WritePDFFileOptionsToINI(const std::string& path, const _PDF_FILE_OPTIONS& r);
bool WritePDFCompressionToINI(const std::string& path, const _PDF_COMPRESSION& r);
bool WritePDFFontOptionsToINI(const std::string& path, const _PDF_FONT_OPTIONS& r);
bool WritePDFColorOptionsToINI(const std::string& path, const _PDF_COLOR_OPTIONS& r);
bool WritePDFDisplayOptionsToINI(const std::string& path, const _PDF_DISPLAY& r);
bool WritePDFWatermarkOptionsToINI(const std::string& path, const _PDF_WATERMARK_SETTING& setting,
                                   const _PDF_WATERMARK_ITEM& item);
bool WritePDFOtherSettingsToINI(const std::string& path, const _PDF_OTHER_SETTINGS& r);
bool WritePDFHBCOptionsToINI(const std::string& path, const _PDF_HYPERLINK& r);

}  // namespace pdfsettings
