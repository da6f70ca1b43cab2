/*
 * Extends a list of installed font faces with common Windows names and finds and reads faces by
 * name. On construction a table of substitute families is matched against the installed ones, and
 * fitting faces are added as renamed copies that keep the original file. A lookup tries the full
 * name first, then splits off the style words and takes the nearest face of the family; reading
 * adds Times New Roman as a last resort. The lookups leave the face list unchanged, while the
 * cache of file contents is guarded by a mutex.
 */
#include "platform/fonts/FontCatalogue.h"

#include <algorithm>
#include <compare>
#include <cstdlib>
#include <optional>

#include "platform/base/WholeFile.h"

namespace platform {

namespace {

// Folds A to Z only, so the result does not depend on the locale and UTF-8 sequences stay intact.
// Accented letters must therefore match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// A 600 face can serve as Bold, while a 500 face counts as Regular.
bool IsBold(int weight) { return weight >= 600; }

struct StyleSpec {
  std::string_view name;
  int weight;
  bool italic;
};
constexpr StyleSpec kWindowsStyles[] = {
    {"Regular", 400, false}, {"Bold", 700, false}, {"Italic", 400, true}, {"Bold Italic", 700, true}};

// How far a face is from the asked style, compared in order: slant, weight,
// sfnt before other formats (their width figures differ), width.
struct StyleDistance {
  // The defaulted comparison goes through the fields as declared, so their order decides which
  // face wins. For an upright 700, an upright 400 face (false, 300) beats an italic 700 one (true,
  // 0).
  bool slant;
  int weight;
  bool format;
  int width;
  auto operator<=>(const StyleDistance&) const = default;
};

StyleDistance DistanceOf(const FontFace& face, int weight, bool italic) {
  return {face.italic != italic, std::abs(face.weight - weight), !face.trueType, std::abs(face.width - 100)};
}

const FontFace* NearestFace(const std::vector<FontFace>& faces, std::string_view family, int weight, bool italic) {
  const FontFace* best = nullptr;
  StyleDistance bestDistance{};
  for (const FontFace& face : faces) {
    if (!SameNoCase(face.family, family)) continue;
    const StyleDistance distance = DistanceOf(face, weight, italic);
    // Strictly less, so among equally near faces the first in the list wins.
    if (best == nullptr || distance < bestDistance) {
      best = &face;
      bestDistance = distance;
    }
  }
  return best;
}

bool HasFamily(const std::vector<FontFace>& faces, std::string_view family) {
  return std::any_of(faces.begin(), faces.end(), [&](const FontFace& f) { return SameNoCase(f.family, family); });
}

// The Windows core faces the installed faces can serve, under their Windows names.
std::vector<FontFace> CoreFaces(const std::vector<FontFace>& installed) {
  std::vector<FontFace> core;
  for (const WindowsCoreFamily& windows : WindowsCoreFamilies()) {
    // A family installed under its Windows name serves itself.
    if (HasFamily(installed, windows.windowsFamily)) continue;
    // The first installed substitute serves all styles: with Liberation Sans and DejaVu Sans both
    // present, Arial comes from Liberation Sans alone.
    const auto servedBy = std::find_if(windows.servedBy.begin(), windows.servedBy.end(),
                                       [&](std::string_view family) { return HasFamily(installed, family); });
    if (servedBy == windows.servedBy.end()) continue;
    for (const StyleSpec& style : kWindowsStyles) {
      if (style.italic && (windows.regularOnly || windows.noItalic)) continue;
      if (IsBold(style.weight) && windows.regularOnly) continue;
      // A family with only an upright 400 face returns that face for Bold too; the check below
      // then drops it.
      const FontFace* face = NearestFace(installed, *servedBy, style.weight, style.italic);
      // Only a face of the very style is listed; other styles are found by FindFace's nearest match.
      if (face == nullptr || face->italic != style.italic || IsBold(face->weight) != IsBold(style.weight)) continue;
      // Copying the whole face keeps its file and face index, so the alias reads the installed
      // font.
      FontFace alias = *face;
      alias.family = std::string(windows.windowsFamily);
      alias.style = std::string(style.name);
      alias.fullName = alias.family;
      if (style.name != "Regular") alias.fullName += " " + alias.style;
      // Takes the weight of the style, so a 600 face that serves Bold is listed as 700.
      alias.weight = style.weight;
      alias.italic = style.italic;
      core.push_back(std::move(alias));
    }
  }
  return core;
}

}  // namespace

const std::vector<WindowsCoreFamily>& WindowsCoreFamilies() {
  // Built on first use and kept until the program ends, so the returned reference stays valid.
  // Substitutes stand in order of preference.
  static const std::vector<WindowsCoreFamily> families = {
      {"Arial", {"Liberation Sans", "Nimbus Sans", "DejaVu Sans"}},
      {"Arial Narrow", {"Liberation Sans Narrow", "Nimbus Sans Narrow"}},
      {"Times New Roman", {"Liberation Serif", "Nimbus Roman", "DejaVu Serif"}},
      {"Courier New", {"Liberation Mono", "Nimbus Mono PS", "DejaVu Sans Mono"}},
      {"Symbol", {"Standard Symbols PS"}, true},
      {"Tahoma", {"DejaVu Sans"}, false, true},
      {"Verdana", {"DejaVu Sans"}},
      {"Calibri", {"Carlito"}},
      {"Cambria", {"Caladea"}},
      {"Book Antiqua", {"P052"}},
      {"Palatino Linotype", {"P052"}},
      {"Century Schoolbook", {"C059"}},
      {"Century Gothic", {"URW Gothic"}},
      {"Bookman Old Style", {"URW Bookman"}},
  };
  return families;
}

FaceNameParts SplitFaceName(std::string_view faceName) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < faceName.size()) {
    const size_t space = faceName.find(' ', pos);
    const size_t end = space == std::string_view::npos ? faceName.size() : space;
    // Skips the empty words between repeated spaces.
    if (end > pos) words.push_back(faceName.substr(pos, end - pos));
    pos = end + 1;
  }
  FaceNameParts parts;
  // Takes style words off the end only. "Arial Narrow Bold Italic" loses Italic and Bold and stops
  // at Narrow, which gives the family "Arial Narrow" with weight 700 and italic set. A name of
  // nothing but style words leaves the family empty.
  while (!words.empty()) {
    const std::string_view word = words.back();
    if (SameNoCase(word, "Bold")) {
      parts.weight = 700;
    } else if (SameNoCase(word, "Italic") || SameNoCase(word, "Oblique")) {
      parts.italic = true;
    } else if (!SameNoCase(word, "Regular")) {
      break;
    }
    words.pop_back();
  }
  for (const std::string_view word : words) {
    if (!parts.family.empty()) parts.family += ' ';
    parts.family += word;
  }
  return parts;
}

