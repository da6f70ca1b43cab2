/*
 * Executes a page's display list against a graphics object over the caller's bitmap, while
 * reporting images and text to the page's layout and recording rules and vector outlines for the
 * writers. DrawPage runs BeginPage, then ExecuteOp for each operation, then EndPage. ExecuteOp
 * offers an operation to the text, path and colour handlers before it deals with state, Forms and
 * images itself, and a Form's operations go through it again under the same limit. The graphics
 * state and the graphics object both hold the current transform, which ConcatMatrix and
 * RestoreState keep in step. MarkTokens runs drawings without a bitmap to fill layouts that are
 * not yet collected.
 */
#include "engine/render/PDFRenderer.h"

#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/reader/PDFWorkBudget.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFDisplayList.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/render/PDFResources.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// While set, images are painted even in a drawing that asks to skip them.
bool g_bImagesToBackground = false;
// While set, fills and strokes of a page become path records instead of being painted.
bool g_bVectorGraphicsExport = false;

using platform::gdiplus::FillMode;
using platform::gdiplus::GraphicsPath;
using platform::gdiplus::LineCap;
using platform::gdiplus::LineJoin;
using platform::gdiplus::Matrix;
using platform::gdiplus::PointF;
using platform::gdiplus::RectF;

namespace {

// Callers count operand slots from 1, so the three points of a full curve start at slots 1, 3 and
// 5.
PointF Point(const S_PDF_DrawOp& op, int slot) {
  return {static_cast<float>(op.Number(slot)), static_cast<float>(op.Number(slot + 1))};
}

// A cap number from the file other than 1 or 2 falls back to flat; JoinOf treats unknown joins the
// same way, as miter.
LineCap CapOf(int cap) { return cap == 1 ? LineCap::Round : cap == 2 ? LineCap::Square : LineCap::Flat; }

LineJoin JoinOf(int join) { return join == 1 ? LineJoin::Round : join == 2 ? LineJoin::Bevel : LineJoin::Miter; }

// Truncation of a value from a file that may lie outside int.
int TruncatedInt(double v) {
  // The negated range test also catches NaN. Converting such a value to int would be undefined
  // behaviour, so it becomes 0 instead.
  if (!(v > -2147483648.0 && v < 2147483648.0)) {
    return 0;
  }
  return static_cast<int>(v);
}

// Marks returns a reference, so a page that was never drawn needs an empty record that outlives
// the call.
const S_PDF_PageMarks kNoMarks;

// Counts four bytes per pixel, so 1000 x 500 is 2,000,000. The product starts as int64_t to keep
// large sizes from overflowing, and null costs nothing, which lets the cache accounting pass empty
// slots.
int64_t BitmapBytes(const C_PDF_ImageBitmap* bitmap) {
  if (bitmap == nullptr) {
    return 0;
  }
  auto& b = const_cast<C_PDF_ImageBitmap*>(bitmap)->Bitmap();
  return int64_t{b.Width()} * b.Height() * 4;
}

// The vector records keep Windows colours (red in the low byte).
int ColourRefOf(uint32_t argb) {
  // Alpha is dropped and red and blue change places: 0xFF112233 becomes 0x00332211.
  return static_cast<int>(((argb >> 16) & 0xFFu) | (argb & 0xFF00u) | ((argb & 0xFFu) << 16));
}

}  // namespace

// A null document is accepted and leaves the manager null as well, so code that uses either must
// test it first.
C_PDF_Renderer::C_PDF_Renderer(C_PDF_Creator* creator, C_PDF_Document* document,
                               std::vector<S_PDF_PageChoice> selection, bool glyphOutlineExport)
    : m_creator(creator),
      m_document(document),
      m_manager(document != nullptr ? ResourceManagerOf(*document) : nullptr),
      m_selection(std::move(selection)),
      m_glyphOutlineExport(glyphOutlineExport) {}

C_PDF_Renderer::~C_PDF_Renderer() = default;

// Null for a page not drawn yet, and also for one whose layout came from the provider, because
// only the fallback in DrawPage fills this map.
C_PDF_PageItems* C_PDF_Renderer::PageItems(int page) const {
  const auto found = m_pageItems.find(page);
  return found == m_pageItems.end() ? nullptr : found->second.get();
}

const S_PDF_PageMarks& C_PDF_Renderer::Marks(int page) const {
  const auto found = m_marks.find(page);
  return found == m_marks.end() ? kNoMarks : found->second;
}

// Slots can be empty when a bitmap could not be made or did not fit the budget, so the size of the
// vector is not the answer.
size_t C_PDF_Renderer::CachedBitmaps() const {
  return static_cast<size_t>(
      std::count_if(m_imageCache.begin(), m_imageCache.end(), [](const auto& slot) { return slot != nullptr; }));
}

// Slots, byte count and next index are reset together; a stale byte count would shrink the budget
// for later images.
void C_PDF_Renderer::EmptyImageCache() {
  m_imageCache.clear();
  m_imageCacheBytes = 0;
  m_nextImage = 0;
}

// The height of the page as displayed: with a rotation of 90 or 270 the remainder is 90, and the
// unrotated width is the height.
double C_PDF_Renderer::BoxHeight() const {
  if (m_page == nullptr) {
    return 0.0;
  }
  return m_page->rotate % 180 == 0 ? m_page->height : m_page->width;
}

Matrix C_PDF_Renderer::StateMatrix() const {
  // The state keeps a 3 x 3 matrix row by row. Elements 2, 5 and 8 are the constant column 0, 0, 1
  // and are left out.
  const auto& m = m_state->deviceMatrix;
  return Matrix(m[0], m[1], m[3], m[4], m[6], m[7]);
}

// Takes page, scale and pixel sizes from the members, so BeginPage must have set those before it
// asks for the first state.
std::unique_ptr<S_PDF_GraphicsState> C_PDF_Renderer::NewState() const {
  auto state = std::make_unique<S_PDF_GraphicsState>(m_page, m_scale, m_heightPx, m_widthPx, m_pixelsPerPoint);
  if (m_manager != nullptr) {
    // The document's gray outlives every state, so copies never point
    // into a state that is gone.
    state->strokeSpace = m_manager->Gray();
    state->fillSpace = m_manager->Gray();
  }
  return state;
}

