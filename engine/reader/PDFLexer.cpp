/*
 * Reads values by recursive descent: ReadObject clears the target and hands it to ReadValue, which
 * picks a reader by the first byte, and the array and dictionary readers call ReadValue again for
 * their contents. All readers share position, which rests on the last byte consumed, so the next
 * unread byte is at position + 1. Runs of bytes are taken through Span piece by piece, single
 * bytes through Next and Peek. Closing "]" and ">>" come back as values of their own kinds, which
 * is how the container readers learn where to stop.
 */
#include "engine/reader/PDFLexer.h"

#include "engine/reader/PDFException.h"

#include <memory>

namespace {

using pdf_lexer_detail::kCharClasses;

// White space and delimiters both have a nonzero class, so one lookup covers the two.
bool EndsToken(unsigned char c) { return kCharClasses[c] != 0; }

bool IsOctal(unsigned char c) { return c >= '0' && c <= '7'; }

// Must follow any direct edit of out.text: Text() cuts its view by length, which Clear() leaves at
// -1.
void SetTextLength(S_PDF_Lex_Object& out) { out.length = static_cast<int>(out.text.size()); }

}  // namespace

C_PDF_Lexer::C_PDF_Lexer(C_PDF_InputSource* source) : m_source(source) {}

C_PDF_Lexer::~C_PDF_Lexer() = default;

