#pragma once
// The page's vector paths as RTF shapes behind the text: straight lines and
// filled freeform outlines, in the order the renderer exported them.

#include "engine/render/PDFPageCollector.h"
#include "engine/rtf/RTFDocumentBuffer.h"

#include <cstdint>
#include <vector>

class C_RTFVectorShapeWriter {
 public:
  C_RTFVectorShapeWriter(C_RTFDocumentBuffer& buffer, E_RTFWriterKind kind) : m_buffer(buffer), m_kind(kind) {}

  // Starts a page: freeform shapes are numbered from 0 again.
  void BeginPage() { m_freeformCounter = 0; }

  // Writes the records (the renderer's vector export, coordinates in
  // twips) in order and empties the list. Vertices outside an
  // open outline are skipped; an outline left open at the end is closed so
  // the document's groups stay balanced.
  void WriteVectorShapes(std::vector<S_PDF_PathSegment>& segments);

 private:
  void WriteLine(const S_PDF_PathSegment& s);
  void OpenOutline(const S_PDF_PathSegment& s, int64_t maxPoints);
  void CloseOutline(const S_PDF_PathSegment& s, bool withVertex);

  C_RTFDocumentBuffer& m_buffer;
  E_RTFWriterKind m_kind;
  int m_freeformCounter = 0;
  int64_t m_openPoints = 0;  // vertices of the open outline; 0 = none open
  int m_originX = 0;
  int m_originY = 0;
};
