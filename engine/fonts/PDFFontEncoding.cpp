/*
 * Builds the 256-entry code maps and code texts of simple fonts, and the width tables of simple
 * and composite fonts. A code map starts as a copy of the initial map. ApplyEncoding lays the
 * named base encoding over it, then sends each name in Differences through ApplyGlyphName, which
 * writes the map value and the code's text together. Text from ApplyStandardSymbolText has to be
 * set before ApplyEncoding: run afterwards, it would overwrite what the Differences set. The width
 * readers are independent of the maps.
 */
#include "engine/fonts/PDFFontEncoding.h"

#include "engine/fonts/PDFGlyphNames.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFLexObject.h"
#include "engine/reader/PDFObjectReader.h"

#include <algorithm>
#include <string_view>

namespace {

// Code page 1252 for codes 127 to 159; codes it leaves undefined draw a bullet.
constexpr std::array<uint16_t, 33> kWindows127To159 = {
    0x2022, 0x20AC, 0x2022, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0x2022, 0x017D, 0x2022, 0x2022, 0x2018, 0x2019, 0x201C, 0x201D,
    0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x2022, 0x017E, 0x0178};

// Mac OS Roman, codes 128 to 255.
constexpr std::array<uint16_t, 128> kMacRoman128To255 = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Mac codes that keep a substitute the writers can show.
struct S_MacSubstitute {
  // A byte, so indexing the 256-entry map with it cannot run past the end.
  uint8_t code;
  uint16_t unicode;
};
// Applied over kMacRoman128To255, so these values win. For example, code 173 is 0x2260 in the full
// table and ends as 0x00AD, and code 219 goes from 0x20AC to 0x00A4. Each substitute fits in one
// byte.
constexpr std::array<S_MacSubstitute, 24> kMacSubstitutes = {{
    {173, 0x00AD}, {176, 0x00B0}, {178, 0x00B2}, {179, 0x00B3}, {182, 0x00B6}, {183, 0x00B7},
    {184, 0x00B8}, {185, 0x00B9}, {186, 0x00BA}, {189, 0x00BD}, {195, 0x00C3}, {197, 0x00C5},
    {198, 0x00C6}, {215, 0x00D7}, {218, 0x002F}, {219, 0x00A4}, {240, 0x00F0}, {245, 0x0020},
    {249, 0x0020}, {250, 0x0020}, {251, 0x00BA}, {253, 0x0022}, {254, 0x002C}, {255, 0x0020},
}};

// Starts from the identity and then overwrites 33 entries from 127 on, so code 65 stays 65 while
// code 128 becomes 0x20AC.
PDF_CodeMap MakeInitialCodeMap() {
  PDF_CodeMap map{};
  for (size_t code = 0; code < map.size(); ++code) {
    map[code] = static_cast<uint16_t>(code);
  }
  std::copy(kWindows127To159.begin(), kWindows127To159.end(), map.begin() + 127);
  return map;
}

struct S_StandardCode {
  uint8_t code;
  uint16_t unicode;
};
// StandardEncoding where it differs from the initial map.
constexpr S_StandardCode kStandard[] = {
    {39, 0x2019},  {96, 0x2018},  {161, 0x00A1}, {162, 0x00A2}, {163, 0x00A3}, {164, 0x2044}, {165, 0x00A5},
    {166, 0x0192}, {167, 0x00A7}, {168, 0x00A4}, {169, 0x0027}, {170, 0x201C}, {171, 0x00AB}, {172, 0x2039},
    {173, 0x203A}, {174, 0xFB01}, {175, 0xFB02}, {177, 0x2013}, {178, 0x2020}, {179, 0x2021}, {180, 0x00B7},
    {182, 0x00B6}, {183, 0x2022}, {184, 0x201A}, {185, 0x201E}, {186, 0x201D}, {187, 0x00BB}, {188, 0x2026},
    {189, 0x2030}, {191, 0x00BF}, {193, 0x0060}, {194, 0x00B4}, {195, 0x02C6}, {196, 0x02DC}, {197, 0x00AF},
    {198, 0x02D8}, {199, 0x02D9}, {200, 0x00A8}, {202, 0x02DA}, {203, 0x00B8}, {205, 0x02DD}, {206, 0x02DB},
    {207, 0x02C7}, {208, 0x2014}, {225, 0x00C6}, {227, 0x00AA}, {232, 0x0141}, {233, 0x00D8}, {234, 0x0152},
    {235, 0x00BA}, {241, 0x00E6}, {245, 0x0131}, {248, 0x0142}, {249, 0x00F8}, {250, 0x0153}, {251, 0x00DF},
};

// Applies a base encoding by name; false for a name that is no base encoding.
bool ApplyNamedEncoding(std::string_view name, PDF_CodeMap& map) {
  // These two branches write only the codes in their own tables, so the result depends on what the
  // map held before.
  if (name == "MacRomanEncoding") {
    ApplyMacRomanEncoding(map);
    return true;
  }
  if (name == "StandardEncoding") {
    ApplyStandardEncoding(map);
    return true;
  }
  // WinAnsiEncoding is accepted without a write because the initial map already is that encoding.
  // This relies on the caller passing a map that still holds the initial values. MacExpertEncoding
  // also leaves the map as it is.
  return name == "WinAnsiEncoding" || name == "MacExpertEncoding";
}

// Walks a list in which a number sets the current code and each name takes that code and moves to
// the next. With 39 /quotesingle 96 /grave /a, the names go to codes 39, 96 and 97. Elements of
// another kind are skipped and do not advance the code. If a code is named twice, the later name
// decides its map value.
void ApplyDifferences(const S_PDF_Lex_Object& differences, C_PDF_ObjectReader* reader, PDF_CodeMap& map,
                      PDF_GlyphNames* glyphNames, S_PDF_CodeText* codeText, bool zapfDingbats) {
  // A number beyond the table leaves the names after it unassigned until
  // the next number brings the code back inside.
  long long code = 0;
  for (const S_PDF_Lex_Object* item = differences.first.get(); item != nullptr; item = item->next.get()) {
    C_PDF_ResolvedView element = reader->View(item);
    if (element.IsKind(PDF_KIND_NUMBER)) {
      code = element->GetInt();
      continue;
    }
    if (!element.IsKind(PDF_KIND_NAME)) {
      continue;
    }
    // A negative start is counted through and not rejected: after -1, the first name is dropped
    // and the second lands on code 0.
    if (code >= 0 && code < 256) {
      const size_t slot = static_cast<size_t>(code);
      ApplyGlyphName(element->text.c_str(), slot, map, codeText, zapfDingbats);
      if (glyphNames != nullptr) {
        (*glyphNames)[slot] = std::string(element->Text());
      }
    }
    // Counting stops at 256, so a long run of names cannot wrap round to valid codes.
    if (code < 256) {
      ++code;
    }
  }
}

}  // namespace

