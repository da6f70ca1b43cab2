#pragma once
// The inverse transform of one 8x8 block of a JPEG component: dequantisation,
// the Loeffler-Ligtenberg-Moschytz fast inverse DCT in 32-bit fixed point with
// 12-bit cosine constants, level shift and clipping to 0-255.

#include <cstddef>
#include <cstdint>

// `coef` and `quant` hold 64 values in natural (row-major) order. Writes 8 rows
// of 8 samples, `stride` bytes apart. Any coefficient values are safe: the
// dequantised values are bounded before the arithmetic, far outside anything an
// 8-bit encoder produces.
void PDF_DctInverseTransform(const std::int16_t* coef, const std::uint16_t* quant, std::uint8_t* out,
                             std::size_t stride);

// The block whose only non-zero coefficient is DC: one flat value.
void PDF_DctInverseTransformDc(std::int16_t dc, std::uint16_t quant, std::uint8_t* out, std::size_t stride);
