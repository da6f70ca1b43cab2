#include "engine/textdraw/PDFTextDrawer.h"

#include "engine/fonts/PDFFontCache.h"
#include "engine/fonts/PDFToUnicodeMap.h"
#include "engine/fonts/PDFType3Font.h"
#include "engine/layout/TextGrid.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/render/PDFDisplayList.h"
#include "engine/textdraw/PDFType3Procedures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using platform::gdiplus::Matrix;

// A device pixel or whole point; far-off and non-finite values (a broken
// matrix, a huge font size) land far off the page instead of overflowing.
int PixelOf(double value) {
  if (!(std::fabs(value) < 1.0e9)) {
    return value < 0 ? -1000000000 : 1000000000;
  }
  return static_cast<int>(value);
}

// Replays a Type 3 glyph procedure through the renderer.
class C_Type3Replay final : public I_PDF_Type3Painter {
 public:
  explicit C_Type3Replay(C_PDF_Renderer& renderer) : m_renderer(renderer) {}
  void BeginType3Glyph() override {
    m_renderer.SaveState();
    m_renderer.SetDrawingType3Glyph(true);
  }
  void ConcatMatrix(const std::array<double, 6>& m) override {
    S_PDF_DrawOp op(PDF_OP_CONCAT);
    for (int k = 0; k < 6; ++k) {
      op.SetNumber(k + 1, m[static_cast<size_t>(k)]);
    }
    m_renderer.ExecuteOp(op);
  }
  void PlayProcedure(const I_PDF_GlyphProcedure& procedure) override {
    if (const S_PDF_DisplayList* list = C_PDF_Type3Procedures::Operations(procedure)) {
      for (const S_PDF_DrawOp& op : list->ops) {
        m_renderer.ExecuteOp(op);
      }
    }
  }
  void EndType3Glyph() override {
    m_renderer.SetDrawingType3Glyph(false);
    m_renderer.RestoreState();
  }

 private:
  C_PDF_Renderer& m_renderer;
};

// Runs of one line drawn one after another go to the layout in the order
// of their places along the line: an equation's operators drawn after its
// operands land between them, not at the line's end.
void OrderLines(std::vector<S_PDF_GlyphRun>& runs) {
  auto along = [](const S_PDF_GlyphRun& run) { return run.x * run.dirX + run.y * run.dirY; };
  auto across = [](const S_PDF_GlyphRun& run) { return -run.x * run.dirY + run.y * run.dirX; };
  for (size_t start = 0; start < runs.size();) {
    const S_PDF_GlyphRun& first = runs[start];
    const float tolerance = 0.2f * std::fabs(first.height);
    size_t end = start + 1;
    while (end < runs.size() && runs[end].dirX == first.dirX && runs[end].dirY == first.dirY &&
           std::fabs(across(runs[end]) - across(first)) <= tolerance) {
      ++end;
    }
    const auto from = runs.begin() + static_cast<std::ptrdiff_t>(start);
    const auto to = runs.begin() + static_cast<std::ptrdiff_t>(end);
    auto before = [&along](const S_PDF_GlyphRun& a, const S_PDF_GlyphRun& b) { return along(a) < along(b); };
    if (!std::is_sorted(from, to, before)) {
      std::vector<S_PDF_GlyphRun> sorted(from, to);
      std::stable_sort(sorted.begin(), sorted.end(), before);
      // Texts drawn over one another (a form's label over the page's own
      // words) keep their drawing order: ordered, their letters would mix.
      bool overlaps = false;
      for (size_t k = 1; k < sorted.size() && !overlaps; ++k) {
        const S_PDF_GlyphRun& a = sorted[k - 1];
        const S_PDF_GlyphRun& b = sorted[k];
        const float overlap = along(a) + a.width - along(b);
        overlaps = a.text != b.text && overlap > 0.3f * std::min(a.width, b.width);
      }
      if (!overlaps) {
        std::move(sorted.begin(), sorted.end(), from);
      }
    }
    start = end;
  }
}

// A mark drawn over the letter before it, which has no width of its own.
bool IsCombiningMark(char16_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0591 && c <= 0x05C7) || (c >= 0x064B && c <= 0x065F) ||
         c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E);
}

