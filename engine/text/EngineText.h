#pragma once

// The text conversion's parts of the engine: the drawing of the pages into
// their layouts (renderer, fonts and text drawer, once per document), the
// page selection of a PageRange and the Text writer.

#include "engine/settings/EngineParts.h"

#include <memory>
#include <string>

class C_OCR_JobPages;
class C_PDF_FontCache;
class C_PDF_TextDrawer;
class C_PDF_Type3Procedures;

class CEngineDrawing final : public IPageDrawing {
 public:
  explicit CEngineDrawing(C_PDF_Document& document);
  ~CEngineDrawing() override;
  CEngineDrawing(const CEngineDrawing&) = delete;
  CEngineDrawing& operator=(const CEngineDrawing&) = delete;

  void SetPicturesWanted(bool wanted) override { m_picturesWanted = wanted; }
  void DrawPage(C_PDF_PageSource& page, int widthPx, int heightPx) override;
  void AfterFullTree() override;
  void RecognisePages(IPageSelection* selection) override;
  C_PDF_Creator* Creator() override { return m_creator.get(); }
  C_PDF_Renderer* Renderer() override { return m_renderer.get(); }

 private:
  C_PDF_Document& m_document;
  std::unique_ptr<C_PDF_Type3Procedures> m_procedures;  // of the fonts' Type 3 glyphs: outlives them
  std::unique_ptr<C_PDF_FontCache> m_fonts;
  std::unique_ptr<C_PDF_TextDrawer> m_drawer;
  std::unique_ptr<C_PDF_Creator> m_creator;
  std::unique_ptr<C_PDF_Renderer> m_renderer;
  std::unique_ptr<C_OCR_JobPages> m_ocr;  // made on the first page to recognise
  bool m_imageOnlyDetected = false;
  bool m_picturesWanted = true;
};

// Fills the drawing, the page selection and the Text writer into parts.
void AddTextParts(S_PDF_EngineParts& parts);

// The text of an opened document as the Text writer makes it, without a job:
// pages drawn (page 1 and the pages range selects; every page for an empty
// range), the selection marked, the cells laid out. Throws C_PDF_Exception.
[[nodiscard]] std::string DocumentText(C_PDF_Document& document, const std::string& range);
