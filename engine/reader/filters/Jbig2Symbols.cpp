/*
 * Decodes symbol dictionaries and text regions from arithmetic or Huffman coding. A text region
 * goes through PlaceInstances, a template that draws symbol instances strip by strip and asks a
 * source class for each next value, so both codings share the geometry. A dictionary builds its
 * new symbols by height class, coded directly, refined, or aggregated through that same text path,
 * and then ExportedSymbols picks what it returns. Values come from one running stream, so the
 * order of the reads is part of the format. Malformed input throws S_PDF_Jbig2Damaged, and output
 * beyond the byte limit throws S_PDF_Jbig2TooBig.
 */
#include "engine/reader/filters/Jbig2Symbols.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>

#include "engine/reader/filters/FaxBitReader.h"

namespace {

// For values where an out-of-band result has no meaning. The two places where it ends a strip or a
// height class, iads and iadw, call Decode themselves.
std::int32_t Need(C_PDF_Jbig2ArithInt& procedure, C_PDF_MqDecoder& mq) {
  std::int32_t value = 0;
  if (!procedure.Decode(mq, value)) throw S_PDF_Jbig2Damaged{};
  return value;
}

// Sizes are sums of signed differences, so they can turn negative, which is damage. The sign test
// comes first so that ByteSize is asked about non-negative sizes only.
void CheckSize(std::int64_t width, std::int64_t height, std::size_t limit) {
  if (width < 0 || height < 0) throw S_PDF_Jbig2Damaged{};
  if (C_PDF_Jbig2Bitmap::ByteSize(width, height) > limit) throw S_PDF_Jbig2TooBig{};
}

// The values match refCorner. Bit 0 set means a top corner and bit 1 a right one, so 3 is top
// right.
enum E_Corner { kBottomLeft = 0, kTopLeft = 1, kBottomRight = 2, kTopRight = 3 };

// A symbol refined by the size and offset changes of its instance; decode
// fills the new bitmap with the parameters it is given.
template <typename Decode>
C_PDF_Jbig2Bitmap RefinedBitmap(const C_PDF_Jbig2Bitmap& symbol, std::int64_t rdw, std::int64_t rdh, std::int64_t rdx,
                                std::int64_t rdy, S_PDF_Jbig2RefinementParms parms, std::size_t limit, Decode decode) {
  const std::int64_t width = symbol.Width() + rdw;
  const std::int64_t height = symbol.Height() + rdh;
  CheckSize(width, height, limit);
  // Half the size change (rounded down) plus the offset.
  const std::int64_t dx = (rdw >= 0 ? rdw / 2 : -((-rdw + 1) / 2)) + rdx;
  // Integer division truncates toward zero, so negative changes are rounded by hand: rdh = -3
  // gives -((3 + 1) / 2) = -2, where -3 / 2 would give -1. With rdh = 3 the half is 1.
  const std::int64_t dy = (rdh >= 0 ? rdh / 2 : -((-rdh + 1) / 2)) + rdy;
  // Half the int range leaves headroom for the refinement decoder, which subtracts these offsets
  // from pixel coordinates in plain int.
  if (dx < std::numeric_limits<int>::min() / 2 || dx > std::numeric_limits<int>::max() / 2 ||
      dy < std::numeric_limits<int>::min() / 2 || dy > std::numeric_limits<int>::max() / 2) {
    throw S_PDF_Jbig2Damaged{};
  }
  parms.dx = static_cast<int>(dx);
  parms.dy = static_cast<int>(dy);
  C_PDF_Jbig2Bitmap refined(static_cast<int>(width), static_cast<int>(height));
  decode(refined, parms);
  return refined;
}

C_PDF_Jbig2Bitmap RefinedInstance(S_PDF_Jbig2ArithState& state, const S_PDF_Jbig2RefinementParms& base,
                                  const C_PDF_Jbig2Bitmap& symbol, std::size_t limit) {
  S_PDF_Jbig2IntContexts& ia = state.ints;
  // The four values are read in separate statements because their order in the stream is fixed,
  // while C++ leaves the evaluation order of call arguments open.
  const std::int64_t rdw = Need(ia.iardw, state.mq);
  const std::int64_t rdh = Need(ia.iardh, state.mq);
  const std::int64_t rdx = Need(ia.iardx, state.mq);
  const std::int64_t rdy = Need(ia.iardy, state.mq);
  S_PDF_Jbig2RefinementParms parms = base;
  // Cleared whatever the base parameters say; left on, it would make the refinement decoder read
  // an extra bit for each row.
  parms.typicalPrediction = false;
  return RefinedBitmap(symbol, rdw, rdh, rdx, rdy, parms, limit, [&](C_PDF_Jbig2Bitmap& out, auto& p) {
    PDF_DecodeJbig2Refinement(state.mq, state.refinement, p, symbol, out);
  });
}

}  // namespace