// The string a Tj, ' or " operation shows, as long as the operation says.
std::string_view OperandText(const S_PDF_DrawOp& op) {
  std::string_view bytes = op.Text(op.textSlot);
  const int length = op.Int(op.textSlot);
  if (length >= 0 && static_cast<size_t>(length) < bytes.size()) {
    bytes = bytes.substr(0, static_cast<size_t>(length));
  }
  return bytes;
}

// Whether any string the text operation shows holds what found looks for.
template <typename Found>
bool AnyString(const S_PDF_DrawOp& op, Found found) {
  if (op.opcode == PDF_OP_SHOW_ARRAY) {
    for (const S_PDF_Lex_Object* element = op.array != nullptr ? op.array->first.get() : nullptr; element != nullptr;
         element = element->next.get()) {
      if (element->IsKind(PDF_KIND_STRING) && found(element->Text())) {
        return true;
      }
    }
    return false;
  }
  return op.textSlot != 0 && found(OperandText(op));
}

// Restores the renderer's state when showing a string ends, however it ends.
struct S_StateGuard {
  C_PDF_Renderer& renderer;
  ~S_StateGuard() { renderer.RestoreState(); }
};

}  // namespace

// What stays the same over one text-showing operation.
struct C_PDF_TextDrawer::S_Setup {
  C_PDF_LoadedFont* font = nullptr;
  const C_PDF_Font* record = nullptr;
  double n11 = 1, n12 = 0, n21 = 0, n22 = 1;  // the matrix normalised to unit scale
  double dx = 0, dy = 0;
  double w = 0;  // the matrix entry that carries the scale
  double u = 0;  // the scale removed
  double tfs = 0, th = 1, tc = 0, tw = 0, ts = 0;
  int tr = 0;
  uint32_t colour = 0;
  double toPoints = 1;  // pixels per point x scale
  double maxX = 0, maxY = 0;
  bool twoByte = false;
  bool vertical = false;
  float dirX = 1, dirY = 0;  // the line's direction on the drawn page
  float spaceGap = 0;        // points
  // Character spacing below this (text space) tracks letters apart inside
  // words; from here on it opens a word gap, as a space would.
  double trackingLimit = 0;
  bool type3 = false;
  bool usable = false;  // the matrix places glyphs somewhere
  bool collect = false;
  bool paint = false;
  C_PDF_Renderer::TextMatrix tm{};
};

void C_PDF_TextDrawer::CachesRebuilt() { m_fonts.Clear(); }

void C_PDF_TextDrawer::ShowText(C_PDF_Renderer& renderer, const S_PDF_DrawOp& op) {
  if (!renderer.CollectingText() && !m_runs.empty()) {
    m_runs.clear();  // left by a drawing that ended early
  }
  S_Setup setup;
  if (!ReadTextState(renderer, setup)) {
    return;
  }
  NormaliseMatrix(renderer, setup);
  MeasureLine(renderer, setup);
  if (setup.tc >= setup.trackingLimit) {
    // Words drawn with spaces of their own are parted by them: character
    // spacing below twice a space's advance (the word gaps then stay more
    // than 2.5 times the letters') only tracks the letters apart.
    const double space = ShownSpaceWidth(setup, op);
    const double wordSpacing = 2.0 * (space * std::fabs(setup.tfs) + setup.tw);
    if (space > 0 && setup.tc < wordSpacing) {
      setup.trackingLimit = wordSpacing;
    }
  }
  ChooseOutputs(renderer, setup);
  renderer.SaveState();
  S_StateGuard guard{renderer};
  PlaceFont(renderer, setup);
  if (op.opcode == PDF_OP_SHOW_ARRAY) {
    ShowArray(renderer, setup, op);
  } else if (op.textSlot != 0) {
    ShowOperand(renderer, setup, op);
  }
  renderer.SetTextMatrixTm(setup.tm);
}

