#include "engine/fonts/PDFToUnicodeMap.h"

#include "engine/reader/PDFException.h"
#include "engine/reader/PDFInputSource.h"
#include "engine/reader/PDFLexer.h"
#include "engine/reader/PDFObjectReader.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// Source codes longer than this are not character codes of any PDF font.
constexpr size_t kMaxCodeBytes = 4;
// A destination string holds at most 512 bytes.
constexpr size_t kMaxTextUnits = 256;
// Far beyond any font's codes; keeps a hostile map from growing without end.
constexpr size_t kMaxEntries = size_t{1} << 22;

bool IsKeyword(const S_PDF_Lex_Object& token, std::string_view word) {
  return token.kind == PDF_KIND_KEYWORD && token.Text() == word;
}

// The big-endian value of a source code string; false for an empty or
// over-long one.
bool CodeOf(const S_PDF_Lex_Object& token, uint32_t& code, int& length) {
  const std::string_view bytes = token.Text();
  if (token.kind != PDF_KIND_STRING || bytes.empty() || bytes.size() > kMaxCodeBytes) {
    return false;
  }
  code = 0;
  for (const char c : bytes) {
    code = (code << 8) | static_cast<unsigned char>(c);
  }
  length = static_cast<int>(bytes.size());
  return true;
}

// Reads tokens for the map: swallows the lexer's complaints about malformed
// bytes and makes sure every read moves on, so damaged text cannot stall it.
class C_CMapTokens {
 public:
  explicit C_CMapTokens(std::string_view text)
      : m_source(text.data(), static_cast<int64_t>(text.size())), m_lexer(&m_source) {}

  // False at the end of the text. A token that failed to read comes back
  // with kind none.
  bool Next(S_PDF_Lex_Object& token) {
    const int64_t before = m_lexer.position;
    try {
      return m_lexer.ReadObject(&token, false);
    } catch (const C_PDF_Exception&) {
      token.Clear();
      if (m_lexer.position <= before) {
        m_lexer.position = before + 1;
      }
      return true;
    }
  }

 private:
  C_PDF_MemorySource m_source;
  C_PDF_Lexer m_lexer;
};

}  // namespace

C_PDF_ToUnicodeMap::C_PDF_ToUnicodeMap(const S_PDF_Lex_Object* stream, C_PDF_ObjectReader* reader) {
  if (stream == nullptr || reader == nullptr) {
    return;
  }
  try {
    const std::unique_ptr<S_PDF_Lex_Object> resolved = reader->Resolve(stream);
    // Producers write names such as /Identity-H here: no map, and no
    // internal error in the log for asking to decode a name.
    if (resolved->kind != PDF_KIND_STREAM) {
      return;
    }
    std::vector<uint8_t> decoded;
    if (reader->DecodeStream(decoded, resolved.get()) < 0) {
      return;
    }
    Read(std::string_view(reinterpret_cast<const char*>(decoded.data()), decoded.size()));
  } catch (const C_PDF_Exception&) {
    // A map that cannot be read leaves the font's codes standing for themselves.
    m_entries.clear();
    m_units.clear();
    m_singles.clear();
    m_ranges.clear();
    m_wideRanges.clear();
    codeLength = 0;
  }
}

C_PDF_ToUnicodeMap::C_PDF_ToUnicodeMap(std::string_view cmapText) { Read(cmapText); }

C_PDF_ToUnicodeMap::~C_PDF_ToUnicodeMap() = default;

