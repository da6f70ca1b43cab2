#pragma once
// The "PDF Options" sheet: one modal dialog for every PDF-creation option,
// its pages editing the option records of PdfOptions.h. A page loads its
// controls from the records when it is first shown; OK or Apply writes every
// page that was shown back into its record and at once into the record's INI
// file in the settings folder of profile g_nIniDirID (SettingsFolder.h).
// Pages never shown write nothing. Cancel writes nothing, though the unit of
// "Page Setup" and the watermark list keep what a page already changed.
//
// The four sheets differ in their pages only (always in this order):
// General, Security, Output, Page Setup, Compression, Fonts/Colors, Display,
// Watermark, Merge/Split, Word/Excel. Each returns 1 when the user saved
// with OK or Apply, 0 when nothing was saved, -1 when no sheet can be shown
// (no window system in this process). The sheet opens on the page shown last
// in any sheet (g_nLastPageNo), or on its last page when it has fewer.
//
// Scripts (platform/ui/Dialog.h) reach the sheet by kIddSettingsSheet and the
// "File Exists" dialog by kIddFileExists.

class QWidget;

// All ten pages.
int DoPDFSettingsModalPropSheet(QWidget* parent);
// All but "Merge/Split"; the batch front-end's name for the same sheet.
int DoPDFSettingsModalPropSheetEx(QWidget* parent);
int DoPDFSettingsModalPropSheetBatch(QWidget* parent);
// All but "Word/Excel": the sheet for printed input.
int DoPDFSettingsModalPropSheetPS(QWidget* parent);
// General, Page Setup, Compression, Fonts/Colors, Display, Watermark, Word/Excel.
int DoPDFSettingsModalPropSheetEditor(QWidget* parent);

// The "File Exists" question: 1 on OK (g_nFileExistsAction then 1 for "Add
// trailing number to file name", else 0), 0 otherwise.
int ShowConfirmationDlg(QWidget* parent);
