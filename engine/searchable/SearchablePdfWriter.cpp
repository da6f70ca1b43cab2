#include "engine/searchable/SearchablePdfWriter.h"

#include "engine/layout/BidiOrder.h"
#include "engine/layout/PageLayout.h"
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFInputSource.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFDisplayList.h"
#include "engine/render/PDFRenderer.h"
#include "engine/text/SelectionManager.h"
#include "engine/text/TextWriter.h"
#include "platform/quickpdf/TextLayer.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

namespace {

// PDF text rendering mode 3: neither filled nor stroked, so the text lies
// over the page's own picture of it without showing.
constexpr int kInvisibleText = 3;

[[noreturn]] void Fail(const std::string& line) {
  WriteEngineError(line);
  throw C_PDF_Exception(PDF_ERR_INTERNAL);
}

// The file the document was read from; empty for one read from memory.
std::string SourcePath(C_PDF_Document* document) {
  if (document == nullptr || document->ObjectReader() == nullptr || document->ObjectReader()->Lexer() == nullptr) {
    return {};
  }
  const auto* file = dynamic_cast<const C_PDF_FileSource*>(document->ObjectReader()->Lexer()->Source());
  return file != nullptr ? file->Path() : std::string();
}

}  // namespace

S_SearchableBox SearchableCellBox(const CTextLine& cell, double pageHeight) {
  S_SearchableBox box;
  box.left = cell.m_left;
  box.width = static_cast<double>(cell.m_right) - cell.m_left;
  box.top = pageHeight - std::min(cell.m_top, cell.m_bottom);
  box.height = std::fabs(static_cast<double>(cell.m_top) - cell.m_bottom);
  return box;
}

CSearchablePdfWriter::CSearchablePdfWriter(C_PDF_Creator* creator, C_PDF_Document* document, int reserved,
                                           C_PDF_Renderer* renderer, CSelectionManager* selection,
                                           const char* outputPath, bool releasePages)
    : m_creator(creator),
      m_document(document),
      m_reserved(reserved),
      m_renderer(renderer),
      m_selection(selection),
      m_releasePages(releasePages) {
  (void)m_reserved;
  Convert(outputPath);
}

void CSearchablePdfWriter::Convert(const char* outputPath) {
  S_PDF_DisplayList* list = nullptr;
  const auto turnTo = [&](int page) {
    m_page = page;
    list = m_creator != nullptr ? m_creator->GetDisplayList(page) : nullptr;
    if (list != nullptr && m_renderer != nullptr) {
      m_renderer->MarkTokens(list);
    }
    if (list != nullptr && m_selection != nullptr) {
      m_selection->MarkSelection(page);
    }
  };
  turnTo(1);

  // The library comes with this program and is loaded on first use.
  std::unique_ptr<platform::quickpdf::ITextLayer> layer;
  if (platform::quickpdf::MakeTextLayer(layer)) {
    Fail("Cannot Load PDF Library! Please check if 'iSEQ.dll' exists.");
  }
  platform::quickpdf::ITextLayer& pdf = *layer;
  int documentId = 0;
  const std::string inputPath = SourcePath(m_document);
  const std::error_code loadError = inputPath.empty() ? std::make_error_code(std::errc::no_such_file_or_directory)
                                                      : pdf.LoadFromFile(inputPath, documentId);
  if (loadError) {
    Fail("Cannot load file into PDF library!");
  }

  for (; list != nullptr; turnTo(m_page + 1)) {
    const S_PDF_PageRelease release(m_creator, m_renderer, m_releasePages ? m_page : 0);
    std::fputc('O', stdout);
    auto* layout = dynamic_cast<CPageLayout*>(list->layout.get());
    if (layout == nullptr) {
      continue;  // a page never drawn has nothing collected
    }
    CTextLine* const firstItem = layout->m_firstItem;
    layout->m_renderer = m_renderer;
    (void)layout->AnalysePage(m_document, m_page);
    if (const CTextLine* cells = layout->BuildLines(m_document)) {
      DrawCells(pdf, cells);
    }
    layout->m_firstItem = firstItem;
  }

  // A result that cannot be written fails the job instead of passing for
  // a converted file.
  if (const std::error_code saveError = pdf.SaveToFile(outputPath)) {
    Fail("Error: cannot write the result file \"" + std::string(outputPath) + "\" (" + saveError.message() + ")");
  }
  (void)pdf.RemoveDocument(documentId);
}

void CSearchablePdfWriter::DrawCells(platform::quickpdf::ITextLayer& pdf, const CTextLine* cells) const {
  double pageHeight = 0;
  std::error_code pageError = pdf.SelectPage(m_page);
  if (!pageError) {
    pageError = pdf.PageHeight(pageHeight);
  }
  if (!pageError) {
    pageError = pdf.SetTextMode(kInvisibleText);
  }
  if (pageError) {
    // A page the library does not have (the two readers disagree on a
    // damaged page tree) keeps no text rather than text on another page.
    return;
  }
  std::string utf8;
  for (const CTextLine* cell = cells; cell != nullptr; cell = cell->m_next) {
    if (cell->Text().empty()) {
      continue;
    }
    utf8.clear();
    // Right-to-left text goes into the layer as it lies on the page, as a
    // reader of the layer expects it; the algorithm that put it into
    // reading order puts it back.
    if (HasRightToLeft(cell->Text())) {
      std::u16string text = cell->Text();
      std::vector<int> fontIds = cell->FontIds();
      PageOrderToReadingOrder(text, fontIds);
      Utf16ToUtf8WithMap(text, nullptr, utf8, nullptr);
    } else {
      Utf16ToUtf8WithMap(cell->Text(), nullptr, utf8, nullptr);
    }
    const S_SearchableBox box = SearchableCellBox(*cell, pageHeight);
    const std::error_code drawError = pdf.DrawTextBox(box.left, box.top, box.width, box.height, utf8);
    // A cell with no area or an overlong text is left out; the text of the
    // others is still wanted.
    if (drawError && drawError != std::errc::invalid_argument && drawError != std::errc::value_too_large) {
      Fail("Error: cannot draw the text of page " + std::to_string(m_page) + " into the PDF (" + drawError.message() +
           ")");
    }
  }
}
