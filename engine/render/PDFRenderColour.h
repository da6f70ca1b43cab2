#pragma once
// The renderer's one door to colour conversion: colours of fills, strokes
// and image samples in a resource colour space. Device spaces convert here;
// every other space goes through the colour-space code once it is there.

#include <cstdint>

struct S_PDF_ColorSpaceEntry;

// A Windows COLORREF: 0x00BBGGRR, red in the low byte.
using PDF_RENDER_COLORREF = uint32_t;

// The colour of up to four components (-1.0 where not given).
[[nodiscard]] PDF_RENDER_COLORREF PDFRenderColour(S_PDF_ColorSpaceEntry* space, double c0, double c1, double c2,
                                                  double c3);
// The colour a space starts with when it becomes current.
[[nodiscard]] PDF_RENDER_COLORREF PDFRenderInitialColour(S_PDF_ColorSpaceEntry* space);
// The number of components a sample of the space has.
[[nodiscard]] int PDFRenderComponentCount(const S_PDF_ColorSpaceEntry* space);
// One image sample (components of bitsPerComponent bits, unused ones 255)
// to blue, green and red bytes.
void PDFRenderConvertSample(S_PDF_ColorSpaceEntry* space, uint8_t* blue, uint8_t* green, uint8_t* red, int s0, int s1,
                            int s2, int s3, int bitsPerComponent);

// The renderer keeps opaque ARGB.
[[nodiscard]] constexpr uint32_t PDFRenderArgb(PDF_RENDER_COLORREF c)
{
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
[[nodiscard]] constexpr PDF_RENDER_COLORREF PDFRenderColourRef(uint32_t argb)
{
    return ((argb >> 16) & 0xFFu) | (argb & 0xFF00u) | ((argb & 0xFFu) << 16);
}