bool C_PDF_TextDrawer::ReadTextState(C_PDF_Renderer& renderer, S_Setup& setup) {
  const S_PDF_GraphicsState& state = renderer.State();
  C_PDF_PageSource* page = renderer.PageSource();
  setup.font = m_fonts.GetFont(state.font, page != nullptr ? page->resources : nullptr);
  if (setup.font == nullptr) {
    return false;
  }
  setup.record = state.font;
  setup.tfs = state.fontSize;
  setup.th = state.horizontalScaling;
  setup.tc = state.charSpacing;
  setup.tw = state.wordSpacing;
  setup.ts = state.rise;
  setup.tr = state.renderMode;
  setup.colour = state.fillColor;
  setup.type3 = setup.font->IsType3();
  // A simple font's codes are single bytes whatever its ToUnicode map
  // says; a composite font's come from its encoding.
  setup.twoByte = setup.font->IsComposite();
  setup.vertical = setup.twoByte && setup.font->vertical;
  setup.tm = renderer.TextMatrixTm();
  return true;
}

void C_PDF_TextDrawer::NormaliseMatrix(C_PDF_Renderer& renderer, S_Setup& setup) {
  const auto dm = renderer.State().deviceMatrix;
  const double m11 = dm[0], m12 = dm[1], m21 = dm[3], m22 = dm[4];
  setup.dx = dm[6];
  setup.dy = dm[7];
  const auto& tm = setup.tm;
  const C_PDF_PageSource* page = renderer.PageSource();
  const int rotate = page != nullptr ? page->rotate : 0;
  bool usable = true;
  auto pick = [](double first, double second) { return first != 0 ? first : second; };
  if (rotate == 90 || rotate == -270) {
    const double s = pick(tm[1], tm[0]);
    if (m12 != 0) {
      setup.u = std::fabs(m12 * s);
      setup.w = m12;
      setup.n11 = m11 / m12, setup.n12 = 1, setup.n21 = m21 / m12, setup.n22 = m22 / m12;
    } else {
      setup.u = std::fabs(m11 * s);
      setup.w = m11;
      setup.n11 = 1, setup.n12 = 0, setup.n21 = 0, setup.n22 = m22 < 0 ? -1 : 1;
    }
  } else if (rotate == 270 || rotate == -90) {
    const double s = pick(tm[2], tm[0]);
    if (m12 == 0) {
      setup.u = std::fabs(s * m11);
      setup.w = std::fabs(m11);
      setup.n11 = 1, setup.n12 = 0, setup.n21 = 0, setup.n22 = -1;
    } else if (m21 != 0) {
      setup.u = std::fabs(s * m21);
      setup.w = std::fabs(m21);
      setup.n11 = m11 / m21, setup.n12 = -(m12 / m21), setup.n21 = -1, setup.n22 = m22 / m21;
    } else {
      usable = false;  // no entry carries the scale: nothing can be placed
    }
  } else {
    const double s = pick(tm[0], tm[1]);
    if (m11 == 0) {
      setup.u = std::fabs(s * m12);
      setup.w = m12;
      setup.n11 = 0, setup.n12 = 1, setup.n21 = -1, setup.n22 = 0;
    } else {
      setup.u = std::fabs(s * m11);
      setup.w = m11;
      setup.n11 = 1, setup.n12 = m12 / m11, setup.n21 = m21 / m11, setup.n22 = m22 / m11;
    }
  }
  // The scale is the length of text space's x axis on the device, however
  // the text is turned: one matrix entry alone shrinks diagonal text.
  const double axis = std::hypot(tm[0] * m11 + tm[1] * m21, tm[0] * m12 + tm[1] * m22);
  if (axis > 0 && std::isfinite(axis)) {
    setup.u = axis;
  }
  setup.usable = usable && setup.w != 0 && std::isfinite(setup.n11 + setup.n12 + setup.n21 + setup.n22);
  setup.toPoints = renderer.PixelsPerPoint() * renderer.Scale();
}

