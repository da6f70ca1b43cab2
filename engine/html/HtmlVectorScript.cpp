/*
 * Turns path records into the text of a script element that draws them through "jg". VectorScript
 * walks the records once: a line record is written at once by AppendLine, while outline records
 * gather vertices until the outline ends and AppendPolygon writes it. AppendPolygon asks
 * IsAxisRectangle whether a plain filled rectangle will do, and that call reuses the vertex
 * vectors for its answer, so they are cleared after each outline.
 */
#include "engine/html/HtmlVectorScript.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kLineEnd[] = "\r\n";

// Twips to pixels (one pixel a point), as whole numbers.
int Pixels(int twips) { return twips / 20; }

// A COLORREF (blue, green, red from the high byte down) as "#rrggbb".
void AppendColour(std::string& out, int colourRef) {
  const auto c = static_cast<uint32_t>(colourRef) & 0xFFFFFFu;
  char hex[8];
  std::snprintf(hex, sizeof hex, "%06x", static_cast<unsigned>(c));
  // "%06x" prints blue first, so the outer pairs trade places: 0x0000FF gives "0000ff", then
  // "ff0000", which is red.
  std::swap(hex[0], hex[4]);
  std::swap(hex[1], hex[5]);
  out += "jg.setColor(\"#";
  out += hex;
  out += "\");";
  out += kLineEnd;
}

void AppendInts(std::string& out, const char* call, std::initializer_list<long long> values) {
  out += call;
  out += '(';
  bool first = true;
  for (const long long v : values) {
    if (!first) {
      out += ',';
    }
    first = false;
    out += std::to_string(v);
  }
  out += ");";
  out += kLineEnd;
}

// The line width in whole points, rounded up; a hairline still shows.
int WholePoints(int emu) {
  // Adding 12699 before dividing by 12700 EMU a point rounds up: 12701 gives 2. The sum is 64-bit
  // so a huge width cannot overflow.
  const long long points = (static_cast<long long>(std::max(emu, 0)) + 12699) / 12700;
  return static_cast<int>(std::max(1LL, points));
}

void AppendLine(std::string& out, const S_PDF_PathSegment& s) {
  AppendColour(out, s.colour);
  const int x1 = Pixels(std::max(s.x1, 0));
  const int y1 = Pixels(std::max(s.y1, 0));
  const int x2 = Pixels(std::max(s.x2, 0));
  const int y2 = Pixels(std::max(s.y2, 0));
  const long long dx = std::llabs(static_cast<long long>(x2) - x1);
  const long long dy = std::llabs(static_cast<long long>(y2) - y1);
  // A nearly level or upright line becomes a filled bar, its short side replaced by the line
  // width. From (200,400) to (1200,400) twips at 25400 EMU, the call is fillRect(10,20,50,2).
  if (dx < 2 || dy <= 1) {
    const int thickness = WholePoints(s.lineWidth);
    AppendInts(out, "jg.fillRect",
               {std::min(x1, x2), std::min(y1, y2), dx <= 1 ? thickness : dx, dy <= 1 ? thickness : dy});
  } else {
    char stroke[48];
    std::snprintf(stroke, sizeof stroke, "jg.setStroke(%.2f);", std::max(s.lineWidth, 0) / 12700.0);
    out += stroke;
    out += kLineEnd;
    AppendInts(out, "jg.drawLine", {x1, y1, x2, y2});
  }
}

