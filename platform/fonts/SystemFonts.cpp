/*
 * Turns fontconfig's patterns into FontFace records and holds the process's catalogue.
 * ListSystemFonts loads a configuration of its own, asks it for the outline fonts, converts each
 * pattern with FaceOf and then gathers the paths the answer depends on. SystemFontCatalogue gets
 * its faces through KeptCatalogueFaces, which calls back into ListSystemFonts when the saved
 * listing does not serve.
 */
#include "platform/fonts/SystemFonts.h"

#include "platform/fonts/FontListCache.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

namespace {

// These deleters let unique_ptr release fontconfig's objects on every return of ListSystemFonts,
// the early error returns included.
struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetDeleter {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ConfigDeleter {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};

// Copies the n-th value out of the pattern. An empty result stands for a missing value as well,
// and the loops below use it as their end mark.
std::string StringAt(FcPattern* pattern, const char* object, int n) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || value == nullptr) return {};
  return reinterpret_cast<const char*>(value);
}

// Index of the first value of a localised name whose language is English;
// fontconfig lists a name once per language.
int EnglishIndex(FcPattern* pattern, const char* langObject) {
  for (int n = 0;; ++n) {
    const std::string lang = StringAt(pattern, langObject, n);
    // Running past the last language ends the search, and index 0 then picks the first name
    // whatever its language. Languages "de", "en" give 1; "de", "fr" give 0.
    if (lang.empty()) return 0;
    if (lang == "en" || lang.rfind("en-", 0) == 0) return n;
  }
}

std::string EnglishName(FcPattern* pattern, const char* object, const char* langObject) {
  std::string name = StringAt(pattern, object, EnglishIndex(pattern, langObject));
  // The language list may point to a name that is not there; the first name is used then.
  return name.empty() ? StringAt(pattern, object, 0) : name;
}

// Some fonts list a PostScript-style name ("NimbusSans-Bold") before the
// full name ("Nimbus Sans Bold"): the one that starts with the family wins.
std::string FullNameOf(FcPattern* pattern, const std::string& family, const std::string& style) {
  std::string first;
  for (int n = 0;; ++n) {
    const std::string name = StringAt(pattern, FC_FULLNAME, n);
    if (name.empty()) break;
    const std::string lang = StringAt(pattern, FC_FULLNAMELANG, n);
    // A name without a language is treated like an English one; names in other languages are
    // skipped.
    if (!lang.empty() && lang != "en" && lang.rfind("en-", 0) != 0) continue;
    // The family must be followed by a space or the end of the name, so for the family "Nimbus
    // Sans" the name "Nimbus Sans Bold" is taken and "Nimbus SansBold" is not.
    if (name.rfind(family, 0) == 0 && (name.size() == family.size() || name[family.size()] == ' ')) return name;
    if (first.empty()) first = name;
  }
  if (!first.empty()) return first;
  // Without a usable full name one is built: "Foo" with "Bold" gives "Foo Bold", while "Regular"
  // or no style gives "Foo" alone.
  if (style.empty() || style == "Regular") return family;
  return family + " " + style;
}

// The extension is consulted when the format is not "TrueType", because OpenType files with CFF
// outlines report another format. Only ASCII letters are lowered, so the result does not depend on
// the locale: "A.OTF" counts as "otf".
bool IsSfnt(const std::string& format, const std::string& file) {
  if (format == "TrueType") return true;
  const auto dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = file.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == "otf" || ext == "ttf" || ext == "ttc" || ext == "otc";
}

FontFace FaceOf(FcPattern* pattern) {
  FontFace face;
  face.family = EnglishName(pattern, FC_FAMILY, FC_FAMILYLANG);
  face.style = EnglishName(pattern, FC_STYLE, FC_STYLELANG);
  face.fullName = FullNameOf(pattern, face.family, face.style);
  face.file = StringAt(pattern, FC_FILE, 0);
  face.trueType = IsSfnt(StringAt(pattern, FC_FONTFORMAT, 0), face.file);
  int index = 0;
  if (FcPatternGetInteger(pattern, FC_INDEX, 0, &index) == FcResultMatch) face.faceIndex = index;
  double weight = FC_WEIGHT_REGULAR;
  if (FcPatternGetDouble(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch) {
    // fontconfig has its own weight scale, in which regular is 80 and bold 200; the conversion
    // gives 400 and 700. Adding 0.5 rounds to the nearest whole number.
    face.weight = static_cast<int>(FcWeightToOpenTypeDouble(weight) + 0.5);
  }
  int slant = FC_SLANT_ROMAN;
  if (FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) == FcResultMatch) face.italic = slant != FC_SLANT_ROMAN;
  double width = FC_WIDTH_NORMAL;
  if (FcPatternGetDouble(pattern, FC_WIDTH, 0, &width) == FcResultMatch) face.width = static_cast<int>(width + 0.5);
  return face;
}

