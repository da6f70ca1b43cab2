#pragma once

#include "engine/render/PDFGraphicsState.h"
#include "engine/render/PDFImageBitmap.h"
#include "engine/render/PDFPageCollector.h"
#include "platform/gdiplus/Graphics.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

class C_PDF_Creator;
class C_PDF_Document;
class C_PDF_PageSource;
class C_PDF_Renderer;
class C_PDF_ResourceManager;
class C_PDF_XObject;
struct S_PDF_DisplayList;
struct S_PDF_DrawOp;

// Process-wide switches the RTF and HTML writers set while they draw a page
// picture: images drawn even when a drawing skips them (for backgrounds), and
// paths exported as vector records instead of painted.
extern bool g_bImagesToBackground;
extern bool g_bVectorGraphicsExport;

// One entry of the page selection: the page and whether it is selected.
struct S_PDF_PageChoice {
  int page = 0;
  bool selected = true;
};

// Draws the glyphs of the text-showing operations (Tj, ', ", TJ) once a font
// is set; the renderer keeps the text state and matrices. Without a painter
// text is positioned but not drawn.
class I_PDF_TextPainter {
 public:
  virtual ~I_PDF_TextPainter() = default;
  virtual void ShowText(C_PDF_Renderer& renderer, const S_PDF_DrawOp& op) = 0;
  // A collecting drawing ends: hand the glyph runs to the layout.
  virtual void HandOver(C_PDF_Renderer& renderer, I_PDF_PageLayout& layout) = 0;
  // The resource caches were rebuilt: fonts loaded for their records go.
  virtual void CachesRebuilt() {}
};

// Replays a page's display list onto a bitmap: page set-up, graphics state,
// paths, painting, clipping, colours, Forms and images; collects the page's
// horizontal rules and (for the writers) vector path records, and reports
// images to the page's layout on the first drawing of the page.
class C_PDF_Renderer {
 public:
  static constexpr size_t kImageCacheSlots = 23000;

  // One renderer per document; creator and document outlive it.
  C_PDF_Renderer(C_PDF_Creator* creator, C_PDF_Document* document, std::vector<S_PDF_PageChoice> selection,
                 bool glyphOutlineExport);
  C_PDF_Renderer(const C_PDF_Renderer&) = delete;
  C_PDF_Renderer& operator=(const C_PDF_Renderer&) = delete;
  ~C_PDF_Renderer();

  // Draws page (from 1) onto target (a 1 x 1 bitmap of the renderer's own
  // when null). heightPx and widthPx are the device size of the page before
  // scale. Throws C_PDF_Exception from resource look-ups.
  void DrawPage(int page, bool reduceImages, platform::gdiplus::Bitmap* target, double dpi, double twipsPerPixel,
                double heightPx, double widthPx, double scale, bool skipText, bool skipImages, bool noPaint);
  // Collects the text of every selected page not yet collected (list null),
  // or of the page of list, by drawing invisibly.
  void MarkTokens(S_PDF_DisplayList* list);
  // Executes one operation of the current drawing (Type 3 glyph procedures
  // replay through here).
  void ExecuteOp(const S_PDF_DrawOp& op);

  void SetPageSelection(std::vector<S_PDF_PageChoice> selection) { m_selection = std::move(selection); }
  // Where each page's layout comes from; by default the renderer keeps a
  // C_PDF_PageItems per page.
  using LayoutProvider = std::function<I_PDF_PageLayout*(S_PDF_DisplayList& list)>;
  void SetLayoutProvider(LayoutProvider provider) { m_layoutProvider = std::move(provider); }
  void SetTextPainter(I_PDF_TextPainter* painter) { m_textPainter = painter; }
  void SetDrawingType3Glyph(bool drawing) { m_drawingType3 = drawing; }

  // The renderer's own layout record of page (null before its first drawing).
  [[nodiscard]] C_PDF_PageItems* PageItems(int page) const;
  // The rules and path records page's drawings left (empty before one).
  [[nodiscard]] const S_PDF_PageMarks& Marks(int page) const;
  [[nodiscard]] bool GlyphOutlineExport() const { return m_glyphOutlineExport; }

  // State of the drawing, for the text painter.
  [[nodiscard]] platform::gdiplus::Graphics* Graphics() const { return m_graphics.get(); }
  [[nodiscard]] S_PDF_GraphicsState& State() { return *m_state; }
  [[nodiscard]] C_PDF_PageSource* PageSource() const { return m_page; }
  using TextMatrix = std::array<double, 6>;  // a b c d e f
  [[nodiscard]] const TextMatrix& TextMatrixTm() const { return m_tm; }
  // Glyphs advance the text matrix as they are shown.
  void SetTextMatrixTm(const TextMatrix& tm) { m_tm = tm; }
  // Whether this drawing collects the page's text for its layout.
  [[nodiscard]] bool CollectingText() const { return m_layout != nullptr && !m_layout->Collected(); }
  // After the last writer of a job took page: its display list and layout
  // are freed, unless this renderer still works on that layout.
  void ReleaseWrittenPage(int page);
  // The device size of the drawn page before scale.
  [[nodiscard]] double WidthPx() const { return m_widthPx; }
  [[nodiscard]] double HeightPx() const { return m_heightPx; }
  [[nodiscard]] C_PDF_ResourceManager* Manager() const { return m_manager; }
  [[nodiscard]] double PixelsPerPoint() const { return m_pixelsPerPoint; }
  [[nodiscard]] double Scale() const { return m_scale; }
  [[nodiscard]] double Dpi() const { return m_dpi; }
  void SaveState();
  void RestoreState();
  // How many bitmaps the image cache holds.
  [[nodiscard]] size_t CachedBitmaps() const;