void AppendPolygon(std::string& out, std::vector<int>& xs, std::vector<int>& ys, int colour) {
  if (xs.empty()) {
    return;
  }
  AppendColour(out, colour);
  const auto [left, right] = std::minmax_element(xs.begin(), xs.end());
  const auto [top, bottom] = std::minmax_element(ys.begin(), ys.end());
  const long long width = static_cast<long long>(*right) - *left;
  const long long height = static_cast<long long>(*bottom) - *top;
  // One to three vertices with almost no extent would fill no area as a polygon; the added 1 keeps
  // them visible, so a single point at (5,7) gives fillRect(5,7,1,1).
  if (xs.size() < 4 && (width < 2 || height <= 1)) {
    AppendInts(out, "jg.fillRect", {*left, *top, width + 1, height + 1});
  } else if (IsAxisRectangle(xs, ys)) {
    // IsAxisRectangle has just overwritten these entries: xs[1] and ys[1] now hold width and
    // height, not a vertex.
    AppendInts(out, "jg.fillRect", {xs[0], ys[0], xs[1], ys[1]});
  } else {
    out += "jg.fillPolygon(new Array(";
    for (size_t k = 0; k < xs.size(); ++k) {
      out += (k == 0 ? "" : ",") + std::to_string(xs[k]);
    }
    out += "),new Array(";
    for (size_t k = 0; k < ys.size(); ++k) {
      out += (k == 0 ? "" : ",") + std::to_string(ys[k]);
    }
    out += "));";
    out += kLineEnd;
  }
  out += "jg.paint();";
  out += kLineEnd;
}

}  // namespace

bool IsAxisRectangle(std::vector<int>& xs, std::vector<int>& ys) {
  if (xs.size() < 4 || xs.size() != ys.size()) {
    return false;
  }
  const int left = *std::min_element(xs.begin(), xs.end());
  const int right = *std::max_element(xs.begin(), xs.end());
  const int top = *std::min_element(ys.begin(), ys.end());
  const int bottom = *std::max_element(ys.begin(), ys.end());
  auto near = [](int a, int b) { return std::llabs(static_cast<long long>(a) - b) <= 1; };
  for (const int cx : {left, right}) {
    for (const int cy : {top, bottom}) {
      bool met = false;
      for (size_t k = 0; k < xs.size() && !met; ++k) {
        met = near(xs[k], cx) && near(ys[k], cy);
      }
      if (!met) {
        return false;
      }
    }
  }
  // Meeting all four corners is not enough: a vertex in the middle of a side or inside the box, as
  // in a notched shape, rules the rectangle out.
  for (size_t k = 0; k < xs.size(); ++k) {
    if (!(near(xs[k], left) || near(xs[k], right)) || !(near(ys[k], top) || near(ys[k], bottom))) {
      return false;
    }
  }
  // The vectors change only after both checks pass, so a refused polygon keeps its vertices for
  // fillPolygon. Corners (0,0) and (10,5) give 0, 0, 11, 6.
  xs[0] = left;
  ys[0] = top;
  xs[1] = static_cast<int>(std::min<long long>(static_cast<long long>(right) - left + 1, INT32_MAX));
  ys[1] = static_cast<int>(std::min<long long>(static_cast<long long>(bottom) - top + 1, INT32_MAX));
  return true;
}

std::string VectorScript(std::span<const S_PDF_PathSegment> records) {
  if (records.empty()) {
    return {};
  }
  std::string out = "<script type=\"text/javascript\">\r\n";
  bool inOutline = false;
  std::vector<int> xs;
  std::vector<int> ys;
  int colour = 0;
  auto closeOutline = [&]() {
    AppendPolygon(out, xs, ys, colour);
    xs.clear();
    ys.clear();
    inOutline = false;
  };
  for (const S_PDF_PathSegment& s : records) {
    if (s.kind == 0) {
      if (inOutline) {
        closeOutline();
      }
      AppendLine(out, s);
      // AppendLine leaves the paint call to its caller, while AppendPolygon writes its own.
      out += "jg.paint();";
      out += kLineEnd;
    } else if (s.kind == 1) {
      if (inOutline) {
        closeOutline();
      }
      inOutline = true;
    } else if (inOutline && (s.kind == 2 || s.kind == 3)) {
      xs.push_back(Pixels(s.x1));
      ys.push_back(Pixels(s.y1));
      // Each vertex replaces the colour, so the outline is filled with that of its last one.
      colour = s.colour;
      if (s.kind == 3) {
        closeOutline();
      }
    }
  }
  if (inOutline) {
    closeOutline();
  }
  out += "</script>\r\n";
  return out;
}