void C_PDF_Renderer::DrawPage(int page, bool reduceImages, platform::gdiplus::Bitmap* target, double dpi,
                              double twipsPerPixel, double heightPx, double widthPx, double scale, bool skipText,
                              bool skipImages, bool noPaint) {
  m_skipText = skipText;
  m_skipImages = skipImages;
  m_noPaint = noPaint;
  // The graphics object holds the caller's bitmap: it goes whatever ends the drawing.
  struct S_EndGraphics {
    C_PDF_Renderer& renderer;
    // After a normal end EndPage has already released these. The destructor matters when an
    // operation throws, for instance on passing the operation limit.
    ~S_EndGraphics() {
      renderer.m_stack.clear();
      renderer.m_graphics.reset();
      renderer.m_path.reset();
    }
  } endGraphics{*this};
  BeginPage(page, reduceImages, target, dpi, twipsPerPixel, heightPx, widthPx, scale);
  m_pageMarks->rules.clear();
  S_PDF_DisplayList* list = m_creator != nullptr ? m_creator->GetDisplayList(page) : nullptr;
  if (list != nullptr) {
    // The provider's layout comes first. Without one, the page's own record is used; it stays in
    // the map, so a second drawing of the page finds it collected and does not add its items
    // twice.
    m_layout = m_layoutProvider ? m_layoutProvider(*list) : nullptr;
    if (m_layout == nullptr) {
      auto& own = m_pageItems[page];
      if (!own) {
        own = std::make_unique<C_PDF_PageItems>();
      }
      m_layout = own.get();
    }
    if (!m_layout->Collected()) {
      m_layout->BeginCollection(twipsPerPixel);
    }
    // Forms and glyph procedures may repeat operations without end: one
    // drawing executes a bounded multiple of what the page holds.
    m_drawnOps = 0;
    // Without a document there is no budget to read, and the count is in effect unlimited.
    m_drawnOpsLimit = std::numeric_limits<int64_t>::max();
    if (m_document != nullptr) {
      const S_PDF_WorkLimits& limits = m_document->Budget().Limits();
      // The allowance grows with the length of the page's list, and the floor leaves a page of few
      // operations room for a long Form.
      m_drawnOpsLimit = limits.drawnOpsFloor + S_PDF_WorkLimits::kDrawRepeats * static_cast<int64_t>(list->ops.size());
    }
    for (const S_PDF_DrawOp& op : list->ops) {
      ExecuteOp(op);
    }
  }
  // The layout must be finished before its items are counted for the page kind; m_layout stays set
  // after EndPage for that purpose.
  EndPage();
  SetPageKind();
}

// Drops a page's display list once it is written, except when the layout inside it is the one
// m_layout still points to, since releasing it could leave that pointer dangling. A page with no
// cached list needs nothing.
void C_PDF_Renderer::ReleaseWrittenPage(int page) {
  if (m_creator == nullptr) {
    return;
  }
  const S_PDF_DisplayList* list = m_creator->CachedList(page);
  if (list == nullptr || (list->layout != nullptr && list->layout.get() == m_layout)) {
    return;
  }
  m_creator->ReleaseDisplayList(page);
}

// Releases the page at the end of a scope. The renderer goes first because it can keep a list
// whose layout is in use, which the creator alone is not asked to check; a page number of 0 or
// less disables the release.
S_PDF_PageRelease::~S_PDF_PageRelease() {
  if (page <= 0) {
    return;
  }
  if (renderer != nullptr) {
    renderer->ReleaseWrittenPage(page);
  } else if (creator != nullptr) {
    creator->ReleaseDisplayList(page);
  }
}

void C_PDF_Renderer::SetPageKind() {
  if (m_layout == nullptr) {
    return;
  }
  bool text = false;
  bool object = false;
  m_layout->CountItems(text, object);
  // A page without any visible item counts as kind 2, just like one that holds objects only.
  m_layout->SetPageKind(!text ? 2 : object ? 3 : 1);
}

void C_PDF_Renderer::BeginPage(int page, bool reduceImages, platform::gdiplus::Bitmap* target, double dpi,
                               double twipsPerPixel, double heightPx, double widthPx, double scale) {
  // Seeding alike for every page makes whatever std::rand yields during a drawing the same each
  // time the page is drawn.
  std::srand(22345);
  // Cache slots are numbered by the order of images on one page, and their bitmaps are made
  // reduced or full. A change of either makes the whole cache useless.
  if (page != m_cachePage || reduceImages != m_cacheReduced) {
    EmptyImageCache();
    m_cachePage = page;
  }
  // Counting restarts at each drawing, so a repeated drawing of the same page meets its images in
  // the same slots.
  m_nextImage = 0;
  m_cacheReduced = reduceImages;

  // Without a target the operations still need a graphics object, because transform and clip are
  // read back from it.
  m_graphics = target != nullptr ? std::make_unique<platform::gdiplus::Graphics>(*target)
                                 : std::make_unique<platform::gdiplus::Graphics>();
  m_graphics->SetSmoothingMode(platform::gdiplus::SmoothingMode::HighQuality);
  m_graphics->SetInterpolationMode(platform::gdiplus::InterpolationMode::HighQuality);
  m_graphics->SetCompositingMode(platform::gdiplus::CompositingMode::SourceOver);
  m_path = std::make_unique<GraphicsPath>(FillMode::Alternate);

  m_dpi = dpi;
  m_twipsPerPixel = twipsPerPixel;
  // A point is 20 twips, so 15 twips per pixel give 1.333 pixels per point.
  m_pixelsPerPoint = 20.0 / twipsPerPixel;
  m_heightPx = heightPx;
  m_widthPx = widthPx;
  m_scale = scale;
  m_pendingClip = false;
  m_pendingClipEvenOdd = false;
  m_formDepth = 0;
  m_unsavedStates = 0;
  m_stackFloor = 0;
  m_loggedNoFont = false;
  m_tm = m_tlm = {1, 0, 0, 1, 0, 0};
  m_pageNumber = page;
  m_layout = nullptr;
  m_pageMarks = &m_marks[page];

  // Must precede NewState below, which builds the state from m_page.
  m_page = m_document != nullptr ? m_document->GetPageWithResources(page, false) : nullptr;

  const RectF painted{0, 0, static_cast<float>(TruncatedInt(widthPx * scale)),
                      static_cast<float>(TruncatedInt(heightPx * scale))};
  // The white ground and the first clip are given in pixels, so both are set while the transform
  // is the identity; the page's own transform follows last.
  m_graphics->ResetTransform();
  m_graphics->FillRectangle({0xFFFFFFFFu}, painted);

  // Nothing saved on an earlier page reaches this one.
  m_stack.clear();
  m_state = NewState();
  m_state->clipInfinite = false;
  platform::gdiplus::Region clip;
  clip.Intersect(painted);
  m_graphics->SetClip(clip);
  m_graphics->SetTransform(StateMatrix());
}

