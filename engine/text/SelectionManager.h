#pragma once

// The pages a job ticket's PageRange selects, and the marking of the text
// items of those pages so that the writers output only them.

#include "engine/settings/EngineParts.h"

#include <list>
#include <set>
#include <string_view>

class C_PDF_Creator;
class C_PDF_Document;

class CSelectionManager final : public IPageSelection {
 public:
  // One selected page; mode 1 is the whole page (the only kind made here).
  struct S_Entry {
    int page = 0;
    int mode = 1;
    int regionKind = 0;
  };

  CSelectionManager(C_PDF_Document* document, C_PDF_Creator* creator);

  // Removes every entry of page, then appends a whole-page entry for it.
  void AddPage(int page);
  void RemovePage(int page);
  [[nodiscard]] bool IsSelected(int page) const override;
  [[nodiscard]] int SelectedCount(int pageCount) const override;
  void ClearPageMarks(int page) override;
  void MarkSelection() override { MarkSelection(-1); }
  // Marks the selected items of page, or of every interpreted page (-1).
  void MarkSelection(int page);

  [[nodiscard]] const std::list<S_Entry>& Entries() const { return m_entries; }
  [[nodiscard]] int EntryCount() const { return static_cast<int>(m_entries.size()); }
  [[nodiscard]] bool ObjectSelected() const { return m_objectSelected; }
  [[nodiscard]] C_PDF_Document* Document() const { return m_document; }

 private:
  C_PDF_Document* m_document;
  C_PDF_Creator* m_creator;
  std::list<S_Entry> m_entries;
  std::set<int> m_pages;  // the pages of the entries, so look-ups need no walk
  bool m_objectSelected = false;
};

// Fills selection from a range text such as "1,3-5": parity 0 keeps odd
// pages only, 1 even pages only, 2 all. Throws C_PDF_Exception(-1) after an
// error line when no page is selected. A number of more than 11 digits or a
// second "-" in one range makes the range invalid.
void ParsePageRange(CSelectionManager& selection, std::string_view text, int parity);
