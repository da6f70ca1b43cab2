#include "engine/fonts/PDFFontCache.h"

#include "engine/fonts/PDFCidCollections.h"
#include "engine/fonts/PDFToUnicodeMap.h"
#include "engine/fonts/PDFType3Font.h"
#include "engine/fonts/WindowsFontList.h"
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFLexObject.h"
#include "engine/reader/PDFObjectReader.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFFontRecord.h"
#include "platform/base/SystemDir.h"
#include "platform/fonts/FontCatalogue.h"
#include "platform/fonts/SystemFonts.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

std::string_view NameText(const C_PDF_ResolvedView& value) {
  return value.IsKind(PDF_KIND_NAME) ? value->Text() : std::string_view();
}

bool ContainsSymbol(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("symbol") != std::string::npos;
}

// A Type 3 font gives its widths in glyph space; the font's widths are
// thousandths of text space like every other font's, so that text advances
// the same way whatever FontMatrix the producer chose.
void ScaleType3Widths(const std::array<double, 6>& fontMatrix, std::array<double, 256>& widths) {
  const double scale = fontMatrix[0] * 1000.0;
  if (scale == 1.0 || !std::isfinite(scale)) {
    return;
  }
  for (double& width : widths) {
    if (width >= 0.0) {
      width = std::fabs(width * scale);
    }
  }
}

}  // namespace

C_PDF_FontCache::C_PDF_FontCache(C_PDF_Document* document, C_PDF_ObjectReader* reader,
                                 const C_WindowsFontList* fontList, I_PDF_GlyphProcedureReader* procedures)
    : m_document(document),
      m_reader(reader),
      m_procedures(procedures),
      m_fontList(fontList != nullptr ? fontList : g_pWindowsFontList) {
  if (m_fontList == nullptr) {
    m_ownList = std::make_unique<C_WindowsFontList>(&platform::SystemFontCatalogue);
    m_fontList = m_ownList.get();
  }
  m_engine = std::make_unique<C_PDF_FontEngine>(m_fontList);
}

C_PDF_FontCache::~C_PDF_FontCache() { m_fonts.clear(); }

C_PDF_LoadedFont* C_PDF_FontCache::GetFont(C_PDF_Font* record, C_PDF_Resources* resources) {
  if (record == nullptr || record->dictionary == nullptr) {
    return nullptr;
  }
  // The records of the fonts loaded so far are gone once the owner of the
  // document's resources emptied its caches, however it was asked to.
  if (const I_PDF_ResourceOwner* owner = m_document != nullptr ? m_document->ResourceOwner() : nullptr) {
    if (owner->Rebuilds() != m_ownerRebuilds) {
      m_ownerRebuilds = owner->Rebuilds();
      m_fonts.clear();
    }
  }
  if (auto found = m_fonts.find(record); found != m_fonts.end()) {
    // A record released without Clear (the resource manager empties its
    // font cache on its own when memory runs short) and another made at
    // its address, even over a dictionary at the freed one's address, is
    // another font: it is loaded afresh.
    if (found->second->recordSerial == record->serial) {
      return found->second.get();
    }
    m_fonts.erase(found);
  }
  std::unique_ptr<C_PDF_LoadedFont> font =
      Load(*record->dictionary, resources != nullptr ? resources : record->resources.get(), true);
  font->record = record;
  font->recordSerial = record->serial;
  font->dictionary = record->dictionary.get();
  record->windowsFaceName = font->windowsFace;
  record->exactMapping = font->exactMapping;
  C_PDF_LoadedFont* raw = font.get();
  m_fonts.emplace(record, std::move(font));
  return raw;
}

