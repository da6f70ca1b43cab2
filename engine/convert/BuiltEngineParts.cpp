/*
 * Collects the writers and other parts a job runs with into one object; a writer left unset there
 * makes RunWriters fail the job.
 */
#include "engine/convert/JobDriver.h"

#include "engine/excel/ExcelWriter.h"
#include "engine/searchable/EngineSearchable.h"
#include "engine/html/EngineHtml.h"
#include "engine/rtf/WordFramesWriter.h"
#include "engine/rtf/WordStandWriter.h"
#include "engine/text/EngineText.h"

S_PDF_EngineParts BuiltEngineParts() {
  S_PDF_EngineParts parts;
  AddTextParts(parts);
  AddExcelParts(parts);
  AddSearchableParts(parts);
  AddHtmlParts(parts);
  AddWordFramesParts(parts);
  AddWordStandParts(parts);
  return parts;
}
