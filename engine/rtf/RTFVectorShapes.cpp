/*
 * Translates path records into RTF drawing shapes: a record of kind 0 or below becomes a straight
 * line, while kinds 1, 2 and 3 open, extend and close a filled outline. WriteVectorShapes steps
 * through the records and keeps the outline's state in m_openPoints, which tells whether one is
 * open and also holds the vertex count announced in its header. CloseOutline needs that same count
 * for the segment list, and vertices are written relative to the origin OpenOutline stored.
 */
#include "engine/rtf/RTFVectorShapes.h"

#include <algorithm>

void C_RTFVectorShapeWriter::WriteVectorShapes(std::vector<S_PDF_PathSegment>& segments) {
  m_openPoints = 0;
  // The latest vertex record; its colour fills an outline that is closed without an end record.
  S_PDF_PathSegment last;
  for (const S_PDF_PathSegment& s : segments) {
    if (s.kind <= 0) {
      WriteLine(s);
    } else if (s.kind == 1) {
      // In an opening record the colour field carries the vertex count. A count of zero or less
      // opens nothing and leaves an outline that is already open as it is.
      if (static_cast<int32_t>(s.colour) > 0) {
        if (m_openPoints > 0) {
          CloseOutline(last, false);
        }
        OpenOutline(s, static_cast<int64_t>(segments.size()));
      }
    } else if (m_openPoints > 0 && s.kind == 2) {
      m_buffer.AppendFormat("(%d,%d);", {int64_t{s.x1} - m_originX, int64_t{s.y1} - m_originY});
      last = s;
    } else if (m_openPoints > 0 && s.kind == 3) {
      CloseOutline(s, true);
    }
  }
  if (m_openPoints > 0) {
    CloseOutline(last, false);
  }
  segments.clear();
}

void C_RTFVectorShapeWriter::WriteLine(const S_PDF_PathSegment& s) {
  m_buffer.Append("\n{\\shp {\\*\\shpinst");
  m_buffer.AppendFormat(
      "\\shpleft%d\\shptop%d\\shpright%d\\shpbottom%d\\shpfhdr0\\shpbxpage\\shpbypage\\shpwr3"
      "\\shpwrk0\\shpfblwtxt1\\shpz0\\shplid1",
      {s.x1, s.y1, s.x2, s.y2});
  m_buffer.Append("{\\sp{\\sn shapeType}{\\sv 20}}{\\sp{\\sn fBehindDocument}{\\sv 1}}");
  m_buffer.AppendFormat("{\\sp{\\sn lineColor}{\\sv %d}}", {s.colour});
  if (m_kind == E_RTFWriterKind::Frames) {
    m_buffer.AppendFormat("{\\sp{\\sn posrelh}{\\sv 1}}{\\sp{\\sn lineWidth}{\\sv %d}} }} ", {s.lineWidth});
  } else {
    m_buffer.AppendFormat("{\\sp{\\sn lineWidth}{\\sv %d}}\n}}", {s.lineWidth});
  }
}

void C_RTFVectorShapeWriter::OpenOutline(const S_PDF_PathSegment& s, int64_t maxPoints) {
  // An outline cannot have more vertices than the list has records.
  m_openPoints = std::min<int64_t>(static_cast<int32_t>(s.colour), maxPoints);
  m_originX = s.x1;
  m_originY = s.y1;
  m_buffer.Append(m_kind == E_RTFWriterKind::Frames ? "\n{\\shp {\\*\\shpinst" : "\n\n{\\shp {\\*\\shpinst");
  m_buffer.AppendFormat(
      "\\shpleft%d\\shptop%d\\shpright%d\\shpbottom%d\\shpfhdr0\\shpbxpage\\shpbypage\\shpwr3"
      "\\shpwrk0\\shpfblwtxt1\\shpz%d\\shplid%d",
      {s.x1, s.y1, s.x2, s.y2, m_freeformCounter, m_freeformCounter});
  m_buffer.Append(m_kind == E_RTFWriterKind::Frames ? "{\\sp{\\sn shapeType}{\\sv 0}}"
                                                    : "\n{\\sp{\\sn shapeType}{\\sv 0}}");
  m_buffer.Append("{\\sp{\\sn fFlipH}{\\sv 0}}{\\sp{\\sn fFlipV}{\\sv 0}}");
  // Widened to 64 bits before subtracting, so coordinates far apart cannot overflow.
  m_buffer.AppendFormat("{\\sp{\\sn geoRight}{\\sv %d}}{\\sp{\\sn geoBottom}{\\sv %d}}",
                        {int64_t{s.x2} - s.x1, int64_t{s.y2} - s.y1});
  m_buffer.AppendFormat("\n{\\sp{\\sn pVerticies}{\\sv 8;%d;", {m_openPoints});
  ++m_freeformCounter;
}

void C_RTFVectorShapeWriter::CloseOutline(const S_PDF_PathSegment& s, bool withVertex) {
  if (withVertex) {
    m_buffer.AppendFormat("(%d,%d)}}", {int64_t{s.x1} - m_originX, int64_t{s.y1} - m_originY});
  } else {
    m_buffer.Append("}}");
  }
  const bool frames = m_kind == E_RTFWriterKind::Frames;
  // The announced length must match the entries that follow. Four vertices announce 10: the
  // opening pair, three pairs from the loop and the closing pair.
  m_buffer.AppendFormat(
      frames ? "{\\sp{\\sn pSegmentInfo}{\\sv 2;%d;16384;45824;" : "\n{\\sp{\\sn pSegmentInfo}{\\sv 2;%d;16384;45824;",
      {2 * m_openPoints + 2});
  for (int64_t i = 1; i < m_openPoints; ++i) {
    m_buffer.Append("1;45824;");
  }
  m_buffer.Append("24577;32768}}");
  m_buffer.Append(frames ? "{\\sp{\\sn fFillOK}{\\sv 1}}" : "\n{\\sp{\\sn fFillOK}{\\sv 1}}");
  m_buffer.Append("{\\sp{\\sn fFilled}{\\sv 1}}");
  m_buffer.AppendFormat("{\\sp{\\sn fillColor}{\\sv %d}}", {s.colour});
  m_buffer.Append(
      "{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn lineType}{\\sv 0}}{\\sp{\\sn fArrowheadsOK}{\\sv 1}}"
      "{\\sp{\\sn fBehindDocument}{\\sv 1}}{\\sp{\\sn lineColor}{\\sv 0}}\n}}");
  m_openPoints = 0;
}
