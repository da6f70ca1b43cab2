/*
 * Writes the selected pages of a document into one RTF buffer, then saves it to a path or returns
 * it as text. CWordStandRun owns the buffer and the writers that share it. For each page it has
 * the layout build the lines, then writes the paper words, the page picture and the text cells,
 * and closes the page with a section break. The global layout switches are set before the layout
 * runs and read after it, so that order matters. The saving constructor turns a failure into an
 * error that names the stage or page, while Convert lets exceptions pass.
 */
#include "engine/rtf/WordStandWriter.h"

#include "engine/settings/ConversionSettings.h"
#include "engine/fonts/WindowsFontList.h"
#include "engine/layout/PageLayout.h"
#include "engine/ocr/OcrPage.h"
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFDisplayList.h"
#include "engine/render/PDFRenderer.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/rtf/RTFPagePicture.h"
#include "engine/rtf/RTFTextWidth.h"
#include "engine/rtf/WordStandBlocks.h"
#include "engine/rtf/WordStandMath.h"
#include "platform/fonts/SystemFonts.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

using wordstand::Trunc;

namespace {

// Puts the images-to-background switch back whatever way a page ends.
class CImagesToBackgroundScope {
 public:
  // WritePage may return early or throw, so the old value is put back by the destructor rather
  // than at the end of the page.
  CImagesToBackgroundScope() : m_saved(g_bImagesToBackground) {}
  CImagesToBackgroundScope(const CImagesToBackgroundScope&) = delete;
  CImagesToBackgroundScope& operator=(const CImagesToBackgroundScope&) = delete;
  ~CImagesToBackgroundScope() { g_bImagesToBackground = m_saved; }

 private:
  bool m_saved;
};

bool TicketImagesToBackground() { return g_conversionSettings.bImagesToBkgrnd != 0; }

// Where the conversion stands, for the failure message.
struct S_Progress {
  // Stays 0 until the first page is reached. It lives outside the run, so it can still be read
  // after a throw has destroyed the run.
  int page = 0;
  bool pagesDone = false;
};

// One conversion: the page loop over the document into one RTF buffer.
class CWordStandRun {
 public:
  // The text and picture writers take the buffer and fonts by name from this object, and the
  // measuring lambda holds its address, so a run has to stay where it was built.
  CWordStandRun(C_PDF_Creator* creator, C_PDF_Document* document, C_PDF_Renderer* renderer, IPageSelection* selection,
                S_Progress& progress)
      : m_creator(creator),
        m_document(document),
        m_renderer(renderer),
        m_selection(selection),
        m_progress(progress),
        m_fonts(FontsOf(document)),
        m_fontList(&platform::SystemFontCatalogue),
        m_width(m_fonts, m_fontList),
        m_runs(m_buffer, m_fonts, E_RTFWriterKind::Standard, false),
        m_pictures(m_buffer),
        m_shapes(m_buffer, E_RTFWriterKind::Standard),
        m_blocks(
            m_buffer, m_runs, m_fonts,
            [this](const CTextLine& cell) {
              return m_width.MeasureTextWidth({cell.Text(), cell.FontIds()});
            },
            S_WordStandMargins{g_conversionSettings.MarginLeft, g_conversionSettings.MarginRight,
                               g_conversionSettings.MarginTop, g_conversionSettings.MarginBottom}) {}

  void Run();
  [[nodiscard]] const C_RTFDocumentBuffer& Buffer() const { return m_buffer; }
  [[nodiscard]] const RTFFontLookup& Fonts() const { return m_fonts; }

 private:
  // Without a document the lookup still works and finds no font for any id. It keeps a plain
  // pointer to the resource manager, so the document has to outlive the run.
  static RTFFontLookup FontsOf(C_PDF_Document* document) {
    C_PDF_ResourceManager* manager = document != nullptr ? ResourceManagerOf(*document) : nullptr;
    return [manager](int id) -> const S_PDF_OutputFont* {
      return manager != nullptr ? manager->FindOutputFont(id) : nullptr;
    };
  }
  void WritePage(int page, CPageLayout& layout);
  void WritePaper(double paperWidth, double paperHeight);
  void WriteCells(CTextLine* first, const C_PDF_Resources* resources);

