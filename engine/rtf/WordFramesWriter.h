#pragma once
// The RTF writer of the frames and simple layouts. With frames ("_F.rtf")
// every page is a section of its own size whose text stands in positioned
// paragraphs over the page picture (or the page's vector shapes), images as
// pictures behind it. The simple layout ("_S.rtf") writes the same text as
// flowing paragraphs in one section: no frames, page sizes or pictures,
// tabular rows as tables, small fonts raised to 9 points, white text black.

#include "engine/layout/ColumnGroups.h"
#include "engine/rtf/RTFDocumentBuffer.h"
#include "engine/rtf/RTFRunWriter.h"

#include <string>

class C_PDF_Creator;
class C_PDF_Document;
class C_PDF_Renderer;
class CTextLine;
class IPageSelection;
struct S_PDF_EngineParts;

// The four block writers over one page's cell list. Each writes the block
// that starts at the cell it is given and returns the last cell it handled,
// or null when the page's cells end there.
class CWordFramesBlocks {
 public:
  // bounds measures the blocks (the page layout's column groups).
  CWordFramesBlocks(C_RTFDocumentBuffer& buffer, C_RTFRunWriter& runs, CColumnGroups& bounds, bool simple);

  // A new page of columnCount columns (the layout's column count).
  void BeginPage(int columnCount);
  // Writes the block of a selected text cell with the writer that fits it.
  CTextLine* WriteBlock(CTextLine* cell);

  CTextLine* WriteCellFrames(CTextLine* first);
  CTextLine* WriteRowTable(CTextLine* first);
  CTextLine* WriteTextGroup(CTextLine* first);
  CTextLine* WritePlainRows(CTextLine* first);
  void WriteAlignment(const CTextLine& cell);
  // Marks the cells of one column of first's running-text group that end a
  // paragraph (m_paragraphBreak); returns how many cells it looked at.
  int MarkColumnParagraphBreaks(CTextLine* first, int column);

 private:
  // Cells indented against their block's left edge open paragraphs of their
  // own; the state of one block's indented paragraphs.
  struct S_Indent {
    bool open = false;       // an indented paragraph is open
    bool continued = false;  // and a further indented cell went on with it
    bool broke = false;      // the cell before ended with a paragraph break
  };
  void IndentedCell(S_Indent& indent, bool indented, bool firstOfBlock);
  // A numeric cell at the page's end that is a lone page number, which the
  // simple layout leaves out.
  [[nodiscard]] static bool IsLonePageNumber(const CTextLine& cell);

  C_RTFDocumentBuffer& m_buffer;
  C_RTFRunWriter& m_runs;
  CColumnGroups& m_bounds;
  bool m_simple;
  int m_columnCount = 0;
  int m_lastPlainGroup = -1;
  int m_lastTabularGroup = -1;
};

class CWordFramesWriter {
 public:
  // Runs the whole conversion and writes outputPath; simple chooses the
  // simple layout. selection (may be null) leaves unselected pages out.
  // Every failure is thrown as internal error 29 naming where it happened.
  CWordFramesWriter(C_PDF_Creator* creator, C_PDF_Document* document, bool simple, const std::string& outputPath,
                    C_PDF_Renderer* renderer, const IPageSelection* selection = nullptr);
  CWordFramesWriter(const CWordFramesWriter&) = delete;
  CWordFramesWriter& operator=(const CWordFramesWriter&) = delete;

 private:
  void Convert(const std::string& outputPath, int& page);

  C_PDF_Creator* m_creator;
  C_PDF_Document* m_document;
  C_PDF_Renderer* m_renderer;
  const IPageSelection* m_selection;
  bool m_simple;
};

// Fills the WordFrames and WordSimple writers into parts.
void AddWordFramesParts(S_PDF_EngineParts& parts);