// One decoder and one set of adaptive contexts serve all steps, so what is learnt from one symbol
// carries on to the next. symbolCodeLength must fit the symbols the IDs select from, as iaid is
// set up with it once.
S_PDF_Jbig2ArithState::S_PDF_Jbig2ArithState(std::span<const std::uint8_t> data, int symbolCodeLength)
    : mq(data),
      iaid(symbolCodeLength),
      generic(PDF_Jbig2GenericContexts()),
      refinement(PDF_Jbig2RefinementContexts()) {}

std::size_t PDF_Jbig2SymbolBytes(std::int64_t width, std::int64_t height) {
  return C_PDF_Jbig2Bitmap::ByteSize(width, height) + sizeof(C_PDF_Jbig2Bitmap);
}

int PDF_Jbig2SymbolCodeLength(std::size_t symbols) {
  // Finds the smallest length with 2^length >= symbols: 5 symbols need 3 bits, since 4 < 5 <= 8,
  // and 0 or 1 symbol needs no bits.
  int length = 0;
  while ((std::size_t{1} << length) < symbols) {
    if (++length > C_PDF_Jbig2ArithId::kMaxCodeLength) throw S_PDF_Jbig2Damaged{};
  }
  return length;
}

namespace {

// The values a text region's arithmetic coding gives.
class C_ArithTextSource {
 public:
  // Keeps references, so state and parms must outlive the source. PlaceInstances calls the members
  // by name, so C_HuffTextSource has to offer the same ones.
  C_ArithTextSource(S_PDF_Jbig2ArithState& state, const S_PDF_Jbig2TextParms& parms, std::size_t limit)
      : m_state(state), m_parms(parms), m_limit(limit) {}
  std::int64_t StripT() { return Need(m_state.ints.iadt, m_state.mq); }
  std::int64_t FirstS() { return Need(m_state.ints.iafs, m_state.mq); }
  // False is the out-of-band value that ends the strip; ds is then left unchanged.
  bool NextS(std::int64_t& ds) {
    std::int32_t value = 0;
    if (!m_state.ints.iads.Decode(m_state.mq, value)) return false;
    ds = value;
    return true;
  }
  // With strips at 1 there is no offset within the strip to code, so nothing may be read here; a
  // read would consume data that belongs to the symbol ID.
  std::int64_t T() { return m_parms.strips == 1 ? 0 : Need(m_state.ints.iait, m_state.mq); }
  std::uint32_t Id() { return m_state.iaid.Decode(m_state.mq); }
  bool Refine(const C_PDF_Jbig2Bitmap& symbol, C_PDF_Jbig2Bitmap& refined) {
    // The refinement flag is in the stream only when the region allows refinement, and the short
    // circuit keeps it from being read otherwise. On false, refined stays untouched and the caller
    // draws the dictionary symbol.
    if (!m_parms.refine || Need(m_state.ints.iari, m_state.mq) == 0) return false;
    refined = RefinedInstance(m_state, m_parms.refinement, symbol, m_limit);
    return true;
  }
  [[nodiscard]] bool Exhausted() const { return m_state.mq.Exhausted(); }