  C_PDF_Creator* m_creator;
  C_PDF_Document* m_document;
  C_PDF_Renderer* m_renderer;
  IPageSelection* m_selection;
  S_Progress& m_progress;
  // Members are built in the order declared here, so the fonts, the font list and the buffer have
  // to stand before the writers built from them.
  RTFFontLookup m_fonts;
  C_WindowsFontList m_fontList;
  C_RTFTextWidth m_width;
  C_RTFDocumentBuffer m_buffer;
  C_RTFRunWriter m_runs;
  C_RTFPictureWriter m_pictures;
  C_RTFVectorShapeWriter m_shapes;
  CWordStandBlocks m_blocks;
  // Both flags are cleared for each page. Together they let \pard be written once between the page
  // picture and the first text.
  bool m_pictureStep = false;
  bool m_textStarted = false;
};

void CWordStandRun::Run() {
  g_bExcelMode = 0;
  // Margins come in points and RTF wants twips: 72 points become 1440.
  m_buffer.AppendFormat(
      "\\margl%d\\margr%d\\margt%d\\margb%d",
      {Trunc(g_conversionSettings.MarginLeft * 20.0), Trunc(g_conversionSettings.MarginRight * 20.0),
       Trunc(g_conversionSettings.MarginTop * 20.0), Trunc(g_conversionSettings.MarginBottom * 20.0)});
  m_buffer.Append("\\deftab80");
  m_blocks.State().F = 20;
  // Pages count from 1 and end at the first one without a display list. Without a creator no page
  // is written.
  for (int p = 1; m_creator != nullptr; ++p) {
    S_PDF_DisplayList* list = m_creator->GetDisplayList(p);
    if (list == nullptr) {
      break;
    }
    // Set before the page is looked at, so that a failure while choosing or writing it is reported
    // under its number.
    m_progress.page = p;
    std::fputc('R', stdout);
    std::fflush(stdout);
    if (m_selection != nullptr && !m_selection->IsSelected(p)) {
      continue;
    }
    auto* layout = dynamic_cast<CPageLayout*>(list->layout.get());
    if (layout == nullptr) {
      continue;  // a page never drawn has nothing collected
    }
    WritePage(p, *layout);
  }
  // A section break after the last page would give readers an empty page
  // of its own: the last page's section ends with the document.
  constexpr std::string_view kPageEnd = "\\par\\pard\\sect\\sectd\\fs24";
  // Only the exact words that WritePage puts last are cut, so a body without pages stays as it is.
  // The two strings have to be changed together.
  if (m_buffer.Body().ends_with(kPageEnd)) {
    m_buffer.Truncate(m_buffer.Body().size() - kPageEnd.size());
    m_buffer.Append("\\par\\pard\\fs24");
  }
  m_progress.pagesDone = true;
}

void CWordStandRun::WritePaper(double paperWidth, double paperHeight) {
  const bool landscape = paperWidth > paperHeight;
  if (landscape) {
    m_buffer.Append("\\landscape");
  }
  // A page of 612 by 792 points becomes 12240 by 15840 twips. Larger sheets stop at the limit.
  const int widthTwips = std::min(Trunc(paperWidth * 20.0), wordstand::kMaxTwips);
  const int heightTwips = std::min(Trunc(paperHeight * 20.0), wordstand::kMaxTwips);
  m_buffer.AppendFormat("\\paperw%d\\paperh%d", {widthTwips, heightTwips});
  // The document's paper words name only one size; readers take each
  // section's own size and orientation from its section words, and every
  // section reset inside the page repeats them.
  std::string words = landscape ? "\\lndscpsxn" : "";
  words += "\\pgwsxn" + std::to_string(widthTwips) + "\\pghsxn" + std::to_string(heightTwips);
  m_buffer.Append(words);
  // Moved only after the text has been appended, since the move leaves the string without
  // dependable content.
  m_blocks.State().pageWords = std::move(words);
}

// Writes one page from its layout: lines first, then paragraph marks, paper, picture and text. A
// page without a record returns before anything is written.
void CWordStandRun::WritePage(int p, CPageLayout& layout) {
  CImagesToBackgroundScope switchScope;
  g_bImagesToBackground = TicketImagesToBackground();
  // Cleared before the layout runs, so that the value read further down belongs to this page and
  // not to the one before.
  g_bFlowingLayout = 0;
  m_runs.ResetFont();

  // Every page takes its paper from its own record, an image page too.
  C_PDF_PageSource* record = m_document->GetPage(p, false);
  if (record == nullptr) {
    return;
  }
  // The size and the first item are put back once the page is written, so the record and layout
  // leave with the values they came with.
  const int savedWidth = record->width;
  const int savedHeight = record->height;
  CTextLine* const firstItem = layout.m_firstItem;
  layout.m_renderer = m_renderer;
  (void)layout.AnalysePage(m_document, p);
  const S_ColumnPage columnPage = m_renderer != nullptr ? ColumnPageOf(*m_renderer, *record, p)
                                                        : S_ColumnPage{{}, static_cast<double>(record->height)};
  CTextLine* first = layout.BuildLinesForWord(1, columnPage);
  const int overprinted = CountOverprintedPairs(first);
  // Cells printed over one another do not make sensible paragraphs or columns, so past the limit
  // both the paragraph marks and the block writer are passed over.
  const bool lineByLine = overprinted > kWordStandOverprintLimit;
  if (lineByLine) {
    WriteEngineError("Warning: page " + std::to_string(p) + " holds " + std::to_string(overprinted) +
                     " cells printed over one another; its text is written line by line");
  }

  const std::vector<S_ColumnGroup>& groups = layout.ColumnGroups().Groups();
  // The marks have to be set before WriteCells, whose blocks end at them. Groups and columns are
  // passed counting from 1, as the cells number them.
  if (g_bFlowingLayout != 0 && !lineByLine) {
    for (size_t s = 0; s < groups.size(); ++s) {
      const S_ColumnGroup& group = groups[s];
      const size_t columns = std::min(group.starts.size(), group.widths.size());
      for (size_t c = 0; c < columns; ++c) {
        // The column's width as far as the next column's start.
        const long long width =
            c + 1 < columns ? static_cast<long long>(group.starts[c + 1]) - group.starts[c] : group.widths[c];
        MarkSectionParagraphBreaks(first, static_cast<int>(c) + 1, static_cast<int>(s) + 1, group.starts[c],
                                   Trunc(static_cast<double>(width)));
      }
    }
  }

  // The layout's positions are those of the page as it is shown: turned
  // by its rotation.
  double paperWidth = record->width;
  double paperHeight = record->height;
  // A quarter turn swaps the sides: 612 by 792 points turned by 90 becomes 792 by 612 and is
  // written as landscape. A half turn keeps them.
  if (record->rotate != 0 && record->rotate != 180) {
    std::swap(paperWidth, paperHeight);
  }
  // The groups are handed over by address, so they may be cleared only after the last cell of the
  // page is written.
  m_blocks.BeginPage(paperWidth, paperHeight, &groups, g_bFlowingLayout != 0);
  WritePaper(paperWidth, paperHeight);
  m_pictures.BeginPage();
  m_shapes.BeginPage();
  m_pictureStep = false;
  m_textStarted = false;

  // A page read by recognition has its picture's content as text already.
  if (m_renderer != nullptr && !IsOcrWanted(g_conversionSettings.UseOCR, m_document->imageOnly, layout.PageKind())) {
    WritePagePictureStep(*m_renderer, *record, p, m_pictures, m_shapes);
    m_pictureStep = true;
  }

  ResourceManagerOf(*m_document)->CheckMemory(true);
  C_PDF_PageSource* withResources = m_document->GetPageWithResources(p, false);
  const C_PDF_Resources* resources = withResources != nullptr ? withResources->resources : nullptr;
  if (lineByLine) {
    if (m_pictureStep) {
      m_buffer.Append("\\pard");
    }
    m_textStarted = true;
    m_blocks.WriteRowsAsLines(first);
  } else {
    WriteCells(first, resources);
  }

  layout.m_firstItem = firstItem;
  record->width = savedWidth;
  record->height = savedHeight;
  // A page with a picture but no text still gets its \pard, which WriteCells would have written
  // before the first text.
  if (m_pictureStep && !m_textStarted) {
    m_buffer.Append("\\pard");
  }
  // These words end every page written, and Run looks for exactly them to drop the section break
  // after the last page.
  m_buffer.Append("\\par\\pard\\sect\\sectd\\fs24");
  layout.ClearColumnGroups();
}

// Walks the page's cells, writing images one at a time and text in blocks. Each block may take in
// several cells, so the walk goes on from the last one it returns.
void CWordStandRun::WriteCells(CTextLine* first, const C_PDF_Resources* resources) {
  // Images drawn into the background show only in a written page picture:
  // with vector shapes in its place, or a recognised page, they need their own.
  const bool backgroundShown = m_pictureStep && g_conversionSettings.VectorGraphicsToRTF != 1;
  for (CTextLine* cell = first; cell != nullptr;) {
    if (cell->m_isSelected == 1 && cell->m_isObject == 1) {
      // An image is left out only when it goes to the background and a page picture shows that
      // background. In any other case it would be missing from the output.
      if (!g_bImagesToBackground || !backgroundShown) {
        WriteImageCell(m_pictures, *cell, resources);
      }
      cell = cell->m_next;
      continue;
    }
    // Read from the settings again for each cell that is not a selected image, so a change made
    // while writing an earlier block does not carry over.
    g_bImagesToBackground = TicketImagesToBackground();
    if (cell->m_isSelected != 1) {
      cell = cell->m_next;
      continue;
    }
    if (m_pictureStep && !m_textStarted) {
      m_buffer.Append("\\pard");
    }
    m_textStarted = true;
    CTextLine* last = m_blocks.WriteBlock(cell);
    // Null means that no cell follows the block, so the page's text is done.
    if (last == nullptr) {
      break;
    }
    cell = last->m_next;
  }
}

}  // namespace

