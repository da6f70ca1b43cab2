#pragma once

// The searchable PDF writer: a copy of the input PDF in which every text
// cell the layout analysis found on a page (the recognised text of image
// pages included) is drawn once more, invisibly, in a box at the cell's
// place, so that the page's text can be searched and selected. The pages
// themselves stay as they were.

class C_PDF_Creator;
class C_PDF_Document;
class C_PDF_Renderer;
class CSelectionManager;
class CTextLine;

namespace platform::quickpdf {
class ITextLayer;
}

// Where a cell's text goes on a page as it is shown (after its Rotate), in
// points from the bottom-left corner, y upward.
struct S_SearchableBox {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

// The box of a cell (layout points from the top left, y downward) on a
// shown page pageHeight points high: its upper edge, whichever of top and
// bottom that is, and its own height.
[[nodiscard]] S_SearchableBox SearchableCellBox(const CTextLine& cell, double pageHeight);

class CSearchablePdfWriter {
 public:
  // Runs the whole conversion and writes outputPath: the PDF file the
  // document was opened from, with the cells of every page the creator has
  // a display list for. reserved is kept and not used; selection may be
  // null. Throws C_PDF_Exception after an error line when the input cannot
  // be loaded, the text cannot be drawn or the result cannot be saved.
  // With releasePages each page's display list and layout go once its
  // text is drawn.
  CSearchablePdfWriter(C_PDF_Creator* creator, C_PDF_Document* document, int reserved, C_PDF_Renderer* renderer,
                       CSelectionManager* selection, const char* outputPath, bool releasePages = false);
  CSearchablePdfWriter(const CSearchablePdfWriter&) = delete;
  CSearchablePdfWriter& operator=(const CSearchablePdfWriter&) = delete;

 private:
  void Convert(const char* outputPath);
  // The cells of the current page as invisible text on that page.
  void DrawCells(platform::quickpdf::ITextLayer& pdf, const CTextLine* cells) const;

  C_PDF_Creator* m_creator;
  C_PDF_Document* m_document;
  int m_reserved;
  C_PDF_Renderer* m_renderer;
  CSelectionManager* m_selection;
  int m_page = 1;
  bool m_releasePages = false;
};
