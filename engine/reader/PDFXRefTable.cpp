#include "engine/reader/PDFXRefTable.h"

#include "engine/reader/PDFException.h"

#include <charconv>

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Object headers have at most this many digits per number and this much white
// space between the parts; the bounds keep the backward walk short on junk.
constexpr int kMaxDigits = 10;
constexpr int kMaxGap = 32;

// Writers' offsets may point at the white space before "xref" (the end of the
// previous line, say); more than this much before it is no table.
constexpr int64_t kMaxSpaceBeforeXref = 4096;

// Where the next token at or after offset starts, past white space and
// comments; -1 when none starts within kMaxSpaceBeforeXref bytes.
int64_t NextTokenStart(C_PDF_InputSource* source, int64_t offset) {
  unsigned char c = 0;
  bool inComment = false;
  for (int64_t p = offset; p - offset < kMaxSpaceBeforeXref && source->ReadByte(c, p); ++p) {
    if (inComment) {
      inComment = c != '\r' && c != '\n';
    } else if (c == '%') {
      inComment = true;
    } else if (!C_PDF_Lexer::IsPDFWhitespace(c)) {
      return p;
    }
  }
  return -1;
}

bool ParseInt(std::string_view text, int& value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() && value >= 0;
}

}  // namespace

C_PDF_XRefTable::C_PDF_XRefTable(C_PDF_Trailer* mainTrailer)
    : m_mainTrailer(mainTrailer),
      m_lexer(mainTrailer->lexer),
      m_source(m_lexer->Source()),
      m_size(pdf_scan::SourceSize(m_source)) {
  // startxref is read even when missing (-1): that starts the rebuild.
  int64_t offset = ReadSection(mainTrailer->startxref);
  for (int sections = 1; sections < kMaxSectionTrailers && offset >= 0; ++sections) {
    offset = ReadSection(offset);
  }
}

C_PDF_XRefTable::~C_PDF_XRefTable() = default;

const S_PDF_XRefEntry* C_PDF_XRefTable::Find(int objNum, int genNum) const {
  const auto it = m_index.find(S_PDF_ObjectId{objNum, genNum});
  return it == m_index.end() ? nullptr : &m_entries[it->second.entry];
}

void C_PDF_XRefTable::AddEntry(int objNum, int genNum, int64_t offset, bool replace) {
  m_entries.push_back({objNum, genNum, offset});
  const auto [it, inserted] = m_index.try_emplace(m_entries.back().Id(), S_IndexSlot{m_entries.size() - 1, replace});
  if (!inserted && replace && it->second.scanned) {
    it->second.entry = m_entries.size() - 1;
  }
}

int64_t C_PDF_XRefTable::ReadSection(int64_t offset) {
  if (offset > m_size) {
    offset = -1;  // beyond the file's end: the table is rebuilt, as for any other damage
  }
  const int64_t keyword = offset >= 0 ? NextTokenStart(m_source, offset) : -1;
  if (keyword >= 0 && pdf_scan::WholeTokenAt(m_source, keyword, "xref")) {
    // A Prev chain that comes back to a section already read ends there,
    // whichever white space before the keyword its offset names.
    if (!m_sectionsRead.insert(keyword).second) {
      return -1;
    }
    m_lexer->position = keyword + 3;
    ReadEntries();
    return ReadTrailer(false);
  }
  if (!m_rebuilt) {
    m_rebuilt = true;
    ScanObjects();
    ScanTrailers();
  }
  return -1;
}

void C_PDF_XRefTable::ReadEntries() {
  S_PDF_Lex_Object a;
  S_PDF_Lex_Object b;
  S_PDF_Lex_Object c;
  int current = -1;
  int64_t remaining = 1;
  while (remaining >= 0) {
    const int64_t beforeA = m_lexer->position;
    if (!m_lexer->ReadObject(&a, false) || a.kind != PDF_KIND_NUMBER) {
      // The keyword "trailer" is consumed here; anything else is left
      // for the trailer reader to judge.
      if (!(a.kind == PDF_KIND_KEYWORD && a.Text() == "trailer")) {
        m_lexer->position = beforeA;
      }
      return;
    }
    if (!m_lexer->ReadObject(&b, false)) {
      return;
    }
    const int64_t beforeC = m_lexer->position;
    if (!m_lexer->ReadObject(&c, false)) {
      return;
    }
    if (c.kind == PDF_KIND_NUMBER) {
      current = a.GetInt();
      remaining = b.GetInt();
      m_lexer->position = beforeC;
    } else if (c.kind == PDF_KIND_KEYWORD && (c.Text() == "n" || c.Text() == "f")) {
      int64_t entryOffset = 0;
      if (c.Text() == "n" && current >= 0 && pdf_scan::ParseOffset(a.Text(), entryOffset)) {
        AddEntry(current, b.GetInt(), entryOffset, false);
      }
      if (current >= 0 && current < INT32_MAX) {
        ++current;
      }
      --remaining;
    } else if (c.kind == PDF_KIND_KEYWORD && c.Text() == "trailer") {
      return;
    }
  }
}

