// The cell list of the Word writers: the plain cell list, searched for
// column groups (newspaper-style text columns) whose cells are relinked
// column by column, and merged like the other writers' lists only where the
// page keeps its groups.
#include "engine/settings/ConversionSettings.h"
#include "engine/layout/PageLayout.h"

CTextLine* CPageLayout::BuildLinesForWord(int type, const S_ColumnPage& page) {
  NumberRows();
  NumberColumns(nullptr);
  OrderColumnsByX();
  m_firstCell = BuildCells(0);
  if (m_firstCell != nullptr) {
    if (type > 0) {
      ColumnGroups().Find(m_firstCell, page, g_conversionSettings.Column_Paragraph_Min_Width);
      m_columnGroupCount = ColumnGroups().Count();
      if (m_columnGroupCount == 0 || type == 1 || type == 3) {
        g_bFlowingLayout = 1;
      }
    }
    if (g_bFlowingLayout != 0) {
      // Flowing text: the writers make their own paragraphs.
      for (CTextLine* cell = m_firstCell; cell != nullptr; cell = cell->m_next) {
        if (cell->m_isSelected != 0 && cell->m_isObject == 0) {
          cell->m_paragraphBreak = 0;
          cell->m_inTextGroup = 0;
        }
      }
      BlockAlignment();
    } else {
      CompactRows();
      MergeColumns();
      CompactColumns();
      MergeColumns();
      BlockAlignment();
    }
  }
  if (g_bFlowingLayout == 0) {
    ColumnWidths();
  }
  m_currentItem = nullptr;
  return m_firstCell;
}

CColumnGroups& CPageLayout::ColumnGroups() {
  if (!m_columnGroups) {
    m_columnGroups = std::make_unique<CColumnGroups>();
  }
  return *m_columnGroups;
}

void CPageLayout::ClearColumnGroups() {
  if (m_columnGroups) {
    m_columnGroups->Clear();
  }
  m_columnGroupCount = 0;
}
