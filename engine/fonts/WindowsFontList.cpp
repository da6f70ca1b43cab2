/*
 * Maps PDF font names to Windows face names and reads the font bytes for such a face. A name goes
 * through the fixed table first, then through word matching against the installed faces, and last
 * to a Times New Roman style. The catalogue and the family list are built on first need and then
 * kept, so a name the table settles touches neither. ReadFontData takes the resulting face name
 * and either loads the shipped ZapfDingbats file or asks the catalogue.
 */
#include "engine/fonts/WindowsFontList.h"

#include "engine/reader/PDFException.h"
#include "platform/base/SystemDir.h"
#include "platform/base/WholeFile.h"
#include "platform/fonts/FontCatalogue.h"

#include <optional>
#include <set>

C_WindowsFontList* g_pWindowsFontList = nullptr;

namespace {

// The standard PDF fonts and their Windows faces, tested in order by
// substring: the first name the PDF name contains decides.
struct S_StandardFont {
  std::string_view pdfPart;
  std::string_view faceName;
};
// A longer name must stand before any name it contains: "ABCDEF+Helvetica-BoldOblique" also
// contains "Helvetica-Bold" and "Helvetica", and would lose its style if either came first.
constexpr S_StandardFont kStandardFonts[] = {
    {"ZapfDingbats", kZapfDingbatsMarker},
    {"Times-Roman", "Times New Roman"},
    {"Times-BoldItalic", "Times New Roman Bold Italic"},
    {"Times-Bold", "Times New Roman Bold"},
    {"Times-Italic", "Times New Roman Italic"},
    {"Helvetica-BoldOblique", "Arial Bold Italic"},
    {"Helvetica-Bold", "Arial Bold"},
    {"Helvetica-Oblique", "Arial Italic"},
    {"Helvetica", "Arial"},
    {"Arial-Black", "Arial"},
    {"ArialMT", "Arial"},
    {"Tahoma-Bold", "Tahoma Bold"},
    {"Tahoma", "Tahoma"},
    {"Courier-BoldOblique", "Courier New Bold Italic"},
    {"Courier-Oblique", "Courier New Italic"},
    {"Courier-Bold", "Courier New Bold"},
    {"Courier", "Courier New"},
    {"Monospace-Bold", "Courier New Bold"},
    {"Monospace", "Courier New"},
    {"Garamond-BoldOblique", "Garamond Bold Italic"},
    {"Garamond-Oblique", "Garamond Italic"},
    {"Garamond-Bold", "Garamond Bold"},
    {"Garamond", "Garamond"},
    {"Symbol", "Symbol"},
};

// Only this many leading words of a face name take part in the matching.
constexpr size_t kMatchedWords = 9;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A style word or a single character says nothing about which family is meant.
bool IsSignificant(std::string_view word) {
  return word.size() > 1 && word != "Bold" && word != "Italic" && word != "Regular";
}

// Cuts a name to at most max bytes without splitting a UTF-8 character.
std::string CutName(const std::string& name, size_t max) {
  if (name.size() <= max) {
    return name;
  }
  // Steps back while the first byte to be dropped is a UTF-8 continuation byte. With max 63 and a
  // two-byte character at bytes 62 and 63, the cut moves to 62 and the character goes as a whole.
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return name.substr(0, cut);
}

}  // namespace

std::vector<std::string> SplitFaceWords(std::string_view name, size_t maxWords) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : name) {
    if (c == ' ' && !word.empty()) {
      // Tested only when a further word is complete, so that word and the rest of the name are
      // dropped.
      if (words.size() == maxWords) {
        return words;
      }
      words.push_back(std::move(word));
      word.clear();
      continue;
    }
    word += c;
  }
  if (!word.empty() && words.size() < maxWords) {
    words.push_back(std::move(word));
  }
  return words;
}

C_WindowsFontList::C_WindowsFontList(const platform::FontCatalogue& catalogue) : m_catalogue(&catalogue) {}

C_WindowsFontList::C_WindowsFontList(const platform::FontCatalogue& (*catalogue)()) : m_makeCatalogue(catalogue) {}

const platform::FontCatalogue& C_WindowsFontList::Catalogue() const {
  if (m_catalogue == nullptr) {
    m_catalogue = &m_makeCatalogue();
  }
  return *m_catalogue;
}

