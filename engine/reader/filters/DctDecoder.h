#pragma once
// DCTDecode: JPEG pictures of the Huffman-coded baseline, extended sequential
// and progressive processes with 8-bit samples. The output is one byte per
// component, pixel-interleaved, rows top to bottom: grey, RGB (from YCbCr),
// CMYK (from YCCK) or the components as stored, as the Adobe marker or the
// component identifiers say.
//
// A picture in one interleaved sequential scan is decoded one MCU row at a
// time; any other (progressive, or components in separate scans) keeps every
// block's coefficients until the last scan. Headers that cannot be decoded
// give no output; damaged scan data keeps what was decoded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/reader/filters/DctHuffman.h"
#include "engine/reader/filters/DecodeBuffer.h"

class C_PDF_DctDecoder {
 public:
  // Appends the samples to `out`; a decoder serves one stream. Returns Ok;
  // TooBig when width x height x components does not fit the buffer (nothing
  // is decoded then); Damaged for data it cannot decode: no output when the
  // headers fail, the rows decoded so far when a one-pass scan breaks, the
  // whole picture from what was read when a scan of a multi-scan picture
  // breaks, and the whole picture completed from zero bits when the data ends
  // early.
  E_PDF_FilterStatus Decode(std::span<const std::uint8_t> input, C_PDF_DecodeBuffer& out);

  static constexpr int kMaxComponents = 4;
  static constexpr int kMaxSampling = 4;
  // Bounds the work a file of many tiny scans can cause.
  static constexpr int kMaxScans = 1000;
  // Every scan of a multi-pass image visits each block it covers, however
  // little data it has: all scans together may visit the image's blocks this
  // many times over, plus this many blocks per input byte.
  static constexpr std::int64_t kMaxImagePasses = 64;
  static constexpr std::int64_t kBlockVisitsPerByte = 64;

 private:
  struct S_Component {
    int id = 0;
    int h = 1;
    int v = 1;
    int quantSelector = 0;
    int dcTable = 0;
    int acTable = 0;
    int dcPred = 0;
    std::array<std::uint16_t, 64> quant{};  // natural order, taken when the component's first scan starts
    bool quantTaken = false;
    int blocksWide = 0;  // blocks the component's samples cover
    int blocksHigh = 0;
    int paddedWide = 0;  // blocks of whole MCUs
    int paddedHigh = 0;
    std::vector<std::int16_t> coefs;  // multi-pass: paddedWide x paddedHigh blocks of 64, natural order
    std::vector<std::uint8_t> rows;   // samples of one MCU row: 8 * v rows of 8 * paddedWide
  };

  enum class E_Step { Continue, Done, Fail, TooBig };

  // Header segments.
  E_Step ReadSegment(int marker);
  bool ReadLength(std::size_t& begin, std::size_t& end);
  bool ReadQuantTables(std::size_t pos, std::size_t end);
  bool ReadHuffmanTables(std::size_t pos, std::size_t end);
  bool ReadFrame(std::size_t pos, std::size_t end, bool progressive);
  bool ReadScanHeader(std::size_t pos, std::size_t end);
  void ReadAdobe(std::size_t pos, std::size_t end);
  // Next marker code at or after m_pos (fill bytes and stray data skipped); -1 at the end.
  int NextMarker();

  // Scans.
  bool StartScan();
  E_Step DecodeOnePass();
  void DecodeMultiPassScan();
  // Blocks the current scan goes over, and those of the whole image.
  [[nodiscard]] std::int64_t ScanBlocks() const;
  [[nodiscard]] std::int64_t ImageBlocks() const;
  bool DecodeBaselineBlock(S_Component& comp, std::int16_t* block, bool& hasAc);
  // Decodes a DC difference into the component's prediction.
  bool DecodeDcPrediction(S_Component& comp);
  bool DecodeDcFirst(S_Component& comp, std::int16_t* block);
  void DecodeDcRefine(std::int16_t* block);
  bool DecodeAcFirst(const S_Component& comp, std::int16_t* block);
  // The first pass over a block's AC coefficients: 1 to 63 in a sequential
  // scan; the scan's band, values shifted by its low bit position, with
  // end-of-band runs, in a progressive one.
  template <bool kSequential>
  bool DecodeAcBand(const S_Component& comp, std::int16_t* block, bool& hasAc);
  bool DecodeAcRefine(const S_Component& comp, std::int16_t* block);
  bool DecodeMultiPassBlock(S_Component& comp, std::int16_t* block);
  // At the end of a restart interval: the next marker must be the expected RSTn.
  bool Restart();
  void EndScan();

  // Output.
  bool ReserveOutput();
  void AllocateCoefficients();
  void TransformMultiPassRow(int mcuRow);
  // Converts the samples of one MCU row into the output rows it covers.
  void EmitMcuRow(int mcuRow);
  void ConvertRow(int y, std::uint8_t* dest);
  // The fast path of ConvertRow for YCbCr; false for sampling it does not cover.
  bool ConvertYccRow(int y, std::uint8_t* dest);
  [[nodiscard]] bool Transformed() const;

  std::span<const std::uint8_t> m_input;
  std::size_t m_pos = 0;
  C_PDF_DecodeBuffer* m_out = nullptr;
  bool m_damaged = false;

  std::array<std::array<std::uint16_t, 64>, 4> m_quant{};
  std::array<bool, 4> m_quantDefined{};
  std::array<C_PDF_DctHuffmanTable, 4> m_dcTables{};
  std::array<C_PDF_DctHuffmanTable, 4> m_acTables{};
  int m_restartInterval = 0;
  bool m_adobe = false;
  int m_adobeTransform = 0;

  bool m_frame = false;
  bool m_progressive = false;
  int m_width = 0;
  int m_height = 0;
  int m_componentCount = 0;
  std::array<S_Component, kMaxComponents> m_components{};
  int m_maxH = 1;
  int m_maxV = 1;
  int m_mcusWide = 0;
  int m_mcusHigh = 0;

  // The current scan.
  std::array<int, kMaxComponents> m_scanComponents{};  // indexes into m_components
  int m_scanCount = 0;
  int m_spectralStart = 0;
  int m_spectralEnd = 63;
  int m_approxHigh = 0;
  int m_approxLow = 0;
  int m_eobRun = 0;
  int m_nextRestart = 0;  // 0 to 7: the RSTn expected next
  int m_scansSeen = 0;
  std::int64_t m_blockVisits = 0;  // blocks the multi-pass scans so far went over
  bool m_multiPass = false;
  std::unique_ptr<C_PDF_DctBitReader> m_bits;

  std::size_t m_outBase = 0;              // where the picture starts in the output
  int m_rowsDone = 0;                     // output rows written
  std::vector<std::uint8_t> m_upsampled;  // one full-width row per component
  std::vector<int> m_chromaTerms;         // the R, G and B terms of one chroma row
  int m_chromaRow = -1;                   // the chroma row they are for, in the current MCU row
  bool m_transformed = false;
};
