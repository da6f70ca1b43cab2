/*
 * Holds the process-wide conversion settings, which RunConversionJob resets before each job.
 */
#include "engine/convert/ConversionSettings.h"

S_PDF_ConversionSettings g_conversionSettings;
