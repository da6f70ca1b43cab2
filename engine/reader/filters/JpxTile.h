#pragma once
// One tile of a JPEG 2000 codestream: its resolutions, precincts and
// code-blocks, the packets that fill them in any of the five progression
// orders, and the way back to samples (block decoding, dequantisation,
// inverse wavelet and component transforms, level shift and clipping).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/reader/filters/JpxBlockDecoder.h"

// Why decoding stopped: the data is broken, or it asks for more than allowed.
struct S_PDF_JpxError : std::runtime_error {
  enum class E_Kind { Damaged, TooBig };
  S_PDF_JpxError(E_Kind kind, const char* what) : std::runtime_error(what), kind(kind) {}
  E_Kind kind;
};
[[noreturn]] void PDF_JpxFail(const char* what);
[[noreturn]] void PDF_JpxTooBig(const char* what);

// Progression orders as the coding style numbers them.
enum : int { kJpxLRCP = 0, kJpxRLCP = 1, kJpxRPCL = 2, kJpxPCRL = 3, kJpxCPRL = 4 };

struct S_PDF_JpxComponent {
  int precision = 8;
  bool isSigned = false;
  int dx = 1;
  int dy = 1;
};

struct S_PDF_JpxCodingStyle {
  int levels = 5;
  int blockWidth = 6;  // log2 of the code-block size
  int blockHeight = 6;
  int blockStyle = 0;
  bool reversible = true;                    // 5/3 filter, else 9/7
  std::array<std::uint8_t, 33> precincts{};  // PPx | PPy << 4 for each resolution
};

struct S_PDF_JpxQuantisation {
  int style = 0;  // 0 none, 1 derived from one step, 2 one step for each band
  int guardBits = 2;
  std::vector<std::uint16_t> steps;  // exponent << 11 | mantissa
};

// One entry of a progression order change.
struct S_PDF_JpxProgression {
  int resStart = 0;
  int compStart = 0;
  int layerEnd = 0;
  int resEnd = 0;
  int compEnd = 0;
  int order = 0;
};

// The coding parameters in force for one tile.
struct S_PDF_JpxTileParams {
  int order = kJpxLRCP;
  int layers = 1;
  bool mct = false;
  bool sop = false;
  bool eph = false;
  std::vector<S_PDF_JpxCodingStyle> coding;  // one per component
  std::vector<S_PDF_JpxQuantisation> quant;
  std::vector<int> roiShift;
  std::vector<S_PDF_JpxProgression> changes;  // empty: the order above for everything
};

// Work allowance shared by all tiles of an image, so a small input cannot
// keep the decoder busy for long whatever counts it declares.
struct S_PDF_JpxBudget {
  std::uint64_t left = 0;
  void Charge(std::uint64_t units) {
    if (units > left) PDF_JpxFail("too much work for the data");
    left -= units;
  }
};

// A decoded tile-component: samples level-shifted into 0 .. 2^precision - 1.
struct S_PDF_JpxPlane {
  std::int64_t x0 = 0;  // in the component's own coordinates
  std::int64_t y0 = 0;
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
  std::vector<std::int32_t> samples;
  [[nodiscard]] std::size_t Width() const { return static_cast<std::size_t>(x1 - x0); }
};

class C_PDF_JpxTile {
 public:
  // The tile covers [x0, x1) x [y0, y1) of the reference grid.
  C_PDF_JpxTile(std::span<const S_PDF_JpxComponent> components, const S_PDF_JpxTileParams& params, std::int64_t x0,
                std::int64_t y0, std::int64_t x1, std::int64_t y1, S_PDF_JpxBudget& budget);
  ~C_PDF_JpxTile();
  C_PDF_JpxTile(const C_PDF_JpxTile&) = delete;
  C_PDF_JpxTile& operator=(const C_PDF_JpxTile&) = delete;

  // Reads the packets of the tile's data; `headers` holds the packet headers
  // when they were moved into the headers (packed), else it is empty.
  void ReadPackets(std::span<const std::uint8_t> data, std::span<const std::uint8_t> headers);
  // Decodes what the packets gave into samples.
  void Reconstruct();

  [[nodiscard]] const S_PDF_JpxPlane& Plane(std::size_t component) const { return m_planes[component]; }

 private:
  struct S_CodeBlock;
  struct S_PrecinctBand;
  struct S_Precinct;
  struct S_Band;
  struct S_Resolution;
  struct S_TileComponent;
  class C_BitReader;
  class C_TagTree;
  struct S_PacketPlace;

  void Build(std::size_t c);
  void ReadPacket(S_TileComponent& comp, S_Resolution& res, S_Precinct& precinct, int layer);
  void RunProgression(const S_PDF_JpxProgression& change);
  [[nodiscard]] bool DataLeft() const;
  void DecodeBlocks(std::size_t c);
  void ComponentTransform();

  std::span<const S_PDF_JpxComponent> m_components;
  const S_PDF_JpxTileParams& m_params;
  std::int64_t m_x0, m_y0, m_x1, m_y1;
  S_PDF_JpxBudget& m_budget;
  std::vector<std::unique_ptr<S_TileComponent>> m_comps;
  std::vector<S_PDF_JpxPlane> m_planes;
  std::span<const std::uint8_t> m_data;
  std::size_t m_pos = 0;
  std::span<const std::uint8_t> m_headers;
  std::size_t m_headerPos = 0;
};
