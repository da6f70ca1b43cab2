// Reads arbitrary bytes as a font dictionary (object 5 of a one-page
// document; "%%OBJ" lines split off further objects 6, 7, ...), loads the
// font, and draws and reads every kind of code it has, so encodings, widths,
// descriptors, descendant fonts, ToUnicode maps and Type 3 fonts all see
// hostile shapes. Glyph procedures' content is the content interpreter's to
// fuzz; here they are kept as read.
#include "engine/fonts/PDFFontCache.h"
#include "engine/fonts/PDFType3Font.h"
#include "engine/fonts/WindowsFontList.h"
#include "engine/fonts/tests/FontRecords.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "platform/fonts/FontCatalogue.h"
#include "platform/fonts/SystemFonts.h"
#include "testsupport/PdfFixture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct S_KeptProcedure final : I_PDF_GlyphProcedure {
  std::string content;
};

class C_KeptProcedures final : public I_PDF_GlyphProcedureReader {
 public:
  std::unique_ptr<I_PDF_GlyphProcedure> Interpret(std::string_view content, C_PDF_Resources*) override {
    auto procedure = std::make_unique<S_KeptProcedure>();
    procedure->content = std::string(content);
    return procedure;
  }
};

class C_NullPainter : public I_PDF_Type3Painter {
 public:
  void BeginType3Glyph() override {}
  void ConcatMatrix(const std::array<double, 6>&) override {}
  void PlayProcedure(const I_PDF_GlyphProcedure&) override {}
  void EndType3Glyph() override {}
};

void Exercise(C_PDF_FontEngine& engine, C_PDF_LoadedFont& font) {
  C_NullPainter painter;
  std::u16string text;
  for (const double size : {12.0, 0.0, 150.0}) {
    engine.SetSize(font, size, 64);
    const unsigned int step = size > 100.0 ? 37 : 5;
    for (unsigned int code = 0; code < 256; code += step) {
      (void)engine.Glyph(font, code, false);
      (void)engine.GlyphWidth(font, static_cast<unsigned char>(code));
      (void)engine.DrawType3Glyph(font, static_cast<unsigned char>(code), 0, 0, 1.0, 1.0, painter);
      text += font.Text(code, false);
    }
  }
  for (const uint32_t code : {0x0000u, 0x0141u, 0x4E00u, 0xFFFFu}) {
    (void)engine.Glyph(font, code, true);
    text += font.Text(code, true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static C_WindowsFontList fontList(platform::SystemFontCatalogue());
  // Held so the catalogue serves the faces most inputs fall back to from
  // memory instead of reading their files for every input.
  static const std::vector<platform::FontBytes> keptFaces = [] {
    std::vector<platform::FontBytes> faces;
    for (const char* name : {"Times New Roman", "Arial", "Arial Bold", "Symbol"}) {
      try {
        fontList.ReadFontData(name, faces.emplace_back());
      } catch (const C_PDF_Exception&) {
      }
    }
    return faces;
  }();
  if (size > 64 * 1024) {
    return 0;
  }
  std::vector<std::string> objects;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kSplit = "%%OBJ\n";
  while (objects.size() < 16) {
    const size_t split = rest.find(kSplit);
    objects.emplace_back(rest.substr(0, split));
    if (split == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(split + kSplit.size());
  }
  const std::string pdf = pdffixture::OnePage("BT /F1 12 Tf (Aa) Tj ET", "<< /Font << /F1 5 0 R >> >>", objects);
  try {
    C_PDF_Document document;
    if (!document.OpenMemory(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int64_t>(pdf.size()))) {
      return 0;
    }
    document.BuildPageTree(false);
    fonttest::FontRecords records(document);
    C_PDF_Font* record = records.Find("F1");
    if (record == nullptr) {
      return 0;
    }
    C_KeptProcedures procedures;
    C_PDF_FontCache cache(&document, document.ObjectReader(), &fontList, &procedures);
    if (C_PDF_LoadedFont* font = cache.GetFont(record, nullptr)) {
      Exercise(cache.Engine(), *font);
    }
  } catch (const C_PDF_Exception&) {
  }
  return 0;
}
