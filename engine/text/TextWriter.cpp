/*
 * Lays out the cells of each page as text and writes the result to a file. The constructor runs
 * Convert to its end before it touches the output. Convert takes display lists from page 1 until
 * the creator gives none, has each layout analyse the page and build its lines, pads cells to
 * their column starts and appends them through Utf16ToUtf8WithMap. Only cells with m_isSelected 1
 * go out, so clearing and marking a selection must be done before.
 */
#include "engine/text/TextWriter.h"

#include "engine/settings/ConversionSettings.h"
#include "engine/layout/PageLayout.h"
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFException.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFDisplayList.h"
#include "engine/render/PDFRenderer.h"
#include "platform/files/FileMove.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr std::string_view kLineBreak = "\r\n";

// Writes cp's UTF-8 bytes at out; gives the byte after them.
char* Put(char* out, char32_t cp) {
  // The bounds are where a form runs out of payload bits: 7, 11 and 16. U+20AC takes the
  // three-byte form, E2 82 AC.
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace

void Utf16ToUtf8WithMap(std::u16string_view text, const int* perUnitValues, std::string& utf8,
                        std::vector<int>* perByteValues) {
  // No unit takes more than three bytes (a surrogate pair takes four for
  // its two): the bytes are written in place and the rest cut off.
  const size_t start = utf8.size();
  utf8.resize(start + text.size() * 3);
  // Taken after the resize, which may move the string's buffer.
  char* const first = utf8.data() + start;
  char* out = first;
  std::vector<int>* map = perUnitValues != nullptr ? perByteValues : nullptr;
  for (size_t k = 0; k < text.size(); ++k) {
    const char16_t u = text[k];
    char* const before = out;
    if (u < 0x80) {
      *out++ = static_cast<char>(u);
    } else if (u >= 0xD800 && u <= 0xDBFF && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
      out = Put(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[k + 1] - 0xDC00));
      if (map != nullptr) {
        // The first three bytes take the high unit's value and the last byte the low unit's:
        // values 7 and 8 give 7 7 7 8.
        map->insert(map->end(), static_cast<size_t>(out - before) - 1, perUnitValues[k]);
        map->push_back(perUnitValues[k + 1]);
      }
      // Steps over the low surrogate; the loop's own step passes the high one.
      ++k;
      continue;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out = Put(out, 0xFFFD);  // a lone surrogate has no UTF-8 form
    } else {
      out = Put(out, u);
    }
    if (map != nullptr) {
      map->insert(map->end(), static_cast<size_t>(out - before), perUnitValues[k]);
    }
  }
  utf8.resize(start + static_cast<size_t>(out - first));
}

std::string CTextWriter::Convert(C_PDF_Creator* creator, C_PDF_Document* document, C_PDF_Renderer* renderer,
                                 bool releasePages) {
  g_bExcelMode = 0;
  std::string out = "\xEF\xBB\xBF";
  for (int p = 1; creator != nullptr; ++p) {
    S_PDF_DisplayList* list = creator->GetDisplayList(p);
    if (list == nullptr) {
      break;
    }
    // Made inside the loop body so that it also covers the early continue below; page 0 stands for
    // no release.
    const S_PDF_PageRelease release{creator, renderer, releasePages ? p : 0};
    std::fputc('T', stdout);
    auto* layout = dynamic_cast<CPageLayout*>(list->layout.get());
    if (layout == nullptr) {
      continue;  // a page never drawn has nothing collected
    }
    // Put back once the cells are written, so the layout's list starts where it did before this
    // conversion.
    CTextLine* const firstItem = layout->m_firstItem;
    layout->m_renderer = renderer;
    (void)layout->AnalysePage(document, p);
    const CTextLine* cell = layout->BuildLines(nullptr);
    int currentRow = -1;
    long long position = 0;
    bool written = false;
    std::vector<long long> starts(1, 0);  // start of column n, as the sum of slots 1..n-1
    for (; cell != nullptr; cell = cell->m_next) {
      if (cell->m_isSelected != 1 || cell->m_isObject != 0) {
        continue;
      }
      // No break comes before a page's first cell, and a jump over several rows still gives just
      // one.
      if (currentRow >= 0 && cell->m_row != currentRow) {
        out += kLineBreak;
        position = 0;
      }
      // Keeps the look-up within the layout's column slots whatever column the cell carries.
      const int column = std::clamp(cell->m_column, 0, CPageLayout::kColumnSlots - 1);
      // Starts are added only as far as a cell needs them. Slots of 6 and 3 give columns 1 to 3
      // the starts 0, 9 and 15.
      while (static_cast<int>(starts.size()) < column) {
        const size_t k = starts.size();
        starts.push_back(starts.back() + layout->ColumnSlot(static_cast<int>(k)) + 3);
      }
      const long long start = column >= 1 ? starts[static_cast<size_t>(column) - 1] : 0;
      // A cell whose start is already passed follows the text before it without a space.
      if (start > position) {
        out.append(static_cast<size_t>(start - position), ' ');
        position = start;
      }
      Utf16ToUtf8WithMap(cell->Text(), nullptr, out, nullptr);
      // Counted by the cell's Length, not by the bytes appended: a character of several UTF-8
      // bytes must not shift the columns after it.
      position += cell->Length();
      currentRow = cell->m_row;
      written = true;
    }
    layout->m_firstItem = firstItem;
    // The first break ends the last row, the other four leave empty lines. A page without a
    // written cell adds nothing.
    if (written) {
      for (int k = 0; k < 5; ++k) {
        out += kLineBreak;
      }
    }
  }
  out += kLineBreak;
  return out;
}

CTextWriter::CTextWriter(const std::string& outputPath, C_PDF_Creator* creator, C_PDF_Document* document,
                         C_PDF_Renderer* renderer, bool releasePages) {
  // Converting first means that an exception from it leaves an existing output file as it was.
  const std::string text = Convert(creator, document, renderer, releasePages);
  if (const std::error_code writeError = platform::ReplaceFileContents(outputPath, text)) {
    WriteEngineError("Error: cannot write the result file \"" + outputPath + "\" (" + writeError.message() + ")");
    throw C_PDF_Exception(-1);
  }
}