 private:
  S_PDF_Jbig2ArithState& m_state;
  const S_PDF_Jbig2TextParms& m_parms;
  std::size_t m_limit;
};

// Places the instances of a text region, strip by strip, whatever the coding of their values.
template <typename Source>
void PlaceInstances(Source& source, const S_PDF_Jbig2TextParms& parms,
                    const std::vector<const C_PDF_Jbig2Bitmap*>& symbols, C_PDF_Jbig2Bitmap& bitmap) {
  const int corner = parms.refCorner;
  // The first value is negated, then each strip adds its own step. With strips = 4, a first value
  // of 1 and a step of 3, stripT goes from -4 to 8.
  std::int64_t stripT = -source.StripT() * parms.strips;
  std::int64_t firstS = 0;
  std::uint32_t placed = 0;
  while (placed < parms.instances) {
    // An MQ decoder can go on giving values after its data ends, so the loops test for that
    // themselves; otherwise a large instance count would keep them running on no input.
    if (source.Exhausted()) throw S_PDF_Jbig2Damaged{};
    stripT += source.StripT() * parms.strips;
    // Counts from the previous strip's first position, not from where that strip ended: values 10
    // and 5 start the strips at 10 and 15.
    firstS += source.FirstS();
    std::int64_t curS = firstS;
    // Every strip ends with an out-of-band step, the last one too: a
    // dictionary's aggregate symbols go on decoding after it.
    for (bool first = true;; first = false) {
      // The first instance of a strip sits at firstS itself; steps and dsOffset apply only between
      // instances.
      if (!first) {
        std::int64_t ds = 0;
        if (!source.NextS(ds)) break;
        if (placed >= parms.instances) break;  // more than the region declared: the rest is ignored
        curS += ds + parms.dsOffset;
      }
      if (source.Exhausted()) throw S_PDF_Jbig2Damaged{};
      const std::int64_t t = stripT + source.T();
      const std::uint32_t id = source.Id();
      // An ID can be out of range because the code length covers a power of two: 5 symbols with 3
      // bits leave IDs 5 to 7 without a symbol. Null entries in the list are rejected too.
      if (id >= symbols.size() || symbols[id] == nullptr) throw S_PDF_Jbig2Damaged{};
      const C_PDF_Jbig2Bitmap* symbol = symbols[id];
      // Declared outside the if so that symbol can point at it until Combine has drawn it.
      C_PDF_Jbig2Bitmap refined;
      if (source.Refine(*symbol, refined)) symbol = &refined;
      const std::int64_t w = symbol->Width();
      const std::int64_t h = symbol->Height();
      // curS crosses the symbol before drawing for corners on the far side and after drawing for
      // those on the near side. Untransposed with curS = 10 and w = 8, top right first moves to 17
      // and draws at x = 17 - 8 + 1 = 10, while top left draws at 10 and then moves to 17. Both
      // end alike, so the next step counts from the symbol's last column.
      if (!parms.transposed && (corner == kTopRight || corner == kBottomRight)) curS += w - 1;
      if (parms.transposed && (corner == kBottomLeft || corner == kBottomRight)) curS += h - 1;
      const std::int64_t s = curS;
      std::int64_t x = 0;
      std::int64_t y = 0;
      if (!parms.transposed) {
        x = corner == kTopRight || corner == kBottomRight ? s - w + 1 : s;
        y = corner == kBottomLeft || corner == kBottomRight ? t - h + 1 : t;
      } else {
        // When transposed, s runs down the bitmap and t across it, so the height takes the part
        // the width has above.
        x = corner == kTopRight || corner == kBottomRight ? t - w + 1 : t;
        y = corner == kBottomLeft || corner == kBottomRight ? s - h + 1 : s;
      }
      bitmap.Combine(*symbol, x, y, parms.op);
      if (!parms.transposed && (corner == kTopLeft || corner == kBottomLeft)) curS += w - 1;
      if (parms.transposed && (corner == kTopLeft || corner == kTopRight)) curS += h - 1;
      ++placed;
    }
  }
}

// Decode throws by itself for bits that form no code; this adds the out-of-band case for values
// that must be numbers.
std::int64_t NeedHuff(const C_PDF_Jbig2HuffTable& table, C_PDF_FaxBitReader& bits) {
  std::int64_t value = 0;
  if (!table.Decode(bits, value)) throw S_PDF_Jbig2Damaged{};
  return value;
}

// The `size` bytes of arithmetic-coded data that follow, from the next byte
// boundary; the reader moves past them.
std::span<const std::uint8_t> CodedBytes(std::span<const std::uint8_t> data, C_PDF_FaxBitReader& bits,
                                         std::int64_t size) {
  // A reader at bit 19 moves to bit 24, which is byte 3; with size 10 the result is bytes 3 to 12
  // and the reader goes on at bit 104.
  bits.AlignToByte();
  const std::uint64_t at = bits.Position() / 8;
  // The subtraction cannot wrap because at > data.size() is ruled out before it, and the sign test
  // has to come before the unsigned cast.
  if (size < 0 || at > data.size() || static_cast<std::uint64_t>(size) > data.size() - at) {
    throw S_PDF_Jbig2Damaged{};
  }
  bits.Seek((at + static_cast<std::uint64_t>(size)) * 8);
  return data.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(size));
}

