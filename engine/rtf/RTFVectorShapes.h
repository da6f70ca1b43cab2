#pragma once
// The page's vector paths as RTF shapes behind the text: straight lines and
// filled freeform outlines, in the order the renderer exported them.

#include "engine/rtf/RTFDocumentBuffer.h"

#include <cstdint>
#include <vector>

// One record of the renderer's vector export, coordinates in twips.
struct S_PDF_PathSegment {
  // 0 a line from (x1, y1) to (x2, y2); 1 an outline's box (left x1, top y1,
  // right x2, bottom y2) with the point count in colour; 2 an outline
  // vertex and 3 its last vertex, at (x1, y1).
  int kind = 0;
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  int lineWidth = 0;    // EMU (12,700 per point)
  uint32_t colour = 0;  // a COLORREF (0x00BBGGRR), or the point count for kind 1
};

class C_RTFVectorShapeWriter {
 public:
  C_RTFVectorShapeWriter(C_RTFDocumentBuffer& buffer, E_RTFWriterKind kind) : m_buffer(buffer), m_kind(kind) {}

  // Starts a page: freeform shapes are numbered from 0 again.
  void BeginPage() { m_freeformCounter = 0; }

  // Writes the records in order and empties the list. Vertices outside an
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
