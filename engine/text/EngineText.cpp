#include "engine/text/EngineText.h"

#include "engine/fonts/PDFFontCache.h"
#include "engine/settings/ConversionSettings.h"
#include "engine/layout/PageLayout.h"
#include "engine/ocr/OcrPage.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/reader/PDFPageTree.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFDisplayList.h"
#include "engine/render/PDFRenderer.h"
#include "engine/textdraw/PDFTextDrawer.h"
#include "engine/textdraw/PDFType3Procedures.h"
#include "engine/text/SelectionManager.h"
#include "engine/text/TextWriter.h"

#include <utility>
#include <vector>

namespace {

// Pages are collected at 64 pixels per inch.
constexpr double kCollectionDpi = 64.0;

}  // namespace

CEngineDrawing::CEngineDrawing(C_PDF_Document& document)
    : m_document(document),
      m_procedures(std::make_unique<C_PDF_Type3Procedures>(&document)),
      m_fonts(std::make_unique<C_PDF_FontCache>(&document, document.ObjectReader(), nullptr, m_procedures.get())),
      m_drawer(std::make_unique<C_PDF_TextDrawer>(*m_fonts)),
      m_creator(std::make_unique<C_PDF_Creator>(&document)),
      m_renderer(std::make_unique<C_PDF_Renderer>(m_creator.get(), &document, std::vector<S_PDF_PageChoice>{}, false)) {
  m_renderer->SetTextPainter(m_drawer.get());
  C_PDF_ResourceManager* manager = ResourceManagerOf(document);
  m_renderer->SetLayoutProvider([manager](S_PDF_DisplayList& list) { return PageLayoutOf(list, manager); });
}

CEngineDrawing::~CEngineDrawing() {
  // The recognition draws through the renderer; the renderer refers to the
  // drawer and the creator: they go in this order.
  m_ocr.reset();
  m_renderer.reset();
  m_creator.reset();
  m_drawer.reset();
  m_fonts.reset();
}

void CEngineDrawing::DrawPage(C_PDF_PageSource& page, int widthPx, int heightPx) {
  // Drawn invisibly: only the collection of the page's items matters.
  m_renderer->DrawPage(page.pageNumber, true, nullptr, kCollectionDpi, 1440.0 / kCollectionDpi, heightPx, widthPx, 1.0,
                       false, true, true);
  if (m_picturesWanted) {
    return;
  }
  // Once collected, a page that no writer draws and no recognition can
  // read (only pages of pictures are read, unless every page is) needs its
  // items, not its operations.
  S_PDF_DisplayList* list = m_creator->GetDisplayList(page.pageNumber);
  const auto* layout = list != nullptr ? dynamic_cast<const CPageLayout*>(list->layout.get()) : nullptr;
  const int useOcr = g_conversionSettings.UseOCR;
  if (layout != nullptr && layout->Collected() && (useOcr == 3 || (useOcr != 2 && layout->PageKind() != 2))) {
    list->ReleaseOperations();
  }
}

void CEngineDrawing::AfterFullTree() {
  m_creator->DetectImageOnly();
  m_imageOnlyDetected = true;
}

void CEngineDrawing::RecognisePages(IPageSelection* selection) {
  const int useOcr = g_conversionSettings.UseOCR;
  if (useOcr == 3) {
    return;
  }
  std::vector<std::pair<int, CPageLayout*>> drawn;
  std::vector<bool> blank;
  bool pictureOnly = false;
  // Only pages already drawn have a layout: asking for another would interpret it.
  for (int p = 1; p <= m_creator->HighestPage(); ++p) {
    if (selection != nullptr && !selection->IsSelected(p)) {
      continue;
    }
    S_PDF_DisplayList* list = m_creator->GetDisplayList(p);
    auto* layout = list != nullptr ? dynamic_cast<CPageLayout*>(list->layout.get()) : nullptr;
    if (layout == nullptr || !layout->Collected() || layout->IsRecognised()) {
      continue;
    }
    drawn.emplace_back(p, layout);
    blank.push_back(!list->Paints());
    pictureOnly = pictureOnly || layout->PageKind() == 2;
  }
  // A document whose page tree was whole from the start (one page, or a
  // range read first) was never looked at as a whole: it is now, when a
  // page could need it.
  if (useOcr != 2 && pictureOnly && !m_imageOnlyDetected) {
    m_creator->DetectImageOnly();
    m_imageOnlyDetected = true;
  }
  for (size_t k = 0; k < drawn.size(); ++k) {
    const auto& [page, layout] = drawn[k];
    // A page that paints nothing is a blank picture: nothing to read.
    if (blank[k] || !IsOcrWanted(useOcr, m_document.imageOnly, layout->PageKind())) {
      continue;
    }
    if (m_ocr == nullptr) {
      m_ocr = std::make_unique<C_OCR_JobPages>(*m_renderer, m_document);
    }
    m_ocr->HandOver(page, *layout);
  }
}

void AddTextParts(S_PDF_EngineParts& parts) {
  parts.makeDrawing = [](C_PDF_Document& document) { return std::make_unique<CEngineDrawing>(document); };
  parts.makeSelection = [](C_PDF_Document& document, IPageDrawing* drawing, const std::string& range) {
    auto selection = std::make_unique<CSelectionManager>(&document, drawing != nullptr ? drawing->Creator() : nullptr);
    ParsePageRange(*selection, range, 2);
    return selection;
  };
  parts.writers[static_cast<size_t>(E_PDF_Writer::Text)] = [](S_PDF_WriterJob& job) {
    C_PDF_Creator* creator = job.drawing != nullptr ? job.drawing->Creator() : nullptr;
    C_PDF_Renderer* renderer = job.drawing != nullptr ? job.drawing->Renderer() : nullptr;
    CTextWriter writer(job.outputPath, creator, &job.document, renderer, job.releasePages);
  };
}

std::string DocumentText(C_PDF_Document& document, const std::string& range) {
  document.BuildPageTree(false);
  document.pageCount = document.PageTree()->PageCount();
  CEngineDrawing drawing(document);
  std::unique_ptr<CSelectionManager> selection;
  if (!range.empty()) {
    selection = std::make_unique<CSelectionManager>(&document, drawing.Creator());
    ParsePageRange(*selection, range, 2);
  }
  for (int p = 1; p <= document.pageCount; ++p) {
    if (p != 1 && selection != nullptr && !selection->IsSelected(p)) {
      continue;
    }
    C_PDF_PageSource* page = document.GetPage(p, false);
    if (page == nullptr) {
      break;
    }
    int widthPx = static_cast<int>(page->width * kCollectionDpi / 72.0);
    int heightPx = static_cast<int>(page->height * kCollectionDpi / 72.0);
    if (page->rotate % 180 != 0) {
      std::swap(widthPx, heightPx);
    }
    drawing.DrawPage(*page, widthPx, heightPx);
    if (selection != nullptr) {
      selection->ClearPageMarks(p);
    }
  }
  if (selection != nullptr) {
    selection->MarkSelection();
  }
  drawing.RecognisePages(selection.get());
  return CTextWriter::Convert(drawing.Creator(), &document, drawing.Renderer(), true);
}
