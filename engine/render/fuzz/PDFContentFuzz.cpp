// Interprets arbitrary bytes as a content stream, the way a page or a Form
// XObject is interpreted, against a small document whose resources hold a
// font, a Form and named colour spaces (so inline images look names up), then
// describes every operation made. Interpretation must never throw and never
// read past the content.
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFResources.h"
#include "engine/render/tests/PdfFixture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::string& FixturePdf()
{
    static const std::string pdf = pdffixture::OnePage(
        "q Q", "<< /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> /ColorSpace << /CS0 7 0 R /CS1 /DeviceRGB >> >>",
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         pdffixture::Stream("BT /F1 9 Tf (x) Tj ET", "/Subtype /Form /BBox [0 0 1 1]"),
         "[/Indexed /DeviceRGB 1 <000000ffffff>]"});
    return pdf;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& pdf = FixturePdf();
    C_PDF_Document document;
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
