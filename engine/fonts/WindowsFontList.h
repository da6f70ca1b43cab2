#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class FontCatalogue;
struct FontBytes;
}  // namespace platform

// The face name that makes the font loader use the ZapfDingbats program
// shipped beside the engine (kZapfDingbatsFile in the program folder).
inline constexpr std::string_view kZapfDingbatsMarker = "ZVK/ZapfDingbats";
inline constexpr std::string_view kZapfDingbatsFile = "ZAPFDING.TTF";

// One listed face: its full name and that name's words.
struct C_WindowsFontFamily {
  std::string fullName;            // at most 63 bytes
  std::vector<std::string> words;  // at most 32
};

// The installed TrueType faces (and "Symbol"), listed once per run, and the
// mapping of PDF font names onto them. Every font gets a Windows face name
// this way, which the writers put into their output and by which the font
// loader finds an installed face for a font without a usable program.
class C_WindowsFontList {
 public:
  static constexpr size_t kMaxFamilies = 10000;
  static constexpr size_t kMaxWords = 32;
  static constexpr size_t kMaxFaceName = 63;

  // Lists the catalogue's faces: TrueType ones and the one named exactly
  // "Symbol", each name once, at most kMaxFamilies. The catalogue must
  // outlive the list.
  explicit C_WindowsFontList(const platform::FontCatalogue& catalogue);
  // The same over a catalogue that is only made (by calling catalogue) when
  // a name must be matched against the installed faces or a face be read:
  // listing the system's fonts costs more than converting a small document
  // whose fonts are all embedded under standard names.
  explicit C_WindowsFontList(const platform::FontCatalogue& (*catalogue)());
  C_WindowsFontList(const C_WindowsFontList&) = delete;
  C_WindowsFontList& operator=(const C_WindowsFontList&) = delete;
  ~C_WindowsFontList();

  [[nodiscard]] const std::vector<C_WindowsFontFamily>& Families() const;

  // Maps a PDF font name (BaseFont, perhaps with a subset prefix such as
  // "ABCDEF+") to a Windows face name: the standard PDF fonts by a fixed
  // table, then the installed face whose name's words the PDF name holds
  // best, finally a Times New Roman face. Returns 1 when the mapping is
  // exact, 0 for a fallback.
  unsigned char MapFontName(std::string_view pdfName, std::string& faceName) const;

  // The font program for a face name from MapFontName: the ZapfDingbats
  // marker reads kZapfDingbatsFile from the program folder, any other name
  // the catalogue's best face for it. Throws C_PDF_Exception
  // (PDF_ERR_FONT_MISSING) when no font can be read.
  void ReadFontData(std::string_view faceName, platform::FontBytes& out) const;

 private:
  // Among the families with a significant word in pdfName: the most matched
  // words, then the fewest unmatched ones, then the first listed.
  const C_WindowsFontFamily* BestFamily(std::string_view pdfName, int& unmatchedWords) const;

  const platform::FontCatalogue& Catalogue() const;

  mutable const platform::FontCatalogue* m_catalogue = nullptr;
  const platform::FontCatalogue& (*m_makeCatalogue)() = nullptr;
  mutable bool m_listed = false;
  mutable std::vector<C_WindowsFontFamily> m_families;
};

// Splits a face name into words at spaces; a space at the start of a word
// stays part of it ("A  B" gives "A" and " B"). At most maxWords words.
[[nodiscard]] std::vector<std::string> SplitFaceWords(std::string_view name, size_t maxWords);

// The process-wide list the font loader uses; the job driver sets it. Not owned.
extern C_WindowsFontList* g_pWindowsFontList;
