#pragma once

// The per-page layout analyser: collects every drawn glyph (and every image
// large enough to matter) into text items, once per page, and keeps them for
// the row and column passes of the writers.

#include "engine/layout/ColumnGroups.h"
#include "engine/layout/PairList.h"
#include "engine/layout/TextLine.h"
#include "engine/ocr/OcrLetters.h"
#include "engine/render/PDFPageCollector.h"

#include <array>
#include <map>
#include <unordered_map>
#include <memory>
#include <utility>
#include <vector>

class C_PDF_Document;
struct S_PDF_DisplayList;
class C_PDF_Font;
class C_PDF_Renderer;
class C_PDF_ResourceManager;

class CPageLayout final : public I_PDF_PageLayout, public I_OCR_LetterSink {
 public:
  static constexpr int kGroupSlots = 10000;
  static constexpr int kColumnSlots = 6006;

  CPageLayout();
  ~CPageLayout() override;
  CPageLayout(const CPageLayout&) = delete;
  CPageLayout& operator=(const CPageLayout&) = delete;

  void Init(double scale, double d1, double d2, double d3, double d4, int modeFlag,
            C_PDF_ResourceManager* resourceManager);
  void FreeLines();

  // One character (or, with objectFlag 1, one object) at x (left edge) and
  // y (baseline), in points from the top left of the page.
  void AddChar(char16_t code, float x, float y, float width, float height, uint32_t colour, const C_PDF_Font* font,
               int objectFlag, const C_PDF_XObject* object, const char* objectName, uint32_t objectColour,
               int orientation, int noSplit, int forceNewItem);
  // Hides later items that lie over an earlier item of the same length.
  void MarkRepeatedLines();

  // The row analysis: row list, plain and tabular groups, running-text
  // groups, number alignment and the per-group column lists.
  void AnalyseRows(C_PDF_Document* document);

  // The writers' page analysis: rows, row groups and the column positions
  // of each group. Returns a negative template code at once when the
  // document asks for custom Excel cells with one; else 0.
  int AnalysePage(C_PDF_Document* document, int pageNumber);
  // Finds the column positions of every tabular row group.
  void ClusterColumns();
  // Numbers rows and columns and returns the page's cell list: all text of
  // one (row, column) merged into one item. The list is the layout's own
  // and is rebuilt by every call.
  CTextLine* BuildLines(C_PDF_Document* document);
  // Appends other's text to first's (or puts it before, by position).
  static void MergeLines(CTextLine& first, const CTextLine& other);
  void NumberRows();
  void NumberColumns(C_PDF_Document* document);
  [[nodiscard]] static int TemplateColumn(C_PDF_Document& document, float left, float pen, float bottom);
  void OrderColumnsByX();
  void CompactRows();
  void CompactColumns();
  void MergeColumns();
  void BlockAlignment();
  void ColumnWidths();
  // The cell list for the Word writers (WordLines.cpp): type 0 never looks
  // for column groups, 1 and 3 look but keep the flowing layout, others
  // keep the groups they find in place of the row merging.
  CTextLine* BuildLinesForWord(int type, const S_ColumnPage& page);
  // Forgets the page's column groups (the writers do this after each page).
  void ClearColumnGroups();

  static constexpr int kClashRows = 50000;
  static constexpr int kCellItems = 1000;
  static constexpr int kTemplateRows = 1000;
  static constexpr int kTemplateColumns = 100;

  // I_PDF_PageLayout, for the renderer.
  [[nodiscard]] bool Collected() const override { return m_collected != 0; }
  void BeginCollection(double twipsPerPixel) override { m_twipsPerPixel = twipsPerPixel; }
  void AddChar(const S_PDF_LayoutChar& item) override;
  void FinishCollection(C_PDF_ResourceManager* manager) override;
  void CountItems(bool& text, bool& object) const override;
  void SetPageKind(int kind) override {
    if (!m_recognised) {  // a recognised page keeps the kind its drawing had
      m_pageKind = static_cast<uint8_t>(kind);
    }
  }

  // Recognised text (PageOcr.cpp): the page's text items are replaced by
  // items of the recognised letters, straightened by skew. Image items stay
  // unless the page shows pictures only (kind 2: the pictures are the scan).
  void TakeLetters(const S_OCR_PageLetters& page, double skew) override;
  // Whether the page's items are recognised text; the page kind stays as
  // the drawing found it, however often the page is drawn again.
  [[nodiscard]] bool IsRecognised() const { return m_recognised; }
  [[nodiscard]] double Skew() const { return m_skew; }

  [[nodiscard]] CTextLine* FirstItem() const { return m_firstItem; }
  [[nodiscard]] CPairList* RowList() const { return m_rowList.get(); }
  [[nodiscard]] CPairListSet* GroupSlot(int group) const;
  [[nodiscard]] int PageKind() const { return m_pageKind; }