void C_PDF_TextDrawer::MeasureLine(const C_PDF_Renderer& renderer, S_Setup& setup) {
  // The line runs along text space's x axis (down its y axis when
  // written vertically), through the normalised matrix onto the page.
  const auto& tm = setup.tm;
  const double a = setup.vertical ? -tm[2] : tm[0];
  const double b = setup.vertical ? -tm[3] : tm[1];
  const double dirX = (setup.n11 * a + setup.n21 * b) * setup.w;
  const double dirY = (setup.n12 * a + setup.n22 * b) * setup.w;
  const double length = std::hypot(dirX, dirY);
  if (length > 0 && std::isfinite(length)) {
    setup.dirX = static_cast<float>(dirX / length);
    setup.dirY = static_cast<float>(dirY / length);
  }
  // Words part at a gap of a tenth of an em, as wide as 0.15 em where the
  // font's own space is wide: producers part words by TJ numbers of an
  // eighth of an em, while kerning inside a word stays below a tenth.
  const double space = SpaceWidth(setup);
  const double em = setup.toPoints > 0 ? setup.u * std::fabs(setup.tfs) / setup.toPoints : 0.0;
  const double along = em * (setup.vertical ? 1.0 : std::fabs(setup.th));
  const double gap = (space > 0 ? std::clamp(0.4 * space, 0.1, 0.15) : 0.1) * along;
  setup.spaceGap = std::isfinite(gap) ? static_cast<float>(gap) : 0.0f;
  setup.trackingLimit = 0.8 * (space > 0 ? space : 0.25) * std::fabs(setup.tfs);
  const double ppp = renderer.PixelsPerPoint();
  setup.maxX = renderer.WidthPx() / ppp;
  setup.maxY = renderer.HeightPx() / ppp;
}

double C_PDF_TextDrawer::SpaceWidth(const S_Setup& setup) {
  if (setup.twoByte) {
    return 0.0;
  }
  double& known = setup.font->spaceWidth;
  if (known < 0.0) {
    known = FindSpaceWidth(setup);
  }
  return known;
}

double C_PDF_TextDrawer::ShownSpaceWidth(const S_Setup& setup, const S_PDF_DrawOp& op) {
  const C_PDF_LoadedFont& font = *setup.font;
  if (!setup.twoByte) {
    const bool shown = AnyString(op, [&font](std::string_view bytes) {
      return std::any_of(bytes.begin(), bytes.end(),
                         [&font](char b) { return font.Unicode(static_cast<unsigned char>(b)) == 32; });
    });
    const double space = SpaceWidth(setup);
    return shown ? (space > 0 ? space : 0.25) : 0.0;
  }
  // A composite font's space is whichever code its text gives as one,
  // as wide as the font says that code is.
  double width = 0.0;
  std::u16string text;
  (void)AnyString(op, [&](std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
      const size_t length = font.CodeLength(bytes, i);
      if (i + length > bytes.size()) {
        break;
      }
      uint32_t code = 0;
      for (size_t k = 0; k < length; ++k) {
        code = (code << 8) | static_cast<unsigned char>(bytes[i + k]);
      }
      i += length;
      text.clear();
      font.AppendText(code, text);
      if (text == u" ") {
        width = GlyphWidth(setup, code, static_cast<unsigned char>(bytes[i - 1]));
        if (width > 0) {
          return true;
        }
      }
    }
    return false;
  });
  return width;
}

double C_PDF_TextDrawer::FindSpaceWidth(const S_Setup& setup) {
  // The font's own space: code 32 when it stands for one, else the code
  // that does (subset fonts number their glyphs as they come). A width no
  // space has (an unused code 32 given an em, or none) is no measure.
  std::u16string text;
  for (int code = 32; code < 256 + 32; ++code) {
    const int byte = code & 0xFF;
    text.clear();
    setup.font->AppendText(static_cast<uint32_t>(byte), text);
    if (text != u" ") {
      continue;
    }
    const double width = setup.type3 ? std::max(setup.font->widths[byte], 0.0) * 0.001
                                     : m_fonts.Engine().GlyphWidth(*setup.font, static_cast<unsigned char>(byte)) * 0.001;
    if (width > 0.1 && width < 0.7) {
      return width;
    }
  }
  return 0.0;
}

void C_PDF_TextDrawer::ChooseOutputs(const C_PDF_Renderer& renderer, S_Setup& setup) const {
  setup.collect = setup.usable && m_type3Depth == 0 && renderer.CollectingText() && setup.toPoints > 0;
  const platform::gdiplus::Graphics* graphics = renderer.Graphics();
  // A drawing onto the renderer's own one-pixel target only collects.
  setup.paint =
      setup.usable && setup.tr != 3 && graphics != nullptr && (graphics->Width() > 1 || graphics->Height() > 1);
}

