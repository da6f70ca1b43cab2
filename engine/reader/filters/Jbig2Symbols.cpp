#include "engine/reader/filters/Jbig2Symbols.h"

#include <deque>
#include <limits>

namespace {

std::int32_t Need(C_PDF_Jbig2ArithInt& procedure, C_PDF_MqDecoder& mq) {
  std::int32_t value = 0;
  if (!procedure.Decode(mq, value)) throw S_PDF_Jbig2Damaged{};
  return value;
}

void CheckSize(std::int64_t width, std::int64_t height, std::size_t limit) {
  if (width < 0 || height < 0) throw S_PDF_Jbig2Damaged{};
  if (C_PDF_Jbig2Bitmap::ByteSize(width, height) > limit) throw S_PDF_Jbig2TooBig{};
}

enum E_Corner { kBottomLeft = 0, kTopLeft = 1, kBottomRight = 2, kTopRight = 3 };

// A symbol refined by the deltas of its instance.
C_PDF_Jbig2Bitmap RefinedInstance(S_PDF_Jbig2ArithState& state, const S_PDF_Jbig2RefinementParms& base,
                                  const C_PDF_Jbig2Bitmap& symbol, std::size_t limit) {
  S_PDF_Jbig2IntContexts& ia = state.ints;
  const std::int64_t rdw = Need(ia.iardw, state.mq);
  const std::int64_t rdh = Need(ia.iardh, state.mq);
  const std::int64_t rdx = Need(ia.iardx, state.mq);
  const std::int64_t rdy = Need(ia.iardy, state.mq);
  const std::int64_t width = symbol.Width() + rdw;
  const std::int64_t height = symbol.Height() + rdh;
  CheckSize(width, height, limit);
  S_PDF_Jbig2RefinementParms parms = base;
  parms.typicalPrediction = false;
  // Half the size change (rounded down) plus the offset.
  const std::int64_t dx = (rdw >= 0 ? rdw / 2 : -((-rdw + 1) / 2)) + rdx;
  const std::int64_t dy = (rdh >= 0 ? rdh / 2 : -((-rdh + 1) / 2)) + rdy;
  if (dx < std::numeric_limits<int>::min() / 2 || dx > std::numeric_limits<int>::max() / 2 ||
      dy < std::numeric_limits<int>::min() / 2 || dy > std::numeric_limits<int>::max() / 2) {
    throw S_PDF_Jbig2Damaged{};
  }
  parms.dx = static_cast<int>(dx);
  parms.dy = static_cast<int>(dy);
  C_PDF_Jbig2Bitmap refined(static_cast<int>(width), static_cast<int>(height));
  PDF_DecodeJbig2Refinement(state.mq, state.refinement, parms, symbol, refined);
  return refined;
}

}  // namespace

S_PDF_Jbig2ArithState::S_PDF_Jbig2ArithState(std::span<const std::uint8_t> data, int symbolCodeLength)
    : mq(data),
      iaid(symbolCodeLength),
      generic(PDF_Jbig2GenericContexts()),
      refinement(PDF_Jbig2RefinementContexts()) {}

int PDF_Jbig2SymbolCodeLength(std::size_t symbols) {
  int length = 0;
  while ((std::size_t{1} << length) < symbols) {
    if (++length > C_PDF_Jbig2ArithId::kMaxCodeLength) throw S_PDF_Jbig2Damaged{};
  }
  return length;
}

