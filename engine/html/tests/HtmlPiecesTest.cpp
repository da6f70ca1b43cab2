// The pieces of the HTML page that carry outside values (escaping of text,
// face names and file names) and the vector script of a page's shapes.
#include "engine/html/HtmlEscape.h"
#include "engine/html/HtmlVectorScript.h"
#include "engine/html/HtmlWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The Append functions add to the end of the string they are given, so starting from an empty one
// leaves exactly the escaped form of the input for the tables to compare.
std::string Text(std::string_view in) {
  std::string out;
  AppendHtmlText(out, in);
  return out;
}

std::string Css(std::string_view in) {
  std::string out;
  AppendCssString(out, in);
  return out;
}

std::string Url(std::string_view in) {
  std::string out;
  AppendUrlPath(out, in);
  return out;
}

// Records of one filled outline, in the order the renderer adds them.
std::vector<S_PDF_PathSegment> Outline(const std::vector<std::pair<int, int>>& pointsInPixels, int colourRef) {
  std::vector<S_PDF_PathSegment> records;
  // The head record has kind 1 and holds the number of points in its last field, the field where
  // vertices and lines hold their colour.
  records.push_back({0, 0, 0, 0, 12700, 1, static_cast<int>(pointsInPixels.size())});
  for (size_t k = 0; k < pointsInPixels.size(); ++k) {
    // The last point closes the outline with kind 3, the others have kind 2. A triangle thus gives
    // kinds 1, 2, 2, 3.
    const int kind = k + 1 == pointsInPixels.size() ? 3 : 2;
    // Coordinates are in twentieths of a pixel, so pixel 10 is stored as 200. A vertex uses only
    // the first x and the first y field.
    records.push_back({pointsInPixels[k].first * 20, 0, pointsInPixels[k].second * 20, 0, 12700, kind, colourRef});
  }
  return records;
}

// A line is a single record of kind 0 with both x values before both y values. Its width is in
// EMU, 12700 to the point, so 19050 comes out as a stroke of 1.50.
S_PDF_PathSegment Line(int x1, int y1, int x2, int y2, int lineWidthEmu, int colourRef) {
  return {x1 * 20, x2 * 20, y1 * 20, y2 * 20, lineWidthEmu, 0, colourRef};
}

}  // namespace

// Input that already looks escaped is escaped again, so "&lt;" becomes "&amp;lt;" and is shown as
// it was written. Control bytes other than tab turn into U+FFFD, the bytes EF BF BD, while UTF-8
// letters pass unchanged.
TEST(HtmlEscape, TextAndAttributeValuesStayInert) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a<b", "a&lt;b"},
      {"A & B > C", "A &amp; B &gt; C"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\" onmouseover=\"x", "&quot; onmouseover=&quot;x"},
      {"it's", "it&#39;s"},
      {"&lt;", "&amp;lt;"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"bell\x07\x1B[0m\x7F", "bell\xEF\xBF\xBD\xEF\xBF\xBD[0m\xEF\xBF\xBD"},
      {"tab\tkept", "tab\tkept"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(c.in), c.out) << c.in;
  }
}

TEST(HtmlEscape, HostileFaceNamesCannotLeaveTheirCssString) {
  // The name with a zero byte is built with its length, 8, because a plain C string would end at
  // that byte and the case would test only "nul".
  const std::string hostile[] = {
      "Evil\"</style><script>alert(1)</script>",
      "x;}body{display:none}span{font-family:y",
      "a\\\"b",
      "/* comment",
      "--><img src=x onerror=alert(1)>",
      "line\nbreak\rand\ttab",
      std::string("nul\0byte", 8),
      "\xFF\xFE high bytes",
      "url(javascript:alert(1))",
  };
  for (const std::string& name : hostile) {
    const std::string css = Css(name);
    // Taking the first and last character and the part between them needs both quotes, so a
    // shorter result ends the test here.
    ASSERT_GE(css.size(), 2u);
    EXPECT_EQ(css.front(), '"');
    EXPECT_EQ(css.back(), '"');
    const std::string inside = css.substr(1, css.size() - 2);
    // Nothing that ends the string, the rule, the element or the comment.
    for (const char c : std::string("\"'<>;{}()/*\n\r\t\\")) {
      if (c == '\\') {
        continue;  // the escapes themselves
      }
      EXPECT_EQ(inside.find(c), std::string::npos) << name << " keeps '" << c << "' in " << css;
    }
    // Line breaks, the zero byte and bytes from 0x7F up must have become escapes too, leaving
    // printable ASCII only.
    for (const char c : inside) {
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) << css;
    }
  }
  EXPECT_EQ(Css("My Face-1"), "\"My Face-1\"");
  // An escape is the character's hex code and a space. The space ends the code: without it the
  // letter b, itself a hex digit, would be read as part of it, giving 22b instead of 22.
  EXPECT_EQ(Css("a\"b"), "\"a\\22 b\"");
  EXPECT_EQ(Css("a\\b"), "\"a\\5C b\"");
}

