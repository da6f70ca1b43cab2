// Interprets arbitrary bytes as a content stream, the way a page or a Form
// XObject is interpreted, against a small document whose resources hold a
// font, a Form and named colour spaces (so inline images look names up), then
// describes every operation made. Interpretation must never throw and never
// read past the content. Input that starts with "%PDF" is opened as a whole
// document instead: every page gets its resources (Forms interpreted) and its
// display list, the image-only test runs and the caches are rebuilt.
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/render/PDFResources.h"
#include "testsupport/PdfFixture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::string& FixturePdf() {
  static const std::string pdf = pdffixture::OnePage(
      "q Q", "<< /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> /ColorSpace << /CS0 7 0 R /CS1 /DeviceRGB >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       pdffixture::Stream("BT /F1 9 Tf (x) Tj ET", "/Subtype /Form /BBox [0 0 1 1]"),
       "[/Indexed /DeviceRGB 1 <000000ffffff>]"});
  return pdf;
}

}  // namespace

namespace {

// Count comes from the file; look at no more pages than an input deserves.
constexpr int kMaxPagesVisited = 32;

void InterpretDocument(const uint8_t* data, size_t size) {
  try {
    C_PDF_Document document{MakeResourceManager};
    if (!document.OpenMemory(data, static_cast<int64_t>(size))) {
      return;
    }
    document.BuildPageTree(false);
    C_PDF_Creator creator(&document);
    const int pages = std::min(document.PageCount(), kMaxPagesVisited);
    for (int n = 1; n <= pages; ++n) {
      try {
        (void)document.GetPageWithResources(n, false);
      } catch (const C_PDF_Exception&) {
      }
      (void)creator.GetDisplayList(n);
      creator.ReleaseDisplayList(n);
    }
    creator.DetectImageOnly();
    ResourceManagerOf(document)->CheckMemory(true);
    (void)document.GetPageWithResources(1, false);
  } catch (const C_PDF_Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (std::string_view(reinterpret_cast<const char*>(data), size).starts_with("%PDF")) {
    InterpretDocument(data, size);
    return 0;
  }
  const std::string& pdf = FixturePdf();
  C_PDF_Document document{MakeResourceManager};
  if (!document.OpenMemory(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int64_t>(pdf.size()))) {
    std::abort();
  }
  C_PDF_PageSource* page = document.GetPageWithResources(1, true);
  if (page == nullptr || page->resources == nullptr) {
    std::abort();
  }
  C_PDF_Creator creator(&document);
  // The interpreter swallows every engine exception; one escaping is a fault.
  std::unique_ptr<S_PDF_DisplayList> list =
      creator.InterpretContent(std::string_view(reinterpret_cast<const char*>(data), size), page->resources);
  size_t described = 0;
  for (const S_PDF_DrawOp& op : list->ops) {
    described += DescribeDrawOp(op).size();
    if (op.opcode == PDF_OP_INLINE_IMAGE && (op.image == nullptr || op.image->data.size() > 200u * 1024 * 1024)) {
      std::abort();
    }
  }
  return described == static_cast<size_t>(-1) ? 1 : 0;
}