std::unique_ptr<C_PDF_LoadedFont> C_PDF_FontCache::Load(const S_PDF_Lex_Object& dictionary, C_PDF_Resources* resources,
                                                        bool topLevel) {
  auto font = std::make_unique<C_PDF_LoadedFont>();
  C_PDF_ResolvedView subtype = m_reader->View(dictionary.Find("Subtype"));
  C_PDF_ResolvedView baseFont = m_reader->View(dictionary.Find("BaseFont"));
  C_PDF_ResolvedView encoding = m_reader->View(dictionary.Find("Encoding"));
  font->subtype = std::string(NameText(subtype));
  font->faceSubtype = font->subtype;
  font->hasEncoding = static_cast<bool>(encoding);
  const std::string baseName(NameText(baseFont));

  if (const S_PDF_Lex_Object* descriptor = dictionary.Find("FontDescriptor")) {
    ReadDescriptor(descriptor, *font);
  }
  if (topLevel && dictionary.Find("ToUnicode") != nullptr) {
    const std::string_view named = NameText(m_reader->View(dictionary.Find("ToUnicode")));
    if (named == "Identity-H" || named == "Identity-V") {
      font->identityText = font->subtype == "Type0";
    } else {
      font->toUnicode = std::make_unique<C_PDF_ToUnicodeMap>(dictionary.Find("ToUnicode"), m_reader);
      // A map with no entry (unreadable, or only ranges of CIDs) is as
      // good as none: the other sources of text stand.
      if (font->toUnicode->Entries().empty()) {
        font->toUnicode.reset();
      }
    }
  }
  if (topLevel && font->subtype == "Type0") {
    LoadDescendant(dictionary.Find("DescendantFonts"), resources, *font);
  }
  if (font->subtype == "Type3") {
    font->type3 = std::make_unique<C_PDF_Type3Font>(dictionary, resources, m_reader, m_procedures);
  }

  // A font without a name (Type 3 fonts have none) is named Times New Roman
  // as it stands: matching that name against the installed faces would make
  // the font list only to give the writers the same face.
  std::string mapped;
  font->exactMapping = baseName.empty() || m_fontList->MapFontName(baseName, mapped) != 0;
  font->windowsFace = baseName.empty() ? "Times New Roman" : mapped;
  if (font->type3 == nullptr && font->face == nullptr && !font->descriptor.loaded) {
    MakeInstalledFace(baseName.empty() ? std::string_view("Times New Roman") : std::string_view(mapped), *font);
  }
  if (!subtype) {
    TraceMessage("Font: Subtype not present!");
  }
  if (topLevel && font->subtype == "Type0") {
    ReadCompositeEncoding(encoding.get(), *font);
    if (!font->ucs2 && !font->identityText) {
      m_engine->ReadGlyphCharacters(*font);
    }
  } else {
    const bool dingbats = baseName.find("Dingbats") != std::string::npos;
    if (font->type3 == nullptr && !NamesBaseEncoding(encoding.get(), m_reader)) {
      // Without a named base the font's own encoding is the base: the one
      // built into an embedded program, else StandardEncoding for a
      // non-symbolic Type 1 or TrueType font; a Symbol or ZapfDingbats font
      // that is not embedded has the standard font's encoding.
      const bool builtIn = font->descriptor.loaded && font->faceSubtype != "TrueType" &&
                           m_engine->ApplyBuiltInEncoding(*font);
      const bool standardSymbol = baseName == "Symbol" || baseName.find("ZapfDingbats") != std::string::npos;
      if (!builtIn && !font->descriptor.loaded && standardSymbol) {
        ApplyStandardSymbolText(dingbats, font->codeText);
      } else if (!builtIn && (font->subtype == "Type1" || font->subtype == "TrueType") && !font->symbolic &&
                 !dingbats && !ContainsSymbol(baseName)) {
        ApplyStandardEncoding(font->unicode);
      }
    }
    if (encoding) {
      ApplyEncoding(encoding.get(), m_reader, font->unicode,
                    font->type3 != nullptr ? &font->type3->glyphNames : nullptr, &font->codeText, dingbats);
    }
  }
  C_PDF_ResolvedView firstChar = m_reader->View(dictionary.Find("FirstChar"));
  C_PDF_ResolvedView widths = m_reader->View(dictionary.Find("Widths"));
  if (firstChar.IsKind(PDF_KIND_NUMBER) && widths) {
    ReadSimpleWidths(firstChar->GetInt(), widths.get(), m_reader, font->widths);
    // Type 3 widths become thousandths of text space here, once: the text
    // drawer reads every font's widths alike.
    if (font->type3 != nullptr) {
      ScaleType3Widths(font->type3->fontMatrix, font->widths);
    }
  }
  return font;
}