// In these cases a face containing one of the known names is reduced to that bare name, dropping
// the rest such as ",BoldItalic". Another face is kept whole as an escaped CSS string, and the
// generic serif follows as the fallback.
TEST(HtmlEscape, FontFamilies) {
  const struct {
    const char* face;
    const char* family;
  } cases[] = {
      {"Arial,BoldItalic", "Arial,serif"},
      {"TimesNewRoman", "Times,serif"},
      {"CourierNew,Bold", "Courier,serif"},
      {"Times-Arial", "Times,serif"},  // the first of the list wins
      {"Verdana", "\"Verdana\",serif"},
      {"Evil\"</style>", "\"Evil\\22 \\3C \\2F style\\3E \",serif"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CssFontFamily(c.face), c.family) << c.face;
  }
}

// A raw # or ? would end the path and begin a fragment or query, and a raw % would be taken for
// the start of an escape. Slashes stay, as they separate folder and file. Other bytes are encoded
// singly, so é, C3 A9 in UTF-8, becomes %C3%A9.
TEST(HtmlEscape, FileNamesBecomeUrlPaths) {
  EXPECT_EQ(Url("report_files/image001.jpg"), "report_files/image001.jpg");
  EXPECT_EQ(Url("a b#1?x=%_files/image001.jpg"), "a%20b%231%3Fx%3D%25_files/image001.jpg");
  EXPECT_EQ(Url("\"><script>_files/"), "%22%3E%3Cscript%3E_files/");
  EXPECT_EQ(Url("r\xC3\xA9sum\xC3\xA9_files/"), "r%C3%A9sum%C3%A9_files/");
}

// Only the last extension of the file name is dropped: report.v2.html keeps ".v2", and the dot in
// the folder name out.d does not count as an extension. The full path locates the folder on disk,
// the relative one locates it from the page.
TEST(HtmlPicturesFolder, NameComesFromTheResultFile) {
  const struct {
    const char* output;
    const char* full;
    const char* relative;
  } cases[] = {
      {"/out/report.html", "/out/report_files/", "report_files/"},
      {"/out/report.v2.html", "/out/report.v2_files/", "report.v2_files/"},
      {"/out.d/report", "/out.d/report_files/", "report_files/"},
      {"report.html", "report_files/", "report_files/"},
  };
  for (const auto& c : cases) {
    const S_HtmlPicturesFolder folder = HtmlPicturesFolder(c.output);
    EXPECT_EQ(folder.full, c.full) << c.output;
    EXPECT_EQ(folder.relative, c.relative) << c.output;
  }
}

// Width and height count the pixels at both ends: x from 10 to 50 gives 50 - 10 + 1 = 41, and y
// from 20 to 40 gives 21. In the second case the right side is taken at its outermost point, 51,
// so the width is 42.
TEST(HtmlVectorScript, AxisRectangles) {
  const struct {
    std::vector<int> xs;
    std::vector<int> ys;
    bool rectangle;
    int x, y, w, h;
  } cases[] = {
      {{10, 50, 50, 10}, {20, 20, 40, 40}, true, 10, 20, 41, 21},
      {{10, 50, 51, 10, 10}, {20, 21, 40, 40, 20}, true, 10, 20, 42, 21},  // within 1, closing point repeated
      {{10, 50, 30, 10}, {20, 20, 40, 40}, false, 0, 0, 0, 0},             // a point off the sides
      {{10, 50, 50}, {20, 20, 40}, false, 0, 0, 0, 0},                     // three points
      {{10, 50, 50, 10}, {20, 20, 40, 20}, false, 0, 0, 0, 0},             // a corner missing
  };
  for (const auto& c : cases) {
    // The function writes its answer over its arguments, position in the first elements and size
    // in the second, so it works on copies and the table keeps the original points.
    std::vector<int> xs = c.xs;
    std::vector<int> ys = c.ys;
    ASSERT_EQ(IsAxisRectangle(xs, ys), c.rectangle);
    if (c.rectangle) {
      EXPECT_EQ((std::vector<int>{xs[0], ys[0], xs[1], ys[1]}), (std::vector<int>{c.x, c.y, c.w, c.h}));
    } else {
      // A refused outline must come back with its coordinates intact, because they still describe
      // a shape that has to be drawn some other way.
      EXPECT_EQ(xs, c.xs);
    }
  }
}

