#pragma once

// The engine's process-wide conversion settings, one member per element of the
// conversion tickets; "flag" members hold 1 or 0. The tickets are read into it
// after the document is opened, the limitation ticket after the job ticket.
struct S_PDF_ConversionSettings {
  int PagesAmountMax = 0;  // more selected pages fail the job; 0 = no limit
  int UseOCR = 1;          // 2 every page, 3 never, other: image pages of image-only documents
  double Margins = 0;      // inches; the raw ticket value
  // The four page margins of the RTF writers in points: Margins x 72 when
  // the ticket's value lies in 0..1, else left as they were.
  double MarginLeft = 0;
  double MarginRight = 0;
  double MarginTop = 0;
  double MarginBottom = 0;
  int VectorGraphicsToRTF = 0;
  int bTrailMinusesExcel = 0;
  int bImagesToBkgrnd = 1;
  int bUseBWforUnknownColors = 0;
  int bEuropNumbers = 0;
  int bForceSpaces = 1;
  int bEliminateRepeatedChars = 1;
  int bKeepSeparateUSD = 0;
  int DEFAULT_CONVERSION_FACTOR_DX = 125;  // hundredths
  int Column_Paragraph_Min_Width = 2160;   // twips
  int Excel_Fonts = 1;
  int Excel_Spacing = 1;
  int Excel_Single_Worksheet = 1;
};

extern S_PDF_ConversionSettings g_conversionSettings;

// Layout-mode flags the layout analysis reads, set by the driver around the
// writers: 1 while the Excel, the standard Word or the simple Word writer runs.
extern int g_bExcelMode;
extern int g_bWordStandMode;
extern int g_bWordSimpleMode;