namespace {

// Appends an entry with its destination's units; false (nothing appended)
// when the destination is no usable string.
bool AddEntry(std::vector<S_PDF_ToUnicodeEntry>& entries, std::u16string& units, S_PDF_ToUnicodeEntry entry,
              const S_PDF_Lex_Object& destination) {
  if (destination.kind != PDF_KIND_STRING || destination.length <= 0 || entries.size() >= kMaxEntries) {
    return false;
  }
  const std::string_view bytes = destination.Text();
  const size_t start = units.size();
  if (start > std::numeric_limits<uint32_t>::max() - kMaxTextUnits) {
    return false;
  }
  if (bytes.size() == 1) {
    // A single byte stands for the character of that value.
    units.push_back(static_cast<unsigned char>(bytes[0]));
  } else {
    for (size_t i = 0; i + 1 < bytes.size() && units.size() - start < kMaxTextUnits; i += 2) {
      units.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                            static_cast<unsigned char>(bytes[i + 1])));
    }
  }
  entry.textStart = static_cast<uint32_t>(start);
  entry.textLength = static_cast<uint16_t>(units.size() - start);
  entries.push_back(entry);
  return true;
}

}  // namespace

void C_PDF_ToUnicodeMap::Read(std::string_view cmapText) {
  // "<<" would open a dictionary in the lexer: the CMap header's
  // dictionaries are not wanted, so they are blanked like white space.
  std::string text(cmapText);
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '<' && text[i + 1] == '<') {
      text[i] = ' ';
      text[i + 1] = ' ';
      ++i;
    }
  }

  C_CMapTokens tokens(text);
  S_PDF_Lex_Object token;
  S_PDF_Lex_Object low;
  S_PDF_Lex_Object high;
  S_PDF_Lex_Object destination;
  bool haveToken = tokens.Next(token);
  while (haveToken) {
    if (IsKeyword(token, "endcmap")) {
      break;
    }
    const bool chars = IsKeyword(token, "beginbfchar");
    const bool ranges = IsKeyword(token, "beginbfrange");
    if (!chars && !ranges) {
      haveToken = tokens.Next(token);
      continue;
    }
    // A section ends at its end keyword. Any other keyword where a code or
    // a destination belongs means the section was cut short: that keyword
    // is handled as if it followed the section.
    const std::string_view endWord = chars ? "endbfchar" : "endbfrange";
    const auto operand = [&](S_PDF_Lex_Object& into) {
      if (!tokens.Next(into)) {
        haveToken = false;
        return false;
      }
      if (into.kind != PDF_KIND_KEYWORD) {
        return true;
      }
      if (into.Text() == endWord) {
        haveToken = tokens.Next(token);
      } else {
        std::swap(token, into);
        haveToken = true;
      }
      return false;
    };
    while (operand(low) && (!ranges || operand(high)) && operand(destination)) {
      S_PDF_ToUnicodeEntry entry;
      if (!CodeOf(low, entry.low, entry.lowLength)) {
        continue;
      }
      if (chars) {
        entry.high = entry.low;
        entry.highLength = entry.lowLength;
        if (AddEntry(m_entries, m_units, entry, destination)) {
          codeLength = std::max(codeLength, entry.lowLength);
        }
        continue;
      }
      if (!CodeOf(high, entry.high, entry.highLength)) {
        continue;
      }
      if (destination.kind != PDF_KIND_ARRAY) {
        if (AddEntry(m_entries, m_units, entry, destination)) {
          codeLength = std::max(codeLength, entry.highLength);
        }
        continue;
      }
      // An array gives each code of the range its own destination, in
      // order; codes beyond the array's end stay unmapped.
      uint32_t code = entry.low;
      for (const S_PDF_Lex_Object* element = destination.first.get(); element != nullptr && code <= entry.high;
           element = element->next.get()) {
        S_PDF_ToUnicodeEntry single = entry;
        single.low = code;
        single.high = code;
        if (AddEntry(m_entries, m_units, single, *element)) {
          codeLength = std::max(codeLength, entry.highLength);
        }
        if (code == std::numeric_limits<uint32_t>::max()) {
          break;
        }
        ++code;
      }
    }
  }
  Index();
}

