#pragma once
// The outline faces installed on this system, listed through fontconfig.

#include <system_error>
#include <vector>

#include "platform/fonts/FontCatalogue.h"

namespace platform {

// Appends every scalable face fontconfig knows to out, with English names
// where the font has them. Bitmap faces are left out. Error:
// std::errc::not_supported when fontconfig cannot be set up.
std::error_code ListSystemFonts(std::vector<FontFace>& out);

// The catalogue of the system's faces, listed once per process on first use
// (fonts installed later are not seen). Empty when fontconfig failed.
const FontCatalogue& SystemFontCatalogue();

}  // namespace platform
