#pragma once
// An installed TrueType face embedded in a PDF as a composite font for any
// Unicode text: every distinct character drawn gets its own two-byte code,
// the codes map to the face's glyphs and, through a ToUnicode map, back to
// their characters, so text extraction and search find the words whatever
// their script, even where the face lacks a glyph. Only the glyphs drawn are
// embedded.

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <memory>
#include <string>
#include <system_error>

class QPDF;

namespace platform::quickpdf {

// The distinct characters one document's font can carry (two-byte codes, 0
// kept for none).
inline constexpr std::size_t kMaxFontCharacters = 65535;

class TextFont {
 public:
  // The face of the installed fonts serving `faceName` (a name the system
  // font catalogue knows). Errors: no such face, not a TrueType (glyf)
  // face, or FreeType cannot read it.
  static std::error_code Open(const std::string& faceName, std::unique_ptr<TextFont>& out);
  ~TextFont();
  TextFont(const TextFont&) = delete;
  TextFont& operator=(const TextFont&) = delete;

  // The codes of a text (big-endian pairs) and its advance in thousandths of
  // the font size. Error std::errc::value_too_large when the text would take
  // the font past kMaxFontCharacters; nothing is added then.
  std::error_code Encode(const std::u32string& text, std::string& codes, double& advance);

  // Ascender and descender (negative) in thousandths of the font size.
  [[nodiscard]] double Ascent() const;
  [[nodiscard]] double Descent() const;

  // The Type0 font dictionary to put in page resources; its parts are
  // (re)written by Embed with the characters encoded so far.
  QPDFObjectHandle FontObject(QPDF& pdf);
  void Embed(QPDF& pdf);

 private:
  struct Face;
  explicit TextFont(std::unique_ptr<Face> face);
  std::unique_ptr<Face> face_;
};

}  // namespace platform::quickpdf
