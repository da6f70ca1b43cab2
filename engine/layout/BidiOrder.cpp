/*
 * Reorders a line through FriBidi, which works on whole code points, while text and font ids are
 * kept per UTF-16 unit. The text is decoded first, and the permuted index map is then expanded
 * back to units. Both arguments are replaced only at the end, so an early return leaves them
 * unchanged.
 */
#include "engine/layout/BidiOrder.h"

#include <fribidi.h>

#include <algorithm>

namespace {

bool IsRightToLeft(char16_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

}  // namespace

bool HasRightToLeft(std::u16string_view text) { return std::any_of(text.begin(), text.end(), IsRightToLeft); }

void PageOrderToReadingOrder(std::u16string& text, std::vector<int>& fontIds) {
  if (text.size() > (1u << 20) || !HasRightToLeft(text)) {
    return;
  }
  // Characters, each with the UTF-16 units it came from.
  std::vector<FriBidiChar> characters;
  std::vector<size_t> firstUnit;
  for (size_t k = 0; k < text.size(); ++k) {
    firstUnit.push_back(k);
    char32_t c = text[k];
    if (c >= 0xD800 && c < 0xDC00 && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] < 0xE000) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; an unpaired surrogate stays a
      // character of its own.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[k + 1] - 0xDC00);
      ++k;
    }
    characters.push_back(c);
  }
  // The closing entry gives the last character an end: units A, high, low, B yield 0, 1, 3, 4.
  firstUnit.push_back(text.size());
  const auto length = static_cast<FriBidiStrIndex>(characters.size());
  std::vector<FriBidiCharType> types(characters.size());
  std::vector<FriBidiBracketType> brackets(characters.size());
  std::vector<FriBidiLevel> levels(characters.size());
  std::vector<FriBidiStrIndex> map(characters.size());
  fribidi_get_bidi_types(characters.data(), length, types.data());
  fribidi_get_bracket_types(characters.data(), length, types.data(), brackets.data());
  // A neutral start lets the text decide; the call below writes back the direction that the
  // reordering uses.
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()) == 0) {
    return;
  }
  // The reordering permutes the map it is given, so it must start as the identity.
  for (FriBidiStrIndex k = 0; k < length; ++k) {
    map[static_cast<size_t>(k)] = k;
  }
  // The algorithm's reordering undoes itself: applied to text in page order
  // it gives the order the text is read in.
  if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), length, 0, direction, levels.data(), nullptr,
                           map.data()) == 0) {
    return;
  }
  std::u16string ordered;
  std::vector<int> orderedIds;
  ordered.reserve(text.size());
  orderedIds.reserve(text.size());
  for (const FriBidiStrIndex from : map) {
    const auto index = static_cast<size_t>(from);
    // Units within a character keep their order, so surrogate pairs stay valid.
    for (size_t unit = firstUnit[index]; unit < firstUnit[index + 1]; ++unit) {
      ordered.push_back(text[unit]);
      // Units beyond the end of fontIds get 0, so both results have equal length.
      orderedIds.push_back(unit < fontIds.size() ? fontIds[unit] : 0);
    }
  }
  text = std::move(ordered);
  fontIds = std::move(orderedIds);
}
