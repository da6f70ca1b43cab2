#pragma once
// JPXDecode: JPEG 2000 pictures, as a JP2 file or a bare codestream. The
// output is every pixel's component samples in component order, each with
// its component's precision in bits, most significant bit first, packed
// without gaps within a row; each row ends on a whole byte. Sub-sampled
// components give the sample that covers the pixel. Palettes, component
// mappings and channel definitions are not applied: the PDF image's colour
// space describes the raw components.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/reader/filters/DecodeBuffer.h"
#include "engine/reader/filters/JpxTile.h"

class C_PDF_JpxDecoder {
 public:
  // Appends the samples to `out`. Returns Ok; TooBig when the picture does
  // not fit the buffer's room (nothing is decoded then); Damaged, with
  // nothing appended, for a box, marker segment, tile part or packet that
  // cannot be read.
  E_PDF_FilterStatus Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out);

  // What the codestream says of its samples, once Decode has read its SIZ:
  // the component count, and their precision when all share one (else 0).
  // A PDF image without ColorSpace or BitsPerComponent takes these.
  [[nodiscard]] int ComponentCount() const { return static_cast<int>(m_components.size()); }
  [[nodiscard]] int CommonPrecision() const;

  // The widest component precision given out (deeper samples are refused).
  static constexpr int kMaxPrecision = 16;
  static constexpr int kMaxComponents = 16384;

 private:
  struct S_Cod {
    int order = 0;
    int layers = 1;
    bool mct = false;
    bool sop = false;
    bool eph = false;
    S_PDF_JpxCodingStyle style;
  };
  // Coding parameters given in one header (the main one or a tile's).
  struct S_Header {
    std::optional<S_Cod> cod;
    std::vector<std::optional<S_PDF_JpxCodingStyle>> coc;
    std::optional<S_PDF_JpxQuantisation> qcd;
    std::vector<std::optional<S_PDF_JpxQuantisation>> qcc;
    std::vector<std::optional<int>> rgn;
    std::vector<S_PDF_JpxProgression> poc;
  };
  struct S_TileState {
    bool seen = false;
    int parts = 0;
    int declaredParts = 0;  // 0: not said
    S_Header header;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> packedHeaders;
  };

  void ReadBoxes(std::span<const std::uint8_t> input);
  void ReadCodestream(std::span<const std::uint8_t> cs);
  void ReadSiz(std::span<const std::uint8_t> seg);
  void ReadHeaderSegment(int marker, std::span<const std::uint8_t> seg, S_Header& header, bool inTile,
                         S_TileState* tile);
  [[nodiscard]] S_PDF_JpxCodingStyle ReadCodingStyle(std::span<const std::uint8_t> seg, std::size_t pos,
                                                     bool userPrecincts) const;
  [[nodiscard]] S_PDF_JpxQuantisation ReadQuantisation(std::span<const std::uint8_t> seg, std::size_t pos) const;
  [[nodiscard]] std::size_t ReadComponentIndex(std::span<const std::uint8_t> seg, std::size_t& pos) const;
  [[nodiscard]] S_PDF_JpxTileParams ResolveParams(const S_Header& tile) const;
  void CheckSizes();
  void DecodeTiles();
  void WriteTile(const C_PDF_JpxTile& tile, std::int64_t tx0, std::int64_t ty0, std::int64_t tx1, std::int64_t ty1);

  C_PDF_DecodeBuffer* m_out = nullptr;
  std::size_t m_outBase = 0;
  std::size_t m_rowBytes = 0;
  std::vector<std::size_t> m_bitOffsets;  // of each component within a pixel
  std::size_t m_pixelBits = 0;
  S_PDF_JpxBudget m_budget;

  bool m_haveSiz = false;
  std::int64_t m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0;
  std::int64_t m_tileW = 0, m_tileH = 0, m_tileX0 = 0, m_tileY0 = 0;
  std::int64_t m_tilesX = 0, m_tilesY = 0;
  std::vector<S_PDF_JpxComponent> m_components;
  S_Header m_main;
  std::vector<std::uint8_t> m_ppm;  // packed packet headers of the main header, in order
  std::size_t m_ppmPos = 0;
  std::vector<S_TileState> m_tiles;
};