 private:
  struct S_SavedState {
    std::unique_ptr<S_PDF_GraphicsState> state;
    platform::gdiplus::Region clip;
  };

  void BeginPage(int page, bool reduceImages, platform::gdiplus::Bitmap* target, double dpi, double twipsPerPixel,
                 double heightPx, double widthPx, double scale);
  void EndPage();
  void SetPageKind();
  void EmptyImageCache();
  std::unique_ptr<S_PDF_GraphicsState> NewState() const;

  bool ExecuteTextOp(const S_PDF_DrawOp& op);
  bool ExecutePathOp(const S_PDF_DrawOp& op);
  bool ExecuteColourOp(const S_PDF_DrawOp& op);
  void ConcatMatrix(const std::array<double, 6>& m);
  void FillPath(bool clearAfter);
  void StrokePath(bool clearAfter);
  void ApplyPendingClip();
  void EndPath();
  void CollectRule();
  void ExportPathSegments(uint32_t colour, bool filled);
  void DrawXObject(C_PDF_XObject* object, std::string_view name);
  void DrawForm(C_PDF_XObject& form);
  void DrawImage(C_PDF_XObject& image, std::string_view name);
  void ReportImage(const C_PDF_XObject& image, std::string_view name);
  void TextMove(double tx, double ty);
  [[nodiscard]] double BoxHeight() const;
  [[nodiscard]] platform::gdiplus::Matrix StateMatrix() const;

  C_PDF_Creator* m_creator;
  C_PDF_Document* m_document;
  C_PDF_ResourceManager* m_manager;
  std::vector<S_PDF_PageChoice> m_selection;
  bool m_glyphOutlineExport;
  LayoutProvider m_layoutProvider;
  I_PDF_TextPainter* m_textPainter = nullptr;
  std::map<int, std::unique_ptr<C_PDF_PageItems>> m_pageItems;
  std::map<int, S_PDF_PageMarks> m_marks;

  std::unique_ptr<platform::gdiplus::Graphics> m_graphics;
  std::unique_ptr<platform::gdiplus::GraphicsPath> m_path;
  platform::gdiplus::PointF m_current{};

  std::vector<std::unique_ptr<C_PDF_ImageBitmap>> m_imageCache;
  size_t m_nextImage = 0;
  int64_t m_imageCacheBytes = 0;
  int m_cachePage = -1;
  bool m_cacheReduced = false;

  bool m_pendingClip = false;
  bool m_pendingClipEvenOdd = false;
  bool m_skipText = false;
  bool m_skipImages = false;
  bool m_noPaint = false;
  bool m_drawingType3 = false;
  bool m_loggedNoFont = false;
  int m_formDepth = 0;
  // Operations executed by the current drawing, and how many it may.
  int64_t m_drawnOps = 0;
  int64_t m_drawnOpsLimit = std::numeric_limits<int64_t>::max();
  // Saves past the depth budget, counted for their restores.
  int m_unsavedStates = 0;
  bool m_loggedDeepStates = false;
  // Saved states a restore may not reach: those made outside the Form drawn.
  size_t m_stackFloor = 0;

  std::vector<S_SavedState> m_stack;
  std::unique_ptr<S_PDF_GraphicsState> m_state;

  C_PDF_PageSource* m_page = nullptr;
  I_PDF_PageLayout* m_layout = nullptr;
  S_PDF_PageMarks* m_pageMarks = nullptr;
  int m_pageNumber = 0;
  double m_dpi = 64.0;
  double m_twipsPerPixel = 22.5;
  double m_pixelsPerPoint = 20.0 / 22.5;
  double m_heightPx = 0.0;
  double m_widthPx = 0.0;
  double m_scale = 1.0;
  TextMatrix m_tm{1, 0, 0, 1, 0, 0};
  TextMatrix m_tlm{1, 0, 0, 1, 0, 0};
};

// Frees a written page when a writer is done with it (at the end of the
// scope): the last writer of a job passes the page, any other 0 (nothing).
struct S_PDF_PageRelease {
  S_PDF_PageRelease(C_PDF_Creator* c, C_PDF_Renderer* r, int p) : creator(c), renderer(r), page(p) {}
  C_PDF_Creator* creator;
  C_PDF_Renderer* renderer;
  int page;
  S_PDF_PageRelease(const S_PDF_PageRelease&) = delete;
  S_PDF_PageRelease& operator=(const S_PDF_PageRelease&) = delete;
  ~S_PDF_PageRelease();
};