void C_PDF_TextDrawer::PlaceFont(C_PDF_Renderer& renderer, S_Setup& setup) {
  if (setup.usable) {
    renderer.State().deviceMatrix = {static_cast<float>(setup.n11), static_cast<float>(setup.n12), 0.0f,
                                     static_cast<float>(setup.n21), static_cast<float>(setup.n22), 0.0f,
                                     static_cast<float>(setup.dx),  static_cast<float>(setup.dy),  1.0f};
    renderer.Graphics()->SetTransform(Matrix(static_cast<float>(setup.n11), static_cast<float>(setup.n12),
                                             static_cast<float>(setup.n21), static_cast<float>(setup.n22),
                                             static_cast<float>(setup.dx), static_cast<float>(setup.dy)));
  }
  if (setup.paint && !setup.type3) {
    const double size = std::fabs(setup.tfs * setup.th * setup.u / renderer.PixelsPerPoint());
    setup.paint = std::isfinite(size);
    if (setup.paint) {
      m_fonts.Engine().SetSize(*setup.font, size, PixelOf(renderer.Dpi()));
    }
  }
}

namespace {

// How far a letter's gap may lie from the tracking and still be it.
double TrackingTolerance(double tracking) { return std::max(15.0, 0.1 * tracking); }

// One string of a TJ array with the numbers after it.
struct S_ArrayString {
  const S_PDF_Lex_Object* element = nullptr;
  double adjustment = 0.0;  // thousandths of an em, every number up to the next string
  bool single = false;      // the string shows one glyph
  double gap = 0.0;         // thousandths of an em the numbers open along the line (negative: close)
};

// Letter-spaced text is drawn as one letter a string with about the same
// number after most of them (producers round each gap apart): that number
// tracks the letters apart inside words, not a word gap. Tracked letters
// follow one another: a gap counts where a letter beside it has a gap near
// it, so the point of each abbreviation in "S. 2499, H.R. 243", alone
// before a word gap, tracks nothing. The tracking in thousandths of an em
// (positive), 0 when there is none.
double LetterTracking(const std::vector<S_ArrayString>& strings) {
  auto tracks = [](const S_ArrayString& s) { return s.single && s.gap > 0.0 && s.gap < 400.0; };
  auto besideNear = [&strings, &tracks](size_t k, size_t beside) {
    return beside < strings.size() && tracks(strings[beside]) &&
           std::fabs(strings[beside].gap - strings[k].gap) <= TrackingTolerance(strings[k].gap);
  };
  std::vector<double> gaps;
  int singles = 0;
  for (size_t k = 0; k < strings.size(); ++k) {
    const S_ArrayString& s = strings[k];
    if (s.single && s.gap != 0.0) {
      ++singles;
      if (tracks(s) && ((k > 0 && besideNear(k, k - 1)) || besideNear(k, k + 1))) {
        gaps.push_back(s.gap);
      }
    }
  }
  if (gaps.size() < 3) {
    return 0.0;
  }
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
  const double median = gaps[gaps.size() / 2];
  const auto near = std::count_if(gaps.begin(), gaps.end(),
                                  [median](double gap) { return std::fabs(gap - median) <= TrackingTolerance(median); });
  return near >= 3 && 5 * near >= 3 * singles ? median : 0.0;
}

}  // namespace

