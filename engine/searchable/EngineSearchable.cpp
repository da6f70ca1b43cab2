/*
 * Plugs the searchable PDF writer into the engine's table of writers; constructing the writer runs
 * the whole conversion.
 */
#include "engine/searchable/EngineSearchable.h"

#include "engine/searchable/SearchablePdfWriter.h"

void AddSearchableParts(S_PDF_EngineParts& parts) {
  parts.writers[static_cast<size_t>(E_PDF_Writer::SearchablePdf)] = [](S_PDF_WriterJob& job) {
    // Without a drawing both stay null, so the writer visits no page and saves the input without
    // added text.
    C_PDF_Creator* creator = job.drawing != nullptr ? job.drawing->Creator() : nullptr;
    C_PDF_Renderer* renderer = job.drawing != nullptr ? job.drawing->Renderer() : nullptr;
    // Every cell is drawn, whatever the page selection marked.
    CSearchablePdfWriter writer(creator, &job.document, 0, renderer, nullptr, job.outputPath.c_str(),
                                job.releasePages);
  };
}