// Symbol IDs of a Huffman-coded text region: code lengths sent run-length
// coded at the start of the data, codes assigned from them.
class C_SymbolIdCodes {
 public:
  C_SymbolIdCodes(C_PDF_FaxBitReader& bits, std::size_t symbols) {
    std::vector<S_PDF_Jbig2HuffLine> runLines;
    // There are 35 run codes, each with a 4-bit prefix length: 0 to 31 stand for code lengths
    // themselves, 32 to 34 for repeats.
    for (int i = 0; i < 35; ++i) {
      runLines.push_back({static_cast<int>(PDF_Jbig2ReadBits(bits, 4)), 0, i, S_PDF_Jbig2HuffLine::E_Kind::Normal});
    }
    const C_PDF_Jbig2HuffTable runCodes(std::move(runLines));
    std::vector<S_PDF_Jbig2HuffLine> lines;
    while (lines.size() < symbols) {
      const std::int64_t code = NeedHuff(runCodes, bits);
      std::size_t repeat = 1;
      int length = static_cast<int>(code);
      // Code 32 repeats the last length 3 to 6 times, so it needs one before it; 33 gives 3 to 10
      // and 34 gives 11 to 138 symbols of length 0. For example, code 5 followed by 32 and the
      // bits 01 gives 1 + 4 = 5 symbols of length 5.
      if (code == 32) {
        if (lines.empty()) throw S_PDF_Jbig2Damaged{};
        length = lines.back().prefixLength;
        repeat = 3 + PDF_Jbig2ReadBits(bits, 2);
      } else if (code == 33) {
        length = 0;
        repeat = 3 + PDF_Jbig2ReadBits(bits, 3);
      } else if (code == 34) {
        length = 0;
        repeat = 11 + PDF_Jbig2ReadBits(bits, 7);
      }
      // A run that crosses the symbol count is treated as damage, not cut short.
      if (lines.size() + repeat > symbols) throw S_PDF_Jbig2Damaged{};
      for (std::size_t i = 0; i < repeat; ++i) {
        // The index serves as rangeLow with a range length of 0, so decoding a code gives the
        // symbol ID itself.
        lines.push_back({length, 0, static_cast<std::int64_t>(lines.size()), S_PDF_Jbig2HuffLine::E_Kind::Normal});
      }
    }
    bits.AlignToByte();
    m_table = C_PDF_Jbig2HuffTable(std::move(lines));
  }
  std::uint32_t Decode(C_PDF_FaxBitReader& bits) const { return static_cast<std::uint32_t>(NeedHuff(m_table, bits)); }

 private:
  C_PDF_Jbig2HuffTable m_table;
};

class C_HuffTextSource {
 public:
  // bits reads data; id gives the next symbol ID; refined instances share the refinement contexts.
  C_HuffTextSource(std::span<const std::uint8_t> data, C_PDF_FaxBitReader& bits, const S_PDF_Jbig2TextParms& parms,
                   const S_PDF_Jbig2HuffTextTables& tables, std::function<std::uint32_t()> id, std::size_t limit,
                   std::vector<S_PDF_MqContext>& refinement)
      : m_data(data),
        m_bits(bits),
        m_parms(parms),
        m_tables(tables),
        m_id(std::move(id)),
        m_limit(limit),
        m_refinement(refinement) {
    while ((1 << m_logStrips) < parms.strips) ++m_logStrips;
  }
  // The caller must have set dt, fs and ds, and also the four change tables and rsize when
  // parms.refine is on.
  std::int64_t StripT() { return NeedHuff(*m_tables.dt, m_bits); }
  std::int64_t FirstS() { return NeedHuff(*m_tables.fs, m_bits); }
  bool NextS(std::int64_t& ds) { return m_tables.ds->Decode(m_bits, ds); }
  std::int64_t T() { return m_logStrips == 0 ? 0 : PDF_Jbig2ReadBits(m_bits, m_logStrips); }
  std::uint32_t Id() { return m_id(); }
  // A refined instance carries its refinement as arithmetic-coded bytes of
  // its own, after its size and offset changes and their length.
  bool Refine(const C_PDF_Jbig2Bitmap& symbol, C_PDF_Jbig2Bitmap& refined) {
    if (!m_parms.refine || PDF_Jbig2ReadBits(m_bits, 1) == 0) return false;
    const std::int64_t rdw = NeedHuff(*m_tables.rdw, m_bits);
    const std::int64_t rdh = NeedHuff(*m_tables.rdh, m_bits);
    const std::int64_t rdx = NeedHuff(*m_tables.rdx, m_bits);
    const std::int64_t rdy = NeedHuff(*m_tables.rdy, m_bits);
    const std::int64_t size = NeedHuff(*m_tables.rsize, m_bits);
    S_PDF_Jbig2RefinementParms parms = m_parms.refinement;
    parms.typicalPrediction = false;
    const std::span<const std::uint8_t> coded = CodedBytes(m_data, m_bits, size);
    refined = RefinedBitmap(symbol, rdw, rdh, rdx, rdy, parms, m_limit, [&](C_PDF_Jbig2Bitmap& out, auto& p) {
      C_PDF_MqDecoder mq(coded);
      PDF_DecodeJbig2Refinement(mq, m_refinement, p, symbol, out);
    });
    return true;
  }
  [[nodiscard]] bool Exhausted() const { return m_bits.Overrun(); }