const PDF_CodeMap& PDFInitialCodeMap() {
  // Built once on first use and shared by all callers, so a caller copies it before applying an
  // encoding.
  static const PDF_CodeMap map = MakeInitialCodeMap();
  return map;
}

void ApplyMacRomanEncoding(PDF_CodeMap& map) {
  std::copy(kMacRoman128To255.begin(), kMacRoman128To255.end(), map.begin() + 128);
  // Must follow the copy above, which would otherwise overwrite the substitutes.
  for (const S_MacSubstitute& substitute : kMacSubstitutes) {
    map[substitute.code] = substitute.unicode;
  }
}

void ApplyStandardEncoding(PDF_CodeMap& map) {
  for (const S_StandardCode& entry : kStandard) {
    map[entry.code] = entry.unicode;
  }
}

namespace {

struct S_SymbolCode {
  uint8_t code;
  char16_t unicode;
};

constexpr S_SymbolCode kSymbolEncoding[] = {
#include "engine/fonts/SymbolEncoding.inc"
};

// The Dingbats block of Unicode follows this font's order: code c is
// U+26E0 + c from 0x21 on, U+26C0 + c from 0xA1 on and U+26E8 + c for the
// ornamental brackets at 0x80, except where Unicode already had the
// character (these codes) when the block was made.
constexpr S_SymbolCode kDingbatsElsewhere[] = {
    {0x25, 0x260E}, {0x2A, 0x261B}, {0x2B, 0x261E}, {0x48, 0x2605}, {0x6C, 0x25CF}, {0x6E, 0x25A0},
    {0x73, 0x25B2}, {0x74, 0x25BC}, {0x75, 0x25C6}, {0x77, 0x25D7}, {0xA8, 0x2663}, {0xA9, 0x2666},
    {0xAA, 0x2665}, {0xAB, 0x2660}, {0xD5, 0x2192}, {0xD6, 0x2194}, {0xD7, 0x2195},
};

// Returns 0 for a code without a character, such as 0x7F, 0x8E to 0xA0 or 0xF0. The exceptions are
// searched first because they lie inside the ranges below: 0x48 would otherwise give U+2728 and
// not U+2605.
char16_t DingbatsCharacter(unsigned code) {
  for (const S_SymbolCode& entry : kDingbatsElsewhere) {
    if (entry.code == code) {
      return entry.unicode;
    }
  }
  // Tested before the 0xA1 range, which also covers these codes. 0xAC gives U+2460 and 0xB5 gives
  // U+2469.
  if (code >= 0xAC && code <= 0xB5) {
    return static_cast<char16_t>(0x2460 + (code - 0xAC));  // the circled digits one to ten
  }
  if (code >= 0x21 && code <= 0x7E) {
    return static_cast<char16_t>(0x26E0 + code);
  }
  if (code >= 0x80 && code <= 0x8D) {
    return static_cast<char16_t>(0x26E8 + code);
  }
  if (code >= 0xA1 && code <= 0xFE && code != 0xF0) {
    return static_cast<char16_t>(0x26C0 + code);
  }
  return 0;
}

}  // namespace

