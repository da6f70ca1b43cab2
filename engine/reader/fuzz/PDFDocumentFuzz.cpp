// Opens arbitrary bytes as a whole document the way the engine does: trailer,
// table, security handler, catalog and the first-page tree, then the full
// tree, and loads the pages with their resource views and contents. Engine
// exceptions are the expected way out; anything else is a fault.
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {
// Count comes from the file; look at no more pages than a real run would in
// the time a fuzz input deserves.
constexpr int kMaxPagesVisited = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    C_PDF_Document document{MakeResourceManager};
    document.OpenMemory(data, static_cast<int64_t>(size));
    (void)document.GetPageWithResources(1, true);
    document.BuildPageTree(false);
    const int pages = std::min(document.PageCount(), kMaxPagesVisited);
    for (int n = 0; n <= pages + 1; ++n) {
      (void)document.GetPageWithResources(n, true);
    }
    document.PageTree()->ReleaseResources();
    (void)document.GetPageWithResources(1, false);
  } catch (const C_PDF_Exception&) {
  }
  return 0;
}