void C_PDF_FontCache::ReadDescriptor(const S_PDF_Lex_Object* value, C_PDF_LoadedFont& font) {
  C_PDF_ResolvedView descriptor = m_reader->View(value);
  if (!descriptor.IsKind(PDF_KIND_DICTIONARY)) {
    return;
  }
  S_PDF_FontDescriptor& facts = font.descriptor;
  facts.fontName = std::string(NameText(m_reader->View(descriptor->Find("FontName"))));
  C_PDF_ResolvedView flags = m_reader->View(descriptor->Find("Flags"));
  facts.flags = flags.IsKind(PDF_KIND_NUMBER) ? flags->GetInt() : 0;
  font.symbolic = (facts.flags & 4) != 0 || ContainsSymbol(facts.fontName);
  C_PDF_ResolvedView missingWidth = m_reader->View(descriptor->Find("MissingWidth"));
  if (missingWidth.IsKind(PDF_KIND_NUMBER) && std::isfinite(missingWidth->GetNumber())) {
    facts.missingWidth = std::clamp(missingWidth->GetNumber(), 0.0, 10000.0);
  }

  const S_PDF_Lex_Object* program = nullptr;
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
    if ((program = descriptor->Find(key)) != nullptr) {
      break;
    }
  }
  if (program == nullptr) {
    return;
  }
  facts.hasProgram = true;
  try {
    C_PDF_ResolvedView stream = m_reader->View(program);
    std::vector<uint8_t> decoded;
    if (stream.IsKind(PDF_KIND_STREAM) && m_reader->DecodeStream(decoded, stream.get()) > 0) {
      facts.program = std::make_shared<const std::string>(decoded.begin(), decoded.end());
    }
  } catch (const C_PDF_Exception& error) {
    if (error.code == PDF_ERR_FONT_MISSING) {
      throw;
    }
    // A program that cannot be read: the font is drawn like one without.
  }
  if (facts.program != nullptr) {
    m_engine->CreateFace(facts.program, 0, font);
    facts.loaded = font.face != nullptr;
  }
}