// Signs are refused, so "+5" or "-1" cannot be part of a reference.
bool C_PDF_Lexer::IsInteger(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// Checks the characters but not their arrangement: "-.5" passes, and so does "1-2", while "1e5"
// does not.
bool C_PDF_Lexer::IsNumberText(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if ((c < '0' || c > '9') && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

bool C_PDF_Lexer::IsBooleanText(std::string_view text) { return text == "true" || text == "false"; }

int C_PDF_Lexer::HexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// For example "41" gives 16 * 4 + 1 = 65, and "4G" gives 64 - 1 = 63.
unsigned char C_PDF_Lexer::HexPairToByte(char first, char second) {
  return static_cast<unsigned char>(16 * HexDigitValue(first) + HexDigitValue(second));
}

bool C_PDF_Lexer::ReadObject(S_PDF_Lex_Object* out, bool lookAhead) {
  out->Clear();
  return ReadValue(*out, lookAhead, 0);
}

// Loops until a byte starts a value. It does not reset out, so callers pass a new or cleared
// object; on false the kind is still none. Depth counts the containers around the value, and the
// outermost container is read at depth 1.
bool C_PDF_Lexer::ReadValue(S_PDF_Lex_Object& out, bool lookAhead, int depth) {
  unsigned char c = 0;
  for (;;) {
    SkipWhitespace();
    if (!Next(c)) {
      return false;
    }
    switch (c) {
      case 0:
      case '\t':
      case '\n':
      case '\f':
      case '\r':
      case ' ':
      // Outside a string, a closing parenthesis or a brace starts no value and is dropped.
      case ')':
      case '{':
      case '}':
        continue;
      case '%':
        SkipComment();
        continue;
      case '/':
        ReadName(out);
        return true;
      case '(':
        ReadLiteralString(out);
        return true;
      case '<': {
        unsigned char second = 0;
        // The second byte is only peeked at: if it is not "<", it belongs to the hex string and
        // must stay unread.
        if (Peek(second, 1) && second == '<') {
          ++position;
          ReadDictionary(out, depth + 1);
        } else {
          ReadHexString(out);
        }
        return true;
      }
      case '>': {
        unsigned char second = 0;
        const bool more = Next(second);
        if (more && second == '>') {
          out.kind = PDF_KIND_END_DICTIONARY;
          out.SetText(">>");
          return true;
        }
        continue;  // a lone ">" is dropped together with the byte after it
      }
      case '[':
        ReadArray(out, depth + 1);
        return true;
      case ']':
        out.kind = PDF_KIND_END_ARRAY;
        out.SetText("]");
        return true;
      default:
        ReadBareToken(out, c);
        // Only an unsigned integer can open a reference. If the test fails, position is back where
        // it was, so "12 0 obj" yields the number 12 and the next read starts after it.
        if (lookAhead && IsInteger(out.Text())) {
          TryReference(out);
          if (out.kind == PDF_KIND_REFERENCE) {
            return true;
          }
        }
        const std::string_view text = out.Text();
        if (IsBooleanText(text)) {
          out.kind = PDF_KIND_BOOLEAN;
        } else if (IsNumberText(text)) {
          out.kind = PDF_KIND_NUMBER;
        } else if (text == "null") {
          out.kind = PDF_KIND_NULL;
        } else {
          out.kind = PDF_KIND_KEYWORD;
        }
        return true;
    }
  }
}

// ReadValue has already consumed first, so it goes into the text before the rest of the token is
// fetched.
void C_PDF_Lexer::ReadBareToken(S_PDF_Lex_Object& out, unsigned char first) {
  out.text.assign(1, static_cast<char>(first));
  TakeTokenBytes(out.text);
  SetTextLength(out);
}

// A span may end in the middle of a token. A run that fills the whole span therefore asks for
// another, and only a byte that ends the token or a null span stops the loop.
void C_PDF_Lexer::TakeTokenBytes(std::string& text) {
  for (;;) {
    int64_t available = 0;
    const unsigned char* bytes = m_source->Span(position + 1, available);
    if (bytes == nullptr) {
      return;
    }
    int64_t n = 0;
    while (n < available && !EndsToken(bytes[n])) {
      ++n;
    }
    text.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    position += n;
    if (n < available) {
      return;
    }
  }
}

// A bare token for the reference look-ahead. Only plain tokens can continue a
// reference, so a delimiter ends the test at once instead of reading (and
// later re-reading) a whole nested value.
bool C_PDF_Lexer::ScanPlainToken(std::string& token) {
  unsigned char c = 0;
  for (;;) {
    if (!Peek(c, 1)) {
      return false;
    }
    if (c == '%') {
      ++position;
      SkipComment();
      continue;
    }
    // ReadValue drops these bytes too, so the look-ahead skips what an ordinary read would skip.
    if (IsPDFWhitespace(c) || c == ')' || c == '{' || c == '}') {
      ++position;
      continue;
    }
    break;
  }
  if (IsPDFDelimiter(c)) {
    return false;
  }
  // The first byte was only peeked at, so TakeTokenBytes picks it up along with the rest.
  token.clear();
  TakeTokenBytes(token);
  return true;
}

// Expects the object number in out.text. "12 0 R" sets objNum 12 and genNum 0, leaves position on
// the "R" and keeps "12" as the text. The keyword must be exactly "R", so "12 0 Rx" is no
// reference.
void C_PDF_Lexer::TryReference(S_PDF_Lex_Object& out) {
  const int64_t remembered = position;
  if (ScanPlainToken(m_lookAheadGeneration) && IsInteger(m_lookAheadGeneration) && ScanPlainToken(m_lookAheadKeyword) &&
      m_lookAheadKeyword == "R") {
    out.kind = PDF_KIND_REFERENCE;
    out.objNum = PDFTextToInt(out.text.c_str());
    out.genNum = PDFTextToInt(m_lookAheadGeneration.c_str());
    return;
  }
  // ScanPlainToken consumes bytes even when the test fails later, so they are given back here.
  // Nothing in out has changed by then.
  position = remembered;
}

void C_PDF_Lexer::SkipWhitespace() {
  for (;;) {
    int64_t available = 0;
    const unsigned char* bytes = m_source->Span(position + 1, available);
    if (bytes == nullptr) {
      return;
    }
    int64_t n = 0;
    while (n < available && IsPDFWhitespace(bytes[n])) {
      ++n;
    }
    position += n;
    if (n < available) {
      return;
    }
  }
}

// Stops before the line end, which the callers then skip as white space.
void C_PDF_Lexer::SkipComment() {
  for (;;) {
    int64_t available = 0;
    const unsigned char* bytes = m_source->Span(position + 1, available);
    if (bytes == nullptr) {
      return;
    }
    int64_t n = 0;
    while (n < available && bytes[n] != '\r' && bytes[n] != '\n') {
      ++n;
    }
    position += n;
    if (n < available) {
      return;
    }
  }
}

// The "/" is already consumed. A delimiter or white space right after it gives an empty name of
// length 0.
void C_PDF_Lexer::ReadName(S_PDF_Lex_Object& out) {
  std::string& text = out.text;
  text.clear();
  TakeTokenBytes(text);
  if (text.find('#') != std::string::npos) {
    // "#" and two characters stand for one byte; a "#" too close to the
    // end of the name to have two characters after it stays as written.
    size_t to = 0;
    // Decodes in place, which works because to never gets ahead of from. "A#42C" becomes "ABC"; in
    // "A#4" the "#" is copied unchanged.
    for (size_t from = 0; from < text.size(); ++to) {
      if (text[from] == '#' && from + 2 < text.size()) {
        text[to] = static_cast<char>(HexPairToByte(text[from + 1], text[from + 2]));
        from += 3;
      } else {
        text[to] = text[from];
        ++from;
      }
    }
    text.resize(to);
  }
  out.kind = PDF_KIND_NAME;
  SetTextLength(out);
}

void C_PDF_Lexer::ReadLiteralString(S_PDF_Lex_Object& out) {
  std::string& text = out.text;
  text.clear();
  // Counts open parentheses, with the one already consumed as the first. Balanced inner pairs are
  // kept as text.
  int depth = 1;
  unsigned char c = 0;
  for (;;) {
    // Ordinary bytes are taken in runs; only the four below need a look.
    int64_t available = 0;
    const unsigned char* bytes = m_source->Span(position + 1, available);
    if (bytes != nullptr) {
      int64_t n = 0;
      while (n < available && bytes[n] != '\\' && bytes[n] != '(' && bytes[n] != ')' && bytes[n] != '\r') {
        ++n;
      }
      text.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
      position += n;
      // The run reached the end of this span without a special byte, so the next span is fetched.
      if (n == available) {
        continue;
      }
    }
    if (!Next(c)) {
      ThrowFatalInternalError(10);
    }
    switch (c) {
      case '\\': {
        if (!Next(c)) {
          ThrowFatalInternalError(10);
        }
        switch (c) {
          case 'n':
            text.push_back('\n');
            break;
          case 'r':
            text.push_back('\r');
            break;
          case 't':
            text.push_back('\t');
            break;
          case 'b':
            text.push_back('\b');
            break;
          case 'f':
            text.push_back('\f');
            break;
          // A backslash before a line end joins the two lines: nothing is stored, and CR LF counts
          // as one line end.
          case '\n':
            break;
          case '\r': {
            unsigned char following = 0;
            if (Peek(following, 1) && following == '\n') {
              ++position;
            }
            break;
          }
          default:
            if (IsOctal(c)) {
              // Takes one to three octal digits: "\101" gives 65, and "\777" gives 511, cut to
              // 255. Peek leaves the first non-octal byte unread, so "\18" is byte 1 followed by
              // "8".
              int value = c - '0';
              unsigned char d1 = 0;
              unsigned char d2 = 0;
              if (Peek(d1, 1) && IsOctal(d1)) {
                ++position;
                value = value * 8 + (d1 - '0');
                if (Peek(d2, 1) && IsOctal(d2)) {
                  ++position;
                  value = value * 8 + (d2 - '0');
                }
              }
              text.push_back(static_cast<char>(value & 0xff));
            } else {
              text.push_back(static_cast<char>(c));  // covers \( \) \\ and unknown escapes
            }
            break;
        }
        break;
      }
      case '(':
        ++depth;
        text.push_back('(');
        break;
      case ')':
        // This break only leaves the switch; the depth test below it ends the loop. The closing
        // parenthesis is not stored.
        if (--depth == 0) {
          break;
        }
        text.push_back(')');
        break;
      // An unescaped CR or CR LF is stored as a single LF.
      case '\r': {
        unsigned char following = 0;
        if (Peek(following, 1) && following == '\n') {
          ++position;
        }
        text.push_back('\n');
        break;
      }
      default:
        text.push_back(static_cast<char>(c));
        break;
    }
    if (depth == 0) {
      break;
    }
  }
  // A string marked FE FF keeps the low byte of each two-byte unit.
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFE && static_cast<unsigned char>(text[1]) == 0xFF) {
    // Starts at 3 to pass the mark and the first high byte: FE FF 00 41 00 42 becomes "AB".
    // ReadHexString has no such step.
    size_t to = 0;
    for (size_t from = 3; from < text.size(); from += 2) {
      text[to++] = text[from];
    }
    text.resize(to);
  }
  out.kind = PDF_KIND_STRING;
  SetTextLength(out);
}

void C_PDF_Lexer::ReadHexString(S_PDF_Lex_Object& out) {
  std::string& text = out.text;
  text.clear();
  unsigned char c = 0;
  // Gives the next byte that is not white space, hex digit or not, and false at the end of the
  // data.
  auto nextDigit = [&](unsigned char& digit) {
    while (Next(digit)) {
      if (!IsPDFWhitespace(digit)) {
        return true;
      }
    }
    return false;
  };
  while (nextDigit(c) && c != '>') {
    unsigned char second = 0;
    // An odd last digit is paired with "0", so "<414>" gives bytes 0x41 and 0x40. The ">" may have
    // been consumed here, so the loop must end. The end of the data closes the string without an
    // error.
    if (!nextDigit(second) || second == '>') {
      text.push_back(static_cast<char>(HexPairToByte(static_cast<char>(c), '0')));
      break;
    }
    text.push_back(static_cast<char>(HexPairToByte(static_cast<char>(c), static_cast<char>(second))));
  }
  out.kind = PDF_KIND_STRING;
  SetTextLength(out);
}

void C_PDF_Lexer::ReadArray(S_PDF_Lex_Object& out, int depth) {
  // Depth 500 is still accepted; 501 throws.
  if (depth > kPDFMaxNestingDepth) {
    throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
  }
  out.kind = PDF_KIND_ARRAY;
  // Points at the link that will own the next element, so appending needs no walk along the chain.
  std::unique_ptr<S_PDF_Lex_Object>* tail = &out.first;
  for (;;) {
    auto element = std::make_unique<S_PDF_Lex_Object>();
    // The end of the data closes an unterminated array.
    if (!ReadValue(*element, true, depth) || element->kind == PDF_KIND_END_ARRAY) {
      break;
    }
    *tail = std::move(element);
    tail = &(*tail)->next;
  }
}

void C_PDF_Lexer::ReadDictionary(S_PDF_Lex_Object& out, int depth) {
  if (depth > kPDFMaxNestingDepth) {
    throw C_PDF_Exception(PDF_ERR_DAMAGED_FILE);
  }
  out.kind = PDF_KIND_DICTIONARY;
  std::unique_ptr<S_PDF_Dict_Pair>* tail = &out.firstPair;
  for (;;) {
    auto key = std::make_unique<S_PDF_Lex_Object>();
    // Read without look-ahead, since a key must be a name. The result is not tested: at the end of
    // the data the kind stays none and the name check below throws.
    ReadValue(*key, false, depth);
    // PostScript-style dictionaries (CMaps, font programs) close entries with "def".
    if (key->kind == PDF_KIND_KEYWORD && key->Text() == "def") {
      // ReadValue does not reset its target, so the "def" is cleared before the real key is read
      // into the same object.
      key->Clear();
      ReadValue(*key, false, depth);
    }
    if (key->kind == PDF_KIND_END_DICTIONARY) {
      return;
    }
    if (key->kind != PDF_KIND_NAME) {
      ThrowFatalInternalError(8);
    }
    auto value = std::make_unique<S_PDF_Lex_Object>();
    // Look-ahead lets an entry such as "/Length 12 0 R" hold a reference. If the data ends here,
    // the next key read throws.
    ReadValue(*value, true, depth);
    *tail = std::make_unique<S_PDF_Dict_Pair>();
    (*tail)->key = std::move(key);
    if (value->kind == PDF_KIND_END_DICTIONARY) {
      // A key without a value before ">>": the entry reads as null and
      // the dictionary ends, instead of running on into what follows.
      value->kind = PDF_KIND_NULL;
      value->SetText("null");
      (*tail)->value = std::move(value);
      // The ">>" was consumed as the value, so reading another key would take bytes from beyond
      // this dictionary.
      return;
    }
    (*tail)->value = std::move(value);
    tail = &(*tail)->next;
  }
}
