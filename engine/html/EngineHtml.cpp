/*
 * Registers a callback under E_PDF_Writer::Html that runs a job through a CHtmlWriter and stores
 * the writer's list of side files in the job.
 */
#include "engine/html/EngineHtml.h"

#include "engine/html/HtmlWriter.h"

void AddHtmlParts(S_PDF_EngineParts& parts) {
  parts.writers[static_cast<size_t>(E_PDF_Writer::Html)] = [](S_PDF_WriterJob& job) {
    // A job may come without a drawing; the writer then gets null for both pointers.
    C_PDF_Creator* creator = job.drawing != nullptr ? job.drawing->Creator() : nullptr;
    C_PDF_Renderer* renderer = job.drawing != nullptr ? job.drawing->Renderer() : nullptr;
    CHtmlWriter writer(job.outputPath, creator, &job.document, renderer, job.selection);
    job.besideFiles = writer.BesideFiles();
  };
}
