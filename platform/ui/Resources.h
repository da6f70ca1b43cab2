#pragma once
// Bitmaps and icons by resource id. A program (or library) registers the
// pictures it owns at start-up; windows load them by the ids the system's
// code names (323 the server's splash picture, 128 its icon, ...). A picture
// is drawn on first use and kept for the process.

#include <QIcon>
#include <QImage>
#include <functional>

namespace platform::ui {

using ImageMaker = std::function<QImage()>;

// Registers the maker of bitmap `id`; a later registration of the same id wins.
void RegisterBitmap(int id, ImageMaker make);
// The bitmap, or a null image when no module registered `id`.
[[nodiscard]] QImage LoadBitmap(int id);

// Icons are bitmaps of their own id space.
void RegisterIcon(int id, ImageMaker make);
// The icon, or a null icon when none is registered.
[[nodiscard]] QIcon LoadIcon(int id);

}  // namespace platform::ui
