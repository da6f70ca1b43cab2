/*
 * Cuts a dictionary's patterns out of one wide bitmap, and paints a region with them, one pattern
 * for each grid cell. Painting first marks the cells that lie outside the region when skipping is
 * on, then decodes bit planes into a gray value per cell, then lets each value pick the pattern to
 * combine into the region. The arithmetic decoder and its contexts carry over from plane to plane,
 * so the planes have to be decoded in stream order. Sizes are checked before the bitmaps are
 * allocated, and bad or oversized input leaves by exception.
 */
#include "engine/reader/filters/Jbig2Halftone.h"

#include "engine/reader/filters/Jbig2Generic.h"
#include "engine/reader/filters/MqDecoder.h"

namespace {

void CheckSize(std::int64_t width, std::int64_t height, std::size_t limit) {
  if (width < 0 || height < 0) throw S_PDF_Jbig2Damaged{};
  if (C_PDF_Jbig2Bitmap::ByteSize(width, height) > limit) throw S_PDF_Jbig2TooBig{};
}

// Where grid cell (m, n) (row m, column n) lands in the region.
struct S_Cell {
  std::int64_t x;
  std::int64_t y;
};
// Sums are in 1/256 pixel and the shift rounds down, so -1 lands on pixel -1. With the origin at
// 0, stepX 1024 and stepY 256, cell (0, 1) lands at x 4, y -1 and cell (1, 0) at x 1, y 4.
S_Cell CellPosition(const S_PDF_Jbig2HalftoneParms& p, std::int64_t m, std::int64_t n) {
  return {(p.gridX + m * p.stepY + n * p.stepX) >> 8, (p.gridY + m * p.stepX - n * p.stepY) >> 8};
}

}  // namespace

std::vector<C_PDF_Jbig2Bitmap> PDF_DecodeJbig2Patterns(std::span<const std::uint8_t> data,
                                                       const S_PDF_Jbig2PatternParms& parms, std::size_t limit) {
  // Widened before adding, as the largest grayMax plus one would wrap to 0 in 32 bits.
  const std::int64_t count = std::int64_t{parms.grayMax} + 1;
  const std::int64_t width = count * parms.width;
  CheckSize(width, parms.height, limit);
  if (parms.width == 0 || parms.height == 0) throw S_PDF_Jbig2Damaged{};
  C_PDF_Jbig2Bitmap collective(static_cast<int>(width), parms.height);
  if (parms.mmr) {
    std::size_t used = 0;
    if (!PDF_DecodeJbig2Mmr(data, collective, used)) throw S_PDF_Jbig2Damaged{};
  } else {
    S_PDF_Jbig2GenericParms generic;
    generic.templateId = parms.templateId;
    // The first adaptive pixel looks one pattern to the left.
    generic.at = {-parms.width, 0, -3, -1, 2, -2, -2, -2};
    C_PDF_MqDecoder mq(data);
    std::vector<S_PDF_MqContext> contexts = PDF_Jbig2GenericContexts();
    PDF_DecodeJbig2Generic(mq, contexts, generic, collective);
  }
  std::vector<C_PDF_Jbig2Bitmap> patterns;
  for (std::int64_t i = 0; i < count; ++i) {
    patterns.push_back(collective.Crop(i * parms.width, 0, parms.width, parms.height));
  }
  return patterns;
}

