#pragma once

// The text half of the renderer: draws every glyph of Tj, TJ, ' and "
// through the font engine and, while the page's layout still collects,
// records one glyph run per glyph; at the end of that drawing the runs go to
// the layout, with the column gutters the occupancy grid finds.

#include "engine/render/PDFRenderer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class C_PDF_Font;
class C_PDF_FontCache;
class C_PDF_LoadedFont;

// One drawn glyph: origin (left end of the baseline) and box in points from
// the top left of the drawn page.
struct S_PDF_GlyphRun {
  uint16_t code = 0;    // the first UTF-16 unit of text
  std::u16string text;  // what the glyph stands for: a ligature's letters, a surrogate pair, ...
  float x = 0;
  float width = 0;  // the glyph's advance along its line
  float y = 0;      // baseline
  float height = 0;
  uint32_t colour = 0;  // ARGB fill colour of the text operation
  const C_PDF_Font* font = nullptr;
  // The direction the line runs in on the drawn page (unit vector, y
  // downwards): (1, 0) for ordinary text.
  float dirX = 1;
  float dirY = 0;
  // A gap after the glyph wider than this (points) separates words.
  float spaceGap = 0;
};

class C_PDF_TextDrawer final : public I_PDF_TextPainter {
 public:
  // fonts (one per document, not owned) loads the fonts the text names.
  explicit C_PDF_TextDrawer(C_PDF_FontCache& fonts) : m_fonts(fonts) {}

  void ShowText(C_PDF_Renderer& renderer, const S_PDF_DrawOp& op) override;
  void HandOver(C_PDF_Renderer& renderer, I_PDF_PageLayout& layout) override;
  void CachesRebuilt() override;

  // The runs collected so far in the current drawing.
  [[nodiscard]] const std::vector<S_PDF_GlyphRun>& Runs() const { return m_runs; }

 private:
  struct S_Setup;
  // The steps of showing text, in the order ShowText takes them. False when
  // the text names no font that loads.
  bool ReadTextState(C_PDF_Renderer& renderer, S_Setup& setup);
  // The device matrix at unit scale, the scale taken out of it, and whether
  // glyphs can be placed at all.
  static void NormaliseMatrix(C_PDF_Renderer& renderer, S_Setup& setup);
  // The line's direction on the page and the gaps that part its words.
  void MeasureLine(const C_PDF_Renderer& renderer, S_Setup& setup);
  // The width of the font's space (em) where a code stands for one, else 0;
  // kept on the font once found.
  double SpaceWidth(const S_Setup& setup);
  double FindSpaceWidth(const S_Setup& setup);
  // The width (em) of a space the text operation shows, in a font of
  // either kind (the font's own width, a quarter of an em without one, for
  // a one-byte font); 0 when it shows none.
  double ShownSpaceWidth(const S_Setup& setup, const S_PDF_DrawOp& op);
  // Whether the glyphs are collected as runs, painted, or both.
  void ChooseOutputs(const C_PDF_Renderer& renderer, S_Setup& setup) const;
  // Puts the normalised matrix into the state and sizes the font for it.
  void PlaceFont(C_PDF_Renderer& renderer, S_Setup& setup);
  void ShowArray(C_PDF_Renderer& renderer, S_Setup& setup, const S_PDF_DrawOp& op);
  void ShowOperand(C_PDF_Renderer& renderer, S_Setup& setup, const S_PDF_DrawOp& op);
  // tracking (em) widens the last glyph's run: letter spacing inside a word.
  void ShowString(C_PDF_Renderer& renderer, S_Setup& setup, std::string_view bytes, double adjustment,
                  double tracking);
  // Moves the text matrix tx along the line (text space, scaled as a
  // glyph's advance is).
  static void Advance(S_Setup& setup, double tx);
  // The advance of a glyph in text space units per unit of font size;
  // lastByte is the code's last byte.
  double GlyphWidth(const S_Setup& setup, uint32_t code, unsigned char lastByte);
  // Records the glyph at text-space origin (trmE, trmF) as a run, unless
  // it lies off the page or stands for no text; last: the string's last
  // glyph; text is scratch space.
  void CollectRun(const S_Setup& setup, uint32_t code, double trmE, double trmF, double advanceEm, double gw,
                  double wordSpace, bool last, std::u16string& text);
  void DrawGlyph(C_PDF_Renderer& renderer, S_Setup& setup, uint32_t code, bool twoByte, int x, int y);

  C_PDF_FontCache& m_fonts;
  std::vector<S_PDF_GlyphRun> m_runs;
  std::vector<uint32_t> m_pixels;  // the coloured glyph being drawn
  int m_type3Depth = 0;            // Type 3 glyph procedures being replayed
};