  C_PDF_ResourceManager* m_resourceManager = nullptr;
  CTextLine* m_currentItem = nullptr;
  int m_columnCount = 0;
  int m_rowCount = 0;
  int m_groupCount = 0;
  int m_columnGroupCount = 0;
  double m_scale = 1.0;
  std::array<double, 4> m_reserved{1.0, 1.0, 1.0, 1.0};
  uint8_t m_collected = 0;
  uint8_t m_pageKind = 0;
  C_PDF_Renderer* m_renderer = nullptr;
  CTextLine* m_firstItem = nullptr;
  CTextLine* m_firstCell = nullptr;
  uint8_t m_pageSelected = 0;
  double m_twipsPerPixel = -1.0;
  // The widest text of each column (from 1), as far as the page has columns.
  std::vector<int32_t> m_columnSlots;
  [[nodiscard]] int32_t ColumnSlot(int column) const {
    return column >= 0 && static_cast<size_t>(column) < m_columnSlots.size()
               ? m_columnSlots[static_cast<size_t>(column)]
               : 0;
  }
  // The page's column groups and the block-bounds slots, made on first use
  // (most layouts never need them).
  [[nodiscard]] CColumnGroups& ColumnGroups();

 private:
  CTextLine* NewItem(float left, float bottom, float right, float top);
  void AddObject(float x, float y, float width, float height, const C_PDF_XObject* object, const char* objectName,
                 uint32_t objectColour, int orientation);
  [[nodiscard]] int OutputFontId(const C_PDF_Font* font, float height, uint32_t colour) const;
  [[nodiscard]] bool StartsNewItem(const CTextLine& item, char16_t code, float x, float y, float width, float height,
                                   int fontId, int noSplit) const;
  void JoinItem(CTextLine& item, char16_t code, float x, float y, float width, float height, int fontId, int noSplit);
  void StartItem(char16_t code, float x, float y, float width, float height, int fontId);
  void FinishItem(CTextLine& item);
  void FreeGroupSlots();
  // Builds the cell list; templateColumns > 0 builds the template cells.
  CTextLine* BuildCells(int templateColumns);
  void FreeCells();

  // The last output-font look-up: runs of one font, size and colour ask once.
  struct S_FontKey {
    const C_PDF_Font* font = nullptr;
    float height = 0;
    uint32_t colour = 0;
    int id = -1;
  };
  mutable S_FontKey m_lastFont;
  // The word gap the glyph being added brings (points); 0: the measure by
  // the item's average width.
  float m_spaceGap = 0.0f;
  // The current item when it was started by the fourth leader dot in a row
  // (null otherwise): it takes only more dots.
  const CTextLine* m_leaderItem = nullptr;
  // The box along the line of the last glyph the current item took (empty
  // when it took none).
  float m_lastGlyphLeft = 0.0f;
  float m_lastGlyphRight = 0.0f;
  // Lines that do not run left to right along the page (rotated text,
  // vertical writing, a turned page) are laid out in a frame turned to
  // their direction, anchored where the first glyph of that direction lies:
  // one frame per direction (two-degree steps), so parallel lines keep
  // their distance across it and their order.
  struct S_TurnedFrame {
    double along = 0;
    double across = 0;
    float x = 0;
    float y = 0;
  };
  std::map<long, S_TurnedFrame> m_turnedLines;
  // Where the current item's characters were drawn, by character and whole
  // point, so a copy drawn over one of them is known as overprint.
  struct S_Placed {
    float x = 0;
    float y = 0;
    uint64_t glyph = 0;
  };
  std::unordered_multimap<uint64_t, S_Placed> m_placed;
  const CTextLine* m_placedItem = nullptr;
  // The glyph the character being added belongs to: the letters of one glyph
  // (a ligature's) are never overprints of one another.
  uint64_t m_glyph = 0;
  bool m_sameGlyph = false;
  // Whether code, a character of the given box centred on (x, y), is a glyph
  // drawn again over the same character of the current item (boldness drawn
  // by drawing twice); and noting where it was drawn.
  [[nodiscard]] bool Overprints(char16_t code, float x, float y, float width, float height) const;
  void NotePlaced(char16_t code, float x, float y);
  // Where a glyph of a turned line goes: x along its line, y across it.
  void StraightenTurned(double dirX, double dirY, float& x, float& y);
  std::vector<std::unique_ptr<CTextLine>> m_items;  // every item made, in making order
  std::unique_ptr<CPairList> m_rowList;
  std::vector<std::unique_ptr<CPairListSet>> m_groupSlots;
  std::vector<std::unique_ptr<CTextLine>> m_cells;  // the cell list's items
  // Recognised text (PageOcr.cpp).
  void AddRecognisedChar(const S_OCR_Char& c, int forceNewItem);
  void SettleRecognisedItems(double skew);
  bool m_recognised = false;
  // Set while recognised letters are taken: a picture is read once, so no
  // letter is a glyph drawn twice over another (the overprint test of drawn
  // text would drop real letters whose boxes touch).
  bool m_recognising = false;
  double m_skew = 0.0;
  std::unique_ptr<CColumnGroups> m_columnGroups;
};

// The page layout a display list owns, made (as a CPageLayout over manager)
// when the page is first drawn: the renderer's layout provider.
I_PDF_PageLayout* PageLayoutOf(S_PDF_DisplayList& list, C_PDF_ResourceManager* manager);