void C_PDF_Renderer::EndPage() {
  if (m_layout != nullptr && !m_layout->Collected()) {
    // The painter hands over before FinishCollection, because a finished layout counts as
    // collected and is left alone from then on.
    if (m_textPainter != nullptr) {
      m_textPainter->HandOver(*this, *m_layout);
    }
    m_layout->FinishCollection(m_manager);
  }
  // A true result drops this renderer's bitmaps too and tells the text painter, whose own caches
  // may rest on what the manager held.
  if (m_manager != nullptr && m_manager->CheckMemory(false)) {
    EmptyImageCache();
    if (m_textPainter != nullptr) {
      m_textPainter->CachesRebuilt();
    }
  }
  // Saved states may name fonts and spaces of caches that go with the
  // document; none outlives its drawing.
  m_stack.clear();
  m_graphics.reset();
  m_path.reset();
}

// Collects the layouts of selected pages without painting. Given a list, it handles that list's
// page alone; given null, it goes through the whole selection. Pages already collected are passed
// over, so repeated calls cost little.
void C_PDF_Renderer::MarkTokens(S_PDF_DisplayList* list) {
  // DrawPage overwrites these members, and they are put back after the loop so the caller finds
  // the page, layout and marks it was working with.
  C_PDF_PageSource* const savedPage = m_page;
  I_PDF_PageLayout* const savedLayout = m_layout;
  const double savedScale = m_scale;
  const int savedNumber = m_pageNumber;
  S_PDF_PageMarks* const savedMarks = m_pageMarks;
  const double dpi = m_dpi;
  // Taken from the latest drawing. The page sizes below are divided by it, so it must not be zero.
  const double twips = m_twipsPerPixel;
  for (const S_PDF_PageChoice& choice : m_selection) {
    if (list != nullptr && choice.page != list->page) {
      continue;
    }
    S_PDF_DisplayList* pageList = list != nullptr        ? list
                                  : m_creator != nullptr ? m_creator->GetDisplayList(choice.page)
                                                         : nullptr;
    if (!choice.selected || pageList == nullptr) {
      continue;
    }
    I_PDF_PageLayout* layout = m_layoutProvider ? m_layoutProvider(*pageList) : PageItems(choice.page);
    if (layout != nullptr && layout->Collected()) {
      continue;
    }
    C_PDF_PageSource* source = m_document != nullptr ? m_document->GetPage(choice.page, false) : nullptr;
    if (source == nullptr) {
      continue;
    }
    // A height of 792 points at 15 twips per pixel gives 792 x 20 / 15 = 1056 pixels; a quarter
    // turn then swaps height and width.
    double heightPx = source->height * 20.0 / twips;
    double widthPx = source->width * 20.0 / twips;
    if (source->rotate % 180 != 0) {
      std::swap(heightPx, widthPx);
    }
    // Text is run in full, images are reported but not painted, and painted paths only yield
    // rules. No bitmap is passed, so the tiny scale costs no detail; reported positions are
    // divided by the scale again.
    DrawPage(choice.page, true, nullptr, dpi, twips, heightPx, widthPx, 0.01, false, true, true);
  }
  m_page = savedPage;
  m_layout = savedLayout;
  m_scale = savedScale;
  m_pageNumber = savedNumber;
  m_pageMarks = savedMarks;
}

void C_PDF_Renderer::SaveState() {
  // Unmatched saves would copy the state and clip without end; past the
  // budget they are counted, not kept, and their restores change nothing.
  if (m_document != nullptr && m_stack.size() >= static_cast<size_t>(m_document->Budget().Limits().savedStates)) {
    if (m_unsavedStates++ == 0 && !m_loggedDeepStates) {
      m_loggedDeepStates = true;
      WriteEngineError("Warning: page " + std::to_string(m_pageNumber) + " saves the graphics state more than " +
                       std::to_string(m_stack.size()) + " times without restoring it; deeper saves are not kept");
    }
    return;
  }
  // The copy goes on the stack and the current state carries on. RestoreState later makes the copy
  // current, so a field added to the state must be copied here too, or it returns with its initial
  // value after a restore.
  auto copy = NewState();
  const S_PDF_GraphicsState& s = *m_state;
  copy->deviceMatrix = s.deviceMatrix;
  copy->clipInfinite = s.clipInfinite;
  copy->charSpacing = s.charSpacing;
  copy->wordSpacing = s.wordSpacing;
  copy->horizontalScaling = s.horizontalScaling;
  copy->leading = s.leading;
  copy->font = s.font;
  copy->fontSize = s.fontSize;
  copy->renderMode = s.renderMode;
  copy->rise = s.rise;
  // A state's own gray belongs to that state. A pointer to it is redirected to the copy's gray, or
  // it would dangle once the original state is destroyed; any other space is shared as it is.
  copy->strokeSpace = s.strokeSpace == s.gray.get() ? copy->gray.get() : s.strokeSpace;
  copy->fillSpace = s.fillSpace == s.gray.get() ? copy->gray.get() : s.fillSpace;
  copy->strokeColor = s.strokeColor;
  copy->fillColor = s.fillColor;
  copy->lineWidth = s.lineWidth;
  copy->lineCap = s.lineCap;
  copy->lineJoin = s.lineJoin;
  copy->miterLimit = s.miterLimit;
  // The clip lives in the graphics object rather than in the state, so it is saved beside it.
  m_stack.push_back({std::move(copy), m_graphics->GetClip()});
}

void C_PDF_Renderer::RestoreState() {
  // Saves that were only counted are the innermost ones, so their restores come first. With room
  // for two states, a third save raises the counter and the next restore merely lowers it.
  if (m_unsavedStates > 0) {
    --m_unsavedStates;
    return;
  }
  // An unmatched Q changes nothing: the page goes on in the current state;
  // inside a Form it never reaches the states saved outside it.
  if (m_stack.size() <= m_stackFloor) {
    return;
  }
  S_SavedState saved = std::move(m_stack.back());
  m_stack.pop_back();
  m_state = std::move(saved.state);
  // Replacing the state does not touch the graphics object, so transform and clip are both set
  // again.
  m_graphics->SetTransform(StateMatrix());
  m_graphics->SetClip(saved.clip);
}

