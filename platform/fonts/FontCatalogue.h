#pragma once
// The installed outline faces, as the engine and the writers ask for them:
// by Windows face name (a family with style words, such as "Arial Bold
// Italic"). The Windows core faces are listed under their Windows names and
// served by metric-compatible faces installed on this system (Liberation,
// the URW base fonts, Carlito, Caladea, DejaVu), so a document that names
// "Arial" or "Times New Roman" is drawn with a face of the same widths.
//
// The catalogue is built from a list of installed faces, which the system
// (fontconfig) or a test supplies; it answers every question from that list
// alone, so results depend only on the faces it was given.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// One outline face.
struct FontFace {
  std::string family;     // "Liberation Sans", or the Windows family for a core face ("Arial")
  std::string style;      // "Bold Italic"; "Regular" for the plain face
  std::string fullName;   // "Liberation Sans Bold", "Arial Bold"; the family alone for a plain Windows face
  bool trueType = false;  // an sfnt font file (TrueType or OpenType outlines), as Windows lists them
  std::string file;       // the font file
  int faceIndex = 0;      // the face inside the file (collections, named instances)
  int weight = 400;       // 100 to 900; 400 regular, 700 bold
  bool italic = false;    // italic or oblique
  int width = 100;        // per cent of the normal width
};

// The bytes of a font file and the face inside it that was asked for.
struct FontBytes {
  std::shared_ptr<const std::string> bytes;
  int faceIndex = 0;
  std::string fullName;  // the catalogue's name of the face served
};

// Font files larger than this are not read (no font program comes near it).
inline constexpr std::size_t kMaxFontFileBytes = 64u << 20;

class FontCatalogue {
 public:
  // installed: the faces of the system, in any order. The catalogue adds
  // the Windows core faces that installed faces can serve, then lists every
  // face sorted by full name (a name given twice is listed once, the sfnt
  // face before another).
  explicit FontCatalogue(std::vector<FontFace> installed);
  // The faces of a catalogue made before (its Faces(), the Windows core
  // faces added and sorted), taken as they stand.
  struct MadeFaces {};
  FontCatalogue(MadeFaces, std::vector<FontFace> faces);
  FontCatalogue(const FontCatalogue&) = delete;
  FontCatalogue& operator=(const FontCatalogue&) = delete;

  [[nodiscard]] const std::vector<FontFace>& Faces() const { return m_faces; }

  // The best face for a face name: the face of that full name; otherwise the
  // family the name starts with (ignoring case, as Windows does) and the face
  // of that family nearest to the style words after it ("Bold", "Italic",
  // "Oblique", "Regular"); nullptr when no family matches.
  [[nodiscard]] const FontFace* FindFace(std::string_view faceName) const;

  // The bytes of the best face for faceName; a face name no family matches
  // is served by "Times New Roman" with its style words, as Windows
  // substitutes an unknown face. Files are read once and shared while held.
  // Errors: std::errc::no_such_file_or_directory when nothing can serve the
  // name, the read error of the file, std::errc::file_too_large above
  // kMaxFontFileBytes.
  std::error_code ReadFace(std::string_view faceName, FontBytes& out) const;

 private:
  const FontFace* FindFamilyFace(std::string_view family, int weight, bool italic) const;

  std::vector<FontFace> m_faces;
  mutable std::mutex m_cacheMutex;
  mutable std::map<std::string, std::weak_ptr<const std::string>> m_fileCache;
};

// Splits the style words off the end of a face name: "Arial Bold Italic" gives
// family "Arial", weight 700, italic. Words that are not style words stay in the family.
struct FaceNameParts {
  std::string family;
  int weight = 400;
  bool italic = false;
};
[[nodiscard]] FaceNameParts SplitFaceName(std::string_view faceName);

// The Windows core faces and the installed families that serve them, first choice first.
struct WindowsCoreFamily {
  std::string_view windowsFamily;
  std::vector<std::string_view> servedBy;
  bool regularOnly = false;  // no italic faces (Symbol)
  bool noItalic = false;     // regular and bold only (Tahoma)
};
[[nodiscard]] const std::vector<WindowsCoreFamily>& WindowsCoreFamilies();

}  // namespace platform