void C_PDF_TextDrawer::ShowArray(C_PDF_Renderer& renderer, S_Setup& setup, const S_PDF_DrawOp& op) {
  const S_PDF_Lex_Object* first = op.array != nullptr ? op.array->first.get() : nullptr;
  std::vector<S_ArrayString> strings;
  double lead = 0.0;  // the numbers before the first string
  for (const S_PDF_Lex_Object* element = first; element != nullptr; element = element->next.get()) {
    if (element->IsKind(PDF_KIND_STRING)) {
      const std::string_view bytes = element->Text();
      const size_t length = setup.twoByte ? setup.font->CodeLength(bytes, 0) : 1;
      strings.push_back({element, 0.0, !bytes.empty() && length == bytes.size()});
    } else if (element->IsKind(PDF_KIND_NUMBER)) {
      // Every number up to the next string moves the text, also one after
      // a stray operator.
      (strings.empty() ? lead : strings.back().adjustment) += element->GetNumber();
    }
  }
  // A number is taken off the text position: a positive one moves the text
  // left when written across, down the column when written down. A gap that
  // opens the array parts its text from what stands before.
  if (lead != 0.0 && std::isfinite(lead)) {
    const double move = -lead * 0.001 * setup.tfs;
    Advance(setup, setup.vertical ? move : move * setup.th);
  }
  for (S_ArrayString& s : strings) {
    if (!std::isfinite(s.adjustment)) {
      s.adjustment = 0.0;
    }
    s.gap = setup.vertical ? s.adjustment : -s.adjustment;
  }
  const double tracking = LetterTracking(strings);
  for (const S_ArrayString& s : strings) {
    const bool tracked = tracking > 0 && s.single && std::fabs(s.gap - tracking) <= TrackingTolerance(tracking);
    ShowString(renderer, setup, s.element->Text(), s.adjustment, tracked ? s.gap * 0.001 : 0.0);
  }
}

void C_PDF_TextDrawer::ShowOperand(C_PDF_Renderer& renderer, S_Setup& setup, const S_PDF_DrawOp& op) {
  ShowString(renderer, setup, OperandText(op), 0.0, 0.0);
}

void C_PDF_TextDrawer::ShowString(C_PDF_Renderer& renderer, S_Setup& setup, std::string_view bytes, double adjustment,
                                  double tracking) {
  const C_PDF_LoadedFont& font = *setup.font;
  auto& tm = setup.tm;
  const size_t n = bytes.size();
  size_t i = 0;
  std::u16string text;
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    uint32_t code = b;
    size_t codeLength = 1;
    if (setup.twoByte) {
      codeLength = font.CodeLength(bytes, i);
      if (i + codeLength > n) {
        break;  // part of a code shows nothing
      }
      code = 0;
      for (size_t k = 0; k < codeLength; ++k) {
        code = (code << 8) | static_cast<unsigned char>(bytes[i + k]);
      }
      b = static_cast<unsigned char>(bytes[i + codeLength - 1]);
      i += codeLength;
    } else {
      if (b == 0 && font.toUnicode == nullptr) {
        ++i;
        continue;
      }
      ++i;
    }
    const bool last = i >= n;

    const double trmE = tm[2] * setup.ts + tm[4];
    const double trmF = tm[3] * setup.ts + tm[5];
    if (setup.paint) {
      DrawGlyph(renderer, setup, code, setup.twoByte, PixelOf(setup.w * trmE), PixelOf(setup.w * trmF));
    }

    const double gw = GlyphWidth(setup, code, b);
    // Word spacing widens the single-byte space: in a composite font a code
    // of two bytes that ends in 32 is some other glyph.
    const bool space = setup.twoByte ? codeLength == 1 && code == 32 : font.Unicode(b) == 32;
    const double wordSpace = space ? setup.tw : 0.0;
    // Written vertically, a glyph advances one em down the line, and a
    // text array's number lengthens that step as it shortens a step across.
    const double advanceEm = setup.vertical ? 1.0 : gw;
    const double shown = last ? advanceEm + (setup.vertical ? adjustment : -adjustment) * 0.001 : advanceEm;
    const double tx = setup.vertical ? -(shown * setup.tfs + setup.tc + wordSpace)
                                     : (shown * setup.tfs + setup.tc + wordSpace) * setup.th;

    if (setup.collect) {
      CollectRun(setup, code, trmE, trmF, last ? advanceEm + tracking : advanceEm, gw, wordSpace, last, text);
    }
    Advance(setup, tx);
  }
}

void C_PDF_TextDrawer::Advance(S_Setup& setup, double tx) {
  auto& tm = setup.tm;
  if (setup.vertical) {
    tm[4] = tx * tm[2] + tm[4];
    tm[5] = tx * tm[3] + tm[5];
  } else {
    tm[4] = tx * tm[0] + tm[4];
    tm[5] = tx * tm[1] + tm[5];
  }
}