// Colours hold red in the lowest byte, so 0x123456 is written as #563412. An outline only one
// pixel high, y 10 to 11, is filled as its bounding box, 51 by 2. A straight line becomes a box
// whose length is the plain difference, 200 - 10 = 190, and which starts at the smaller coordinate
// whichever way it was drawn. Zero width still gives one pixel, and x = -5 is moved to 0.
TEST(HtmlVectorScript, ShapesBecomeDrawingCalls) {
  const struct {
    const char* what;
    std::vector<S_PDF_PathSegment> records;
    std::string calls;
  } cases[] = {
      {"rectangle", Outline({{10, 20}, {110, 20}, {110, 70}, {10, 70}}, 0x0000FF),
       "jg.setColor(\"#ff0000\");\r\njg.fillRect(10,20,101,51);\r\njg.paint();\r\n"},
      {"triangle", Outline({{10, 10}, {60, 10}, {35, 50}}, 0x00FF00),
       "jg.setColor(\"#00ff00\");\r\njg.fillPolygon(new Array(10,60,35),new Array(10,10,50));\r\njg.paint();\r\n"},
      {"thin outline", Outline({{10, 10}, {60, 10}, {60, 11}}, 0),
       "jg.setColor(\"#000000\");\r\njg.fillRect(10,10,51,2);\r\njg.paint();\r\n"},
      {"horizontal line", {Line(10, 30, 200, 30, 2 * 12700, 0x123456)},
       "jg.setColor(\"#563412\");\r\njg.fillRect(10,30,190,2);\r\njg.paint();\r\n"},
      {"vertical hairline", {Line(40, 80, 40, 10, 0, 0)},
       "jg.setColor(\"#000000\");\r\njg.fillRect(40,10,1,70);\r\njg.paint();\r\n"},
      {"slanted line", {Line(10, 10, 100, 60, 19050, 0)},
       "jg.setColor(\"#000000\");\r\njg.setStroke(1.50);\r\njg.drawLine(10,10,100,60);\r\njg.paint();\r\n"},
      {"line off the page", {Line(-5, 10, -5, 50, 12700, 0)},
       "jg.setColor(\"#000000\");\r\njg.fillRect(0,10,1,40);\r\njg.paint();\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VectorScript(c.records), "<script type=\"text/javascript\">\r\n" + c.calls + "</script>\r\n") << c.what;
  }
  // No records means no script element at all, not an empty one.
  EXPECT_EQ(VectorScript({}), "");
}

TEST(HtmlVectorScript, DamagedRecordListsStayBalanced) {
  // Vertices without an outline are skipped; an outline cut short by the
  // next shape or the end is drawn with the points it has.
  std::vector<S_PDF_PathSegment> records = {{200, 0, 200, 0, 0, 2, 0}, {200, 0, 200, 0, 0, 3, 0}};
  // Removing the closing vertex leaves a head that announces four points with only three behind
  // it.
  auto square = Outline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0);
  square.pop_back();
  records.insert(records.end(), square.begin(), square.end());
  // This line arrives where the closing vertex was due. It must end the unfinished outline and
  // still be drawn itself.
  records.push_back(Line(0, 50, 100, 50, 12700, 0));
  const std::string script = VectorScript(records);
  // The comparison covers the whole script, so the two stray vertices at pixel 10 must leave no
  // call behind, and the cut outline appears as a polygon of its three points.
  EXPECT_EQ(script,
            "<script type=\"text/javascript\">\r\n"
            "jg.setColor(\"#000000\");\r\njg.fillPolygon(new Array(0,10,10),new Array(0,0,10));\r\njg.paint();\r\n"
            "jg.setColor(\"#000000\");\r\njg.fillRect(0,50,100,1);\r\njg.paint();\r\n"
            "</script>\r\n");
}
