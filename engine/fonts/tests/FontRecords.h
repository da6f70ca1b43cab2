// Font records as a page's resource dictionary names them, made from the
// first page's Resources with the object reader alone, for the font tests
// and the font dictionary fuzzer.
#pragma once

#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFFontRecord.h"
#include "engine/reader/PDFObjectReader.h"
#include "engine/reader/PDFPageSource.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fonttest {

class FontRecords {
 public:
  explicit FontRecords(C_PDF_Document& document) : m_document(document) {}

  // The names of the first page's Font entries, in dictionary order.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    const std::unique_ptr<S_PDF_Lex_Object> fonts = FontDictionary();
    if (fonts != nullptr) {
      for (const S_PDF_Dict_Pair* pair = fonts->firstPair.get(); pair != nullptr; pair = pair->next.get()) {
        if (pair->key != nullptr) {
          names.emplace_back(pair->key->Text());
        }
      }
    }
    return names;
  }

  // The record of the font the first page names name, made on first use;
  // null when it names none or the entry is no dictionary.
  C_PDF_Font* Find(const std::string& name) {
    if (auto found = m_records.find(name); found != m_records.end()) {
      return found->second.get();
    }
    const std::unique_ptr<S_PDF_Lex_Object> fonts = FontDictionary();
    const S_PDF_Lex_Object* entry = fonts != nullptr ? fonts->Find(name) : nullptr;
    if (entry == nullptr) {
      return nullptr;
    }
    auto record = std::make_unique<C_PDF_Font>();
    record->dictionary = m_document.ObjectReader()->Resolve(entry);
    if (record->dictionary == nullptr || record->dictionary->kind != PDF_KIND_DICTIONARY) {
      return nullptr;
    }
    C_PDF_ResolvedView subtype = m_document.ObjectReader()->View(record->dictionary->Find("Subtype"));
    record->subtype = subtype.IsKind(PDF_KIND_NAME) ? std::string(subtype->Text()) : std::string();
    record->isType3 = record->subtype == "Type3";
    return m_records.emplace(name, std::move(record)).first->second.get();
  }

 private:
  // A copy of the first page's Font dictionary; null when it has none.
  std::unique_ptr<S_PDF_Lex_Object> FontDictionary() {
    C_PDF_PageSource* page = m_document.GetPage(1, false);
    if (page == nullptr || page->m_DV_Resources == nullptr) {
      return nullptr;
    }
    C_PDF_ObjectReader& reader = *m_document.ObjectReader();
    const std::unique_ptr<S_PDF_Lex_Object> resources = reader.Resolve(page->m_DV_Resources.get());
    if (resources->kind != PDF_KIND_DICTIONARY) {
      return nullptr;
    }
    std::unique_ptr<S_PDF_Lex_Object> fonts = reader.Resolve(resources->Find("Font"));
    return fonts->kind == PDF_KIND_DICTIONARY ? std::move(fonts) : nullptr;
  }

  C_PDF_Document& m_document;
  std::map<std::string, std::unique_ptr<C_PDF_Font>, std::less<>> m_records;
};

}  // namespace fonttest
