#include "engine/excel/ExcelWriter.h"

#include "engine/settings/ConversionSettings.h"
#include "engine/settings/EngineParts.h"
#include "engine/excel/ExcelColumnLines.h"
#include "engine/excel/ExcelSheet.h"
#include "engine/excel/XlsWorkbook.h"
#include "engine/layout/PageLayout.h"
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/render/PDFRenderer.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFDisplayList.h"
#include "engine/render/PDFResourceManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "platform/base/UniqueFd.h"

namespace {

// Bold faces name themselves: "Arial,Bold", "Helvetica-Bold".
CExcelSheet::BoldFont BoldLookup(const C_PDF_Document& document) {
  const C_PDF_ResourceManager* manager = ResourceManagerOf(document);
  return [manager, known = std::unordered_map<int, bool>()](int fontId) mutable {
    if (manager == nullptr) {
      return false;
    }
    const auto [at, added] = known.try_emplace(fontId, false);
    if (added) {
      const S_PDF_OutputFont* font = manager->FindOutputFont(fontId);
      at->second = font != nullptr && font->faceName.find("Bold", 1) != std::string::npos;
    }
    return at->second;
  };
}

}  // namespace

CExcelWriter::CExcelWriter(C_PDF_Creator* creator, C_PDF_Document* document, C_PDF_Renderer* renderer)
    : m_creator(creator), m_document(document), m_renderer(renderer) {}

void CExcelWriter::Prepare() { m_pageNumber = 1; }

bool CExcelWriter::OutputInUse(const std::string& path) {
  // A write lease is granted only while no other descriptor of the file is
  // open. O_NONBLOCK: a file someone holds a lease on fails at once.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  if (fd.get() < 0) {
    return errno == EWOULDBLOCK;
  }
  // Should another process open the file during the moment the lease is
  // held, the kernel signals the holder; SIGURG is ignored by default.
  ::fcntl(fd.get(), F_SETSIG, SIGURG);
  if (::fcntl(fd.get(), F_SETLEASE, F_WRLCK) == 0) {
    ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
    return false;
  }
  // EAGAIN: held open elsewhere. Other answers (no leases here, a file of
  // another owner) cannot tell; the save then finds out whether it can write.
  return errno == EAGAIN || errno == EWOULDBLOCK;
}

void CExcelWriter::Convert(const std::string& outputPath, bool releasePages) {
  Prepare();
  if (OutputInUse(outputPath)) {
    WriteEngineError("Error: Cannot save file " + outputPath + " because another appolication uses it.");
    throw C_PDF_Exception(PDF_ERR_INTERNAL);
  }
  C_PDF_Document& document = *m_document;
  const bool custom = document.customExcel;
  if (custom) {
    const int columns = std::clamp(document.KVLines, 0, C_PDF_Document::kMaxTemplateColumns);
    std::fill_n(document.columnCounters.begin(), columns, 0);
  }
  CExcelSheet::S_Options options;
  options.custom = custom;
  options.trailingMinus = g_conversionSettings.bTrailMinusesExcel != 0;
  options.europeanNumbers = g_conversionSettings.bEuropNumbers != 0;
  CExcelSheet sheet(document, options, BoldLookup(document));

  for (; m_creator != nullptr; ++m_pageNumber) {
    S_PDF_DisplayList* list = m_creator->GetDisplayList(m_pageNumber);
    if (list == nullptr) {
      break;
    }
    const S_PDF_PageRelease release(m_creator, m_renderer, releasePages ? m_pageNumber : 0);
    std::fputc('E', stdout);
    auto* layout = dynamic_cast<CPageLayout*>(list->layout.get());
    if (layout == nullptr) {
      continue;  // a page never drawn has nothing collected
    }
    CTextLine* const firstItem = layout->m_firstItem;
    // Automatic template columns come from the first page with text on it;
    // the conversion then goes on with them.
    if (custom && document.KVLines < 0 && !DetectColumnLines(firstItem, document)) {
      continue;
    }
    layout->m_renderer = m_renderer;
    (void)layout->AnalysePage(&document, m_pageNumber);
    sheet.TakePage(layout->BuildLines(&document), m_pageNumber);
    layout->m_firstItem = firstItem;
  }

  if (custom && !sheet.AnyTaken()) {
    // Reporting success here would leave the job without a result.
    WriteEngineError("Error: the Excel template takes no text from the document, no workbook is written to " +
                     outputPath);
    throw C_PDF_Exception(PDF_ERR_INTERNAL);
  }
  CXlsWorkbook workbook;
  sheet.Fill(workbook);
  std::error_code ignored;
  if (std::filesystem::is_symlink(outputPath, ignored) || std::filesystem::is_regular_file(outputPath, ignored)) {
    std::filesystem::remove(outputPath, ignored);
  }
  workbook.Save(outputPath);
}

void AddExcelParts(S_PDF_EngineParts& parts) {
  parts.writers[static_cast<size_t>(E_PDF_Writer::Excel)] = [](S_PDF_WriterJob& job) {
    C_PDF_Creator* creator = job.drawing != nullptr ? job.drawing->Creator() : nullptr;
    C_PDF_Renderer* renderer = job.drawing != nullptr ? job.drawing->Renderer() : nullptr;
    CExcelWriter writer(creator, &job.document, renderer);
    writer.Convert(job.outputPath, job.releasePages);
  };
}
