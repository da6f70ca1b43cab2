#pragma once

// A font as read from its dictionary, the record a resource dictionary's
// font entry points to. Whoever draws text loads the font from it, keyed by
// the record, and fills in the face the writers name it by.

#include "engine/reader/PDFLexObject.h"
#include "engine/reader/PDFObjectId.h"
#include "engine/reader/PDFResourceOwner.h"

#include <cstdint>
#include <memory>
#include <string>

class C_PDF_Font {
 public:
  C_PDF_Font();
  C_PDF_Font(const C_PDF_Font&) = delete;
  C_PDF_Font& operator=(const C_PDF_Font&) = delete;
  ~C_PDF_Font();

  // Unique in the process: a record made where a freed one lay is told
  // apart from it by this, never by its address.
  const uint64_t serial;
  S_PDF_ObjectId id;
  std::unique_ptr<S_PDF_Lex_Object> dictionary;  // resolved
  std::string subtype;                           // "Type1", "TrueType", "Type0", "Type3", ...
  std::string baseFont;
  bool isType3 = false;
  // A Type 3 font's own resources (its glyph procedures name them).
  PDF_ResourceView resources;
  // The Windows face that stands for the font, and whether the standard-
  // font mapping found it exactly; set when the font is loaded.
  std::string windowsFaceName;
  bool exactMapping = false;
};
