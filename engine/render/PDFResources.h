#pragma once

#include "engine/render/PDFResourceRecords.h"

#include <string>
#include <string_view>
#include <vector>

struct S_PDF_Lex_Object;
class C_PDF_ObjectReader;
class C_PDF_ResourceManager;

// One resource dictionary (a page's, a Form XObject's or a Type 3 font's) as
// a list of (name, resource) entries pointing into the resource manager's
// caches. Building it reads every font, XObject, colour space and graphics-
// state parameter set it names (XObject streams are decoded then, not when
// drawn); Pattern, Shading, ProcSet and Properties are not registered.
class C_PDF_Resources {
 public:
  static constexpr size_t kMaxNameLength = 63;

  enum class E_Kind : uint8_t { Font, XObject, ColorSpace, ExtGState };
  struct S_Entry {
    std::string name;  // cut at kMaxNameLength bytes
    E_Kind kind;
    void* resource;  // typed by kind; belongs to a cache
  };

  // dictionary is borrowed and must outlive the view; it may be a reference.
  // Throws C_PDF_Exception as the resource manager's readers do.
  C_PDF_Resources(const S_PDF_Lex_Object* dictionary, C_PDF_ObjectReader* reader, C_PDF_ResourceManager* manager);
  C_PDF_Resources(const C_PDF_Resources&) = delete;
  C_PDF_Resources& operator=(const C_PDF_Resources&) = delete;
  ~C_PDF_Resources();

  // The resource of that kind registered under name (exact, case-sensitive),
  // else the one in the resources of a Form XObject or Type 3 font entered
  // here (one level deep). A name found nowhere writes an error-log line and
  // gives null: the caller skips the operation that named it.
  [[nodiscard]] C_PDF_Font* FindFont(std::string_view name) const;
  [[nodiscard]] C_PDF_XObject* FindXObject(std::string_view name) const;
  [[nodiscard]] S_PDF_ExtGStateEntry* FindExtGState(std::string_view name) const;
  // Colour spaces never fail: the built-in names ("DeviceGray", "G" and
  // "Pattern" give gray, "DeviceRGB"/"RGB", "DeviceCMYK"/"CMYK") first, then
  // the own entries, then gray.
  [[nodiscard]] S_PDF_ColorSpaceEntry* FindColorSpace(std::string_view name) const;

  // The general look-up: null when not found (nothing is logged). noRecurse
  // keeps it to the own entries.
  [[nodiscard]] void* Find(std::string_view name, E_Kind kind, bool noRecurse) const;

  [[nodiscard]] const std::vector<S_Entry>& Entries() const { return m_entries; }
  [[nodiscard]] const S_PDF_Lex_Object* Dictionary() const { return m_dictionary; }
  [[nodiscard]] C_PDF_ObjectReader* Reader() const { return m_reader; }
  [[nodiscard]] C_PDF_ResourceManager* Manager() const { return m_manager; }

 private:
  void Add(std::string_view name, E_Kind kind, void* resource);
  void* FindOrLog(std::string_view name, E_Kind kind) const;

  const S_PDF_Lex_Object* m_dictionary;
  C_PDF_ObjectReader* m_reader;
  C_PDF_ResourceManager* m_manager;
  std::vector<S_Entry> m_entries;
};
