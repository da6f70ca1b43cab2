#include "engine/render/PDFImageBitmap.h"

#include "engine/reader/EngineErrorLog.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/render/PDFResourceRecords.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

using platform::gdiplus::PixelFormat;

C_PDF_ImageBitmap::C_PDF_ImageBitmap(int width, int height, int stridePixels)
    : m_pixels(static_cast<size_t>(height) * static_cast<size_t>(stridePixels), 0u),
      m_stridePixels(stridePixels),
      m_bitmap(std::make_unique<platform::gdiplus::Bitmap>(
          width, height, stridePixels * 4, PixelFormat::Format32bppARGB, reinterpret_cast<uint8_t*>(m_pixels.data()))) {
}

S_PDF_ImageReduction PDFImageReduction(int width, int height, bool reduce) {
  S_PDF_ImageReduction r;
  if (reduce || height > 6600 || width > 6600) {
    r.fh = std::max(1.0, static_cast<double>(height) / (height / 10 + 1000));
    r.fw = std::max(1.0, static_cast<double>(width) / (width / 10 + 1000));
  }
  r.width = static_cast<int>(width / r.fw);
  r.height = static_cast<int>(height / r.fh);
  return r;
}

namespace {

// Reads components of one sample, most significant bit first; depths other
// than 1, 2, 4 and 8 and bits past the data read as 0.
class C_SampleReader {
 public:
  C_SampleReader(const std::vector<uint8_t>& data, int bits) : m_data(data), m_bits(bits) {}

  [[nodiscard]] int Read(uint64_t bitOffset) const {
    const uint64_t byte = bitOffset >> 3;
    if (byte >= m_data.size()) {
      return 0;
    }
    const uint8_t value = m_data[byte];
    switch (m_bits) {
      case 8:
        return value;
      case 4:
        return (value >> (4 - (bitOffset & 7))) & 0x0F;
      case 2:
        return (value >> (6 - (bitOffset & 7))) & 0x03;
      case 1:
        return (value >> (7 - (bitOffset & 7))) & 0x01;
      default:
        return 0;
    }
  }

