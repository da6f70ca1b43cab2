#pragma once
// Symbol dictionaries and text regions of JBIG2 (arithmetic coding): symbols
// decoded by height class, directly, by refinement of one earlier symbol or
// as an aggregate of several, and text regions that place symbols in strips.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/reader/filters/Jbig2ArithInt.h"
#include "engine/reader/filters/Jbig2Bitmap.h"
#include "engine/reader/filters/Jbig2Generic.h"
#include "engine/reader/filters/Jbig2Huffman.h"
#include "engine/reader/filters/Jbig2Refinement.h"
#include "engine/reader/filters/MqDecoder.h"

struct S_PDF_Jbig2TextParms {
  int width = 0;
  int height = 0;
  std::uint32_t instances = 0;
  int strips = 1;     // 1, 2, 4 or 8
  int refCorner = 1;  // 0 bottom-left, 1 top-left, 2 bottom-right, 3 top-right
  bool transposed = false;
  E_PDF_Jbig2Combine op = E_PDF_Jbig2Combine::Or;
  int defaultPixel = 0;
  int dsOffset = 0;
  bool refine = false;
  S_PDF_Jbig2RefinementParms refinement;  // template and adaptive pixels of refined instances
};

// The coding state shared by a region's or a dictionary's decoding steps.
struct S_PDF_Jbig2ArithState {
  explicit S_PDF_Jbig2ArithState(std::span<const std::uint8_t> data, int symbolCodeLength);
  C_PDF_MqDecoder mq;
  S_PDF_Jbig2IntContexts ints;
  C_PDF_Jbig2ArithId iaid;
  std::vector<S_PDF_MqContext> generic;
  std::vector<S_PDF_MqContext> refinement;
};

// What a kept symbol costs against the limit: its bits and its record, so
// that many empty symbols count too.
std::size_t PDF_Jbig2SymbolBytes(std::int64_t width, std::int64_t height);

// Bits of a symbol ID for this many symbols; throws S_PDF_Jbig2Damaged beyond the decoder's bound.
int PDF_Jbig2SymbolCodeLength(std::size_t symbols);

// Decodes a text region into bitmap (sized and filled by the caller). limit
// bounds every refined symbol's size. Throws S_PDF_Jbig2Damaged, S_PDF_Jbig2TooBig.
void PDF_DecodeJbig2Text(S_PDF_Jbig2ArithState& state, const S_PDF_Jbig2TextParms& parms,
                         const std::vector<const C_PDF_Jbig2Bitmap*>& symbols, std::size_t limit,
                         C_PDF_Jbig2Bitmap& bitmap);

struct S_PDF_Jbig2SymbolParms {
  bool refineAggregate = false;
  S_PDF_Jbig2GenericParms generic;        // template and adaptive pixels of directly coded symbols
  S_PDF_Jbig2RefinementParms refinement;  // template and adaptive pixels of refined symbols
  std::uint32_t exported = 0;
  std::uint32_t newSymbols = 0;
};

// Decodes a symbol dictionary's new symbols and returns the exported ones.
std::vector<C_PDF_Jbig2Bitmap> PDF_DecodeJbig2Symbols(std::span<const std::uint8_t> data,
                                                      const S_PDF_Jbig2SymbolParms& parms,
                                                      const std::vector<const C_PDF_Jbig2Bitmap*>& inputs,
                                                      std::size_t limit);

// The tables a Huffman-coded text region reads its values with.
struct S_PDF_Jbig2HuffTextTables {
  const C_PDF_Jbig2HuffTable* fs = nullptr;
  const C_PDF_Jbig2HuffTable* ds = nullptr;
  const C_PDF_Jbig2HuffTable* dt = nullptr;
  const C_PDF_Jbig2HuffTable* rdw = nullptr;  // refined instances: size and offset changes
  const C_PDF_Jbig2HuffTable* rdh = nullptr;
  const C_PDF_Jbig2HuffTable* rdx = nullptr;
  const C_PDF_Jbig2HuffTable* rdy = nullptr;
  const C_PDF_Jbig2HuffTable* rsize = nullptr;  // and the length of their arithmetic-coded data
};

// A Huffman-coded text region: symbol ID codes first, then the instances.
void PDF_DecodeJbig2TextHuffman(std::span<const std::uint8_t> data, const S_PDF_Jbig2TextParms& parms,
                                const S_PDF_Jbig2HuffTextTables& tables,
                                const std::vector<const C_PDF_Jbig2Bitmap*>& symbols, std::size_t limit,
                                C_PDF_Jbig2Bitmap& bitmap);

struct S_PDF_Jbig2HuffSymbolTables {
  const C_PDF_Jbig2HuffTable* dh = nullptr;
  const C_PDF_Jbig2HuffTable* dw = nullptr;
  const C_PDF_Jbig2HuffTable* bmsize = nullptr;
  const C_PDF_Jbig2HuffTable* aggregate = nullptr;  // instances of a refined or aggregate symbol
};

// A Huffman-coded symbol dictionary: each height class's symbols in one collective bitmap.
std::vector<C_PDF_Jbig2Bitmap> PDF_DecodeJbig2SymbolsHuffman(std::span<const std::uint8_t> data,
                                                             const S_PDF_Jbig2SymbolParms& parms,
                                                             const S_PDF_Jbig2HuffSymbolTables& tables,
                                                             const std::vector<const C_PDF_Jbig2Bitmap*>& inputs,
                                                             std::size_t limit);