void PDF_DecodeJbig2Halftone(std::span<const std::uint8_t> data, const S_PDF_Jbig2HalftoneParms& parms,
                             const std::vector<const C_PDF_Jbig2Bitmap*>& patterns, std::size_t limit,
                             C_PDF_Jbig2Bitmap& region) {
  if (patterns.empty()) throw S_PDF_Jbig2Damaged{};
  // Enough planes to number every pattern: 5 patterns need 3. A single pattern needs none, so no
  // plane is decoded and every cell keeps gray value 0.
  int planes = 0;
  while ((std::size_t{1} << planes) < patterns.size()) ++planes;
  const std::int64_t gw = parms.gridWidth;
  const std::int64_t gh = parms.gridHeight;
  CheckSize(gw, gh, limit);
  // Each plane and the gray values of every cell must fit as well.
  if (static_cast<std::uint64_t>(gw) * static_cast<std::uint64_t>(gh) > limit / sizeof(std::uint32_t)) {
    throw S_PDF_Jbig2TooBig{};
  }
  const int patternWidth = patterns[0]->Width();
  const int patternHeight = patterns[0]->Height();

  C_PDF_Jbig2Bitmap skip;
  if (parms.enableSkip) {
    skip = C_PDF_Jbig2Bitmap(static_cast<int>(gw), static_cast<int>(gh));
    for (std::int64_t m = 0; m < gh; ++m) {
      for (std::int64_t n = 0; n < gw; ++n) {
        const S_Cell cell = CellPosition(parms, m, n);
        // With patterns 8 wide, a cell at x -8 ends just before column 0 and is skipped, while one
        // at -7 still shows a column.
        if (cell.x + patternWidth <= 0 || cell.x >= region.Width() || cell.y + patternHeight <= 0 ||
            cell.y >= region.Height()) {
          skip.SetPixel(static_cast<int>(n), static_cast<int>(m), 1);
        }
      }
    }
  }

  // Bit planes from the most significant down, each Gray-decoded against the one above.
  std::vector<std::uint32_t> gray(static_cast<std::size_t>(gw * gh), 0);
  C_PDF_MqDecoder mq(data);
  std::vector<S_PDF_MqContext> contexts = PDF_Jbig2GenericContexts();
  S_PDF_Jbig2GenericParms generic;
  generic.templateId = parms.templateId;
  generic.at = {parms.templateId <= 1 ? 3 : 2, -1, -3, -1, 2, -2, -2, -2};
  // A skipped cell is 0 in each arithmetic-coded plane, so its gray value comes out as 0. MMR
  // planes are read without the mask.
  generic.skip = parms.enableSkip ? &skip : nullptr;
  std::size_t offset = 0;
  C_PDF_Jbig2Bitmap above;
  for (int j = planes - 1; j >= 0; --j) {
    C_PDF_Jbig2Bitmap plane(static_cast<int>(gw), static_cast<int>(gh));
    if (parms.mmr) {
      std::size_t used = 0;
      if (offset > data.size() || !PDF_DecodeJbig2Mmr(data.subspan(offset), plane, used)) {
        throw S_PDF_Jbig2Damaged{};
      }
      // The next MMR plane starts where this one ended, past its end-of-block pattern if it had
      // one.
      offset += used;
    } else {
      PDF_DecodeJbig2Generic(mq, contexts, generic, plane);
    }
    // The plane above is already decoded here, so coded bits 1, 1, 0 from the top plane down
    // become 1, 0, 0, which is gray value 4. The top plane has nothing above it and is taken as
    // coded.
    if (j < planes - 1) plane.Combine(above, 0, 0, E_PDF_Jbig2Combine::Xor);
    for (std::int64_t m = 0; m < gh; ++m) {
      for (std::int64_t n = 0; n < gw; ++n) {
        gray[static_cast<std::size_t>(m * gw + n)] |=
            static_cast<std::uint32_t>(plane.Pixel(static_cast<int>(n), static_cast<int>(m))) << j;
      }
    }
    above = std::move(plane);
  }

  for (std::int64_t m = 0; m < gh; ++m) {
    for (std::int64_t n = 0; n < gw; ++n) {
      std::size_t value = gray[static_cast<std::size_t>(m * gw + n)];
      // Planes can express more values than there are patterns: with 5 patterns, 3 planes reach 7,
      // which is drawn as pattern 4.
      if (value >= patterns.size()) value = patterns.size() - 1;
      const S_Cell cell = CellPosition(parms, m, n);
      region.Combine(*patterns[value], cell.x, cell.y, parms.op);
    }
  }
}