// Returns the finished RTF as text. The progress is filled but not read, as a failure goes
// straight to the caller.
std::string CWordStandWriter::Convert(C_PDF_Creator* creator, C_PDF_Document* document, C_PDF_Renderer* renderer,
                                      IPageSelection* selection) {
  S_Progress progress;
  CWordStandRun run(creator, document, renderer, selection, progress);
  run.Run();
  return run.Buffer().Compose(run.Fonts(), false);
}

// The whole conversion happens in this constructor, and the object is not needed afterwards.
// Building the run lies inside the try block too, so a failure there is reported as one before the
// pages.
CWordStandWriter::CWordStandWriter(C_PDF_Creator* creator, C_PDF_Document* document, const std::string& outputPath,
                                   C_PDF_Renderer* renderer, IPageSelection* selection) {
  S_Progress progress;
  try {
    CWordStandRun run(creator, document, renderer, selection, progress);
    run.Run();
    run.Buffer().Save(outputPath, run.Fonts(), false);
  } catch (...) {
    std::string text;
    // Tested first, because the page number keeps its last value after the loop and would blame
    // that page for a failure while saving.
    if (progress.pagesDone) {
      text = "Conversion error after processing pages.\n";
    } else if (progress.page == 0) {
      text = "Conversion error before processing pages.\n";
    } else {
      text = "Conversion error at page " + std::to_string(progress.page) + "\n";
    }
    ThrowInternalError(29, text);
  }
}

// Registers the writer for its kind. A job without a drawing passes a null creator, and the result
// then has the document's opening words but no pages.
void AddWordStandParts(S_PDF_EngineParts& parts) {
  parts.writers[static_cast<size_t>(E_PDF_Writer::WordStand)] = [](S_PDF_WriterJob& job) {
    C_PDF_Creator* creator = job.drawing != nullptr ? job.drawing->Creator() : nullptr;
    C_PDF_Renderer* renderer = job.drawing != nullptr ? job.drawing->Renderer() : nullptr;
    CWordStandWriter writer(creator, &job.document, job.outputPath, renderer, job.selection);
  };
}
