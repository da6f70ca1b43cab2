#pragma once

#include "engine/settings/ConversionSettings.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class C_PDF_Creator;
class C_PDF_Document;
class C_PDF_PageSource;
class C_PDF_Renderer;

// The pieces of a conversion that the job driver runs but that live in their
// own subsystems: the page selection of a ticket's PageRange, the drawing of
// each page for the layout analysis, and the writer of each conversion
// variant. The driver is handed them as one set, so each plugs in where it
// is built (BuiltEngineParts) and tests can run the driver with their own.

// The pages a PageRange selects.
class IPageSelection {
 public:
  virtual ~IPageSelection() = default;
  [[nodiscard]] virtual bool IsSelected(int page) const = 0;
  // How many of the pages 1..pageCount are selected.
  [[nodiscard]] virtual int SelectedCount(int pageCount) const = 0;
  // Right after page is drawn: its text items lose their selected mark, so
  // that MarkSelection alone decides.
  virtual void ClearPageMarks(int page) = 0;
  // After all drawing: marks the selected items of every page.
  virtual void MarkSelection() = 0;
};

// Draws pages so their layouts collect every glyph and image.
class IPageDrawing {
 public:
  virtual ~IPageDrawing() = default;
  // Before any page is drawn: whether a writer of the job draws pictures
  // of the pages (without, a page's operations go once it is collected and
  // no recognition can want it).
  virtual void SetPicturesWanted(bool /*wanted*/) {}
  // Draws page at the collection resolution, widthPx x heightPx pixels.
  virtual void DrawPage(C_PDF_PageSource& page, int widthPx, int heightPx) = 0;
  // The page tree was rebuilt in full after the first page: the caches
  // start again and image-only documents are detected.
  virtual void AfterFullTree() = 0;
  // After all drawing and the selection's marks, before any writer: pages
  // that carry their text only as a picture get their recognised text in
  // their layouts, once per job, as the ticket's UseOCR says.
  virtual void RecognisePages(IPageSelection* /*selection*/) {}
  // The interpreter and renderer the pages were drawn with, for the
  // writers; null where the drawing has none.
  virtual C_PDF_Creator* Creator() { return nullptr; }
  virtual C_PDF_Renderer* Renderer() { return nullptr; }
};

// The writers, in the order of the mode dispatch.
enum class E_PDF_Writer { Html, Text, WordFrames, WordSimple, WordStand, SearchablePdf, Excel };
inline constexpr int kWriterCount = 7;

// What one writer gets: it converts the whole selection of the document into
// outputPath and reports a failure only by throwing. It collects its output
// in memory and writes the file once at the end.
struct S_PDF_WriterJob {
  C_PDF_Document& document;
  IPageSelection* selection;  // null: every page counts
  IPageDrawing* drawing;      // null: no page was drawn
  std::string outputPath;
  // Files the writer put beside its result (an HTML page's pictures, and
  // their folder last when the writer made it), removed with the result
  // when the job fails after it.
  std::vector<std::string> besideFiles;
  // No later writer of the job reads the pages: each page's display list
  // and layout are freed once this writer took it.
  bool releasePages = false;
};
using PDF_WriterRun = std::function<void(S_PDF_WriterJob&)>;

// One row of the mode dispatch.
struct S_PDF_WriterMode {
  E_PDF_Writer writer;
  const char* variant;       // the ConversionVariant that selects it
  const char* otherVariant;  // a second name of the same writer, or null
  const char* stage;         // the stage text while it runs
  const char* suffix;        // result file: {output name}{suffix}
  int attachmentRank;        // of several results, the highest is mailed
};

// The dispatch table, in the order the writers run for an empty variant.
const std::array<S_PDF_WriterMode, kWriterCount>& WriterModes();

// Whether the writer draws pictures of the pages (page images, pictures of
// their drawings) after the collection.
[[nodiscard]] bool WriterDrawsPages(E_PDF_Writer writer);

struct S_PDF_EngineParts {
  // Null until page selection is built: a ticket with a PageRange fails.
  std::function<std::unique_ptr<IPageSelection>(C_PDF_Document&, IPageDrawing*, const std::string& range)>
      makeSelection;
  // Null until the renderer is built: pages are looked up but not drawn.
  std::function<std::unique_ptr<IPageDrawing>(C_PDF_Document&)> makeDrawing;
  // Indexed by E_PDF_Writer; an empty entry is a writer not built yet.
  std::array<PDF_WriterRun, kWriterCount> writers;
};