 private:
  std::span<const std::uint8_t> m_data;
  C_PDF_FaxBitReader& m_bits;
  const S_PDF_Jbig2TextParms& m_parms;
  const S_PDF_Jbig2HuffTextTables& m_tables;
  std::function<std::uint32_t()> m_id;
  std::size_t m_limit;
  std::vector<S_PDF_MqContext>& m_refinement;
  // Number of bits T reads: strips = 8 gives 3 bits and offsets 0 to 7, strips = 1 gives 0 and T
  // reads nothing.
  int m_logStrips = 0;
};

// The symbols a dictionary exports, input ones first: export flags come in
// runs, starting with symbols that are not exported.
template <typename Fresh, typename NextRun>
std::vector<C_PDF_Jbig2Bitmap> ExportedSymbols(const std::vector<const C_PDF_Jbig2Bitmap*>& inputs, const Fresh& fresh,
                                               std::size_t limit, NextRun nextRun) {
  const std::uint64_t total = std::uint64_t{inputs.size()} + fresh.size();
  std::vector<C_PDF_Jbig2Bitmap> exported;
  std::size_t bytes = 0;
  std::uint64_t index = 0;
  bool exporting = false;
  // Runs alternate between skipped and exported symbols. With 3 inputs and 2 new symbols, runs 3
  // and 2 export just the new ones, and runs 0 and 5 export all. A run of 0 only flips the flag.
  while (index < total) {
    const std::int64_t run = nextRun();
    if (run < 0 || index + static_cast<std::uint64_t>(run) > total) throw S_PDF_Jbig2Damaged{};
    if (exporting) {
      for (std::uint64_t i = index; i < index + static_cast<std::uint64_t>(run); ++i) {
        const C_PDF_Jbig2Bitmap& symbol = i < inputs.size() ? *inputs[i] : fresh[i - inputs.size()];
        // Exported symbols are copies, inputs included, so they are counted against the limit
        // anew, apart from what decoding has already counted.
        bytes += PDF_Jbig2SymbolBytes(symbol.Width(), symbol.Height());
        if (bytes > limit) throw S_PDF_Jbig2TooBig{};
        exported.push_back(symbol);
      }
    }
    index += static_cast<std::uint64_t>(run);
    exporting = !exporting;
  }
  return exported;
}

}  // namespace

void PDF_DecodeJbig2Text(S_PDF_Jbig2ArithState& state, const S_PDF_Jbig2TextParms& parms,
                         const std::vector<const C_PDF_Jbig2Bitmap*>& symbols, std::size_t limit,
                         C_PDF_Jbig2Bitmap& bitmap) {
  C_ArithTextSource source(state, parms, limit);
  PlaceInstances(source, parms, symbols, bitmap);
}

void PDF_DecodeJbig2TextHuffman(std::span<const std::uint8_t> data, const S_PDF_Jbig2TextParms& parms,
                                const S_PDF_Jbig2HuffTextTables& tables,
                                const std::vector<const C_PDF_Jbig2Bitmap*>& symbols, std::size_t limit,
                                C_PDF_Jbig2Bitmap& bitmap) {
  C_PDF_FaxBitReader bits(data);
  // Must be built before the first strip value is read, as its constructor consumes the code
  // lengths at the front of data.
  const C_SymbolIdCodes codes(bits, symbols.size());
  std::vector<S_PDF_MqContext> refinement = PDF_Jbig2RefinementContexts();
  C_HuffTextSource source(
      data, bits, parms, tables, [&] { return codes.Decode(bits); }, limit, refinement);
  PlaceInstances(source, parms, symbols, bitmap);
}