int64_t C_PDF_XRefTable::ReadTrailer(bool scanMode) {
  auto dictionary = std::make_unique<S_PDF_Lex_Object>();
  try {
    m_lexer->ReadObject(dictionary.get(), false);
    if (dictionary->kind == PDF_KIND_KEYWORD && dictionary->Text() == "trailer") {
      m_lexer->ReadObject(dictionary.get(), false);
    }
  } catch (const C_PDF_Exception&) {
    if (scanMode) {
      return -1;  // the rebuild looks for whatever trailer is still readable
    }
    throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
  }
  if (dictionary->kind != PDF_KIND_DICTIONARY) {
    if (scanMode) {
      return -1;
    }
    throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
  }
  if (static_cast<int>(m_sectionTrailers.size()) >= kMaxSectionTrailers) {
    return -1;
  }
  const S_PDF_Lex_Object* prev = dictionary->Find("Prev");
  const S_PDF_Lex_Object* root = dictionary->Find("Root");
  const S_PDF_Lex_Object* encrypt = dictionary->Find("Encrypt");
  const S_PDF_Lex_Object* id = dictionary->Find("ID");
  if (m_mainTrailer->encrypt == nullptr && encrypt != nullptr) {
    m_mainTrailer->encrypt = encrypt;
    m_encrypted = true;
  }
  if (m_mainTrailer->root == nullptr && root != nullptr) {
    m_mainTrailer->root = root;
  }
  if (m_mainTrailer->id == nullptr && id != nullptr) {
    m_mainTrailer->id = id;
  }
  m_sectionTrailers.push_back(std::move(dictionary));

  int64_t prevOffset = -1;
  if (!scanMode && prev != nullptr && pdf_scan::ParseOffset(prev->Text(), prevOffset)) {
    return prevOffset;
  }
  return -1;
}

bool C_PDF_XRefTable::ObjectHeaderBefore(int64_t objOffset, int& objNum, int& genNum, int64_t& start) const {
  // Walks back over "<number> <generation> " before "obj".
  int64_t p = objOffset - 1;
  unsigned char c = 0;
  auto skipWhite = [&]() {
    int gap = 0;
    while (gap < kMaxGap && m_source->ReadByte(c, p) && C_PDF_Lexer::IsPDFWhitespace(c)) {
      --p;
      ++gap;
    }
    return gap > 0;
  };
  auto digits = [&](std::string& text) {
    text.clear();
    while (static_cast<int>(text.size()) <= kMaxDigits && m_source->ReadByte(c, p) && IsDigit(c)) {
      text.insert(text.begin(), static_cast<char>(c));
      --p;
    }
    return !text.empty() && static_cast<int>(text.size()) <= kMaxDigits;
  };
  std::string gen;
  std::string num;
  if (!skipWhite() || !digits(gen) || !skipWhite() || !digits(num) || !pdf_scan::IsBoundary(m_source, p)) {
    return false;
  }
  start = p + 1;
  return ParseInt(num, objNum) && ParseInt(gen, genNum);
}

void C_PDF_XRefTable::ScanObjects() {
  unsigned char c = 0;
  for (int64_t i = 1; i + 3 <= m_size; ++i) {
    if (!m_source->ReadByte(c, i) || c != 'o' || !pdf_scan::MatchAt(m_source, i, "obj")) {
      continue;
    }
    if (!m_source->ReadByte(c, i - 1) || !C_PDF_Lexer::IsPDFWhitespace(c) || !pdf_scan::IsBoundary(m_source, i + 3)) {
      continue;
    }
    int objNum = 0;
    int genNum = 0;
    int64_t start = 0;
    if (ObjectHeaderBefore(i, objNum, genNum, start)) {
      AddEntry(objNum, genNum, start, true);
    }
  }
}

void C_PDF_XRefTable::ScanTrailers() {
  unsigned char c = 0;
  for (int64_t i = 1; i + 7 <= m_size; ++i) {
    if (!m_source->ReadByte(c, i) || c != 't' || !pdf_scan::WholeTokenAt(m_source, i, "trailer")) {
      continue;
    }
    if (!m_source->ReadByte(c, i - 1) || !C_PDF_Lexer::IsPDFWhitespace(c)) {
      continue;
    }
    m_lexer->position = i + 6;
    ReadTrailer(true);
    // Continue after the dictionary just read (never backwards).
    i = std::max(i, m_lexer->position);
  }
}
