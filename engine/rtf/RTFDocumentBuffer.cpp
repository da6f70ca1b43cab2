/*
 * Collects the RTF body in one growing string and, at the end, puts a header made from the output
 * fonts in front of it. Text enters through AppendRTFChar, which escapes or encodes each UTF-16
 * unit, while control words go in raw through AppendFormat and AppendInt. Compose leaves the body
 * unchanged and builds the whole document as a new string. Save turns its line feeds into CR LF
 * and replaces the output file, throwing when that fails. The fonts must be complete by then,
 * because both header tables are read from them at that moment.
 */
#include "engine/rtf/RTFDocumentBuffer.h"

#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFException.h"
#include "platform/files/FileMove.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <memory>

namespace {

constexpr std::string_view kCantSaveText =
    "Converted Document Could Not be Saved - Check Disk Writting Permissions and Disk Space";

// Windows-1252 bytes 0x80 to 0x9F and the characters they stand for (0 = unused byte).
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendHexEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\'";
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

// 24 characters hold any int64_t (at most 20 with the sign), so to_chars cannot run out of room.
// It writes no terminating zero, hence the append up to result.ptr.
void AppendNumber(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// The Windows-1252 byte of c, or 0 when the code page lacks it. Byte 255 is
// left to "\u" like every character above 254.
unsigned char Cp1252Byte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFE)) {
    return static_cast<unsigned char>(c);
  }
  if (c >= 0x100) {
    // The index is the offset from 0x80: U+2019 sits at index 18 and gives byte 0x92. The zero
    // entries never match, since c is at least 0x100 here.
    for (size_t i = 0; i < kCp1252High.size(); ++i) {
      if (kCp1252High[i] == c) {
        return static_cast<unsigned char>(0x80 + i);
      }
    }
  }
  return 0;
}

}  // namespace

C_RTFDocumentBuffer::C_RTFDocumentBuffer() {
  m_body.reserve(1 << 20);
  m_body = "\\viewkind1\\viewscale100";
}

void C_RTFDocumentBuffer::AppendChar(char16_t c) { AppendRTFChar(m_body, c); }

void C_RTFDocumentBuffer::AppendInt(int64_t value) { AppendNumber(m_body, value); }

// Only the exact pair "%d" is a placeholder; there are no widths and no "%%" escape. A placeholder
// without a value left is dropped, and surplus values are ignored. "\\shpleft%d\\shptop%d" with
// {20, 1} gives "\\shpleft20\\shptop1".
void C_RTFDocumentBuffer::AppendFormat(std::string_view format, std::initializer_list<int64_t> values) {
  auto next = values.begin();
  size_t start = 0;
  for (size_t at = format.find("%d"); at != std::string_view::npos; at = format.find("%d", start)) {
    m_body.append(format.substr(start, at - start));
    if (next != values.end()) {
      AppendNumber(m_body, *next++);
    }
    start = at + 2;
  }
  m_body.append(format.substr(start));
}

std::string C_RTFDocumentBuffer::Compose(const RTFFontLookup& fonts, bool simple) const {
  std::string text = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl";
  int lastId = 1;
  // Ids must run without a gap from 2, because the first missing one ends the table. With no fonts
  // at all lastId stays 1, and the colour loop below writes nothing.
  for (int id = 2; const S_PDF_OutputFont* font = fonts(id); ++id) {
    text += "\n{\\f";
    AppendNumber(text, id);
    text.push_back(' ');
    AppendRTFFontName(text, font->faceName);
    text += ";}";
    lastId = id;
  }
  text += "\n{\\f";
  AppendNumber(text, kRTFFallbackFontNumber);
  // The semicolon right after "\\colortbl" is the empty entry 0, the reader's automatic colour.
  // The colour of font id 2 is therefore entry 1, and that of font n is entry n - 1.
  text += " Times New Roman;}\n}{\\colortbl;";
  for (int id = 2; id <= lastId; ++id) {
    // Used without a null check: the lookup must still answer for each id it answered in the font
    // table loop.
    const S_PDF_OutputFont* font = fonts(id);
    int red = (font->colour >> 16) & 0xFF;
    int green = (font->colour >> 8) & 0xFF;
    int blue = font->colour & 0xFF;
    if (simple && red == 255 && green == 255 && blue == 255) {
      red = green = blue = 0;
    }
    text += "\n\\red";
    AppendNumber(text, red);
    text += "\\green";
    AppendNumber(text, green);
    text += "\\blue";
    AppendNumber(text, blue);
    text.push_back(';');
  }
  text += "\n}";
  text.reserve(text.size() + m_body.size() + 2);
  // The body lies inside the group opened by "{\\rtf1", and the "}" after it closes that group.
  // Whatever is appended to the body must keep its own braces balanced, or the document ends early
  // or never closes.
  text += m_body;
  text += "}\n";
  return text;
}

void C_RTFDocumentBuffer::Save(const std::string& path, const RTFFontLookup& fonts, bool simple) const {
  const std::string text = Compose(fonts, simple);
  std::string crlf;
  // One extra byte per 32 is only a first guess for the added carriage returns; the string still
  // grows when there are more.
  crlf.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    // Each line feed gets a carriage return, even one that already has it, so body text should use
    // a bare "\n".
    if (c == '\n') {
      crlf.push_back('\r');
    }
    crlf.push_back(c);
  }
  // ReplaceFileContents returns true on failure, so this branch is the error path.
  if (platform::ReplaceFileContents(path, crlf)) {
    WriteEngineError(std::string("Error:MSG_DOCUMENT_CANT_SAVE=").append(kCantSaveText));
    throw C_PDF_Exception(PDF_ERR_INTERNAL);
  }
}

void AppendRTFFontName(std::string& out, std::string_view faceName) {
  for (const char c : faceName) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '{' || c == '}' || c == ';' || byte < 0x20 || byte >= 0x7F) {
      AppendHexEscape(out, byte);
    } else {
      out.push_back(c);
    }
  }
}

// The order of the tests matters. Backslash and braces come first, because Cp1252Byte would return
// them as ordinary bytes and they would be read as RTF syntax. Zero has its own case and becomes a
// visible X, ahead of the control branch that would write it as an escape. Since Cp1252Byte uses 0
// for "no such byte", the last branch receives what the code page lacks.
void AppendRTFChar(std::string& out, char16_t c) {
  if (c == u'\\' || c == u'{' || c == u'}') {
    out.push_back('\\');
    out.push_back(static_cast<char>(c));
  } else if (c == 0) {
    out.push_back('X');
  } else if (c == u'\t') {
    out += "\\tab ";
  } else if (c < 0x20 || c == 0x7F) {
    // A raw control byte would reach the reader as-is; its escape is plain text.
    AppendHexEscape(out, static_cast<unsigned char>(c));
  } else if (const unsigned char byte = Cp1252Byte(c)) {
    out.push_back(static_cast<char>(byte));
  } else {
    out += "\\u";
    AppendNumber(out, static_cast<int16_t>(c));
    out.push_back('?');
  }
}