double C_PDF_TextDrawer::GlyphWidth(const S_Setup& setup, uint32_t code, unsigned char lastByte) {
  const C_PDF_LoadedFont& font = *setup.font;
  if (setup.type3) {
    // Loading made the widths thousandths of text space, FontMatrix and all.
    return std::max(font.widths[lastByte], 0.0) * 0.001;
  }
  if (setup.twoByte) {
    const uint32_t cid = font.Cid(code);
    return (font.twoByteWidths.empty() ? kPDFDefaultCompositeWidth
                                       : font.twoByteWidths[static_cast<size_t>(cid & 0xFFFF)]) *
           0.001;
  }
  return m_fonts.Engine().GlyphWidth(*setup.font, lastByte) * 0.001;
}

void C_PDF_TextDrawer::CollectRun(const S_Setup& setup, uint32_t code, double trmE, double trmF, double advanceEm,
                                  double gw, double wordSpace, bool last, std::u16string& text) {
  text.clear();
  setup.font->AppendText(code, text);
  const double x = ((setup.n11 * trmE + setup.n21 * trmF) * setup.w + setup.dx) / setup.toPoints;
  const double y = ((setup.n12 * trmE + setup.n22 * trmF) * setup.w + setup.dy) / setup.toPoints;
  // The glyph's box reaches as far as its advance: character spacing
  // tracks letters apart without parting the word, unless it is as wide
  // as a space (some producers draw "x, y" as "x," and "y" apart by it).
  const double tracking = std::fabs(setup.tc) < setup.trackingLimit ? setup.tc : 0.0;
  const double advance = advanceEm * setup.tfs + tracking + wordSpace;
  const double along = setup.vertical ? 1.0 : std::fabs(setup.th);
  const double shownWidth = std::max(0.0, setup.u * advance * along / setup.toPoints);
  // Negative spacing draws the string's next glyph over the end of this
  // one; its last glyph still reaches where it really ends, where the
  // producer may go on with the rest of the word.
  double width = last && tracking < 0 ? std::max(0.0, setup.u * (advance - tracking) * along / setup.toPoints)
                                      : shownWidth;
  if (width < 0.01 * setup.u * std::fabs(setup.tfs) / setup.toPoints && !setup.type3 && !text.empty() &&
      !IsCombiningMark(text[0]) && text[0] != u' ') {
    // A glyph declared about 0 wide still covers its box: the width the
    // layout judges it by.
    width = std::max(width, setup.u * m_fonts.Engine().GlyphBoxWidth(*setup.font, code, setup.twoByte) * 0.001 *
                                std::fabs(setup.tfs) * along / setup.toPoints);
  }
  const double height = setup.type3 ? setup.u * std::fabs(gw * setup.tfs) / setup.toPoints
                                    : setup.u * std::fabs(setup.tfs) / setup.toPoints;
  // A space drawn narrower than half its own glyph only kerns the letters
  // around it (some producers draw "PA T" with a negative word spacing
  // for "PAT"): it parts no words.
  const bool kerningSpace =
      text == u" " && shownWidth < 0.5 * setup.u * std::fabs(gw * setup.tfs) * along / setup.toPoints;
  // A glyph whose origin lies just left of the page still shows on it from
  // the page's edge on; one wholly off the page shows nothing.
  const bool reachesOnto = x < 0 && setup.dirX > 0.999f && x + width > 0;
  if (!text.empty() && !kerningSpace && (x >= 0 || reachesOnto) && x <= setup.maxX && y >= 0 && y <= setup.maxY) {
    S_PDF_GlyphRun& run = m_runs.emplace_back();
    run.code = text[0];
    run.text = text;
    run.x = static_cast<float>(std::max(x, 0.0));
    run.width = static_cast<float>(reachesOnto ? x + width : width);
    run.y = static_cast<float>(y);
    run.height = static_cast<float>(height);
    run.colour = setup.colour;
    run.font = setup.record;
    run.dirX = setup.dirX;
    run.dirY = setup.dirY;
    run.spaceGap = setup.spaceGap;
  }
}

