// Colour spaces and functions read from small documents written in memory:
// objects 1-3 make a one-page document, the test's own objects follow from 4.
#pragma once

#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFInputSource.h"
#include "engine/reader/PDFLexer.h"
#include "engine/reader/PDFLexObject.h"
#include "testsupport/PdfFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace colourfixture {

// One PDF value read from its text ("[/Indexed /DeviceRGB 1 <FF0000>]", "5 0 R").
inline std::unique_ptr<S_PDF_Lex_Object> ParseValue(const std::string& text) {
  C_PDF_MemorySource source(text.data(), static_cast<int64_t>(text.size()));
  C_PDF_Lexer lexer(&source);
  auto value = std::make_unique<S_PDF_Lex_Object>();
  lexer.ReadObject(value.get(), true);
  return value;
}

class C_ColourDocument {
 public:
  // objects become 4, 5, ...
  explicit C_ColourDocument(const std::vector<std::string>& objects = {}) {
    std::vector<std::string> all = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 10 10] >>",
        "<< /Type /Page /Parent 2 0 R /Resources << >> >>",
    };
    all.insert(all.end(), objects.begin(), objects.end());
    m_pdf = pdffixture::BuildPdf(all);
    m_opened =
        m_document.OpenMemory(reinterpret_cast<const unsigned char*>(m_pdf.data()), static_cast<int64_t>(m_pdf.size()));
  }
  [[nodiscard]] bool Opened() const { return m_opened; }
  [[nodiscard]] C_PDF_ObjectReader* Reader() const { return m_document.ObjectReader(); }

 private:
  std::string m_pdf;
  C_PDF_Document m_document{MakeResourceManager};
  bool m_opened = false;
};

}  // namespace colourfixture
