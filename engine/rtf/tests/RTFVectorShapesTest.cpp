/*
 * Checks how lists of path segments turn into RTF shapes. A kind 0 record is a complete line. An
 * outline opens with kind 1, gathers vertices from kind 2 and closes with kind 3, so the order of
 * the records matters. The tests compare exact output for one writer kind, the differing pieces
 * for the other, and the handling of broken sequences. Composed documents are then parsed to count
 * the shapes and to show that none of their text reaches the body.
 */
#include "engine/rtf/RTFVectorShapes.h"

#include "engine/rtf/tests/RTFTestFonts.h"
#include "engine/rtf/tests/RTFTestReader.h"

#include <gtest/gtest.h>

namespace {

// Removes the buffer's opening controls by length, leaving only what the shape writer added.
std::string Written(const C_RTFDocumentBuffer& buffer) {
  return buffer.Body().substr(std::string_view("\\viewkind1\\viewscale100").size());
}

// bodyText: the frames writer's line shapes end with a space outside their group.
void ExpectWellFormed(const C_RTFDocumentBuffer& buffer, size_t shapes, std::u16string_view bodyText = u"") {
  std::string error;
  // An empty font table is enough here, as shapes select no fonts.
  const auto doc = ReadRtf(buffer.Compose(RTFTestFonts().Lookup(), false), error);
  // A failed assertion leaves only this helper. The calling test carries on with its next
  // statement.
  ASSERT_TRUE(doc) << error << "\n" << Written(buffer);
  std::vector<const RtfGroup*> found;
  doc->root->FindAll("shp", found);
  EXPECT_EQ(found.size(), shapes);
  EXPECT_EQ(doc->BodyText(), bodyText) << "shapes leak text into the body";
}

// A record of the renderer's vector export, in the order the writer reads them.
S_PDF_PathSegment Seg(int kind, int x1, int y1, int x2, int y2, int lineWidth, int colour) {
  // The fields mean different things by kind: an opening record carries its vertex count in
  // colour, and the closing record carries the fill colour there.
  S_PDF_PathSegment s;
  s.kind = kind;
  s.x1 = x1;
  s.y1 = y1;
  s.x2 = x2;
  s.y2 = y2;
  s.lineWidth = lineWidth;
  s.colour = colour;
  return s;
}

// A line, then a triangle whose box starts at (100, 200).
std::vector<S_PDF_PathSegment> LineAndTriangle() {
  // Vertices are written relative to the box's top left corner: (150, 250) - (100, 200) gives
  // (50,50), and the closing (120, 480) gives (20,280). The box of 300 by 300 becomes geoRight and
  // geoBottom. The closing colour 0x00FF00 is written as 65280.
  return {
      Seg(0, 1, 2, 3, 4, 12700, 0x0000FF), Seg(1, 100, 200, 400, 500, 0, 3),    Seg(2, 150, 250, 0, 0, 0, 0),
      Seg(2, 300, 260, 0, 0, 0, 0),        Seg(3, 120, 480, 0, 0, 0, 0x00FF00),
  };
}

TEST(RTFVectorShapesTest, LinesAndOutlinesBecomeShapes) {
  C_RTFDocumentBuffer buffer;
  C_RTFVectorShapeWriter writer(buffer, E_RTFWriterKind::Standard);
  std::vector<S_PDF_PathSegment> segments = LineAndTriangle();
  writer.WriteVectorShapes(segments);
  // The writer empties the list it is given, so a caller has to fill it again before the next
  // call.
  EXPECT_TRUE(segments.empty());
  EXPECT_EQ(Written(buffer),
            "\n{\\shp {\\*\\shpinst\\shpleft1\\shptop2\\shpright3\\shpbottom4\\shpfhdr0\\shpbxpage\\shpbypage\\shpwr3"
            "\\shpwrk0\\shpfblwtxt1\\shpz0\\shplid1{\\sp{\\sn shapeType}{\\sv 20}}{\\sp{\\sn fBehindDocument}{\\sv 1}}"
            "{\\sp{\\sn lineColor}{\\sv 255}}{\\sp{\\sn lineWidth}{\\sv 12700}}\n}}"
            "\n\n{\\shp {\\*\\shpinst\\shpleft100\\shptop200\\shpright400\\shpbottom500\\shpfhdr0\\shpbxpage"
            "\\shpbypage\\shpwr3\\shpwrk0\\shpfblwtxt1\\shpz0\\shplid0\n{\\sp{\\sn shapeType}{\\sv 0}}"
            "{\\sp{\\sn fFlipH}{\\sv 0}}{\\sp{\\sn fFlipV}{\\sv 0}}{\\sp{\\sn geoRight}{\\sv 300}}"
            "{\\sp{\\sn geoBottom}{\\sv 300}}\n{\\sp{\\sn pVerticies}{\\sv 8;3;(50,50);(200,60);(20,280)}}"
            "\n{\\sp{\\sn pSegmentInfo}{\\sv 2;8;16384;45824;1;45824;1;45824;24577;32768}}"
            "\n{\\sp{\\sn fFillOK}{\\sv 1}}{\\sp{\\sn fFilled}{\\sv 1}}{\\sp{\\sn fillColor}{\\sv 65280}}"
            "{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn lineType}{\\sv 0}}{\\sp{\\sn fArrowheadsOK}{\\sv 1}}"
            "{\\sp{\\sn fBehindDocument}{\\sv 1}}{\\sp{\\sn lineColor}{\\sv 0}}\n}}");
  ExpectWellFormed(buffer, 2);
}

TEST(RTFVectorShapesTest, TheFramesWriterUsesItsOwnLiterals) {
  C_RTFDocumentBuffer buffer;
  C_RTFVectorShapeWriter writer(buffer, E_RTFWriterKind::Frames);
  std::vector<S_PDF_PathSegment> segments = LineAndTriangle();
  writer.WriteVectorShapes(segments);
  const std::string written = Written(buffer);
  // Only the places where this writer's spacing, line breaks or properties differ are checked,
  // each as a fragment that may stand anywhere in the output.
  for (const char* piece :
       {"{\\sp{\\sn lineColor}{\\sv 255}}{\\sp{\\sn posrelh}{\\sv 1}}{\\sp{\\sn lineWidth}{\\sv 12700}} }} ",
        " \n{\\shp {\\*\\shpinst\\shpleft100", "\\shplid0{\\sp{\\sn shapeType}{\\sv 0}}",
        "(20,280)}}{\\sp{\\sn pSegmentInfo}", "32768}}{\\sp{\\sn fFillOK}"}) {
    EXPECT_NE(written.find(piece), std::string::npos) << piece << "\nin\n" << written;
  }
  // The single space is the one after the line shape's closing braces. The outline adds nothing to
  // the body.
  ExpectWellFormed(buffer, 2, u" ");
}

TEST(RTFVectorShapesTest, StrayVerticesAreSkippedAndOpenOutlinesClosed) {
  C_RTFDocumentBuffer buffer;
  C_RTFVectorShapeWriter writer(buffer, E_RTFWriterKind::Standard);
  // Two of these outlines open and both are written, although neither receives a closing record.
  // The count of 1000000 is cut to the eight records in the list, which gives "8;8;" in front of
  // the one vertex that was read.
  std::vector<S_PDF_PathSegment> segments = {
      Seg(2, 5, 5, 0, 0, 0, 0),  // no outline open
      Seg(3, 5, 5, 0, 0, 0, 0),
      Seg(1, 0, 0, 10, 10, 0, 0),  // no points: opens nothing
      Seg(2, 6, 6, 0, 0, 0, 0),
      Seg(1, 0, 0, 10, 10, 0, 2),  // opened, then another outline starts before its last vertex
      Seg(2, 1, 1, 0, 0, 0, 0),
      Seg(1, 0, 0, 10, 10, 0, 1000000),  // more points than records: held to the list's length
      Seg(2, 2, 2, 0, 0, 0, 0),          // the list ends with this outline open
  };
  writer.WriteVectorShapes(segments);
  const std::string written = Written(buffer);
  // Vertices that arrive while no outline is open must leave no trace in the output.
  EXPECT_EQ(written.find("(5,5)"), std::string::npos);
  EXPECT_EQ(written.find("(6,6)"), std::string::npos);
  EXPECT_NE(written.find("\\shplid0"), std::string::npos);
  EXPECT_NE(written.find("\\shplid1"), std::string::npos);
  EXPECT_NE(written.find("{\\sv 8;8;(2,2);}}"), std::string::npos) << written;
  ExpectWellFormed(buffer, 2);

  // The freeform numbers go on across lists of one page and start again on the next.
  std::vector<S_PDF_PathSegment> more = {Seg(1, 0, 0, 1, 1, 0, 1), Seg(3, 1, 1, 0, 0, 0, 0)};
  // Two outlines have been written so far, numbered 0 and 1, so the one in this second list gets
  // number 2.
  writer.WriteVectorShapes(more);
  EXPECT_NE(Written(buffer).find("\\shpz2\\shplid2"), std::string::npos);
  writer.BeginPage();
  more = {Seg(1, 0, 0, 1, 1, 0, 1), Seg(3, 1, 1, 0, 0, 0, 0)};
  C_RTFDocumentBuffer next;
  C_RTFVectorShapeWriter nextWriter(next, E_RTFWriterKind::Standard);
  nextWriter.WriteVectorShapes(more);
  EXPECT_NE(Written(next).find("\\shpz0\\shplid0"), std::string::npos);
}

}  // namespace
