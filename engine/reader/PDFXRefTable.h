#pragma once

#include "engine/reader/PDFObjectId.h"
#include "engine/reader/PDFTrailer.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

// One in-use cross-reference entry: where the header "n g obj" of an object starts.
struct S_PDF_XRefEntry {
  int objNum = -1;
  int genNum = -1;
  int64_t offset = -1;

  [[nodiscard]] S_PDF_ObjectId Id() const { return {objNum, genNum}; }
};

// Every in-use entry of the classic cross-reference sections reachable from
// startxref and the Prev chain, or, when startxref does not lead to an "xref"
// keyword, of a rebuild that scans the whole file for object headers and trailers.
class C_PDF_XRefTable {
 public:
  static constexpr int kMaxSectionTrailers = 1024;

  // Reads the table. Throws C_PDF_Exception: PDF_ERR_OBJECT_NOT_FOUND for a
  // section offset beyond the end of the file, PDF_ERR_DAMAGED_FILE for an
  // unreadable section trailer.
  explicit C_PDF_XRefTable(C_PDF_Trailer* mainTrailer);
  C_PDF_XRefTable(const C_PDF_XRefTable&) = delete;
  C_PDF_XRefTable& operator=(const C_PDF_XRefTable&) = delete;
  ~C_PDF_XRefTable();

  // The entry that defines (objNum, genNum): in sections the newest one, in
  // a rebuilt table the last one in the file. Null when there is none.
  [[nodiscard]] const S_PDF_XRefEntry* Find(int objNum, int genNum) const;

  // Entries in the order they were read (duplicates included).
  [[nodiscard]] const std::vector<S_PDF_XRefEntry>& Entries() const { return m_entries; }
  [[nodiscard]] const std::vector<std::unique_ptr<S_PDF_Lex_Object>>& SectionTrailers() const {
    return m_sectionTrailers;
  }
  [[nodiscard]] C_PDF_Trailer* MainTrailer() const { return m_mainTrailer; }
  [[nodiscard]] C_PDF_Lexer* Lexer() const { return m_lexer; }
  // An Encrypt entry was taken from a section trailer.
  [[nodiscard]] bool Encrypted() const { return m_encrypted; }
  // The table was rebuilt by scanning the file.
  [[nodiscard]] bool Rebuilt() const { return m_rebuilt; }

  // Reads the section whose "xref" keyword is the next token at offset
  // (after white space); returns the offset of the section its trailer's
  // Prev names, or -1. Rebuilds the table when there is no "xref" keyword there.
  int64_t ReadSection(int64_t offset);
  // Reads the dictionary at the lexer position as a section trailer; in scan
  // mode Prev is not followed. Returns the Prev offset, or -1.
  int64_t ReadTrailer(bool scanMode);
  // The rebuild: every "n g obj" header in the file, the last one winning.
  void ScanObjects();

 private:
  void AddEntry(int objNum, int genNum, int64_t offset, bool replace);
  void ReadEntries();
  void ScanTrailers();
  bool ObjectHeaderBefore(int64_t objOffset, int& objNum, int& genNum, int64_t& start) const;

  C_PDF_Trailer* m_mainTrailer;
  C_PDF_Lexer* m_lexer;
  C_PDF_InputSource* m_source;
  int64_t m_size;
  std::vector<std::unique_ptr<S_PDF_Lex_Object>> m_sectionTrailers;
  std::vector<S_PDF_XRefEntry> m_entries;
  struct S_IndexSlot {
    size_t entry = 0;
    bool scanned = false;  // found by the rebuild scan, so a later header replaces it
  };
  PDF_ObjectIdMap<S_IndexSlot> m_index;
  std::set<int64_t> m_sectionsRead;  // offsets of the "xref" keywords read
  bool m_encrypted = false;
  bool m_rebuilt = false;
};