void C_PDF_Renderer::ConcatMatrix(const std::array<double, 6>& m) {
  const Matrix operand(static_cast<float>(m[0]), static_cast<float>(m[1]), static_cast<float>(m[2]),
                       static_cast<float>(m[3]), static_cast<float>(m[4]), static_cast<float>(m[5]));
  // Prepending applies the new matrix before the current one: under a scale of 2, a translation by
  // 10 moves the drawing by 20 device units.
  m_graphics->MultiplyTransform(operand, platform::gdiplus::MatrixOrder::Prepend);
  const auto& e = m_graphics->GetTransform().Elements();
  // Read back from the graphics object, so the state holds exactly the transform in use;
  // ReportImage and ExportPathSegments work from this copy.
  m_state->deviceMatrix = {e[0], e[1], 0.0f, e[2], e[3], 0.0f, e[4], e[5], 1.0f};
}

void C_PDF_Renderer::ExecuteOp(const S_PDF_DrawOp& op) {
  // Operations inside Forms pass here too, so nesting cannot get round the limit.
  if (++m_drawnOps > m_drawnOpsLimit) {
    ThrowBudgetExceeded("Error: page " + std::to_string(m_pageNumber) + " draws more than " +
                        std::to_string(m_drawnOpsLimit) +
                        " operations (Forms and glyph procedures included); the document is not converted");
  }
  // Each handler returns true when the operation is its own, even if it chose to do nothing, and
  // that ends the dispatch.
  if (ExecuteTextOp(op) || ExecutePathOp(op) || ExecuteColourOp(op)) {
    return;
  }
  S_PDF_GraphicsState& s = *m_state;
  // Looked up for every operation because DrawForm switches the page's resources while a Form
  // runs.
  C_PDF_Resources* resources = m_page != nullptr ? m_page->resources : nullptr;
  switch (op.opcode) {
    case PDF_OP_LINE_WIDTH:
      s.lineWidth = op.Number(1);
      break;
    case PDF_OP_LINE_CAP:
      s.lineCap = TruncatedInt(op.Number(1));
      break;
    case PDF_OP_LINE_JOIN:
      s.lineJoin = TruncatedInt(op.Number(1));
      break;
    case PDF_OP_MITER_LIMIT:
      s.miterLimit = op.Number(1);
      break;
    case PDF_OP_EXT_GSTATE:
      if (resources != nullptr) {
        (void)resources->Find(op.Text(1), C_PDF_Resources::E_Kind::ExtGState, false);
      }
      break;
    case PDF_OP_SAVE:
      SaveState();
      break;
    case PDF_OP_RESTORE:
      RestoreState();
      break;
    case PDF_OP_CONCAT:
      ConcatMatrix({op.Number(1), op.Number(2), op.Number(3), op.Number(4), op.Number(5), op.Number(6)});
      break;
    case PDF_OP_INLINE_IMAGE:
      // The empty name makes ReportImage hand the layout a pointer to the image, as an inline
      // image has no resource name.
      DrawXObject(op.image.get(), {});
      break;
    case PDF_OP_XOBJECT:
      if (resources != nullptr) {
        DrawXObject(resources->FindXObject(op.Text(1)), op.Text(1));
      }
      break;
    default:
      break;  // d, ri, i, sh, marked content, compatibility sections
  }
}

bool C_PDF_Renderer::ExecutePathOp(const S_PDF_DrawOp& op) {
  const int code = op.opcode;
  // The range test relies on the painting opcodes lying together from PDF_OP_STROKE to
  // PDF_OP_END_PATH; an opcode placed between them would be treated as painting.
  if (code >= PDF_OP_STROKE && code <= PDF_OP_END_PATH && m_noPaint) {
    // Nothing is stroked, filled or clipped, but the page's rules are
    // collected all the same: a writer reads them whichever drawing of the
    // page came last.
    if (code != PDF_OP_END_PATH) {
      CollectRule();
    }
    EndPath();
    return true;
  }
  GraphicsPath& path = *m_path;
  switch (code) {
    case PDF_OP_MOVE_TO:
      // Segments are added with both end points, so the current point is kept here. A move alone
      // adds no point to the path.
      m_current = Point(op, 1);
      path.StartFigure();
      break;
    case PDF_OP_LINE_TO: {
      const PointF to = Point(op, 1);
      path.AddLine(m_current, to);
      m_current = to;
      break;
    }
    case PDF_OP_CURVE_TO: {
      const PointF to = Point(op, 5);
      path.AddBezier(m_current, Point(op, 1), Point(op, 3), to);
      m_current = to;
      break;
    }
    case PDF_OP_CURVE_V: {
      const PointF to = Point(op, 3);
      // The v form has no first control point of its own: the current point serves as one. The y
      // form below uses its end point as the second.
      path.AddBezier(m_current, m_current, Point(op, 1), to);
      m_current = to;
      break;
    }
    case PDF_OP_CURVE_Y: {
      const PointF to = Point(op, 3);
      path.AddBezier(m_current, Point(op, 1), to, to);
      m_current = to;
      break;
    }
    case PDF_OP_CLOSE_PATH:
      path.CloseFigure();
      break;
    case PDF_OP_RECTANGLE: {
      const PointF at = Point(op, 1);
      const float w = static_cast<float>(op.Number(3));
      const float h = static_cast<float>(op.Number(4));
      m_current = at;
      // 10 20 30 40 runs through (10, 20), (40, 20), (40, 60) and (10, 60), and CloseFigure
      // supplies the fourth side. Negative sizes need no special case.
      path.StartFigure();
      path.AddLine(at, {at.x + w, at.y});
      path.AddLine({at.x + w, at.y}, {at.x + w, at.y + h});
      path.AddLine({at.x + w, at.y + h}, {at.x, at.y + h});
      path.CloseFigure();
      break;
    }
    case PDF_OP_STROKE:
      StrokePath(true);
      break;
    case PDF_OP_CLOSE_STROKE:
      path.CloseFigure();
      StrokePath(true);
      break;
    case PDF_OP_FILL:
    case PDF_OP_FILL_OLD:
      path.SetFillMode(FillMode::Winding);
      FillPath(true);
      break;
    case PDF_OP_FILL_EVEN_ODD:
      path.SetFillMode(FillMode::Alternate);
      FillPath(true);
      break;
    case PDF_OP_CLOSE_FILL_STROKE:
    case PDF_OP_CLOSE_FILL_STROKE_EO:
      // Closing first gives the stroke its last side; the rest is shared with the variants that do
      // not close.
      path.CloseFigure();
      [[fallthrough]];
    case PDF_OP_FILL_STROKE:
    case PDF_OP_FILL_STROKE_EO: {
      const bool evenOdd = code == PDF_OP_FILL_STROKE_EO || code == PDF_OP_CLOSE_FILL_STROKE_EO;
      path.SetFillMode(evenOdd ? FillMode::Alternate : FillMode::Winding);
      // The path is kept after the fill because the stroke needs it. StrokePath then applies the
      // pending clip and clears it, once for both.
      FillPath(false);
      StrokePath(true);
      break;
    }
    case PDF_OP_END_PATH:
      ApplyPendingClip();
      EndPath();
      break;
    case PDF_OP_CLIP:
      // Only noted here. The clip takes effect after the next painting operation, so that this
      // operation is not itself cut by it.
      m_pendingClip = true;
      break;
    case PDF_OP_CLIP_EVEN_ODD:
      m_pendingClipEvenOdd = true;
      break;
    default:
      return false;
  }
  return true;
}