std::vector<C_PDF_Jbig2Bitmap> PDF_DecodeJbig2Symbols(std::span<const std::uint8_t> data,
                                                      const S_PDF_Jbig2SymbolParms& parms,
                                                      const std::vector<const C_PDF_Jbig2Bitmap*>& inputs,
                                                      std::size_t limit) {
  const std::uint64_t total = std::uint64_t{inputs.size()} + parms.newSymbols;
  // IDs are as long as the whole dictionary needs, new symbols included, even while few are
  // decoded yet. Directly coded symbols read no IDs, hence length 0.
  S_PDF_Jbig2ArithState state(data, parms.refineAggregate ? PDF_Jbig2SymbolCodeLength(total) : 0);
  C_PDF_MqDecoder& mq = state.mq;
  S_PDF_Jbig2IntContexts& ia = state.ints;
  std::deque<C_PDF_Jbig2Bitmap> fresh;  // keeps its bitmaps in place as it grows
  std::size_t bytes = 0;                // all new symbols together stay within the limit
  std::int64_t height = 0;
  // Earlier symbols of this dictionary serve as references of later ones.
  std::vector<const C_PDF_Jbig2Bitmap*> known(inputs);
  while (fresh.size() < parms.newSymbols) {
    if (mq.Exhausted()) throw S_PDF_Jbig2Damaged{};
    // Sizes are sent as differences: height carries over from class to class, while width starts
    // at 0 in each.
    height += Need(ia.iadh, mq);
    std::int64_t width = 0;
    for (;;) {
      std::int32_t dw = 0;
      if (!ia.iadw.Decode(mq, dw)) break;  // end of the height class
      // A symbol beyond the declared count is damage. Reaching the count does not end the class by
      // itself: the out-of-band value after the last symbol must still be read, or the export runs
      // would be read from the wrong place.
      if (fresh.size() >= parms.newSymbols || mq.Exhausted()) throw S_PDF_Jbig2Damaged{};
      width += dw;
      CheckSize(width, height, limit);
      bytes += PDF_Jbig2SymbolBytes(width, height);
      if (bytes > limit) throw S_PDF_Jbig2TooBig{};
      C_PDF_Jbig2Bitmap symbol(static_cast<int>(width), static_cast<int>(height));
      if (!parms.refineAggregate) {
        S_PDF_Jbig2GenericParms generic = parms.generic;
        generic.typicalPrediction = false;
        PDF_DecodeJbig2Generic(mq, state.generic, generic, symbol);
      } else {
        const std::int32_t count = Need(ia.iaai, mq);
        if (count < 1) throw S_PDF_Jbig2Damaged{};
        // A count of 1 means one refined symbol, sent without strip values or size changes, since
        // the class has already given its size. The offsets are therefore used as read, without
        // the halving in RefinedBitmap.
        if (count == 1) {
          const std::uint32_t id = state.iaid.Decode(mq);
          // known holds the inputs and the symbols finished so far, so a symbol cannot refer to
          // itself or to a later one, though the ID length leaves room for that.
          if (id >= known.size()) throw S_PDF_Jbig2Damaged{};
          S_PDF_Jbig2RefinementParms refinement = parms.refinement;
          refinement.typicalPrediction = false;
          refinement.dx = Need(ia.iardx, mq);
          refinement.dy = Need(ia.iardy, mq);
          PDF_DecodeJbig2Refinement(mq, state.refinement, refinement, *known[id], symbol);
        } else {
          // The other parameters keep their defaults: strips of 1, top-left corner, not
          // transposed, Or and no dsOffset. Passing state on lets the aggregate continue in the
          // same stream with the same contexts.
          S_PDF_Jbig2TextParms text;
          text.width = static_cast<int>(width);
          text.height = static_cast<int>(height);
          text.instances = static_cast<std::uint32_t>(count);
          text.refine = true;
          text.refinement = parms.refinement;
          PDF_DecodeJbig2Text(state, text, known, limit, symbol);
        }
      }
      fresh.push_back(std::move(symbol));
      // push_back on a deque leaves references to its elements valid, so these pointers hold. A
      // symbol's ID is its place in known, after all inputs.
      known.push_back(&fresh.back());
    }
  }
  return ExportedSymbols(inputs, fresh, limit, [&]() -> std::int64_t {
    // This test also bounds the run loop, which a series of zero-length runs would never finish.
    if (mq.Exhausted()) throw S_PDF_Jbig2Damaged{};
    return Need(ia.iaex, mq);
  });
}