void C_PDF_ToUnicodeMap::Index() {
  m_singles.clear();
  m_ranges.clear();
  m_wideRanges.clear();
  for (uint32_t i = 0; i < m_entries.size(); ++i) {
    const S_PDF_ToUnicodeEntry& entry = m_entries[i];
    if (entry.low == entry.high) {
      m_singles.emplace_back(entry.low, i);
    } else if ((entry.low >> 8) == (entry.high >> 8)) {
      m_ranges.emplace_back(entry.low >> 8, i);
    } else {
      m_wideRanges.push_back(i);
    }
  }
  std::sort(m_ranges.begin(), m_ranges.end());
  // Sorted by code, then by entry index, so the first pair of each code is
  // the entry that comes first in the file.
  std::sort(m_singles.begin(), m_singles.end());
  m_singles.erase(
      std::unique(m_singles.begin(), m_singles.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
      m_singles.end());
}

namespace {

bool Covers(const S_PDF_ToUnicodeEntry& entry, uint32_t code) {
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t c = (code >> shift) & 0xFF;
    if (c < ((entry.low >> shift) & 0xFF) || c > ((entry.high >> shift) & 0xFF)) {
      return false;
    }
  }
  return true;
}

}  // namespace

const S_PDF_ToUnicodeEntry* C_PDF_ToUnicodeMap::Find(uint32_t code) const {
  uint32_t best = std::numeric_limits<uint32_t>::max();
  const auto single = std::lower_bound(m_singles.begin(), m_singles.end(), code,
                                       [](const std::pair<uint32_t, uint32_t>& s, uint32_t c) { return s.first < c; });
  if (single != m_singles.end() && single->first == code) {
    best = single->second;
  }
  const auto sameLead = std::equal_range(
      m_ranges.begin(), m_ranges.end(), std::pair<uint32_t, uint32_t>(code >> 8, 0),
      [](const std::pair<uint32_t, uint32_t>& a, const std::pair<uint32_t, uint32_t>& b) { return a.first < b.first; });
  for (auto range = sameLead.first; range != sameLead.second && range->second < best; ++range) {
    if (Covers(m_entries[range->second], code)) {
      best = range->second;
      break;
    }
  }
  for (const uint32_t index : m_wideRanges) {
    if (index >= best) {
      break;
    }
    if (Covers(m_entries[index], code)) {
      best = index;
      break;
    }
  }
  return best < m_entries.size() ? &m_entries[best] : nullptr;
}

char16_t C_PDF_ToUnicodeMap::UnitAt(const S_PDF_ToUnicodeEntry& entry, uint32_t code, size_t index) const {
  char16_t unit = m_units[entry.textStart + index];
  if (index + 1 == entry.textLength) {
    unit = static_cast<char16_t>((unit + (code - entry.low)) & 0xFFFF);
  }
  return unit;
}

bool C_PDF_ToUnicodeMap::AppendText(uint32_t code, std::u16string& out) const {
  const S_PDF_ToUnicodeEntry* entry = Find(code);
  if (entry == nullptr) {
    return false;
  }
  for (size_t i = 0; i < entry->textLength; ++i) {
    out.push_back(UnitAt(*entry, code, i));
  }
  return true;
}

unsigned short C_PDF_ToUnicodeMap::Lookup(uint32_t code) const {
  const S_PDF_ToUnicodeEntry* entry = Find(code);
  if (entry == nullptr) {
    return static_cast<unsigned short>(code & 0xFFFF);
  }
  return UnitAt(*entry, code, 0);
}

char32_t C_PDF_ToUnicodeMap::LookupCodePoint(uint32_t code) const {
  const S_PDF_ToUnicodeEntry* entry = Find(code);
  if (entry == nullptr) {
    return code;
  }
  const char16_t first = UnitAt(*entry, code, 0);
  if (entry->textLength == 2 && first >= 0xD800 && first <= 0xDBFF) {
    const char16_t second = UnitAt(*entry, code, 1);
    if (second >= 0xDC00 && second <= 0xDFFF) {
      return 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (second - 0xDC00);
    }
  }
  return first;
}

unsigned short ToUnicodeLookup(const C_PDF_ToUnicodeMap* map, unsigned char first, unsigned char second) {
  const uint32_t code = (static_cast<uint32_t>(first) << 8) | second;
  if (map == nullptr) {
    return static_cast<unsigned short>(code);
  }
  return map->Lookup(code);
}
