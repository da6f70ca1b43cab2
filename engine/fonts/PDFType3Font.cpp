/*
 * Turns a Type 3 font dictionary into a glyph matrix and a list of named glyph procedures, all in
 * the constructor, so that drawing reads nothing more from the document. Procedure then goes from
 * a code to its name in glyphNames and from that name to the first glyph carrying it. The
 * constructor does not fill glyphNames, so that has to happen before codes can be looked up.
 */
#include "engine/fonts/PDFType3Font.h"

#include "engine/reader/PDFException.h"
#include "engine/reader/PDFLexObject.h"
#include "engine/reader/PDFObjectReader.h"

#include <cmath>

namespace {

// All or nothing: an element that is not a finite number, or fewer than six elements, gives the
// whole fallback and never a mix. Elements after the sixth are ignored.
std::array<double, 6> ReadFontMatrix(const S_PDF_Lex_Object* value, C_PDF_ObjectReader* reader,
                                     std::array<double, 6> fallback) {
  C_PDF_ResolvedView array = reader->View(value);
  if (!array.IsKind(PDF_KIND_ARRAY)) {
    return fallback;
  }
  std::array<double, 6> matrix{};
  size_t count = 0;
  for (const S_PDF_Lex_Object* item = array->first.get(); item != nullptr && count < matrix.size();
       item = item->next.get()) {
    C_PDF_ResolvedView number = reader->View(item);
    if (!number.IsKind(PDF_KIND_NUMBER)) {
      return fallback;
    }
    matrix[count] = number->GetNumber();
    if (!std::isfinite(matrix[count])) {
      return fallback;
    }
    ++count;
  }
  return count == matrix.size() ? matrix : fallback;
}

}  // namespace

C_PDF_Type3Font::C_PDF_Type3Font(const S_PDF_Lex_Object& fontDictionary, C_PDF_Resources* resources,
                                 C_PDF_ObjectReader* reader, I_PDF_GlyphProcedureReader* procedures) {
  // Member initializers have already run here, so fontMatrix hands in its own default as the
  // fallback.
  fontMatrix = ReadFontMatrix(fontDictionary.Find("FontMatrix"), reader, fontMatrix);
  C_PDF_ResolvedView charProcs = reader->View(fontDictionary.Find("CharProcs"));
  if (!charProcs.IsKind(PDF_KIND_DICTIONARY)) {
    return;
  }
  for (const S_PDF_Dict_Pair* pair = charProcs->firstPair.get(); pair != nullptr && glyphs.size() < kMaxGlyphs;
       pair = pair->next.get()) {
    if (pair->key == nullptr) {
      continue;
    }
    std::vector<uint8_t> content;
    try {
      C_PDF_ResolvedView stream = reader->View(pair->value.get());
      if (!stream.IsKind(PDF_KIND_STREAM) || reader->DecodeStream(content, stream.get()) < 0) {
        continue;
      }
    } catch (const C_PDF_Exception&) {
      continue;  // an unreadable procedure draws nothing
    }
    S_PDF_Type3Glyph& glyph = glyphs.emplace_back();
    glyph.name = std::string(pair->key->Text().substr(0, kMaxGlyphName));
    // Outside the try block, so an exception from Interpret ends the construction instead of
    // skipping one glyph.
    if (procedures != nullptr) {
      glyph.procedure = procedures->Interpret(
          std::string_view(reinterpret_cast<const char*>(content.data()), content.size()), resources);
    }
  }
}

C_PDF_Type3Font::~C_PDF_Type3Font() = default;

const I_PDF_GlyphProcedure* C_PDF_Type3Font::Procedure(unsigned char code) const {
  const std::string& name = glyphNames[code];
  if (name.empty()) {
    return nullptr;
  }
  for (const S_PDF_Type3Glyph& glyph : glyphs) {
    if (glyph.name == name) {
      return glyph.procedure.get();
    }
  }
  return nullptr;
}