 private:
  const std::vector<uint8_t>& m_data;
  int m_bits;
};

// Adds the components of every sample of one block (block rows from row,
// block columns from column) into sums.
void SumBlock(const C_SampleReader& reader, uint64_t row, uint64_t column, int blockW, int blockH, uint64_t rowBits,
              int components, int bits, std::array<unsigned, 4>& sums) {
  const uint64_t sampleBits = static_cast<uint64_t>(components) * static_cast<uint64_t>(bits);
  for (int k = 0; k < blockH; ++k) {
    const uint64_t rowStart = (row + static_cast<uint64_t>(k)) * rowBits;
    for (int j = 0; j < blockW; ++j) {
      uint64_t offset = rowStart + (column + static_cast<uint64_t>(j)) * sampleBits;
      for (int c = 0; c < components && c < 4; ++c) {
        sums[static_cast<size_t>(c)] += static_cast<unsigned>(reader.Read(offset));
        offset += static_cast<uint64_t>(bits);
      }
    }
  }
}

// Without a colour space a sample has no colour: black.
void Convert(S_PDF_ColorSpaceEntry* space, uint8_t* blue, uint8_t* green, uint8_t* red, int s0, int s1, int s2, int s3,
             int bits) {
  if (space == nullptr) {
    *blue = *green = *red = 0;
    return;
  }
  space->ConvertSample(blue, green, red, s0, s1, s2, s3, bits);
}

void LogRefused(const C_PDF_XObject& image) {
  WriteEngineError("image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                   " samples not drawn: size out of range");
}

}  // namespace

std::unique_ptr<C_PDF_ImageBitmap> C_PDF_XObject::CreateBitmap(bool reduce, uint32_t colour) const {
  if (width == -1) {
    return nullptr;  // never decoded
  }
  if (width <= 0 || height <= 0) {
    LogRefused(*this);
    return nullptr;
  }
  if (manager != nullptr) {
    // Samples the image budget took back are decoded again; the cached
    // XObject is the manager's own, only this call sees it as const.
    manager->EnsureSamples(const_cast<C_PDF_XObject&>(*this));
  }
  if (dataLength < 0) {
    return nullptr;  // the samples could not be decoded: the decoder said why
  }
  const S_PDF_ImageReduction r = PDFImageReduction(width, height, reduce);
  const int components = colorSpace != nullptr ? std::max(1, colorSpace->GetComponentCount()) : 1;
  // Other depths read as 0 wherever they point, so they take no room.
  const int bits = bitsPerComponent == 1 || bitsPerComponent == 2 || bitsPerComponent == 4 || bitsPerComponent == 8
                       ? bitsPerComponent
                       : 0;
  // Width (below 2^31) x components (at most 32) x bits (at most 8) stays
  // below 2^40; the whole image's bits must fit in 64 too.
  const uint64_t rowBits =
      (static_cast<uint64_t>(bits) * static_cast<uint64_t>(width) * static_cast<uint64_t>(std::min(components, 32)) +
       7) /
      8 * 8;
  const int stride = r.width + 4 - (r.width % 4);
  if (components > 32 || (rowBits != 0 && static_cast<uint64_t>(height) > UINT64_MAX / rowBits) || r.width <= 0 ||
      r.height <= 0 || r.width > platform::gdiplus::Bitmap::kMaxSide ||
      r.height > platform::gdiplus::Bitmap::kMaxSide ||
      static_cast<uint64_t>(stride) * static_cast<uint64_t>(r.height) > C_PDF_ImageBitmap::kMaxPixels) {
    LogRefused(*this);
    return nullptr;
  }
  auto bitmap = std::make_unique<C_PDF_ImageBitmap>(r.width, r.height, stride);
  bitmap->source = this;
  bitmap->sourceWidth = width;
  bitmap->sourceHeight = height;
  bitmap->sourceLength = dataLength;

  const int stepX = static_cast<int>(r.fw * 1024);
  const int stepY = static_cast<int>(r.fh * 1024);
  const int blockW = static_cast<int>(r.fw);
  const int blockH = static_cast<int>(r.fh);
  const unsigned n = static_cast<unsigned>(blockW) * static_cast<unsigned>(blockH);
  const C_SampleReader reader(data, bitsPerComponent);
  const uint32_t maskColour = 0xFF000000u | (colour & 0x00FFFFFFu);
  S_PDF_ColorSpaceEntry* space = colorSpace;
  // Damaged data may end before the image does: the rows it holds are drawn,
  // the rows it lacks are left clear instead of being read as black.
  const uint64_t rowsHeld = rowBits == 0 ? UINT64_MAX : static_cast<uint64_t>(data.size()) * 8 / rowBits;

  for (int row = 0; row < r.height; ++row) {
    uint32_t* out = bitmap->Pixels() + static_cast<size_t>(row) * static_cast<size_t>(stride);
    const uint64_t sourceRow = (static_cast<uint64_t>(row) * static_cast<uint64_t>(stepY)) >> 10;
    if (sourceRow + static_cast<uint64_t>(std::max(blockH, 1)) > rowsHeld) {
      std::fill(out, out + r.width, 0x00FFFFFFu);
      continue;
    }
    for (int x = 0; x < r.width; ++x) {
      const uint64_t sourceColumn = (static_cast<uint64_t>(x) * static_cast<uint64_t>(stepX)) >> 10;
      std::array<unsigned, 4> sums{};
      if (n == 1 && bitsPerComponent == 8) {
        // Whole bytes, one sample per pixel: the common scan, read directly.
        const uint64_t at = (sourceRow * rowBits) / 8 + sourceColumn * static_cast<uint64_t>(components);
        for (int c = 0; c < components && c < 4; ++c) {
          const uint64_t byte = at + static_cast<uint64_t>(c);
          sums[static_cast<size_t>(c)] = byte < data.size() ? data[byte] : 0u;
        }
      } else {
        SumBlock(reader, sourceRow, sourceColumn, blockW, blockH, rowBits, components, bits, sums);
      }
      if (n != 1) {
        for (unsigned& sum : sums) {
          sum /= n;
        }
      }
      if (imageMask) {
        const bool painted = sums[0] == (decodeInverted ? 1u : 0u);
        out[x] = painted ? maskColour : 0x00FFFFFFu;
        continue;
      }
      uint8_t blue = 0, green = 0, red = 0;
      const int s0 = static_cast<int>(sums[0]);
      if (components == 1) {
        Convert(space, &blue, &green, &red, s0, 255, 255, 255, bitsPerComponent);
        if (decodeInverted) {
          blue = static_cast<uint8_t>(255 - blue);
          green = static_cast<uint8_t>(255 - green);
          red = static_cast<uint8_t>(255 - red);
        }
      } else {
        Convert(space, &blue, &green, &red, s0, static_cast<int>(sums[1]),
                components >= 3 ? static_cast<int>(sums[2]) : 255, components >= 4 ? static_cast<int>(sums[3]) : 255,
                bitsPerComponent);
      }
      out[x] = 0xFF000000u | (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
    }
  }
  return bitmap;
}
