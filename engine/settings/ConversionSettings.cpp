/*
 * Defines the shared conversion settings and the three layout-mode flags, initially off.
 */
#include "engine/settings/ConversionSettings.h"

S_PDF_ConversionSettings g_conversionSettings;

int g_bExcelMode = 0;
int g_bWordStandMode = 0;
int g_bWordSimpleMode = 0;
