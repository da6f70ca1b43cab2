#pragma once
// What the renderer hands to the text layout of the page it draws, and the
// page-level marks it records for the writers. The renderer talks to the
// layout only through I_PDF_PageLayout, so the layout analyser plugs in here;
// C_PDF_PageItems is the plain record used until then (and by tests).

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class C_PDF_Font;
class C_PDF_ResourceManager;
class C_PDF_XObject;

// One character or object reported to a layout (positions in points from
// the top left of the drawn page).
struct S_PDF_LayoutChar {
  int code = 0;  // 80 for an image
  double x = 0.0;
  double y = 0.0;  // bottom edge
  double width = 0.0;
  double height = 0.0;
  uint32_t colour = 0;  // text colour (ARGB); 0 for none
  const C_PDF_Font* font = nullptr;
  bool object = false;                   // an image rather than text
  const C_PDF_XObject* image = nullptr;  // an inline image
  std::string name;                      // a named XObject
  uint32_t fillColour = 0;               // the fill colour (ARGB) at the time
  int orientation = 0;                   // 1 flipped, 2 turned, 3 upright
  bool hidden = false;
  bool noSplit = false;       // no number splitting or space insertion
  bool forceNewItem = false;  // starts a new item (a gutter lies left of it)
  // Text of more than one unit (a ligature's letters, a surrogate pair):
  // replaces code, the width shared among its characters.
  std::u16string text;
  // A gap before the next glyph wider than this (points) separates words;
  // 0 leaves the layout's own measure.
  double spaceGap = 0.0;
  // The direction the glyph's line runs in on the drawn page (unit vector,
  // y downwards): (1, 0) for ordinary text.
  double dirX = 1.0;
  double dirY = 0.0;
};

class I_PDF_PageLayout {
 public:
  virtual ~I_PDF_PageLayout() = default;
  // Set once a drawing has collected the page's items: later drawings leave
  // the layout alone.
  [[nodiscard]] virtual bool Collected() const = 0;
  // A collecting drawing starts at this resolution.
  virtual void BeginCollection(double twipsPerPixel) = 0;
  virtual void AddChar(const S_PDF_LayoutChar& item) = 0;
  // The collecting drawing ends: the layout builds its lines and becomes
  // collected.
  virtual void FinishCollection(C_PDF_ResourceManager* manager) = 0;
  // Whether any item that is not hidden is text, and whether any is an object.
  virtual void CountItems(bool& text, bool& object) const = 0;
  // 1 text only, 2 no text, 3 text and objects.
  virtual void SetPageKind(int kind) = 0;
};

// A layout that keeps what it is given.
class C_PDF_PageItems final : public I_PDF_PageLayout {
 public:
  [[nodiscard]] bool Collected() const override { return collected; }
  void BeginCollection(double twips) override { twipsPerPixel = twips; }
  void AddChar(const S_PDF_LayoutChar& item) override { items.push_back(item); }
  void FinishCollection(C_PDF_ResourceManager*) override { collected = true; }
  void CountItems(bool& text, bool& object) const override {
    text = object = false;
    for (const S_PDF_LayoutChar& item : items) {
      if (!item.hidden) {
        (item.object ? object : text) = true;
      }
    }
  }
  void SetPageKind(int kind) override { pageKind = kind; }

  bool collected = false;
  double twipsPerPixel = 0.0;
  int pageKind = 0;
  std::vector<S_PDF_LayoutChar> items;
};

// One record of the vector-graphics export (twips; line width in EMU).
struct S_PDF_PathSegment {
  int x1 = 0;
  int x2 = 0;
  int y1 = 0;
  int y2 = 0;
  int lineWidth = 0;
  int kind = 0;    // 0 line, 1 box of a filled outline, 2 outline vertex, 3 last outline vertex
  int colour = 0;  // COLORREF; the outline's point count for kind 1
};

// What drawing a page leaves for the writers.
struct S_PDF_PageMarks {
  static constexpr size_t kMaxRules = 100;
  // Long thin horizontal rules: one end x, the other end x, y (points,
  // y downwards); emptied at the start of every drawing of the page.
  std::vector<std::array<double, 3>> rules;
  // Newest first; the back is the first record ever added.
  std::deque<S_PDF_PathSegment> pathSegments;
};
