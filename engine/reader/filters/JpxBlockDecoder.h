#pragma once
// Embedded block decoding of one JPEG 2000 code-block: the significance,
// refinement and cleanup passes over its bit-planes, through the MQ decoder
// or, in bypass mode, read raw.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/reader/filters/MqDecoder.h"

// Code-block style bits of a coding style.
enum : int {
  kJpxBypass = 0x01,
  kJpxResetContexts = 0x02,
  kJpxTerminateAll = 0x04,
  kJpxCausal = 0x08,
  kJpxPredictable = 0x10,
  kJpxSegmentSymbols = 0x20,
};

// Subband orientation, in the order a resolution lists its bands.
enum : int { kJpxBandLL = 0, kJpxBandHL = 1, kJpxBandLH = 2, kJpxBandHH = 3 };

// One terminated run of coding passes of a code-block and where its bytes are.
struct S_PDF_JpxSegment {
  std::size_t offset = 0;
  std::size_t length = 0;
  int passes = 0;
};

class C_PDF_JpxBlockDecoder {
 public:
  // The largest code-block side (1024 samples, 4096 in all).
  static constexpr int kMaxArea = 4096;

  // Decodes a width x height code-block of subband `band` whose most
  // significant bit-plane is `planes` - 1. The values are the coefficients
  // with one fraction bit (twice their magnitude, plus one half of the lowest
  // decoded plane), signed, row after row.
  void Decode(std::span<const std::uint8_t> data, std::span<const S_PDF_JpxSegment> segments, int width, int height,
              int band, int style, int planes);

  [[nodiscard]] const std::int32_t* Values() const { return m_values.data(); }

 private:
  enum : std::uint8_t { kSig = 1, kVisited = 2, kRefined = 4, kNegative = 8 };

  void DecodePasses(std::span<const std::uint8_t> data, std::span<const S_PDF_JpxSegment> segments, int planes);
  void ResetContexts();
  void SignificancePass(int plane, bool raw);
  void RefinementPass(int plane, bool raw);
  void CleanupPass(int plane);
  void DecodeSign(std::size_t flagIndex, std::size_t valueIndex, int plane, bool raw);
  // Significance of the neighbours, as the zero-coding context.
  [[nodiscard]] int ZeroContext(std::size_t flagIndex, bool lastRowOfStripe) const;
  [[nodiscard]] bool AnyNeighbour(std::size_t flagIndex, bool lastRowOfStripe) const;
  [[nodiscard]] int RawBit();
  [[nodiscard]] int Bit(int context, bool raw) { return raw ? RawBit() : m_mq.Decode(m_contexts[context]); }

  int m_width = 0;
  int m_height = 0;
  int m_band = 0;
  int m_style = 0;
  std::size_t m_stride = 0;  // of the flags, which have a border of one on every side
  std::vector<std::int32_t> m_values;
  std::vector<std::uint8_t> m_flags;
  std::array<S_PDF_MqContext, 19> m_contexts{};
  C_PDF_MqDecoder m_mq;
  // Raw (bypass) reading.
  std::span<const std::uint8_t> m_raw;
  std::size_t m_rawPos = 0;
  std::uint32_t m_rawByte = 0;
  int m_rawBits = 0;
};