void PDF_DecodeJbig2Text(S_PDF_Jbig2ArithState& state, const S_PDF_Jbig2TextParms& parms,
                         const std::vector<const C_PDF_Jbig2Bitmap*>& symbols, std::size_t limit,
                         C_PDF_Jbig2Bitmap& bitmap) {
  C_PDF_MqDecoder& mq = state.mq;
  S_PDF_Jbig2IntContexts& ia = state.ints;
  const int corner = parms.refCorner;
  std::int64_t stripT = -static_cast<std::int64_t>(Need(ia.iadt, mq)) * parms.strips;
  std::int64_t firstS = 0;
  std::uint32_t placed = 0;
  while (placed < parms.instances) {
    if (mq.Exhausted()) throw S_PDF_Jbig2Damaged{};
    stripT += static_cast<std::int64_t>(Need(ia.iadt, mq)) * parms.strips;
    firstS += Need(ia.iafs, mq);
    std::int64_t curS = firstS;
    // Every strip ends with an out-of-band step, the last one too: a
    // dictionary's aggregate symbols go on decoding after it.
    for (bool first = true;; first = false) {
      if (!first) {
        std::int32_t ds = 0;
        if (!ia.iads.Decode(mq, ds)) break;
        if (placed >= parms.instances) break;  // more than the region declared: the rest is ignored
        curS += static_cast<std::int64_t>(ds) + parms.dsOffset;
      }
      if (mq.Exhausted()) throw S_PDF_Jbig2Damaged{};
      const std::int64_t curT = parms.strips == 1 ? 0 : Need(ia.iait, mq);
      const std::int64_t t = stripT + curT;
      const std::uint32_t id = state.iaid.Decode(mq);
      if (id >= symbols.size()) throw S_PDF_Jbig2Damaged{};
      const C_PDF_Jbig2Bitmap* symbol = symbols[id];
      C_PDF_Jbig2Bitmap refined;
      if (parms.refine && Need(ia.iari, mq) != 0) {
        refined = RefinedInstance(state, parms.refinement, *symbol, limit);
        symbol = &refined;
      }
      const std::int64_t w = symbol->Width();
      const std::int64_t h = symbol->Height();
      if (!parms.transposed && (corner == kTopRight || corner == kBottomRight)) curS += w - 1;
      if (parms.transposed && (corner == kBottomLeft || corner == kBottomRight)) curS += h - 1;
      const std::int64_t s = curS;
      std::int64_t x = 0;
      std::int64_t y = 0;
      if (!parms.transposed) {
        x = corner == kTopRight || corner == kBottomRight ? s - w + 1 : s;
        y = corner == kBottomLeft || corner == kBottomRight ? t - h + 1 : t;
      } else {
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

std::vector<C_PDF_Jbig2Bitmap> PDF_DecodeJbig2Symbols(std::span<const std::uint8_t> data,
                                                      const S_PDF_Jbig2SymbolParms& parms,
                                                      const std::vector<const C_PDF_Jbig2Bitmap*>& inputs,
                                                      std::size_t limit) {
  const std::uint64_t total = std::uint64_t{inputs.size()} + parms.newSymbols;
  S_PDF_Jbig2ArithState state(data, parms.refineAggregate ? PDF_Jbig2SymbolCodeLength(total) : 0);
  C_PDF_MqDecoder& mq = state.mq;
  S_PDF_Jbig2IntContexts& ia = state.ints;
  std::deque<C_PDF_Jbig2Bitmap> fresh;  // keeps its bitmaps in place as it grows
  std::size_t bytes = 0;  // all new symbols together stay within the limit
  std::int64_t height = 0;
  // Earlier symbols of this dictionary serve as references of later ones.
  std::vector<const C_PDF_Jbig2Bitmap*> known(inputs);
  while (fresh.size() < parms.newSymbols) {
    if (mq.Exhausted()) throw S_PDF_Jbig2Damaged{};
    height += Need(ia.iadh, mq);
    std::int64_t width = 0;
    for (;;) {
      std::int32_t dw = 0;
      if (!ia.iadw.Decode(mq, dw)) break;  // end of the height class
      if (fresh.size() >= parms.newSymbols || mq.Exhausted()) throw S_PDF_Jbig2Damaged{};
      width += dw;
      CheckSize(width, height, limit);
      bytes += C_PDF_Jbig2Bitmap::ByteSize(width, height);
      if (bytes > limit) throw S_PDF_Jbig2TooBig{};
      C_PDF_Jbig2Bitmap symbol(static_cast<int>(width), static_cast<int>(height));
      if (!parms.refineAggregate) {
        S_PDF_Jbig2GenericParms generic = parms.generic;
        generic.typicalPrediction = false;
        PDF_DecodeJbig2Generic(mq, state.generic, generic, symbol);
      } else {
        const std::int32_t count = Need(ia.iaai, mq);
        if (count < 1) throw S_PDF_Jbig2Damaged{};
        if (count == 1) {
          const std::uint32_t id = state.iaid.Decode(mq);
          if (id >= known.size()) throw S_PDF_Jbig2Damaged{};
          S_PDF_Jbig2RefinementParms refinement = parms.refinement;
          refinement.typicalPrediction = false;
          refinement.dx = Need(ia.iardx, mq);
          refinement.dy = Need(ia.iardy, mq);
          PDF_DecodeJbig2Refinement(mq, state.refinement, refinement, *known[id], symbol);
        } else {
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
      known.push_back(&fresh.back());
    }
  }
  // Export flags come in runs, starting with symbols that are not exported.
  std::vector<C_PDF_Jbig2Bitmap> exported;
  std::uint64_t index = 0;
  bool exporting = false;
  while (index < total) {
    if (mq.Exhausted()) throw S_PDF_Jbig2Damaged{};
    const std::int32_t run = Need(ia.iaex, mq);
    if (run < 0 || index + static_cast<std::uint64_t>(run) > total) throw S_PDF_Jbig2Damaged{};
    if (exporting) {
      for (std::uint64_t i = index; i < index + static_cast<std::uint64_t>(run); ++i) {
        exported.push_back(i < inputs.size() ? *inputs[i] : fresh[i - inputs.size()]);
      }
    }
    index += static_cast<std::uint64_t>(run);
    exporting = !exporting;
  }
  return exported;
}
