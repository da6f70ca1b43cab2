// Page ranges come from users' job tickets: any text must select pages of
// the document or fail with the invalid-range error, never crash.
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "engine/text/SelectionManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  static C_PDF_Document document{MakeResourceManager};
  // The first byte chooses the page count, the rest is the range text.
  document.pageCount = data[0];
  CSelectionManager selection(&document, nullptr);
  try {
    ParsePageRange(selection, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), data[0] % 3);
  } catch (const C_PDF_Exception&) {
    return 0;
  }
  for (const CSelectionManager::S_Entry& entry : selection.Entries()) {
    if (entry.page < 1 || entry.page > document.pageCount) {
      std::abort();
    }
  }
  return 0;
}