namespace {

// A Huffman-coded dictionary whose symbols refine one known symbol each or
// aggregate several, every refinement in arithmetic-coded bytes of its own.
std::vector<C_PDF_Jbig2Bitmap> HuffmanRefinedSymbols(std::span<const std::uint8_t> data,
                                                     const S_PDF_Jbig2SymbolParms& parms,
                                                     const S_PDF_Jbig2HuffSymbolTables& tables,
                                                     const std::vector<const C_PDF_Jbig2Bitmap*>& inputs,
                                                     std::size_t limit) {
  // An ID takes at least one bit here, even where a single symbol would need none; the arithmetic
  // path allows 0.
  const int codeLength =
      std::max(1, PDF_Jbig2SymbolCodeLength(static_cast<std::size_t>(std::uint64_t{inputs.size()} + parms.newSymbols)));
  C_PDF_FaxBitReader bits(data);
  std::vector<S_PDF_MqContext> refinement = PDF_Jbig2RefinementContexts();
  // Standard tables are fixed for these values: 15 for size and offset changes, 1 for byte counts
  // and later the export runs. The height, width and aggregate tables come from the caller.
  const C_PDF_Jbig2HuffTable& offsets = C_PDF_Jbig2HuffTable::Standard(15);
  const C_PDF_Jbig2HuffTable& sizes = C_PDF_Jbig2HuffTable::Standard(1);
  S_PDF_Jbig2HuffTextTables text;
  text.fs = &C_PDF_Jbig2HuffTable::Standard(6);
  text.ds = &C_PDF_Jbig2HuffTable::Standard(8);
  text.dt = &C_PDF_Jbig2HuffTable::Standard(11);
  text.rdw = text.rdh = text.rdx = text.rdy = &offsets;
  text.rsize = &sizes;
  std::deque<C_PDF_Jbig2Bitmap> fresh;
  std::vector<const C_PDF_Jbig2Bitmap*> known(inputs);
  std::size_t bytes = 0;
  std::int64_t height = 0;
  while (fresh.size() < parms.newSymbols) {
    height += NeedHuff(*tables.dh, bits);
    std::int64_t width = 0;
    for (;;) {
      std::int64_t dw = 0;
      if (!tables.dw->Decode(bits, dw)) break;  // end of the height class
      if (fresh.size() >= parms.newSymbols) throw S_PDF_Jbig2Damaged{};
      width += dw;
      CheckSize(width, height, limit);
      bytes += PDF_Jbig2SymbolBytes(width, height);
      if (bytes > limit) throw S_PDF_Jbig2TooBig{};
      C_PDF_Jbig2Bitmap symbol(static_cast<int>(width), static_cast<int>(height));
      const std::int64_t count = NeedHuff(*tables.aggregate, bits);
      // The upper bound keeps the later cast to the 32-bit instance count exact.
      if (count < 1 || count > std::numeric_limits<std::int32_t>::max()) throw S_PDF_Jbig2Damaged{};
      if (count == 1) {
        const std::uint32_t id = PDF_Jbig2ReadBits(bits, codeLength);
        if (id >= known.size()) throw S_PDF_Jbig2Damaged{};
        S_PDF_Jbig2RefinementParms refine = parms.refinement;
        refine.typicalPrediction = false;
        const std::int64_t dx = NeedHuff(offsets, bits);
        const std::int64_t dy = NeedHuff(offsets, bits);
        // A bound of 1 << 24 = 16777216 either way keeps the casts to int exact and leaves room
        // for the coordinate arithmetic in the refinement decoder.
        if (dx < -(1 << 24) || dx > (1 << 24) || dy < -(1 << 24) || dy > (1 << 24)) throw S_PDF_Jbig2Damaged{};
        refine.dx = static_cast<int>(dx);
        refine.dy = static_cast<int>(dy);
        // The length is read first, then CodedBytes aligns and skips the data, so the next Huffman
        // value starts on a byte boundary. The decoder is new for each symbol, but the contexts in
        // refinement carry on.
        C_PDF_MqDecoder mq(CodedBytes(data, bits, NeedHuff(sizes, bits)));
        PDF_DecodeJbig2Refinement(mq, refinement, refine, *known[id], symbol);
      } else {
        S_PDF_Jbig2TextParms aggregate;
        aggregate.width = symbol.Width();
        aggregate.height = symbol.Height();
        aggregate.instances = static_cast<std::uint32_t>(count);
        aggregate.refine = true;
        aggregate.refinement = parms.refinement;
        // IDs inside a dictionary are plain numbers of codeLength bits, not codes from a
        // transmitted table as in a text region.
        C_HuffTextSource source(
            data, bits, aggregate, text, [&] { return PDF_Jbig2ReadBits(bits, codeLength); }, limit, refinement);
        PlaceInstances(source, aggregate, known, symbol);
      }
      fresh.push_back(std::move(symbol));
      known.push_back(&fresh.back());
    }
  }
  return ExportedSymbols(inputs, fresh, limit, [&] { return NeedHuff(sizes, bits); });
}

}  // namespace

