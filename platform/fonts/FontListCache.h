#pragma once
// The system's font catalogue kept between runs. Loading fontconfig's
// configuration costs more than converting a small document, and every
// engine run would load it again for the same answer. The catalogue's faces
// are saved with the state of every file and folder its listing was made
// from (fontconfig's configuration files and the folders they lie in, its
// font folders, the places a user's configuration may appear) and with
// fontconfig's version and environment; saved faces serve only while all of
// these are unchanged, so they always equal what fontconfig's listing gives.

#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/fonts/FontCatalogue.h"

namespace platform {

struct FontListingState {
  std::string key;  // fontconfig's version and the environment that steers it
  std::vector<std::pair<std::string, std::string>> paths;  // a path and its PathSignature
};

// The key of this process: fontconfig's version and every environment
// variable that changes where fontconfig looks or what it reads.
[[nodiscard]] std::string CurrentFontListingKey();

// What identifies a path's present content: device, inode, size, change and
// modification times, type and mode of what it names (links followed); "-"
// when nothing is there, "?" and the error when it cannot be read.
[[nodiscard]] std::string PathSignature(const std::string& path);

// Whether state was made under this process's key and every path still has
// its signature.
[[nodiscard]] bool StateIsCurrent(const FontListingState& state);

// The saved form of a listing and back. ReadFontListText is false (out
// untouched) for any text FontListText did not write: the whole text is
// checked before a face is taken.
[[nodiscard]] std::string FontListText(const FontListingState& state, const std::vector<FontFace>& faces);
[[nodiscard]] bool ReadFontListText(std::string_view text, FontListingState& state, std::vector<FontFace>& faces);

// The faces of the system's catalogue (a FontCatalogue over
// ListSystemFonts' listing): those saved at cacheFile when they are current,
// else the catalogue's over fontconfig's listing, which are saved there when
// the listing is whole and none of its files changed in the last seconds (a
// change within the same tick could not be told apart). An empty cacheFile
// saves nothing. The saved file is read only when it is a regular file of
// this user, not through a link, in a folder only this user may write, and
// is replaced whole.
std::error_code KeptCatalogueFaces(const std::string& cacheFile, std::vector<FontFace>& out);

// $XDG_CACHE_HOME/quorbis/font-list, else ~/.cache/quorbis/font-list; empty
// when neither is an absolute path.
[[nodiscard]] std::string DefaultFontListCache();

}  // namespace platform
