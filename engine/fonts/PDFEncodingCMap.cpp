/*
 * Turns the Encoding of a composite font into codespaces, CID ranges and a writing direction. A
 * predefined name is answered from fixed rules, while an embedded CMap is read token by token,
 * with a small state that remembers which section the tokens belong to. The two are independent: a
 * usecmap name is only recorded, and the caller looks it up and merges the results.
 */
#include "engine/fonts/PDFEncodingCMap.h"

#include "engine/reader/PDFException.h"
#include "engine/reader/PDFInputSource.h"
#include "engine/reader/PDFLexer.h"

#include <algorithm>

namespace {

// The size is compared first, because the unsigned subtraction would wrap for a text shorter than
// the ending.
bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Reads a string of one to four bytes as a number, first byte highest: the bytes 81 40 give 0x8140
// with length 2. On failure code and length stay untouched.
bool CodeOf(const S_PDF_Lex_Object& token, uint32_t& code, int& length) {
  const std::string_view bytes = token.Text();
  if (token.kind != PDF_KIND_STRING || bytes.empty() || bytes.size() > 4) {
    return false;
  }
  code = 0;
  for (const char c : bytes) {
    code = (code << 8) | static_cast<unsigned char>(c);
  }
  length = static_cast<int>(bytes.size());
  return true;
}

}  // namespace

// Expects a fresh structure: cidRanges is not cleared and unicodeCodes is only ever set to true.
bool PredefinedEncoding(std::string_view name, S_PDF_EncodingCMap& out) {
  out.vertical = EndsWith(name, "-V");
  if (name == "Identity-H" || name == "Identity-V") {
    out.codeSpaces = {{0x0000, 0xFFFF, 2}};
    return true;
  }
  if (name.find("UTF16") != std::string_view::npos) {
    out.unicodeCodes = true;
    // Surrogates are left out of the two-byte spaces, so a unit from D800 to DBFF can only start a
    // four-byte code: U+20000 is D840DC00.
    out.codeSpaces = {{0x0000, 0xD7FF, 2}, {0xD800DC00u, 0xDBFFDFFFu, 4}, {0xE000, 0xFFFF, 2}};
    return true;
  }
  if (name.find("UCS2") != std::string_view::npos) {
    out.unicodeCodes = true;
    out.codeSpaces = {{0x0000, 0xFFFF, 2}};
    return true;
  }
  out.codeSpaces = {{0x0000, 0xFFFF, 2}};
  return false;
}

void ReadEncodingCMap(std::string_view cmapText, S_PDF_EncodingCMap& out) {
  // The header's dictionaries are not wanted: "<<" is blanked like white space.
  std::string text(cmapText);
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '<' && text[i + 1] == '<') {
      text[i] = text[i + 1] = ' ';
      // Steps over the second character of the pair, so in "<<<41>" the third "<" still opens its
      // string.
      ++i;
    }
  }
  C_PDF_MemorySource source(text.data(), static_cast<int64_t>(text.size()));
  C_PDF_Lexer lexer(&source);
  // Tokens seen so far in the current section; every read moves on, so
  // damaged text cannot stall the reading.
  std::vector<S_PDF_Lex_Object> operands;
  enum class Section { None, CodeSpace, CidRange, CidChar } section = Section::None;
  std::vector<S_PDF_CodeSpace> spaces;
  std::string lastName;
  for (;;) {
    S_PDF_Lex_Object token;
    const int64_t before = lexer.position;
    try {
      if (!lexer.ReadObject(&token, false)) {
        break;
      }
    } catch (const C_PDF_Exception&) {
      // An error that did not move the lexer would repeat forever; one byte is skipped by hand.
      if (lexer.position <= before) {
        lexer.position = before + 1;
      }
      continue;
    }
    if (section == Section::None) {
      // "/WMode 1" and "/Name usecmap" outside the sections.
      if (token.kind == PDF_KIND_NUMBER && lastName == "WMode") {
        out.vertical = token.GetInt() == 1;
      }
      // A name is kept until the next token that is not a keyword, so usecmap finds the name just
      // before it. Keywords go on to the section handling below.
      if (token.kind != PDF_KIND_KEYWORD) {
        lastName = token.kind == PDF_KIND_NAME ? std::string(token.Text()) : std::string();
        continue;
      }
    }
    if (token.kind == PDF_KIND_KEYWORD) {
      const std::string_view word = token.Text();
      if (word == "usecmap" && !lastName.empty()) {
        out.useCMap = lastName;
      } else if (word == "begincodespacerange") {
        section = Section::CodeSpace;
      } else if (word == "begincidrange") {
        section = Section::CidRange;
      } else if (word == "begincidchar") {
        section = Section::CidChar;
      } else if (word == "endcmap") {
        break;
      } else {
        section = Section::None;  // an end keyword, or a section cut short
      }
      // Drops the operands of an unfinished entry, which would otherwise shift every entry of the
      // next section.
      operands.clear();
      continue;
    }
    if (section == Section::None) {
      continue;
    }
    operands.push_back(std::move(token));
    // A CID range has low, high and first CID; a codespace has two ends, and a single character
    // has its code and CID.
    const size_t wanted = section == Section::CidRange ? 3 : 2;
    if (operands.size() < wanted) {
      continue;
    }
    uint32_t low = 0;
    uint32_t high = 0;
    int lowLength = 0;
    int highLength = 0;
    if (section == Section::CodeSpace) {
      if (CodeOf(operands[0], low, lowLength) && CodeOf(operands[1], high, highLength) && lowLength == highLength &&
          spaces.size() < 256) {
        spaces.push_back({low, high, lowLength});
      }
    } else if (out.cidRanges.size() < kPDFMaxCidRanges) {
      const S_PDF_Lex_Object& cid = operands.back();
      const bool range = section == Section::CidRange;
      // A negative CID is refused before the cast to unsigned below could make it huge.
      if (CodeOf(operands[0], low, lowLength) && (!range || CodeOf(operands[1], high, highLength)) &&
          cid.kind == PDF_KIND_NUMBER && cid.GetNumber() >= 0) {
        if (!range) {
          high = low;
        }
        if (low <= high) {
          out.cidRanges.push_back({low, high, static_cast<uint32_t>(cid.GetInt())});
        }
      }
    }
    operands.clear();
  }
  // Without a usable codespace the one already in out stays.
  if (!spaces.empty()) {
    out.codeSpaces = std::move(spaces);
  }
  // Ranges with the same low code keep the order they had in the text.
  std::stable_sort(out.cidRanges.begin(), out.cidRanges.end(),
                   [](const S_PDF_CidRange& a, const S_PDF_CidRange& b) { return a.low < b.low; });
}