void ApplyStandardSymbolText(bool zapfDingbats, S_PDF_CodeText& codeText) {
  if (zapfDingbats) {
    for (unsigned code = 0x21; code < 256; ++code) {
      if (const char16_t unicode = DingbatsCharacter(code); unicode != 0) {
        codeText.Set(code, std::u16string(1, unicode));
      }
    }
    return;
  }
  for (const S_SymbolCode& entry : kSymbolEncoding) {
    // A code without an entry reads as its map value, so a character equal to its own code needs
    // none.
    if (entry.unicode != entry.code) {
      codeText.Set(entry.code, std::u16string(1, entry.unicode));
    }
  }
}

// Expects encoding to be resolved already, since its kind is tested directly; only BaseEncoding
// goes through the reader. A name counts whatever it says, even one ApplyNamedEncoding does not
// know.
bool NamesBaseEncoding(const S_PDF_Lex_Object* encoding, C_PDF_ObjectReader* reader) {
  if (encoding == nullptr) {
    return false;
  }
  if (encoding->kind == PDF_KIND_NAME) {
    return true;
  }
  if (encoding->kind != PDF_KIND_DICTIONARY) {
    return false;
  }
  C_PDF_ResolvedView base = reader->View(encoding->Find("BaseEncoding"));
  return base.IsKind(PDF_KIND_NAME);
}

void ApplyGlyphName(const char* name, size_t code, PDF_CodeMap& map, S_PDF_CodeText* codeText, bool zapfDingbats) {
  // Saved before the map is overwritten, because an unknown name below falls back to this value as
  // text.
  const uint16_t before = map[code];
  map[code] = GlyphNameToCode(name, static_cast<unsigned short>(code));
  if (codeText == nullptr) {
    return;
  }
  std::u16string text;
  switch (GlyphNameText(name != nullptr ? name : "", zapfDingbats, text)) {
    case kGlyphNameNoText:
      // An empty text with its bit set means the glyph has no text. Clearing the entry would make
      // the code read as its map value.
      codeText->Set(code, std::u16string());
      break;
    case kGlyphNameText:
      // Clearing also removes text left by an earlier step, such as the Symbol text. A ligature
      // such as f_f_i has more than one character, so it is stored.
      if (text.size() == 1 && text[0] == map[code]) {
        codeText->Clear(code);
      } else {
        codeText->Set(code, std::move(text));
      }
      break;
    default:
      // A name nobody knows: the code keeps the text it had.
      if (!codeText->set.test(code)) {
        codeText->Set(code, std::u16string(1, static_cast<char16_t>(before)));
      }
      break;
  }
}

void ApplyEncoding(const S_PDF_Lex_Object* encoding, C_PDF_ObjectReader* reader, PDF_CodeMap& map,
                   PDF_GlyphNames* glyphNames, S_PDF_CodeText* codeText, bool zapfDingbats) {
  if (encoding == nullptr) {
    return;
  }
  if (encoding->kind == PDF_KIND_NAME) {
    (void)ApplyNamedEncoding(encoding->Text(), map);
    // A plain name carries no Differences, so glyphNames and codeText stay untouched.
    return;
  }
  if (encoding->kind != PDF_KIND_DICTIONARY) {
    return;
  }
  // The base first: Differences name only the codes that differ from it.
  C_PDF_ResolvedView base = reader->View(encoding->Find("BaseEncoding"));
  if (base.IsKind(PDF_KIND_NAME)) {
    (void)ApplyNamedEncoding(base->Text(), map);
  }
  C_PDF_ResolvedView differences = reader->View(encoding->Find("Differences"));
  if (differences.IsKind(PDF_KIND_ARRAY)) {
    ApplyDifferences(*differences, reader, map, glyphNames, codeText, zapfDingbats);
  }
}

