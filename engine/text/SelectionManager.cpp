/*
 * Turns a page range text into selected pages and carries that selection onto the text items of
 * laid-out pages. ParsePageRange feeds AddPage, which keeps the entry list and the page set in
 * step; MarkSelection then walks the creator's layouts and sets the flags. Marking all pages
 * reaches only as far as the creator's HighestPage, so it has to come after the drawing.
 */
#include "engine/text/SelectionManager.h"

#include "engine/layout/PageLayout.h"
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFDisplayList.h"

#include <algorithm>
#include <iterator>

namespace {

// Null stands for a missing creator, a missing list and a layout of another type alike, so callers
// test one pointer.
CPageLayout* LayoutOf(C_PDF_Creator* creator, int page) {
  S_PDF_DisplayList* list = creator != nullptr ? creator->GetDisplayList(page) : nullptr;
  return list != nullptr ? dynamic_cast<CPageLayout*>(list->layout.get()) : nullptr;
}

[[noreturn]] void InvalidRange() {
  WriteEngineError("Error:MSG_SELECTION_RANGE_INVALID=Invalid Selection Range - Please Enter a Valid Selection Range");
  throw C_PDF_Exception(-1);
}

}  // namespace

CSelectionManager::CSelectionManager(C_PDF_Document* document, C_PDF_Creator* creator)
    : m_document(document), m_creator(creator) {}

void CSelectionManager::AddPage(int page) {
  RemovePage(page);
  m_entries.push_back(S_Entry{page, 1, 0});
  m_pages.insert(page);
}

// The set tells whether the list needs a walk; both must change together, or IsSelected and
// Entries would disagree.
void CSelectionManager::RemovePage(int page) {
  if (m_pages.erase(page) != 0) {
    m_entries.remove_if([page](const S_Entry& e) { return e.page == page; });
  }
}

bool CSelectionManager::IsSelected(int page) const { return m_pages.count(page) != 0; }

// Pages outside 1 to pageCount are not counted: of 2, 5 and 9 with a pageCount of 5, two count.
int CSelectionManager::SelectedCount(int pageCount) const {
  return static_cast<int>(std::distance(m_pages.lower_bound(1), m_pages.upper_bound(pageCount)));
}

void CSelectionManager::ClearPageMarks(int page) {
  // Only pages already drawn have a layout: asking for another would interpret it.
  if (m_creator == nullptr || page > m_creator->HighestPage()) {
    return;
  }
  if (CPageLayout* layout = LayoutOf(m_creator, page)) {
    for (CTextLine* item = layout->FirstItem(); item != nullptr; item = item->m_next) {
      item->m_isSelected = 0;
    }
  }
}

// Item marks are only added here; ClearPageMarks takes them away. The m_pageSelected flag,
// however, is reset on all drawn pages even when one page is asked for.
void CSelectionManager::MarkSelection(int page) {
  m_objectSelected = false;
  const int highest = m_creator != nullptr ? m_creator->HighestPage() : 0;
  for (int p = 1; p <= highest; ++p) {
    if (CPageLayout* layout = LayoutOf(m_creator, p)) {
      layout->m_pageSelected = 0;
    }
  }
  const int first = page < 0 ? 1 : page;
  const int last = page < 0 ? highest : page;
  for (int p = first; p <= last; ++p) {
    for (const S_Entry& e : m_entries) {
      if (e.page != p) {
        continue;
      }
      CPageLayout* layout = LayoutOf(m_creator, p);
      if (layout == nullptr) {
        continue;
      }
      if (e.mode == 1) {
        layout->m_pageSelected = 1;
      }
      for (CTextLine* item = layout->FirstItem(); item != nullptr; item = item->m_next) {
        if (item->m_isHidden == 0) {
          item->m_isSelected = 1;
          m_objectSelected = m_objectSelected || item->m_isObject != 0;
        }
      }
    }
  }
}

void ParsePageRange(CSelectionManager& selection, std::string_view text, int parity) {
  // A number of more than this many digits is no page number.
  constexpr size_t kMaxDigits = 11;
  const long long pageCount = selection.Document() != nullptr ? selection.Document()->pageCount : 0;
  auto fits = [parity](long long p) { return parity == 2 || (parity == 0 ? p % 2 == 1 : p % 2 == 0); };
  std::string digits;
  long long from = 0;
  long long to = 0;
  bool range = false;
  bool added = false;
  // The terminating zero ends the last number like any other separator.
  for (size_t k = 0; k <= text.size(); ++k) {
    const char c = k < text.size() ? text[k] : '\0';
    if (c >= '0' && c <= '9') {
      // Eleven digits always fit a long long, so stoll below cannot overflow. Leading zeros count
      // as digits too.
      if (digits.size() == kMaxDigits) {
        InvalidRange();
      }
      digits += c;
      continue;
    }
    // White space does not end a number, so "1 - 3" reads as 1-3.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      continue;
    }
    // A separator with no number before it is passed over, so "-5" means page 5.
    if (digits.empty()) {
      continue;
    }
    const long long number = std::stoll(digits);
    digits.clear();
    (range ? to : from) = number;
    if (c == '-') {
      if (range) {
        InvalidRange();  // 1-3-5: which range was meant cannot be told
      }
      range = true;
      continue;
    }
    if (range) {
      // The end is cut to the page count, the start is not: of 5 pages, 2-100 gives 2 to 5 and 6-9
      // nothing. A backward range such as 5-3 runs no step.
      if (from >= 1 && from <= pageCount) {
        for (long long p = from; p <= std::min(to, pageCount); ++p) {
          if (fits(p)) {
            selection.AddPage(static_cast<int>(p));
            added = true;
          }
        }
      }
      range = false;
      from = to = 0;
    } else if (from >= 1 && from <= pageCount && fits(from)) {
      selection.AddPage(static_cast<int>(from));
      added = true;
    }
  }
  // One selected page is enough: "5-3,4" passes with page 4.
  if (!added) {
    InvalidRange();
  }
}