// The list is not changed after the first call, which keeps the family pointers from BestFamily
// valid as long as this object lives.
const std::vector<C_WindowsFontFamily>& C_WindowsFontList::Families() const {
  if (m_listed) {
    return m_families;
  }
  m_listed = true;
  std::set<std::string> listed;
  for (const platform::FontFace& face : Catalogue().Faces()) {
    if (m_families.size() == kMaxFamilies) {
      break;
    }
    std::string name = CutName(face.fullName, kMaxFaceName);
    // The order of the tests matters: a face that is not TrueType is rejected before its name
    // enters the set, so a later TrueType face of the same name is still listed. Names are
    // compared after cutting, so faces that agree in the part kept count as one.
    if ((!face.trueType && name != "Symbol") || name.empty() || !listed.insert(name).second) {
      continue;
    }
    C_WindowsFontFamily family;
    family.words = SplitFaceWords(name, kMaxWords);
    family.fullName = std::move(name);
    m_families.push_back(std::move(family));
  }
  return m_families;
}

C_WindowsFontList::~C_WindowsFontList() = default;

const C_WindowsFontFamily* C_WindowsFontList::BestFamily(std::string_view pdfName, int& unmatchedWords) const {
  const C_WindowsFontFamily* best = nullptr;
  int bestMatched = 0;
  int bestUnmatched = 0;
  for (const C_WindowsFontFamily& family : Families()) {
    int matched = 0;
    int unmatched = 0;
    bool significant = false;
    // Words past the limit count neither as matched nor as unmatched.
    for (size_t i = 0; i < family.words.size() && i < kMatchedWords; ++i) {
      if (Contains(pdfName, family.words[i])) {
        ++matched;
        significant = significant || IsSignificant(family.words[i]);
      } else {
        ++unmatched;
      }
    }
    // Without this, a PDF name containing "Bold" would match every family that has the word
    // "Bold", whatever its typeface.
    if (!significant) {
      continue;
    }
    // For "Foo-Bold", the face "Foo" scores 1 matched and 0 unmatched, "Foo Bold" 2 and 0, "Foo
    // Bold Italic" 2 and 1, so "Foo Bold" wins. Strict comparisons keep the earlier face on a full
    // tie.
    if (best == nullptr || matched > bestMatched || (matched == bestMatched && unmatched < bestUnmatched)) {
      best = &family;
      bestMatched = matched;
      bestUnmatched = unmatched;
    }
  }
  unmatchedWords = bestUnmatched;
  return best;
}

unsigned char C_WindowsFontList::MapFontName(std::string_view pdfName, std::string& faceName) const {
  for (const S_StandardFont& standard : kStandardFonts) {
    if (Contains(pdfName, standard.pdfPart)) {
      faceName = standard.faceName;
      return 1;
    }
  }
  int unmatched = 0;
  if (const C_WindowsFontFamily* family = BestFamily(pdfName, unmatched)) {
    faceName = family->fullName;
    // One considered word of the face missing from the PDF name makes the result 0, although the
    // face is still used.
    return unmatched == 0 ? 1 : 0;
  }
  // No installed face matched, so only the style words of the PDF name are carried over.
  const bool bold = Contains(pdfName, "Bold");
  const bool italic = Contains(pdfName, "Italic");
  if (bold && italic) {
    faceName = "Times New Roman Bold Italic";
  } else if (bold) {
    faceName = "Times New Roman Bold";
  } else if (italic) {
    faceName = "Times New Roman Italic";
  } else {
    faceName = "Times New Roman";
  }
  return 0;
}

void C_WindowsFontList::ReadFontData(std::string_view faceName, platform::FontBytes& out) const {
  // The marker names no installed face, so it is handled before the catalogue, which this path
  // never creates.
  if (faceName == kZapfDingbatsMarker) {
    std::error_code ec;
    std::optional<std::string> bytes =
        platform::ReadWholeFile(platform::QuorbisDir() / kZapfDingbatsFile, platform::kMaxFontFileBytes, ec);
    if (!bytes) {
      throw C_PDF_Exception(PDF_ERR_FONT_MISSING);
    }
    out.bytes = std::make_shared<const std::string>(std::move(*bytes));
    out.faceIndex = 0;
    out.fullName = std::string(kZapfDingbatsMarker);
    return;
  }
  // A result that tests true means failure here.
  if (Catalogue().ReadFace(faceName, out)) {
    throw C_PDF_Exception(PDF_ERR_FONT_MISSING);
  }
}
