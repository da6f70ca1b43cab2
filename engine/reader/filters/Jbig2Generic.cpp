#include "engine/reader/filters/Jbig2Generic.h"

#include <algorithm>

#include "engine/reader/filters/FaxBitReader.h"
#include "engine/reader/filters/FaxLineDecoder.h"

namespace {

// The context of the pseudo-pixel that says whether a row repeats the one above.
constexpr std::uint32_t kTypicalContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

struct S_TemplateShape {
  int reach2;  // rightmost pixel read two rows up (-1: that row is not read)
  int reach1;  // rightmost pixel read one row up
  int atPixels;
};
constexpr S_TemplateShape kShapes[4] = {{1, 2, 4}, {2, 2, 1}, {1, 1, 1}, {-1, 1, 1}};

int RowPixel(const std::uint8_t* row, int x, int width) {
  if (row == nullptr || x < 0 || x >= width) return 0;
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Pixels of one row to the right of x as a sliding window: bit 0 is pixel
// x + reach, bit k pixel x + reach - k.
class C_Window {
 public:
  C_Window(const std::uint8_t* row, int reach, int width) : m_row(row), m_reach(reach), m_width(width) {
    for (int j = 0; j <= reach; ++j) m_bits = (m_bits << 1) | static_cast<std::uint32_t>(RowPixel(row, j, width));
  }
  [[nodiscard]] std::uint32_t Bits() const { return m_bits; }
  // Moves from x to x + 1.
  void Step(int x) { m_bits = (m_bits << 1) | static_cast<std::uint32_t>(RowPixel(m_row, x + 1 + m_reach, m_width)); }

 private:
  const std::uint8_t* m_row;
  int m_reach;
  int m_width;
  std::uint32_t m_bits = 0;
};

// Context of pixel x from the windows over the two rows above and the pixels
// decoded left of it, the nearest neighbours in the low bits.
std::uint32_t Context(int templateId, std::uint32_t above2, std::uint32_t above1, std::uint32_t left,
                      const std::uint32_t* at) {
  switch (templateId) {
    case 0:
      return (left & 0xF) | at[0] << 4 | (above1 & 0x1F) << 5 | at[1] << 10 | at[2] << 11 | (above2 & 0x7) << 12 |
             at[3] << 15;
    case 1:
      return (left & 0x7) | at[0] << 3 | (above1 & 0x1F) << 4 | (above2 & 0xF) << 9;
    case 2:
      return (left & 0x3) | at[0] << 2 | (above1 & 0xF) << 3 | (above2 & 0x7) << 7;
    default:
      return (left & 0xF) | at[0] << 4 | (above1 & 0x1F) << 5;
  }
}

}  // namespace

std::vector<S_PDF_MqContext> PDF_Jbig2GenericContexts() { return std::vector<S_PDF_MqContext>(std::size_t{1} << 16); }

void PDF_DecodeJbig2Generic(C_PDF_MqDecoder& mq, std::vector<S_PDF_MqContext>& contexts,
                            const S_PDF_Jbig2GenericParms& parms, C_PDF_Jbig2Bitmap& bitmap) {
  const int templateId = parms.templateId & 3;
  const S_TemplateShape& shape = kShapes[templateId];
  const int width = bitmap.Width();
  int typical = 0;
  for (int y = 0; y < bitmap.Height(); ++y) {
    if (parms.typicalPrediction) {
      typical ^= mq.Decode(contexts[kTypicalContext[templateId]]);
      if (typical != 0) {
        bitmap.CopyRow(y - 1, y);  // the first row repeats an all-white one: it stays 0
        continue;
      }
    }
    C_Window above2(y >= 2 && shape.reach2 >= 0 ? bitmap.Row(y - 2) : nullptr, std::max(shape.reach2, 0), width);
    C_Window above1(y >= 1 ? bitmap.Row(y - 1) : nullptr, shape.reach1, width);
    std::uint8_t* row = bitmap.Row(y);
    std::uint32_t left = 0;
    std::uint32_t at[4] = {};
    for (int x = 0; x < width; ++x) {
      for (int i = 0; i < shape.atPixels; ++i) {
        at[i] = static_cast<std::uint32_t>(bitmap.Pixel(x + parms.at[2 * i], y + parms.at[2 * i + 1]));
      }
      const bool skipped = parms.skip != nullptr && parms.skip->Pixel(x, y) != 0;
      const int pixel = skipped ? 0 : mq.Decode(contexts[Context(templateId, above2.Bits(), above1.Bits(), left, at)]);
      if (pixel != 0) row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
      left = (left << 1) | static_cast<std::uint32_t>(pixel);
      above2.Step(x);
      above1.Step(x);
    }
  }
}

bool PDF_DecodeJbig2Mmr(std::span<const std::uint8_t> data, C_PDF_Jbig2Bitmap& bitmap, std::size_t& used) {
  used = 0;
  if (bitmap.Empty()) return true;
  if (bitmap.Width() > C_PDF_FaxLineDecoder::kMaxColumns) return false;
  C_PDF_FaxBitReader bits(data);
  C_PDF_FaxLineDecoder lines(bitmap.Width());
  bool ok = true;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const E_PDF_FaxRow result = lines.Decode2D(bits);
    lines.PackRow(bitmap.Row(y));
    if (result != E_PDF_FaxRow::Complete) {
      ok = false;
      break;
    }
    lines.NextRow();
  }
  constexpr std::uint32_t kEndOfBlock = 0x001001;  // two end-of-line codes
  if (ok && bits.Peek(24) == kEndOfBlock) bits.Skip(24);
  used = bits.BytesUsed();
  return ok;
}