void C_PDF_FontCache::LoadDescendant(const S_PDF_Lex_Object* descendants, C_PDF_Resources* resources,
                                     C_PDF_LoadedFont& font) {
  C_PDF_ResolvedView array = m_reader->View(descendants);
  const S_PDF_Lex_Object* first = array.IsKind(PDF_KIND_ARRAY) ? array->first.get() : array.get();
  C_PDF_ResolvedView dictionary = m_reader->View(first);
  if (!dictionary.IsKind(PDF_KIND_DICTIONARY)) {
    return;
  }
  std::unique_ptr<C_PDF_LoadedFont> descendant = Load(*dictionary, resources, false);
  // The composite font draws with its descendant's face.
  font.faceData = std::move(descendant->faceData);
  font.face = std::move(descendant->face);
  font.faceSubtype = descendant->faceSubtype;
  font.charmapPlatform = descendant->charmapPlatform;
  font.charmapEncoding = descendant->charmapEncoding;
  font.symbolic = descendant->symbolic;
  font.descriptor = std::move(descendant->descriptor);
  font.descriptor.loaded = font.face != nullptr;
  ReadCompositeWidths(dictionary->Find("DW"), dictionary->Find("W"), m_reader, font.twoByteWidths);
  C_PDF_ResolvedView systemInfo = m_reader->View(dictionary->Find("CIDSystemInfo"));
  if (systemInfo.IsKind(PDF_KIND_DICTIONARY)) {
    C_PDF_ResolvedView registry = m_reader->View(systemInfo->Find("Registry"));
    C_PDF_ResolvedView ordering = m_reader->View(systemInfo->Find("Ordering"));
    if (registry.IsKind(PDF_KIND_STRING) && registry->Text() == "Adobe" && ordering.IsKind(PDF_KIND_STRING)) {
      font.collectionText = CidCollectionText(ordering->Text());
    }
  }
  C_PDF_ResolvedView cidToGid = m_reader->View(dictionary->Find("CIDToGIDMap"));
  if (cidToGid.IsKind(PDF_KIND_STREAM)) {
    std::vector<uint8_t> decoded;
    try {
      if (m_reader->DecodeStream(decoded, cidToGid.get()) > 0) {
        // Two bytes a CID; 65,536 CIDs at most.
        const size_t count = std::min<size_t>(decoded.size() / 2, 65536);
        font.cidToGid.resize(count);
        for (size_t k = 0; k < count; ++k) {
          font.cidToGid[k] = static_cast<uint16_t>((decoded[2 * k] << 8) | decoded[2 * k + 1]);
        }
      }
    } catch (const C_PDF_Exception&) {
      font.cidToGid.clear();  // an unreadable map: the CID is the glyph
    }
  }
}

void C_PDF_FontCache::ReadCompositeEncoding(const S_PDF_Lex_Object* encoding, C_PDF_LoadedFont& font) {
  S_PDF_EncodingCMap cmap;
  if (encoding != nullptr && encoding->kind == PDF_KIND_NAME) {
    (void)PredefinedEncoding(encoding->Text(), cmap);
  } else if (encoding != nullptr && encoding->kind == PDF_KIND_STREAM) {
    PredefinedEncoding("Identity-H", cmap);
    std::vector<uint8_t> decoded;
    try {
      if (m_reader->DecodeStream(decoded, encoding) > 0) {
        S_PDF_EncodingCMap embedded;
        ReadEncodingCMap(std::string_view(reinterpret_cast<const char*>(decoded.data()), decoded.size()), embedded);
        if (!embedded.useCMap.empty()) {
          (void)PredefinedEncoding(embedded.useCMap, cmap);
        }
        if (!embedded.codeSpaces.empty()) {
          cmap.codeSpaces = std::move(embedded.codeSpaces);
        }
        cmap.cidRanges = std::move(embedded.cidRanges);
        cmap.vertical = cmap.vertical || embedded.vertical;
      }
    } catch (const C_PDF_Exception&) {
      // An unreadable CMap: two-byte codes that are their CIDs.
    }
  } else {
    PredefinedEncoding("Identity-H", cmap);
  }
  font.codeSpaces = std::move(cmap.codeSpaces);
  font.cidRanges = std::move(cmap.cidRanges);
  font.vertical = cmap.vertical;
  font.ucs2 = cmap.unicodeCodes;
}

void C_PDF_FontCache::MakeInstalledFace(std::string_view faceName, C_PDF_LoadedFont& font) {
  platform::FontBytes bytes;
  try {
    m_fontList->ReadFontData(faceName, bytes);
  } catch (const C_PDF_Exception&) {
    if (faceName == kZapfDingbatsMarker) {
      WriteEngineError(
          "Error:MSG_FILE_NOT_FOUND=Program File Not Found - Try Re-Installing This "
          "Software;FullPath:" +
          (platform::QuorbisDir() / kZapfDingbatsFile).string());
    } else {
      WriteEngineError(
          "Error:MSG_WINDOWS_FONT_CORRUPTED=Windows Font Corrupted - Try Re-Installing "
          "Microsoft Windows");
    }
    throw;
  }
  m_engine->CreateFace(std::move(bytes.bytes), bytes.faceIndex, font);
}