void C_PDF_Renderer::EndPath() { m_path->Reset(); }

void C_PDF_Renderer::FillPath(bool clearAfter) {
  const uint32_t colour = m_state->fillColor;
  // Rules are read from the current path, so this has to come before the path is cleared.
  CollectRule();
  if (g_bVectorGraphicsExport && m_page != nullptr) {
    ExportPathSegments(colour, true);
  } else {
    // The hairline outline keeps fills thinner than a pixel visible.
    platform::gdiplus::Pen pen{colour, 0.0f, LineCap::Flat, LineCap::Flat, LineJoin::Miter, 10.0f};
    m_graphics->DrawPath(pen, *m_path);
    m_graphics->FillPath({colour}, *m_path);
  }
  if (clearAfter) {
    // The path itself is the clip shape and must still be there, hence clip first, reset second.
    ApplyPendingClip();
    EndPath();
  }
}

void C_PDF_Renderer::StrokePath(bool clearAfter) {
  const S_PDF_GraphicsState& s = *m_state;
  CollectRule();
  if (g_bVectorGraphicsExport && m_page != nullptr) {
    ExportPathSegments(s.strokeColor, false);
  } else {
    platform::gdiplus::Pen pen{s.strokeColor,      static_cast<float>(s.lineWidth * m_scale),
                               CapOf(s.lineCap),   CapOf(s.lineCap),
                               JoinOf(s.lineJoin), static_cast<float>(s.miterLimit)};
    m_graphics->DrawPath(pen, *m_path);
  }
  if (clearAfter) {
    ApplyPendingClip();
    EndPath();
  }
}

// Each flag intersects the clip under its own fill rule; if both are set, both intersections are
// made. The path's fill mode is put back afterwards, so the caller sees no change.
void C_PDF_Renderer::ApplyPendingClip() {
  const FillMode remembered = m_path->GetFillMode();
  if (m_pendingClip) {
    m_path->SetFillMode(FillMode::Winding);
    m_graphics->IntersectClip(*m_path);
    m_pendingClip = false;
  }
  if (m_pendingClipEvenOdd) {
    m_path->SetFillMode(FillMode::Alternate);
    m_graphics->IntersectClip(*m_path);
    m_pendingClipEvenOdd = false;
  }
  m_path->SetFillMode(remembered);
}