void ReadSimpleWidths(int firstChar, const S_PDF_Lex_Object* widthsArray, C_PDF_ObjectReader* reader,
                      std::array<double, 256>& widths) {
  if (widthsArray == nullptr || widthsArray->kind != PDF_KIND_ARRAY) {
    return;
  }
  // With firstChar 32 and the widths 250 and 333, codes 32 and 33 are set. An element that is no
  // number still uses up its code, which keeps the later widths aligned. Codes without a width
  // keep the caller's value.
  long long code = firstChar;
  for (const S_PDF_Lex_Object* item = widthsArray->first.get(); item != nullptr && code < 256;
       item = item->next.get(), ++code) {
    if (code < 0) {
      continue;
    }
    C_PDF_ResolvedView element = reader->View(item);
    if (element.IsKind(PDF_KIND_NUMBER)) {
      widths[static_cast<size_t>(code)] = element->GetNumber();
    }
  }
}

namespace {

// The fraction is cut off, so 500.9 becomes 500. The negated test also turns NaN into 0, and both
// limits are checked before the cast because converting an out-of-range double to an integer is
// undefined.
uint16_t WidthValue(double width) {
  if (!(width > 0.0)) {
    return 0;
  }
  return width >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(width);
}

void SetWidthRange(std::vector<uint16_t>& widths, long long from, long long to, uint16_t width) {
  // Clamping first bounds the loop as well as the index: -5 to 70000 writes 0 to 65535. A range
  // whose end lies before its start writes nothing.
  from = std::max<long long>(from, 0);
  to = std::min<long long>(to, 65535);
  for (long long code = from; code <= to; ++code) {
    widths[static_cast<size_t>(code)] = width;
  }
}

}  // namespace

void ReadCompositeWidths(const S_PDF_Lex_Object* dw, const S_PDF_Lex_Object* w, C_PDF_ObjectReader* reader,
                         std::vector<uint16_t>& widths) {
  uint16_t standard = kPDFDefaultCompositeWidth;
  if (dw != nullptr) {
    C_PDF_ResolvedView value = reader->View(dw);
    if (value.IsKind(PDF_KIND_NUMBER)) {
      standard = WidthValue(value->GetNumber());
    }
  }
  // Replaces the caller's contents and gives the table the size that the later writes rely on.
  // This happens even when W is absent.
  widths.assign(65536, standard);
  if (w == nullptr) {
    return;
  }
  C_PDF_ResolvedView array = reader->View(w);
  if (!array.IsKind(PDF_KIND_ARRAY)) {
    return;
  }
  const S_PDF_Lex_Object* item = array->first.get();
  // Each pass consumes one whole group, and a later group overwrites an earlier one where they
  // overlap. When a malformed group throws, the groups before it have already been written.
  while (item != nullptr) {
    C_PDF_ResolvedView start = reader->View(item);
    C_PDF_ResolvedView second = reader->View(item->next.get());
    if (!start.IsKind(PDF_KIND_NUMBER) || !second) {
      ThrowFatalInternalError(20);
    }
    const long long first = start->GetInt();
    if (second.IsKind(PDF_KIND_ARRAY)) {
      long long code = first;
      // For 10 [500 600], code 10 gets 500 and code 11 gets 600. An entry that is no number keeps
      // the default width but still advances the code.
      for (const S_PDF_Lex_Object* entry = second->first.get(); entry != nullptr && code <= 65535;
           entry = entry->next.get(), ++code) {
        C_PDF_ResolvedView width = reader->View(entry);
        if (code >= 0 && width.IsKind(PDF_KIND_NUMBER)) {
          widths[static_cast<size_t>(code)] = WidthValue(width->GetNumber());
        }
      }
      item = item->next->next.get();
      continue;
    }
    const S_PDF_Lex_Object* third = item->next->next.get();
    C_PDF_ResolvedView width = reader->View(third);
    // A group that ends after two numbers has no third element and fails here, so third is not
    // null when its next is read below.
    if (!second.IsKind(PDF_KIND_NUMBER) || !width.IsKind(PDF_KIND_NUMBER)) {
      ThrowFatalInternalError(20);
    }
    // For 20 30 750, the eleven codes from 20 to 30 get 750.
    SetWidthRange(widths, first, second->GetInt(), WidthValue(width->GetNumber()));
    item = third->next.get();
  }
}
