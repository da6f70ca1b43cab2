#pragma once
// The RTF text of one document as the RTF writers collect it: the body is
// appended page by page; at the end the header (font and colour tables, made
// from the document's output fonts) is put in front of it and the whole text
// is written to the output file in one piece.
//
// The body grows on demand, so no write can pass its end; the header is
// composed separately and joined once, so the body is copied once.

#include "engine/render/PDFResourceRecords.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Looks up an output font by id; nullptr when the id has no entry.
using RTFFontLookup = std::function<const S_PDF_OutputFont*(int id)>;

// The two writers share the pieces but differ in a few numbers and literals.
enum class E_RTFWriterKind { Standard, Frames };

// The underline bit of S_PDF_OutputFont::style.
inline constexpr uint8_t kRTFFontStyleUnderline = 0x01;

// The font number of the fallback face every font table ends with.
inline constexpr int kRTFFallbackFontNumber = 1000000;

class C_RTFDocumentBuffer {
 public:
  // The body starts with the view controls every document has.
  C_RTFDocumentBuffer();

  void Append(std::string_view text) { m_body.append(text); }
  void Append(char c) { m_body.push_back(c); }
  // Appends one character of text, escaped and encoded (AppendRTFChar).
  void AppendChar(char16_t c);
  void AppendInt(int64_t value);
  // Appends format with each "%d" replaced by the next value, in order.
  void AppendFormat(std::string_view format, std::initializer_list<int64_t> values);
  // Puts text at offset at of the body (at most its size), moving what
  // follows: property words added to a paragraph already written.
  void Insert(size_t at, std::string_view text) { m_body.insert(std::min(at, m_body.size()), text); }
  // Cuts the body back to size bytes (nothing when it is shorter).
  void Truncate(size_t size) {
    if (size < m_body.size()) {
      m_body.resize(size);
    }
  }
  // Makes room for at least extra more bytes (big pictures).
  void Reserve(size_t extra) { m_body.reserve(m_body.size() + extra); }

  [[nodiscard]] const std::string& Body() const { return m_body; }

  // The whole document: the header made from fonts (ids 2, 3, ... until the
  // first missing one), the body, and the closing "}" with a line break.
  // simple: white is written as black in the colour table.
  [[nodiscard]] std::string Compose(const RTFFontLookup& fonts, bool simple) const;

  // Writes Compose's text to path with every line feed as CR LF. On failure
  // writes "Error:MSG_DOCUMENT_CANT_SAVE=..." to the error log and throws
  // C_PDF_Exception(PDF_ERR_INTERNAL).
  void Save(const std::string& path, const RTFFontLookup& fonts, bool simple) const;

 private:
  std::string m_body;
};

// Appends a face name for the font table: "\", "{", "}", ";" and bytes
// outside printable ASCII become "\'hh", so no name can close a group or
// end its entry early.
void AppendRTFFontName(std::string& out, std::string_view faceName);

// Appends one character of text: RTF's special characters escaped, the
// Windows-1252 repertoire as its byte, anything else as "\uN?".
void AppendRTFChar(std::string& out, char16_t c);