// Records the current path as a horizontal rule when its bounds, in points, are less than 3 high
// and more than 400 wide. It stops adding at kMaxRules, and the zero checks guard the division
// below.
void C_PDF_Renderer::CollectRule() {
  const auto& points = m_path->Points();
  if (points.size() < 2 || m_pageMarks == nullptr || m_pageMarks->rules.size() >= S_PDF_PageMarks::kMaxRules ||
      m_heightPx == 0.0 || m_scale == 0.0) {
    return;
  }
  // The constants cancel out, leaving points per device pixel: a box of 792 points drawn 1056
  // pixels high at scale 1 gives 0.75.
  const double s = (BoxHeight() * 20.0 / 22.5) / m_heightPx / m_scale * 22.5 * 0.05;
  const Matrix& world = m_graphics->GetTransform();
  double left = 0, right = 0, top = 0, bottom = 0;
  for (size_t k = 0; k < points.size(); ++k) {
    const PointF d = world.Transform(points[k]);
    const double x = d.x * s, y = d.y * s;
    if (k == 0) {
      left = right = x;
      top = bottom = y;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  if (!(bottom - top < 3.0 && right - left > 400.0)) {
    return;
  }
  const double y = (top + bottom) / 2.0;
  for (const auto& rule : m_pageMarks->rules) {
    // One rule is kept per 6 points of height, so a bar both filled and stroked is recorded once.
    // With a rule at y = 100, another at 105 is dropped whatever its horizontal extent.
    if (std::fabs(rule[2] - y) <= 6.0) {
      return;
    }
  }
  m_pageMarks->rules.push_back({left, right, y});
}

// Writes the current path as records at the front of the page's list. A fill becomes a box
// followed by its outline vertices, a stroke becomes separate lines.
void C_PDF_Renderer::ExportPathSegments(uint32_t colour, bool filled) {
  const Matrix matrix = StateMatrix();
  const auto& e = matrix.Elements();
  // Flattening changes the path, and the original is still needed for a following stroke or a
  // pending clip, so a copy is worked on.
  GraphicsPath path = *m_path;
  if (filled) {
    path.Flatten(nullptr, 0.3f);
  }
  // Dividing by the scale takes it out of the coordinates: at scale 1.5 the factor is 15, and
  // device x = 100 becomes 1500.
  const double factor = 22.5 / m_scale;
  // The square root of the determinant is the mean scale of the transform, whatever its rotation.
  // A width of 1 under a scale of 2 gives 2 x 12700 = 25400 EMU.
  const int lineWidth =
      TruncatedInt(std::sqrt(std::fabs(static_cast<double>(e[0]) * e[3] - static_cast<double>(e[2]) * e[1])) *
                   m_state->lineWidth * 12700.0);
  const int colourRef = ColourRefOf(colour);
  std::vector<std::array<int, 2>> vertices;
  for (const PointF& p : path.Points()) {
    const PointF d = matrix.Transform(p);
    vertices.push_back({TruncatedInt(d.x * factor), TruncatedInt(d.y * factor)});
  }
  auto& list = m_pageMarks->pathSegments;
  if (vertices.empty()) {
    return;
  }
  if (filled) {
    int left = vertices[0][0], right = left, top = vertices[0][1], bottom = top;
    for (const auto& v : vertices) {
      left = std::min(left, v[0]);
      right = std::max(right, v[0]);
      top = std::min(top, v[1]);
      bottom = std::max(bottom, v[1]);
    }
    // A thin wide bar is given a height the writers can show.
    if (bottom - top > 0 && bottom - top < 40 && right - left > 500) {
      // With top above 100, bottom cannot be zero in the division. For a bar from 1000 to 1010 the
      // factor is 1040 / 1010, which takes its lowest vertices to 1040, the bottom the box gets
      // below.
      if (top > 100) {
        for (auto& v : vertices) {
          v[1] = TruncatedInt(static_cast<double>(v[1]) * (top + 40) / bottom);
        }
      }
      bottom = top + 40;
    }
    // The box goes in first and carries the vertex count in its colour field. Read from the back
    // of the list, it announces how many vertex records follow, the last of them marked 3.
    list.push_front({left, right, top, bottom, lineWidth, 1, static_cast<int>(vertices.size())});
    for (size_t k = 0; k < vertices.size(); ++k) {
      const int kind = k + 1 == vertices.size() ? 3 : 2;
      list.push_front({vertices[k][0], 0, vertices[k][1], 0, lineWidth, kind, colourRef});
    }
    return;
  }
  const auto& types = path.Types();
  size_t start = 0;
  for (size_t k = 0; k < vertices.size(); ++k) {
    // A start point draws nothing and only marks where a closing line must return to. As a path
    // begins with one, k - 1 below is always valid.
    if ((types[k] & platform::gdiplus::PathPointTypePathTypeMask) == platform::gdiplus::PathPointTypeStart) {
      start = k;
      continue;
    }
    list.push_front({vertices[k - 1][0], vertices[k][0], vertices[k - 1][1], vertices[k][1], lineWidth, 0, colourRef});
    // A closed figure gets its last side as an extra record, unless its final point already lies
    // on the start.
    if ((types[k] & platform::gdiplus::PathPointTypeCloseSubpath) != 0 && vertices[k] != vertices[start]) {
      list.push_front(
          {vertices[start][0], vertices[k][0], vertices[start][1], vertices[k][1], lineWidth, 0, colourRef});
    }
  }
}

void C_PDF_Renderer::DrawXObject(C_PDF_XObject* object, std::string_view name) {
  if (object == nullptr) {
    return;
  }
  if (object->IsForm()) {
    DrawForm(*object);
    return;
  }
  if (object->width == -1) {
    return;  // never decoded
  }
  DrawImage(*object, name);
}

void C_PDF_Renderer::DrawForm(C_PDF_XObject& form) {
  // A Form that draws itself, or a chain too deep, stops here.
  if (m_formDepth >= kPDFMaxFormNesting) {
    return;
  }
  ++m_formDepth;
  // Remembered so that the stack and the count of unkept saves can be brought back however
  // unbalanced the Form's own saves are.
  const size_t depth = m_stack.size();
  const int unsaved = m_unsavedStates;
  const size_t floor = m_stackFloor;
  SaveState();
  // False when the budget was full and SaveState only counted the save; the cleanup below then has
  // no entry of its own on the stack.
  const bool saved = m_stack.size() > depth;
  // Raising the floor keeps surplus restores inside the Form from popping the Form's own save or
  // anything below it.
  m_stackFloor = m_stack.size();
  ConcatMatrix(form.matrix);
  C_PDF_Resources* const previous = m_page != nullptr ? m_page->resources : nullptr;
  // A Form without resources of its own goes on using those of its surroundings.
  if (m_page != nullptr && form.OwnResources() != nullptr) {
    m_page->resources = form.OwnResources();
  }
  struct S_Restore {
    C_PDF_Renderer& renderer;
    C_PDF_Resources* previous;
    size_t floor;
    // Runs on exceptions too. The page object is not the renderer's own, and it must not be left
    // pointing to the Form's resources.
    ~S_Restore() {
      if (renderer.m_page != nullptr) {
        renderer.m_page->resources = previous;
      }
      renderer.m_stackFloor = floor;
      --renderer.m_formDepth;
    }
  } restore{*this, previous, floor};
  for (const S_PDF_DrawOp& op : form.formOps) {
    ExecuteOp(op);
  }
  // Saves the Form left unmatched end with it: the page goes on in the
  // state it had before the Form.
  const size_t own = depth + (saved ? 1 : 0);
  if (m_stack.size() > own) {
    m_stack.erase(m_stack.begin() + static_cast<std::ptrdiff_t>(own), m_stack.end());
  }
  m_unsavedStates = unsaved + (saved ? 0 : 1);
  // Lowered before RestoreState, which would otherwise refuse to pop the Form's entry, as the
  // stack is exactly as high as the Form's floor.
  m_stackFloor = floor;
  RestoreState();
}

// Makes or reuses the bitmap, reports the image to a layout still collecting, and paints it. An
// image that is not painted is reported all the same, which is how MarkTokens finds it.
void C_PDF_Renderer::DrawImage(C_PDF_XObject& image, std::string_view name) {
  const bool drawn = !(m_skipImages && !g_bImagesToBackground);
  C_PDF_ImageBitmap* bitmap = nullptr;
  std::unique_ptr<C_PDF_ImageBitmap> uncached;
  if (drawn) {
    const size_t slot = m_nextImage;
    auto make = [&]() {
      std::unique_ptr<C_PDF_ImageBitmap> made = image.CreateBitmap(m_cacheReduced, m_state->fillColor);
      if (made) {
        // Amounts to a vertical flip: image rows run downwards, while the unit square the image is
        // painted into has y running upwards.
        made->Bitmap().RotateFlip(platform::gdiplus::RotateFlipType::Rotate180FlipX);
      }
      return made;
    };
    if (slot < kImageCacheSlots) {
      // The vector grows before the reference into it is taken, since resizing could move the
      // slots.
      if (m_imageCache.size() <= slot) {
        m_imageCache.resize(slot + 1);
      }
      std::unique_ptr<C_PDF_ImageBitmap>& cached = m_imageCache[slot];
      // The address alone could belong to a different image later on, so size and data length must
      // agree as well.
      const bool same = cached && cached->source == &image && cached->sourceWidth == image.width &&
                        cached->sourceHeight == image.height && cached->sourceLength == image.dataLength;
      if (!same) {
        // Subtracted while the old bitmap still exists, because its size is read from it; an empty
        // slot subtracts 0.
        m_imageCacheBytes -= BitmapBytes(cached.get());
        cached.reset();
        std::unique_ptr<C_PDF_ImageBitmap> made = make();
        const int64_t bytes = BitmapBytes(made.get());
        // Bitmaps past the budget are drawn once and not kept.
        if (m_document == nullptr || m_imageCacheBytes + bytes <= m_document->Budget().Limits().bitmapBytes) {
          m_imageCacheBytes += bytes;
          cached = std::move(made);
        } else {
          uncached = std::move(made);
        }
      }
      bitmap = cached != nullptr ? cached.get() : uncached.get();
    } else {
      uncached = make();
      bitmap = uncached.get();
    }
  }
  if (m_layout != nullptr && !m_layout->Collected()) {
    ReportImage(image, name);
  }
  if (!drawn) {
    return;
  }
  if (bitmap != nullptr) {
    platform::gdiplus::Bitmap& b = bitmap->Bitmap();
    // Painted into the unit square; the current transform gives it its place, size and rotation on
    // the page.
    m_graphics->DrawImage(b, {0, 0, 1, 1}, {0, 0, static_cast<float>(b.Width()), static_cast<float>(b.Height())});
  }
  // Advances even when no bitmap could be made, so the images after it keep the same slots at the
  // next drawing.
  ++m_nextImage;
}

// Turns the image's device matrix into a box on the page and adds it to the layout. The caller
// must have checked that m_layout is set.
void C_PDF_Renderer::ReportImage(const C_PDF_XObject& image, std::string_view name) {
  const auto& m = m_state->deviceMatrix;
  const double m11 = m[0], m12 = m[1], m21 = m[3], m22 = m[4], dx = m[6], dy = m[7];
  int orientation = 3;
  double left = dx, top = dy, width = m11, height = m22;
  // With a quarter turn the sides come from the other two elements: m21 = -100 and dx = 400 give
  // left 300 and width 100.
  if (m22 == 0) {
    orientation = 2;
    left = dx + m21;
    top = dy + m12;
    width = -m21;
    height = -m12;
  } else if (m22 < 0) {
    // The origin is the lower edge here: dy = 500 and m22 = -200 give top 300 and height 200.
    orientation = 1;
    top = dy + m22;
    height = -m22;
  }
  // Taking out the drawing scale makes the result comparable with m_widthPx and m_heightPx, also
  // at the 0.01 used by MarkTokens.
  left /= m_scale;
  top /= m_scale;
  width /= m_scale;
  height /= m_scale;
  if (left < 0) {
    left = 0;
  }
  if (left + width > m_widthPx) {
    width = m_widthPx - left;
  }
  if (top < 0) {
    // The part above the page is cut off: top = -30 with height 200 leaves 170 from 0.
    height += top;
    top = 0;
  }
  double bottom = top + height;
  if (bottom > m_heightPx) {
    height -= bottom - m_heightPx;
    bottom = m_heightPx;
  }
  if (TruncatedInt(bottom) == 0 && height < 0) {
    height = bottom = m_heightPx;
  }
  const double ppp = m_pixelsPerPoint;
  // Images inside Type 3 glyphs or in Forms nested two deep are not reported, nor those of at most
  // 20 samples or 20 points on either side. The negated comparisons reject NaN as well.
  if (m_drawingType3 || m_formDepth >= 2 || image.width <= 20 || image.height <= 20 ||
      !(std::fabs(width) / ppp > 20.0) || !(std::fabs(height) / ppp > 20.0)) {
    return;
  }
  S_PDF_LayoutChar item;
  item.code = 80;
  item.x = left / ppp;
  item.y = bottom / ppp;
  item.width = width / ppp;
  item.height = height / ppp;
  item.object = true;
  if (name.empty()) {
    item.image = &image;
  } else {
    item.name = std::string(name);
  }
  item.fillColour = m_state->fillColor;
  item.orientation = orientation;
  m_layout->AddChar(item);
}

bool C_PDF_Renderer::ExecuteColourOp(const S_PDF_DrawOp& op) {
  S_PDF_GraphicsState& s = *m_state;
  C_PDF_Resources* resources = m_page != nullptr ? m_page->resources : nullptr;
  auto find = [&](std::string_view name) -> S_PDF_ColorSpaceEntry* {
    if (resources != nullptr) {
      return resources->FindColorSpace(name);
    }
    return m_manager != nullptr ? m_manager->Gray() : s.gray.get();
  };
  // Without a manager the state's own gray stands in for every device space, so the result is
  // never null.
  auto device = [&](int kind) -> S_PDF_ColorSpaceEntry* {
    if (m_manager == nullptr) {
      return s.gray.get();
    }
    return kind == PDF_CS_DEVICE_RGB    ? m_manager->Rgb()
           : kind == PDF_CS_DEVICE_CMYK ? m_manager->Cmyk()
                                        : m_manager->Gray();
  };
  auto colourOf = [&](S_PDF_ColorSpaceEntry* space) {
    return PDFColorRefToArgb(space->GetRGB(op.Number(1), op.Number(2), op.Number(3), op.Number(4)));
  };
  // Decides which half of the state the references below refer to. For an operation that is not
  // about colour they are bound but left unchanged.
  const bool stroke = op.opcode == PDF_OP_STROKE_SPACE || op.opcode == PDF_OP_STROKE_COLOR ||
                      op.opcode == PDF_OP_STROKE_COLOR_N || op.opcode == PDF_OP_STROKE_GRAY ||
                      op.opcode == PDF_OP_STROKE_RGB || op.opcode == PDF_OP_STROKE_CMYK;
  S_PDF_ColorSpaceEntry*& space = stroke ? s.strokeSpace : s.fillSpace;
  uint32_t& colour = stroke ? s.strokeColor : s.fillColor;
  switch (op.opcode) {
    case PDF_OP_STROKE_SPACE:
    case PDF_OP_FILL_SPACE:
      space = find(op.Text(1));
      // Selecting a space also resets the colour, so a colour chosen in the previous space does
      // not carry over.
      colour = PDFColorRefToArgb(space->GetInitialColor());
      return true;
    case PDF_OP_STROKE_COLOR:
    case PDF_OP_STROKE_COLOR_N:
    case PDF_OP_FILL_COLOR:
    case PDF_OP_FILL_COLOR_N:
      // A name given with the components selects a new space first, and the conversion then uses
      // that one.
      if (op.textSlot != 0 && !op.text.empty()) {
        space = find(op.text);
      }
      try {
        colour = colourOf(space);
      } catch (const C_PDF_Exception&) {
        if (stroke) {
          throw;
        }
        // A fill colour that cannot be converted stays as it was.
      }
      return true;
    case PDF_OP_STROKE_GRAY:
    case PDF_OP_FILL_GRAY:
      space = device(PDF_CS_DEVICE_GRAY);
      colour = colourOf(space);
      return true;
    case PDF_OP_STROKE_RGB:
    case PDF_OP_FILL_RGB:
      space = device(PDF_CS_DEVICE_RGB);
      colour = colourOf(space);
      return true;
    case PDF_OP_STROKE_CMYK:
    case PDF_OP_FILL_CMYK:
      space = device(PDF_CS_DEVICE_CMYK);
      colour = colourOf(space);
      return true;
    default:
      return false;
  }
}

// Moves from the start of the current line, not from where the last text ended. With a line matrix
// of scale 2 at (100, 700), a move of (10, -12) leads to (120, 676).
void C_PDF_Renderer::TextMove(double tx, double ty) {
  m_tlm[4] = tx * m_tlm[0] + ty * m_tlm[2] + m_tlm[4];
  m_tlm[5] = tx * m_tlm[1] + ty * m_tlm[3] + m_tlm[5];
  m_tm = m_tlm;
}

bool C_PDF_Renderer::ExecuteTextOp(const S_PDF_DrawOp& op) {
  const int code = op.opcode;
  // The comparisons rely on each group of text opcodes being numbered without gaps or strangers.
  const bool textOp =
      code == PDF_OP_BEGIN_TEXT || code == PDF_OP_END_TEXT || (code >= PDF_OP_CHAR_SPACING && code <= PDF_OP_RISE) ||
      (code >= PDF_OP_TEXT_MOVE && code <= PDF_OP_NEXT_LINE) || (code >= PDF_OP_SHOW && code <= PDF_OP_SHOW_ARRAY) ||
      code == PDF_OP_GLYPH_WIDTH || code == PDF_OP_GLYPH_WIDTH_BOX;
  if (!textOp) {
    return false;
  }
  // Still claims the operation, so no other handler sees it, but font, spacing and text position
  // stay as they were.
  if (m_skipText) {
    return true;
  }
  S_PDF_GraphicsState& s = *m_state;
  switch (code) {
    case PDF_OP_BEGIN_TEXT:
      m_tm = m_tlm = {1, 0, 0, 1, 0, 0};
      break;
    case PDF_OP_CHAR_SPACING:
      s.charSpacing = op.Number(1);
      break;
    case PDF_OP_WORD_SPACING:
      s.wordSpacing = op.Number(1);
      break;
    case PDF_OP_HORIZ_SCALING:
      // The operand is a percentage: 80 is kept as 0.8.
      s.horizontalScaling = op.Number(1) * 0.01;
      break;
    case PDF_OP_LEADING:
      s.leading = op.Number(1);
      break;
    case PDF_OP_RENDER_MODE:
      s.renderMode = TruncatedInt(op.Number(1));
      break;
    case PDF_OP_RISE:
      s.rise = op.Number(1);
      break;
    case PDF_OP_FONT:
      // Stays null when the page has no resources; showing text then logs a message instead of
      // drawing.
      s.font = m_page != nullptr && m_page->resources != nullptr ? m_page->resources->FindFont(op.Text(1)) : nullptr;
      s.fontSize = op.Number(2);
      break;
    case PDF_OP_TEXT_MOVE:
      TextMove(op.Number(1), op.Number(2));
      break;
    case PDF_OP_TEXT_MOVE_LEADING:
      // A move of (0, -14) sets the leading to 14, so a later next-line operation goes down by the
      // same distance.
      s.leading = -op.Number(2);
      TextMove(op.Number(1), op.Number(2));
      break;
    case PDF_OP_TEXT_MATRIX:
      m_tm = {op.Number(1), op.Number(2), op.Number(3), op.Number(4), op.Number(5), op.Number(6)};
      // The given matrix replaces both matrices and is not multiplied with the old ones.
      m_tlm = m_tm;
      break;
    case PDF_OP_NEXT_LINE:
      TextMove(0, -s.leading);
      break;
    case PDF_OP_SHOW:
    case PDF_OP_NEXT_LINE_SHOW:
    case PDF_OP_SPACING_SHOW:
    case PDF_OP_SHOW_ARRAY:
      if (code == PDF_OP_SPACING_SHOW) {
        // Both spacings remain in the state after this text and apply to later text too.
        s.wordSpacing = op.Number(1);
        s.charSpacing = op.Number(2);
      }
      // The line move has to come before the text is shown, and it happens even when no font is
      // set.
      if (code == PDF_OP_NEXT_LINE_SHOW || code == PDF_OP_SPACING_SHOW) {
        TextMove(0, -s.leading);
      }
      if (s.font == nullptr) {
        // BeginPage clears the flag, so the message appears at most once for each drawing of a
        // page.
        if (!m_loggedNoFont) {
          m_loggedNoFont = true;
          WriteEngineError("page " + std::to_string(m_pageNumber) + ": text shown before a font was set is not drawn");
        }
        break;
      }
      if (m_textPainter != nullptr) {
        m_textPainter->ShowText(*this, op);
      }
      break;
    default:
      break;  // ET, d0, d1
  }
  return true;
}