// Appends the strings of a fontconfig list to out.
void AppendAll(FcStrList* list, std::vector<std::string>& out) {
  // A null list adds nothing. The strings belong to the list, so they are copied before
  // FcStrListDone releases it.
  if (list == nullptr) return;
  while (FcChar8* item = FcStrListNext(list)) out.emplace_back(reinterpret_cast<const char*>(item));
  FcStrListDone(list);
}

// Every path whose change can change what config lists: its configuration
// files and the folders that hold them (a file added beside them may be
// read), its configuration folders, its font folders (missing ones too),
// and the places of a user's configuration that may appear later.
void ListingPaths(FcConfig* config, std::vector<std::string>& paths) {
  // The files are gathered apart from paths because their folders are derived from them; paths may
  // already hold entries of the caller.
  std::vector<std::string> files;
  AppendAll(FcConfigGetConfigFiles(config), files);
  std::vector<std::string> folders;
  for (const std::string& file : files) {
    const auto slash = file.rfind('/');
    if (slash != std::string::npos && slash > 0) folders.push_back(file.substr(0, slash));
  }
  paths.insert(paths.end(), files.begin(), files.end());
  paths.insert(paths.end(), folders.begin(), folders.end());
  AppendAll(FcConfigGetConfigDirs(config), paths);
  AppendAll(FcConfigGetFontDirs(config), paths);
  const char* home = std::getenv("HOME");
  const char* xdgConfig = std::getenv("XDG_CONFIG_HOME");
  std::string userConfig;
  // An absolute XDG_CONFIG_HOME takes the place of ~/.config; a relative value is passed over in
  // favour of HOME.
  if (xdgConfig != nullptr && *xdgConfig == '/') {
    userConfig = std::string(xdgConfig) + "/fontconfig";
  } else if (home != nullptr && *home == '/') {
    userConfig = std::string(home) + "/.config/fontconfig";
  }
  if (!userConfig.empty()) {
    // The folder's signature shows entries that come or go, while an edit inside fonts.conf shows
    // only in the file's own signature, so both are listed.
    paths.push_back(userConfig);
    paths.push_back(userConfig + "/fonts.conf");
    paths.push_back(userConfig + "/conf.d");
  }
  if (home != nullptr && *home == '/') {
    paths.push_back(std::string(home) + "/.fonts.conf");
    paths.push_back(std::string(home) + "/.fonts.conf.d");
  }
  std::sort(paths.begin(), paths.end());
  // Many configuration files share a folder, which is then listed once per file. unique drops only
  // neighbouring repeats and so relies on the sort before it.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

}  // namespace

std::error_code ListSystemFonts(std::vector<FontFace>& out, std::vector<std::string>& statePaths) {
  // A private configuration, released when the list is made: the process-wide
  // one would stay allocated for good and is left to whoever else uses it.
  std::unique_ptr<FcConfig, ConfigDeleter> config(FcInitLoadConfigAndFonts());
  if (!config) return std::make_error_code(std::errc::not_supported);
  std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
  // The listed patterns carry only the properties named here. A property newly read in FaceOf must
  // be added, or it will look missing for every font. The nullptr ends the argument list.
  std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
      FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_STYLELANG, FC_FULLNAME, FC_FULLNAMELANG, FC_FILE,
                       FC_INDEX, FC_FONTFORMAT, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_OUTLINE, nullptr));
  if (!pattern || !objects) return std::make_error_code(std::errc::not_enough_memory);
  FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
  std::unique_ptr<FcFontSet, FontSetDeleter> fonts(FcFontList(config.get(), pattern.get(), objects.get()));
  if (!fonts) return std::make_error_code(std::errc::not_supported);
  for (int i = 0; i < fonts->nfont; ++i) {
    FontFace face = FaceOf(fonts->fonts[i]);
    // A face without a family cannot be found by name, and one without a file cannot be read.
    if (face.family.empty() || face.file.empty()) continue;
    out.push_back(std::move(face));
  }
  ListingPaths(config.get(), statePaths);
  return {};
}

std::error_code ListSystemFonts(std::vector<FontFace>& out) {
  std::vector<std::string> statePaths;
  return ListSystemFonts(out, statePaths);
}

const FontCatalogue& SystemFontCatalogue() {
  static const FontCatalogue catalogue = [] {
    std::vector<FontFace> faces;
    (void)KeptCatalogueFaces(DefaultFontListCache(), faces);
    // MadeFaces fits both ways KeptCatalogueFaces gets its faces, since each yields a finished
    // catalogue's list. The catalogue cannot be copied, so it is returned as a temporary and built
    // directly in the static.
    return FontCatalogue(FontCatalogue::MadeFaces{}, std::move(faces));
  }();
  return catalogue;
}

}  // namespace platform
