#include "engine/fonts/PDFLoadedFont.h"

#include "engine/fonts/PDFToUnicodeMap.h"
#include "engine/fonts/PDFType3Font.h"

#include <algorithm>

C_PDF_LoadedFont::C_PDF_LoadedFont() : unicode(PDFInitialCodeMap()) { widths.fill(-1.0); }

C_PDF_LoadedFont::~C_PDF_LoadedFont() = default;

std::u16string C_PDF_LoadedFont::Text(uint32_t code, bool twoByte) const {
  std::u16string text;
  if (toUnicode != nullptr && toUnicode->AppendText(code, text)) {
    return text;
  }
  text.push_back(twoByte ? static_cast<char16_t>(code & 0xFFFF) : static_cast<char16_t>(unicode[code & 0xFF]));
  return text;
}

namespace {

void AppendCharacter(char32_t c, std::u16string& out) {
  if (c >= 0x10000 && c < 0x110000) {
    out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  }
}

// Whether a unit stands for no character the writers can show.
bool IsNoCharacter(char16_t unit) { return (unit < 0x20 && unit != u'\t') || unit == 0xFFFF || unit == 0xFFFE; }

}  // namespace

void C_PDF_LoadedFont::AppendText(uint32_t code, std::u16string& out) const {
  const size_t before = out.size();
  if (toUnicode != nullptr && toUnicode->AppendText(code, out)) {
    // the map's text
  } else if (IsComposite()) {
    // Code by code: what the ToUnicode map leaves out comes from the
    // encoding, the character collection, else the face's own map.
    const uint32_t cid = ucs2 || identityText ? 0 : Cid(code);
    if (ucs2 || identityText) {
      AppendCharacter(code <= 0xFFFF ? code : 0xFFFF, out);
    } else if (collectionText != nullptr && cid < collectionText->size() && (*collectionText)[cid] != 0) {
      AppendCharacter((*collectionText)[cid], out);
    } else if (const auto found = glyphCharacters.find(GlyphOfCid(cid)); found != glyphCharacters.end()) {
      AppendCharacter(found->second, out);
    }
  } else {
    const size_t b = code & 0xFF;
    if (codeText.set.test(b)) {
      out += codeText.text[b];
    } else {
      const auto unit = static_cast<char16_t>(unicode[b]);
      out.push_back(unit);
      if (!IsNoCharacter(unit) && (unit < 0xFB00 || unit > 0xFB06)) {
        return;  // a character of its own: nothing below changes it
      }
    }
  }
  out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(), IsNoCharacter), out.end());
  // A ligature character stands for its letters: a search for "office"
  // finds the word however the font drew "ffi", as in every reader.
  static constexpr std::u16string_view kLigatures[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"st", u"st"};
  for (size_t i = before; i < out.size(); ++i) {
    if (out[i] >= 0xFB00 && out[i] <= 0xFB06) {
      const std::u16string_view letters = kLigatures[out[i] - 0xFB00];
      out.replace(i, 1, letters);
      i += letters.size() - 1;
    }
  }
}

size_t C_PDF_LoadedFont::CodeLength(std::string_view bytes, size_t at) const {
  if (codeSpaces.empty()) {
    return 1;
  }
  uint32_t code = 0;
  for (int n = 1; n <= 4 && at + static_cast<size_t>(n) <= bytes.size(); ++n) {
    code = (code << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(n) - 1]);
    for (const S_CodeSpace& space : codeSpaces) {
      if (space.bytes != n) {
        continue;
      }
      bool inside = true;
      for (int shift = 0; shift < 8 * n && inside; shift += 8) {
        const uint32_t c = (code >> shift) & 0xFF;
        inside = c >= ((space.low >> shift) & 0xFF) && c <= ((space.high >> shift) & 0xFF);
      }
      if (inside) {
        return static_cast<size_t>(n);
      }
    }
  }
  // Bytes no range holds: read as the encoding's usual length.
  const bool twoBytes = std::any_of(codeSpaces.begin(), codeSpaces.end(), [](const S_CodeSpace& s) { return s.bytes == 2; });
  return twoBytes ? 2 : static_cast<size_t>(std::clamp(codeSpaces.front().bytes, 1, 4));
}

uint32_t C_PDF_LoadedFont::Cid(uint32_t code) const {
  if (cidRanges.empty()) {
    return code;
  }
  // Sorted by low end: the ranges starting at or before code, nearest first.
  auto after = std::upper_bound(cidRanges.begin(), cidRanges.end(), code,
                                [](uint32_t c, const S_CidRange& range) { return c < range.low; });
  for (int tried = 0; after != cidRanges.begin() && tried < 64; ++tried) {
    --after;
    if (code <= after->high) {
      return after->cid + (code - after->low);
    }
  }
  return 0;
}
