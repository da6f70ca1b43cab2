/*
 * Converts colour components and image samples to Windows colours according to the kind of their
 * colour space. RGB and CMYK have formulas of their own, and any other kind is shown as gray from
 * its first component. Single colours are computed in floating point from 0 to 1, image samples in
 * integers from 0 to 255, and both paths choose the kind through KindOf.
 */
#include "engine/render/PDFRenderColour.h"

#include "engine/render/PDFResourceRecords.h"

#include <algorithm>
#include <cmath>

namespace {

// The negated test sends NaN to 0 along with negatives. 0.5 becomes 127.5 and rounds to 128.
uint8_t Byte(double v)
{
    if (!(v > 0.0)) {
        return 0;
    }
    return v >= 1.0 ? 255 : static_cast<uint8_t>(std::lround(v * 255.0));
}

PDF_RENDER_COLORREF Pack(double r, double g, double b)
{
    return static_cast<PDF_RENDER_COLORREF>(Byte(r)) | (static_cast<PDF_RENDER_COLORREF>(Byte(g)) << 8) |
           (static_cast<PDF_RENDER_COLORREF>(Byte(b)) << 16);
}

// Each ink is weakened by black: c = 0.2 with k = 0.5 leaves red at 0.8 x 0.5 = 0.4, byte 102.
PDF_RENDER_COLORREF FromCmyk(double c, double m, double y, double k)
{
    return Pack((1.0 - c) * (1.0 - k), (1.0 - m) * (1.0 - k), (1.0 - y) * (1.0 - k));
}

// Unknown spaces are read by how many components were given.
int KindOf(const S_PDF_ColorSpaceEntry* space, int given)
{
    if (space != nullptr && space->kind != PDF_CS_UNCLASSIFIED) {
        return space->kind;
    }
    return given >= 4 ? PDF_CS_DEVICE_CMYK : given == 3 ? PDF_CS_DEVICE_RGB : PDF_CS_DEVICE_GRAY;
}

int ScaleToByte(int value, int bits)
{
    if (bits >= 8 || bits <= 0) {
        return std::clamp(value, 0, 255);
    }
    // A 4-bit sample of 7 gives 7 x 255 / 15 = 119, and the top value 15 reaches 255.
    const int top = (1 << bits) - 1;
    return std::clamp(value, 0, top) * 255 / top;
}

} // namespace

PDF_RENDER_COLORREF PDFRenderColour(S_PDF_ColorSpaceEntry* space, double c0, double c1, double c2, double c3)
{
    const int given = c3 >= 0.0 ? 4 : c2 >= 0.0 ? 3 : c1 >= 0.0 ? 2 : 1;
    switch (KindOf(space, given)) {
    case PDF_CS_DEVICE_RGB:
        return Pack(c0, c1, c2);
    case PDF_CS_DEVICE_CMYK:
        return FromCmyk(c0, c1, c2, c3);
    default:
        return Pack(c0, c0, c0);
    }
}

PDF_RENDER_COLORREF PDFRenderInitialColour(S_PDF_ColorSpaceEntry* space)
{
    // Both branches yield black; CMYK needs k = 1 because four zeros would be white.
    return KindOf(space, 1) == PDF_CS_DEVICE_CMYK ? FromCmyk(0, 0, 0, 1) : 0;
}

int PDFRenderComponentCount(const S_PDF_ColorSpaceEntry* space)
{
    switch (KindOf(space, 1)) {
    case PDF_CS_DEVICE_RGB: return 3;
    case PDF_CS_DEVICE_CMYK: return 4;
    default: return 1;
    }
}

void PDFRenderConvertSample(S_PDF_ColorSpaceEntry* space, uint8_t* blue, uint8_t* green, uint8_t* red, int s0, int s1,
                            int s2, int s3, int bitsPerComponent)
{
    // Integer arithmetic only: this runs once per image pixel.
    const int a = ScaleToByte(s0, bitsPerComponent);
    // A null or unclassified space counts as gray here, since no component count is passed on.
    switch (KindOf(space, 1)) {
    case PDF_CS_DEVICE_RGB:
        *red = static_cast<uint8_t>(a);
        *green = static_cast<uint8_t>(ScaleToByte(s1, bitsPerComponent));
        *blue = static_cast<uint8_t>(ScaleToByte(s2, bitsPerComponent));
        break;
    case PDF_CS_DEVICE_CMYK: {
        const int white = 255 - ScaleToByte(s3, bitsPerComponent);
        *red = static_cast<uint8_t>((255 - a) * white / 255);
        *green = static_cast<uint8_t>((255 - ScaleToByte(s1, bitsPerComponent)) * white / 255);
        *blue = static_cast<uint8_t>((255 - ScaleToByte(s2, bitsPerComponent)) * white / 255);
        break;
    }
    default:
        *red = *green = *blue = static_cast<uint8_t>(a);
        break;
    }
}
