/*
 * Appends text to a page in the form its place requires: element or attribute text, a quoted CSS
 * string, or a URL path. Each function walks the input byte by byte and adds to the caller's
 * string without clearing it. CssFontFamily builds on the CSS quoting for names it does not know.
 */
#include "engine/html/HtmlEscape.h"

#include <array>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Compares ASCII ranges directly, so the locale has no say and bytes from 0x80 up never pass.
bool IsAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void AppendHtmlText(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Control characters have no place in a page: they show as the
        // replacement character rather than upset the reader.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
          out += "\xEF\xBF\xBD";
        } else {
          // Bytes from 0x80 up also come here unchanged, which keeps UTF-8 sequences whole.
          out += c;
        }
    }
  }
}

void AppendCssString(std::string& out, std::string_view value) {
  out += '"';
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAsciiAlnum(c) || c == ' ' || c == '-' || c == '_' || c == '.' || c == ',') {
      out += ch;
    } else if (c == 0) {
      out += "\\FFFD ";  // CSS has no escape for NUL
    } else {
      // A hexadecimal escape ends at the space after it.
      out += '\\';
      // Drops a leading zero: a line feed becomes "\A ", a double quote "\22 ".
      if (c >= 0x10) {
        out += kHex[c >> 4];
      }
      out += kHex[c & 0x0F];
      out += ' ';
    }
  }
  out += '"';
}

void AppendUrlPath(std::string& out, std::string_view path) {
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAsciiAlnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      // Percent escapes need exactly two digits, so a line feed gives %0A and a space %20.
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
}

// The first listed word found anywhere in the name wins: "Times New Roman Bold" gives Times,serif.
// Other names are quoted whole, so "Calibri" gives "Calibri",serif with its quotes.
std::string CssFontFamily(std::string_view faceName) {
  static constexpr std::array<std::string_view, 6> kFamilies = {"Times",    "Courier",  "Arial",
                                                                "Tahoma",   "Garamond", "Symbol"};
  std::string family;
  for (const std::string_view word : kFamilies) {
    if (faceName.find(word) != std::string_view::npos) {
      family = word;
      break;
    }
  }
  if (family.empty()) {
    AppendCssString(family, faceName);
  }
  family += ",serif";
  return family;
}