std::vector<C_PDF_Jbig2Bitmap> PDF_DecodeJbig2SymbolsHuffman(std::span<const std::uint8_t> data,
                                                             const S_PDF_Jbig2SymbolParms& parms,
                                                             const S_PDF_Jbig2HuffSymbolTables& tables,
                                                             const std::vector<const C_PDF_Jbig2Bitmap*>& inputs,
                                                             std::size_t limit) {
  // Refined dictionaries have another layout: each symbol brings its own data and there is no
  // collective bitmap.
  if (parms.refineAggregate) return HuffmanRefinedSymbols(data, parms, tables, inputs, limit);
  C_PDF_FaxBitReader bits(data);
  // A plain vector is enough, as nothing keeps pointers to these symbols while it grows.
  std::vector<C_PDF_Jbig2Bitmap> fresh;
  std::size_t bytes = 0;
  std::int64_t height = 0;
  while (fresh.size() < parms.newSymbols) {
    height += NeedHuff(*tables.dh, bits);
    std::int64_t width = 0;
    std::int64_t total = 0;
    std::vector<int> widths;
    for (;;) {
      std::int64_t dw = 0;
      if (!tables.dw->Decode(bits, dw)) break;  // end of the height class
      // widths counts too, because the symbols of this class join fresh only after their shared
      // bitmap is decoded.
      if (fresh.size() + widths.size() >= parms.newSymbols) throw S_PDF_Jbig2Damaged{};
      width += dw;
      total += width;
      CheckSize(width, height, limit);
      // The collective bitmap is allocated at the total width, so that needs its own check. Steps
      // 5, 2 and -1 give widths 5, 7 and 6 and a total of 18.
      CheckSize(total, height, limit);
      widths.push_back(static_cast<int>(width));
    }
    // The class's symbols side by side in one bitmap, stored plainly (size 0) or MMR-coded.
    const std::int64_t size = NeedHuff(*tables.bmsize, bits);
    bits.AlignToByte();
    const std::size_t at = static_cast<std::size_t>(bits.Position() / 8);
    C_PDF_Jbig2Bitmap collective(static_cast<int>(total), static_cast<int>(height));
    std::size_t used = 0;
    if (size == 0) {
      // Plain rows come without a length, so it is worked out from the bitmap's size and must lie
      // within data before the rows are copied.
      used = C_PDF_Jbig2Bitmap::ByteSize(total, height);
      if (at > data.size() || used > data.size() - at) throw S_PDF_Jbig2Damaged{};
      for (int y = 0; y < collective.Height(); ++y) {
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(y) *
                                                                        static_cast<std::size_t>(collective.Stride())),
                    collective.Stride(), collective.Row(y));
      }
    } else {
      if (size < 0 || at > data.size() || static_cast<std::uint64_t>(size) > data.size() - at) {
        throw S_PDF_Jbig2Damaged{};
      }
      used = static_cast<std::size_t>(size);
      std::size_t consumed = 0;
      if (!PDF_DecodeJbig2Mmr(data.subspan(at, used), collective, consumed)) throw S_PDF_Jbig2Damaged{};
    }
    // The declared size, not what the MMR decoder consumed, sets where the next class or the
    // export runs begin.
    bits.Seek((at + used) * 8);
    std::int64_t x = 0;
    for (int w : widths) {
      // Only the cut-out symbols count toward bytes, not the collective bitmap. Widths 5, 7 and 6
      // are cut at x = 0, 5 and 12.
      bytes += PDF_Jbig2SymbolBytes(w, height);
      if (bytes > limit) throw S_PDF_Jbig2TooBig{};
      fresh.push_back(collective.Crop(x, 0, w, static_cast<int>(height)));
      x += w;
    }
  }
  // The export runs follow the last class in the same reader, so they can be read only after every
  // class has moved it on.
  const C_PDF_Jbig2HuffTable& runs = C_PDF_Jbig2HuffTable::Standard(1);
  return ExportedSymbols(inputs, fresh, limit, [&] { return NeedHuff(runs, bits); });
}
