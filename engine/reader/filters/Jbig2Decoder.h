#pragma once
// JBIG2Decode: the segments of one page in sequential order (the embedded form,
// without a file header), with an optional stream of shared (global) segments
// read first. The output is the page bitmap, rows of ceil(width / 8) bytes,
// with 0 bits black as the other bilevel filters give it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "engine/reader/filters/DecodeBuffer.h"
#include "engine/reader/filters/Jbig2Bitmap.h"

class C_PDF_Jbig2Decoder {
 public:
  C_PDF_Jbig2Decoder();
  ~C_PDF_Jbig2Decoder();
  C_PDF_Jbig2Decoder(const C_PDF_Jbig2Decoder&) = delete;
  C_PDF_Jbig2Decoder& operator=(const C_PDF_Jbig2Decoder&) = delete;

  // Appends the page to `out`. Returns Ok; Damaged when a segment was cut
  // short or broken (the page as combined up to there is given) or when there
  // is no page information (nothing is given); TooBig when a page, region or
  // symbol would not fit the output's limit.
  E_PDF_FilterStatus Decode(std::span<const std::uint8_t> data, std::span<const std::uint8_t> globals,
                            C_PDF_DecodeBuffer& out);

 private:
  struct S_Segment;
  struct S_Stored;  // what a segment leaves for later ones: a region, symbols, patterns or a code table
  class C_TableChooser;

  enum class E_Stop { None, Damaged, TooBig };

  E_Stop ReadSegments(std::span<const std::uint8_t> data);
  void HandleSegment(const S_Segment& segment, std::span<const std::uint8_t> data);
  void PageInformation(std::span<const std::uint8_t> data);
  void EndOfStripe(std::span<const std::uint8_t> data);
  void GenericRegion(const S_Segment& segment, std::span<const std::uint8_t> data);
  void RefinementRegion(const S_Segment& segment, std::span<const std::uint8_t> data);
  void SymbolDictionary(const S_Segment& segment, std::span<const std::uint8_t> data);
  void TextRegion(const S_Segment& segment, std::span<const std::uint8_t> data);
  void PatternDictionary(const S_Segment& segment, std::span<const std::uint8_t> data);
  void HalftoneRegion(const S_Segment& segment, std::span<const std::uint8_t> data);
  // The exported symbols of the dictionaries a segment refers to, in order.
  [[nodiscard]] std::vector<const C_PDF_Jbig2Bitmap*> ReferredSymbols(const S_Segment& segment) const;
  // Puts a decoded region into the page, or keeps it for later segments.
  void PlaceRegion(const S_Segment& segment, C_PDF_Jbig2Bitmap&& region, std::int64_t x, std::int64_t y, int op);
  // Throws the too-big stop when a bitmap of this size, beside the page (or
  // in its place) and every bitmap kept for later segments, passes the limit.
  void CheckSize(std::int64_t width, std::int64_t height, bool replacesPage = false) const;
  // Counts bytes kept for later segments; throws the too-big stop past the limit.
  void Keep(std::size_t bytes);

  std::size_t m_limit = 0;
  std::size_t m_storedBytes = 0;  // symbols, patterns and regions kept for later segments
  bool m_havePage = false;
  bool m_heightUnknown = false;
  std::int64_t m_stripeEnd = -1;  // one past the last end-of-stripe row, for pages of unknown height
  int m_defaultPixel = 0;
  C_PDF_Jbig2Bitmap m_page;
  std::map<std::uint32_t, std::unique_ptr<S_Stored>> m_stored;  // segments later ones refer to
};
