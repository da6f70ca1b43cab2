#pragma once
// The outline faces installed on this system, listed through fontconfig.

#include <string>
#include <system_error>
#include <vector>

#include "platform/fonts/FontCatalogue.h"

namespace platform {

// Appends every scalable face fontconfig knows to out, with English names
// where the font has them. Bitmap faces are left out. Error:
// std::errc::not_supported when fontconfig cannot be set up.
std::error_code ListSystemFonts(std::vector<FontFace>& out);
// The same, and appends to statePaths every path whose change could change
// the listing (see FontListCache.h).
std::error_code ListSystemFonts(std::vector<FontFace>& out, std::vector<std::string>& statePaths);

// The catalogue of the system's faces, listed once per process on first use
// (fonts installed later are not seen), through the faces kept in the
// user's cache folder while they are current (FontListCache.h). Empty when fontconfig failed.
const FontCatalogue& SystemFontCatalogue();

}  // namespace platform