void C_PDF_TextDrawer::DrawGlyph(C_PDF_Renderer& renderer, S_Setup& setup, uint32_t code, bool twoByte, int x, int y) {
  C_PDF_FontEngine& engine = m_fonts.Engine();
  if (setup.type3) {
    // Text inside a glyph procedure is drawn, not collected: the glyph's
    // own run stands for it.
    struct S_Depth {
      int& depth;
      explicit S_Depth(int& d) : depth(d) { ++depth; }
      ~S_Depth() { --depth; }
    } nested(m_type3Depth);
    C_Type3Replay replay(renderer);
    (void)engine.DrawType3Glyph(*setup.font, static_cast<unsigned char>(code & 0xFF), x, y, renderer.Scale(),
                                renderer.PixelsPerPoint(), replay);
    return;
  }
  const S_PDF_GlyphBitmap* glyph = engine.Glyph(*setup.font, code, twoByte);
  if (glyph == nullptr || glyph->Empty()) {
    return;
  }
  platform::gdiplus::Graphics& graphics = *renderer.Graphics();
  const Matrix world = graphics.GetTransform();
  platform::gdiplus::PointF origin{static_cast<float>(x), static_cast<float>(y)};
  origin = world.Transform(origin);

  const size_t pixels = static_cast<size_t>(glyph->width) * static_cast<size_t>(glyph->rows);
  m_pixels.resize(pixels);
  const uint32_t rgb = setup.colour & 0x00FFFFFFu;
  const uint32_t alpha = setup.colour >> 24;
  for (size_t k = 0; k < pixels; ++k) {
    m_pixels[k] = ((glyph->coverage[k] * alpha / 255u) << 24) | rgb;
  }
  platform::gdiplus::Bitmap bitmap(glyph->width, glyph->rows, glyph->width * 4,
                                   platform::gdiplus::PixelFormat::Format32bppARGB,
                                   reinterpret_cast<uint8_t*>(m_pixels.data()));
  // Bitmap rows run downwards while glyph space runs upwards.
  graphics.SetTransform(Matrix(static_cast<float>(setup.n11), static_cast<float>(setup.n12),
                               static_cast<float>(-setup.n21), static_cast<float>(-setup.n22), origin.x, origin.y));
  (void)graphics.DrawImage(bitmap,
                           {static_cast<float>(glyph->left), static_cast<float>(-glyph->top),
                            static_cast<float>(glyph->width), static_cast<float>(glyph->rows)},
                           {0, 0, static_cast<float>(glyph->width), static_cast<float>(glyph->rows)});
  graphics.SetTransform(world);
}

void C_PDF_TextDrawer::HandOver(C_PDF_Renderer& renderer, I_PDF_PageLayout& layout) {
  const C_PDF_PageSource* page = renderer.PageSource();
  int width = page != nullptr ? page->width : 0;
  int height = page != nullptr ? page->height : 0;
  if (page != nullptr && page->rotate % 180 != 0) {
    std::swap(width, height);
  }
  OrderLines(m_runs);
  CTextGrid grid(width, height);
  CTurnedGrids turned(width, height);
  for (const S_PDF_GlyphRun& run : m_runs) {
    grid.MarkRun(run.code, PixelOf(run.x), PixelOf(run.y), PixelOf(run.width), 2);
    turned.MarkRun(run.code, run.x, run.y, run.width, run.dirX, run.dirY);
  }
  grid.FindGaps();
  turned.FindGaps();
  S_PDF_LayoutChar item;
  for (const S_PDF_GlyphRun& run : m_runs) {
    item.code = run.code;
    if (run.text.size() > 1) {
      item.text = run.text;
    } else {
      item.text.clear();
    }
    item.x = run.x;
    item.y = run.y;
    item.width = run.width;
    item.height = run.height;
    item.colour = run.colour;
    item.font = run.font;
    item.spaceGap = run.spaceGap;
    item.dirX = run.dirX;
    item.dirY = run.dirY;
    item.forceNewItem = CTurnedGrids::IsTurned(run.dirX, run.dirY)
                            ? turned.HasGapAbove(run.code, run.x, run.y, run.dirX, run.dirY)
                            : grid.HasGapAbove(PixelOf(run.x), PixelOf(run.y), run.code);
    layout.AddChar(item);
  }
  m_runs.clear();
}