FontCatalogue::FontCatalogue(std::vector<FontFace> installed) {
  // Has to run before the installed list is moved away in the next step.
  std::vector<FontFace> core = CoreFaces(installed);
  m_faces = std::move(installed);
  m_faces.insert(m_faces.end(), std::make_move_iterator(core.begin()), std::make_move_iterator(core.end()));
  // Installed faces come before the core names they might share, so a real
  // face wins over a stand-in; among equals the sfnt face wins.
  std::stable_sort(m_faces.begin(), m_faces.end(), [](const FontFace& a, const FontFace& b) {
    if (a.fullName != b.fullName) return a.fullName < b.fullName;
    return a.trueType && !b.trueType;
  });
  // std::unique compares neighbours only, so it relies on the sort by full name, and it keeps the
  // first of each run.
  m_faces.erase(std::unique(m_faces.begin(), m_faces.end(),
                            [](const FontFace& a, const FontFace& b) { return a.fullName == b.fullName; }),
                m_faces.end());
}

// Takes the list as given: no Windows names are added, and neither order nor duplicates are
// touched.
FontCatalogue::FontCatalogue(MadeFaces, std::vector<FontFace> faces) : m_faces(std::move(faces)) {}

const FontFace* FontCatalogue::FindFamilyFace(std::string_view family, int weight, bool italic) const {
  return NearestFace(m_faces, family, weight, italic);
}

const FontFace* FontCatalogue::FindFace(std::string_view faceName) const {
  // Trying the full name first finds a face by its exact name before any style words are split
  // off. The returned pointer refers into m_faces and must not outlive the catalogue.
  for (const FontFace& face : m_faces) {
    if (SameNoCase(face.fullName, faceName)) return &face;
  }
  const FaceNameParts parts = SplitFaceName(faceName);
  if (parts.family.empty()) return nullptr;
  return FindFamilyFace(parts.family, parts.weight, parts.italic);
}

std::error_code FontCatalogue::ReadFace(std::string_view faceName, FontBytes& out) const {
  const FontFace* face = FindFace(faceName);
  if (face == nullptr) {
    // The asked style survives the fallback: an unknown "Foo Bold" gets the Times New Roman face
    // nearest to 700.
    const FaceNameParts parts = SplitFaceName(faceName);
    face = FindFamilyFace("Times New Roman", parts.weight, parts.italic);
  }
  if (face == nullptr) return std::make_error_code(std::errc::no_such_file_or_directory);

  std::shared_ptr<const std::string> bytes;
  {
    std::lock_guard lock(m_cacheMutex);
    const auto cached = m_fileCache.find(face->file);
    // The cache does not keep contents alive. Once the last user lets go, lock() gives null and
    // the file is read again.
    if (cached != m_fileCache.end()) bytes = cached->second.lock();
  }
  if (!bytes) {
    std::error_code ec;
    // Read without holding the mutex, so a slow file does not block other lookups. Two threads may
    // read the same file at once; each keeps its own bytes and the later store stays in the cache.
    std::optional<std::string> content = ReadWholeFile(face->file, kMaxFontFileBytes, ec);
    if (!content) return ec;
    bytes = std::make_shared<const std::string>(std::move(*content));
    std::lock_guard lock(m_cacheMutex);
    m_fileCache[face->file] = bytes;
  }
  // The output is filled only here, so a failed call leaves it as it was.
  out.bytes = std::move(bytes);
  out.faceIndex = face->faceIndex;
  out.fullName = face->fullName;
  return {};
}

}  // namespace platform
